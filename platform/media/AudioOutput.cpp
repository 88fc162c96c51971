#include "platform/media/AudioOutput.h"

#include <atomic>
#include <mutex>

#include <SDL.h>

#include "platform/base/Log.h"
#include "platform/media/SystemVolume.h"

namespace media {

namespace {
std::atomic<bool> gEnabled{false};
std::atomic<bool> gReported{false};
// Players open and close devices on their own threads; SDL's subsystem counts are not locked.
std::mutex gDeviceMutex;

void reportNoDevice(const std::string& why) {
    if (!gReported.exchange(true)) base::log(base::LogLevel::Warning, "sound: no sound device, playing silently (" + why + ")");
}
}  // namespace

void AudioOutput::setEnabled(bool enabled) { gEnabled = enabled; }
bool AudioOutput::enabled() { return gEnabled.load(); }
bool AudioOutput::reportedNoDevice() { return gReported.load(); }

std::unique_ptr<AudioOutput> AudioOutput::open(std::shared_ptr<AudioRing> ring) {
    if (!ring) return nullptr;
    std::lock_guard<std::mutex> lock(gDeviceMutex);
    // A player's thread calls here; SDL keeps its error text per thread until told.
    struct ThreadState {
        ~ThreadState() { SDL_TLSCleanup(); }
    } threadState;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        reportNoDevice(SDL_GetError());
        return nullptr;
    }
    std::unique_ptr<AudioOutput> output(new AudioOutput());
    output->ring_ = std::move(ring);
    SDL_AudioSpec want{}, have{};
    want.freq = output->ring_->rate();
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(output->ring_->channels());
    want.samples = 1024;
    want.callback = &AudioOutput::callback;
    want.userdata = output.get();
    // No allowed changes: SDL converts to what the device takes, so the ring plays at its rate.
    output->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (output->device_ == 0) {
        reportNoDevice(SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    output->bufferSamples_ = have.samples;
    if (const char* name = SDL_GetCurrentAudioDriver()) output->driver_ = name;
    SDL_PauseAudioDevice(output->device_, 0);
    return output;
}

AudioOutput::~AudioOutput() {
    if (device_ == 0) return;
    std::lock_guard<std::mutex> lock(gDeviceMutex);
    SDL_CloseAudioDevice(device_);  // waits for a running callback
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::callback(void* self, unsigned char* stream, int length) {
    auto* output = static_cast<AudioOutput*>(self);
    output->ring_->pull(stream, static_cast<size_t>(length), SystemVolume::shared().volume());
}

}  // namespace media
