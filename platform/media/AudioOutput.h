#pragma once
// The sound device: plays what an AudioRing holds through SDL's audio output at the ring's
// rate and channel count (SDL converts when the device wants another format), with the
// system volume stand-in as the volume. Players send their sound here once the app turns
// output on (the desktop client does; tests and the headless client stay silent).
#include <memory>
#include <string>

#include "platform/media/AudioRing.h"

namespace media {

class AudioOutput {
public:
    // Process-wide switch read when a player opens its input (default off).
    static void setEnabled(bool enabled);
    static bool enabled();

    // Opens the default device pulling from ring; null when there is no sound device (the
    // first failure in the process is logged once: the player then plays silently).
    static std::unique_ptr<AudioOutput> open(std::shared_ptr<AudioRing> ring);
    // True once a failure to open was reported (the desktop client says it once).
    static bool reportedNoDevice();

    ~AudioOutput();  // stops the callback and closes the device
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Samples per callback the device asked for, and the driver's name.
    int bufferSamples() const { return bufferSamples_; }
    const std::string& driver() const { return driver_; }

private:
    AudioOutput() = default;
    static void callback(void* self, unsigned char* stream, int length);

    std::shared_ptr<AudioRing> ring_;
    unsigned device_ = 0;
    int bufferSamples_ = 0;
    std::string driver_;
};

}  // namespace media
