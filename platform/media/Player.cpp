/*
 * Plays one URL with FFmpeg: a read thread opens the input and queues packets, and a video and an
 * audio thread decode them and pace the result on a shared playback clock. Packets go through two
 * PacketQueues to the decoders, then frames go to the view's frame store and sound to the audio
 * ring. One mutex guards queues, clock, states and statistics, and one condition variable wakes
 * the threads. The main thread steers with play, pause, seek and stop and gets notifications back.
 * prepareToPlay() starts the threads once, and the FFmpeg state may be freed only after they have
 * ended.
 */
#include "platform/media/Player.h"

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <malloc.h>

#include <json/value.h>

#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/media/AudioOutput.h"
#include "platform/media/PacketQueue.h"
#include "platform/media/PipeInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace media {
namespace {

// A frame further than this from the playback clock means a timestamp jump (a new HLS
// segment run, a restarted encoder): the clock follows the stream instead of waiting.
constexpr double kResyncAheadSec = 5.0;
// With the clock at 100 s, a frame at 105.5 s or at 96.5 s moves the clock to itself, while one at
// 104 s is waited for and one at 98 s is shown at once to catch up.
constexpr double kResyncBehindSec = 3.0;
// Without timestamps, this many queued packets count as a full buffer.
constexpr size_t kBufferPacketsWithoutTime = 300;

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

// The query and fragment are cut off first, so live.m3u8?k=1 matches. The comparison is
// case-sensitive, so live.M3U8 does not. A path shorter than the extension is refused before
// compare() could be given a start position that wrapped around.
bool isHlsAddress(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    return path.size() >= 5 && path.compare(path.size() - 5, 5, ".m3u8") == 0;
}

// The player's threads come from here and go back here when a play ends: one idle thread kept
// per role (read, video, audio), and the next play's thread of a role is the kept one. A kept
// thread keeps its malloc arena, holding what the same role allocated last time (the input's
// buffers and the decoders' contexts on the read thread, frame buffers on the video thread), so
// the next open and decoder start reuse pages already in; a new thread may be given an arena
// whose pages went back to the kernel, and then faults in some thousand zeroed pages
// (milliseconds) before the first picture. Idle threads end when the process exits.
class PlayerThreads {
public:
    // kRoles is the number of roles and sizes the idle_ array, so a new role goes before it.
    enum Role { Read, Video, Audio, kRoles };

    // Finished when its task has returned and the task's captures are gone.
    class Job {
    public:
        // done_ never goes back to false, so waiting on a job that already finished returns at
        // once, and several callers may wait on the same one.
        void wait() {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait(lock, [this] { return done_; });
        }

    private:
        friend class PlayerThreads;
        // The worker still holds its own reference to the job here, so a waiter that wakes and
        // drops its reference cannot destroy the mutex under this lock.
        void finish() {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
            cv_.notify_all();
        }
        std::mutex mutex_;
        std::condition_variable cv_;
        bool done_ = false;
    };

    static PlayerThreads& shared() {
        static PlayerThreads instance;
        return instance;
    }

    // Hands the task to the idle thread of the role, or makes a new one when that is busy or was
    // never started. A new thread blocks on mutex_ in workerMain() until this scope ends, so by
    // the time it looks, its task is set. The returned job is the only way to learn when the task
    // is over.
    std::shared_ptr<Job> run(Role role, std::function<void()> task) {
        auto job = std::make_shared<Job>();
        std::vector<std::thread> ended;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Handles of ended threads are taken out under the lock but joined after it, so that a
            // join never holds up workers that need mutex_.
            ended.swap(ended_);
            Worker* worker = idle_[role];
            if (worker) {
                idle_[role] = nullptr;
            } else {
                auto owned = std::make_unique<Worker>();
                worker = owned.get();
                worker->role = role;
                workers_.push_back(std::move(owned));
                worker->thread = std::thread([this, worker] { workerMain(worker); });
            }
            worker->task = {std::move(task), job};
            worker->cv.notify_one();
        }
        for (std::thread& thread : ended) thread.join();  // they are past their last lock
        return job;
    }

    size_t idleCount() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::count_if(std::begin(idle_), std::end(idle_), [](Worker* w) { return w != nullptr; });
    }

    // Handles are moved out under the lock and joined without it, because a worker needs mutex_ to
    // see exiting_ and leave. A worker still in a task finishes that first, so this waits for as
    // long as the task runs. The Worker objects go last, since their threads sleep on the
    // condition variables inside them.
    ~PlayerThreads() {
        std::vector<std::thread> all;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            exiting_ = true;
            for (auto& worker : workers_) {
                worker->cv.notify_one();
                all.push_back(std::move(worker->thread));
            }
            for (std::thread& thread : ended_) all.push_back(std::move(thread));
            ended_.clear();
        }
        for (std::thread& thread : all) thread.join();
        workers_.clear();
    }

private:
    struct Task {
        std::function<void()> body;
        std::shared_ptr<Job> job;
    };
    struct Worker {
        Role role = Read;
        std::thread thread;
        std::condition_variable cv;
        Task task;  // set by run(), guarded by mutex_
    };

    void workerMain(Worker* self) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // The predicate looks at the task itself, so a notify that comes before the thread
            // sleeps is not lost. A task already handed over is run even when exiting_ is set
            // meanwhile.
            self->cv.wait(lock, [&] { return exiting_ || self->task.body; });
            if (!self->task.body) return;  // exiting
            // The task moves to a local because this worker may be given its next one as soon as
            // it is back in idle_ and the lock is released, which is before finish() is called for
            // the old job. Emptying the slot also keeps the wait above from seeing the same task
            // twice.
            Task task = std::move(self->task);
            self->task = {};
            lock.unlock();
            task.body();
            task.body = nullptr;  // the captures go before the job reads as done
            bool keep = false;
            lock.lock();
            // A caller that waits for a job and starts the next play at once must find this thread
            // in idle_, or run() would make another. When two plays overlap, there are two threads
            // of a role: the first to finish takes the slot and the second ends.
            if (!exiting_) {
                if (!idle_[self->role]) {
                    idle_[self->role] = self;  // kept before the job reads as done
                    keep = true;
                } else {
                    // The role's thread is kept already: end, and leave the handle for the next
                    // run() or the exit to join.
                    auto it = std::find_if(workers_.begin(), workers_.end(),
                                           [&](const auto& w) { return w.get() == self; });
                    ended_.push_back(std::move(self->thread));
                    workers_.erase(it);  // self is gone from here on
                }
            }
            lock.unlock();
            task.job->finish();
            // A thread that is not kept may have lost its Worker above, so from the unlock on only
            // the locals task and keep are touched.
            if (!keep) return;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<Worker>> workers_;
    Worker* idle_[kRoles] = {};
    std::vector<std::thread> ended_;
    bool exiting_ = false;
};

void ensureNetwork() {
    static std::once_flag once;
    std::call_once(once, [] { avformat_network_init(); });
}

}  // namespace

void installMediaLog();  // MediaLog.cpp

struct Player::Impl {
    // What takePacket() brought: a packet, the end of the input with the queue empty (the decoder
    // is then drained), or the order to end the thread.
    enum class Take { Packet, End, Stop };

    Impl(Player* owner, PlayerEngine engine, std::string url, PlayerOptions options)
        : owner(owner), engine(engine), url(std::move(url)), options(std::move(options)) {
        // this->options is meant here, because the constructor's parameter of the same name was
        // already moved from. The default of 500 ms becomes 0.5 s.
        bufferSec = static_cast<double>(this->options.playerOptionInt(PlayerOptions::kBufferMs, 500)) / 1000.0;
        // At least 64 KiB, 16 MiB by default. The floor matters: with a limit of 0 the reader's
        // test for room, bytes < maxBufferBytes, could not come true even with empty queues.
        maxBufferBytes = static_cast<size_t>(
            std::max<int64_t>(1 << 16, this->options.playerOptionInt(PlayerOptions::kMaxBufferBytes, 16 << 20)));
    }

    Player* owner;
    const PlayerEngine engine;
    const std::string url;
    const PlayerOptions options;
    double bufferSec;
    size_t maxBufferBytes;

    std::shared_ptr<VideoView> view = std::make_shared<VideoView>();
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);  // main thread only
    ScalingMode scaling = ScalingMode::AspectFit;
    ControlStyle controlStyle = ControlStyle::Default;
    bool autoplay = true;
    bool started = false;  // prepareToPlay was called (main thread only)
    std::optional<bool> requestedBeforeStart;  // play()/pause() before prepareToPlay win over autoplay
    bool halted = false;   // stop() ran (main thread only)

    // Read by FFmpeg's interrupt callback and the pipe reader.
    std::atomic<bool> stopFlag{false};

    // The read, video and audio threads' jobs (kept threads, see PlayerThreads).
    std::shared_ptr<PlayerThreads::Job> readJob, videoJob, audioJob;

    // FFmpeg state: created by the read thread, freed after every thread was joined.
    AVFormatContext* format = nullptr;
    // format->pb points at the context inside this object, so the format has to be closed before
    // the pipe is destroyed.
    std::unique_ptr<PipeInput> pipe;
    AVCodecContext* videoCodec = nullptr;
    AVCodecContext* audioCodec = nullptr;
    SwrContext* resampler = nullptr;
    // The sound device's ring and its clock, when output is on and a device opened.
    std::shared_ptr<AudioRing> ring;
    std::unique_ptr<AudioOutput> output;
    int videoIndex = -1, audioIndex = -1;
    AVRational videoTimeBase{1, 1000}, audioTimeBase{1, 1000};
    // Where the stream's own timestamps begin. The clock and the pts fields count in stream
    // seconds; the public times and seekTarget count from this start.
    double startTimeSec = 0;
    std::atomic<double> durationSec{0};
    int64_t prepareStartMs = 0;

    // Everything below is guarded by mutex; cv is notified on every change.
    mutable std::mutex mutex;
    std::condition_variable cv;
    PacketQueue videoQueue, audioQueue;
    bool prepared = false;
    bool eof = false;
    bool finished = false;
    // Set by drained() when a decoder has given out its last frame, and cleared by a seek, which
    // brings new input.
    bool videoDone = false, audioDone = false;
    int readError = 0;
    bool truncated = false;
    bool buffering = true;        // initial fill counts as buffering, but is not a stall
    bool playbackBegan = false;   // the initial fill ended once
    bool playRequested = false;
    unsigned loadState = LoadStateUnknown;
    PlaybackState playbackState = PlaybackState::Stopped;
    // Goes up by one with each successful seek. Packets carry the value they were queued under,
    // which is how the decode threads tell what came from before a seek.
    int serial = 0;
    // NAN while no seek is pending, otherwise seconds from the start of the media. The main thread
    // sets it and the read thread runs it, since only that thread may touch the demuxer.
    double seekTarget = NAN;
    // First and highest queued timestamp of the master stream since the start or the last seek;
    // NAN until a timed packet arrives. Master is the video stream if there is one, otherwise
    // audio.
    double masterFirstPts = NAN, masterLastPts = NAN;
    // Playback clock in stream seconds.
    bool clockRunning = false, clockSet = false;
    // While running, the clock reads clockBasePts plus the time since clockBaseMs; while stopped
    // it reads clockFrozenPts. updateClockLocked() carries the value over between the two.
    double clockBasePts = 0, clockFrozenPts = 0;
    int64_t clockBaseMs = 0;
    int errorCode = 0;
    std::string errorMessage;
    PlayerStatistics stats;

    // ---- notifications ----

    void postLocked(const char* name, Json::Value info) {
        std::weak_ptr<bool> token = alive;  // copied here; checked on the main thread
        Player* object = owner;
        std::string notification = name;
        // Only the token, the pointer value and copies go into the closure, so a notification that
        // is delivered late neither keeps the player alive nor touches it. The pointer is handed
        // on only if the token still reads true. As with the other methods ending in Locked, the
        // caller holds mutex.
        base::dispatchMain([token, object, notification, info] {
            auto live = token.lock();
            if (!live || !*live) return;
            base::NotificationCenter::defaultCenter().post(notification, info, std::any(object));
        });
    }
    void setLoadStateLocked(unsigned state) {
        if (state == loadState) return;
        loadState = state;
        Json::Value info;
        info[kPlayerLoadStateUserInfoKey] = state;
        postLocked(kPlayerLoadStateDidChangeNotification, info);
    }
    void setPlaybackStateLocked(PlaybackState state) {
        if (state == playbackState) return;
        playbackState = state;
        Json::Value info;
        info[kPlayerPlaybackStateUserInfoKey] = static_cast<int>(state);
        postLocked(kPlayerPlaybackStateDidChangeNotification, info);
    }
    void finishLocked(FinishReason reason, int code, const std::string& message) {
        // The first reason wins: a player finishes once, and a later error or end changes nothing.
        // finished is never cleared, so a finished player cannot play or seek again.
        if (finished) return;
        finished = true;
        playRequested = false;
        // Comes after finished is set, because that flag is what makes the clock stop at its
        // present value.
        updateClockLocked();
        if (reason == FinishReason::PlaybackError) {
            errorCode = code;
            errorMessage = message;
            base::log(base::LogLevel::Warning, "player: " + url + ": " + message);
        }
        setPlaybackStateLocked(PlaybackState::Stopped);
        Json::Value info;
        info[kPlayerPlaybackDidFinishReasonUserInfoKey] = static_cast<int>(reason);
        if (reason == FinishReason::PlaybackError) {
            info[kPlayerErrorUserInfoKey] = code;
            info[kPlayerErrorMessageUserInfoKey] = message;
        }
        postLocked(kPlayerPlaybackDidFinishNotification, info);
        cv.notify_all();
    }

    // ---- playback clock ----

    double clockNowLocked() const {
        // The audio clock has precedence whenever it tells a time; NAN falls through to the wall
        // clock. With clockBasePts 12.0 taken at 5000 ms, a call at 5250 ms reads 12.25.
        if (ring) {
            const double heard = ring->clock();
            if (!std::isnan(heard)) return heard;
        }
        if (!clockRunning) return clockFrozenPts;
        return clockBasePts + static_cast<double>(base::monotonicMs() - clockBaseMs) / 1000.0;
    }
    // The wall clock follows the audio clock while it tells, so either reads the same.
    void followAudioLocked() {
        if (!ring) return;
        const double heard = ring->clock();
        if (std::isnan(heard)) return;
        clockBasePts = clockFrozenPts = heard;
        clockBaseMs = base::monotonicMs();
    }
    void updateClockLocked() {
        // The clock runs only when all four conditions agree, so this has to be called after a
        // change to any of them. On resuming, the base is the frozen value and the present time,
        // so a pause does not count: frozen at 7.2 s and resumed half a minute later, the clock
        // goes on from 7.2 s.
        const bool run = playRequested && !buffering && !finished && !stopFlag.load();
        if (ring) ring->setRunning(run);
        if (run && !clockRunning) {
            clockBasePts = clockFrozenPts;
            clockBaseMs = base::monotonicMs();
            clockRunning = true;
        } else if (!run && clockRunning) {
            // Read while clockRunning is still true; once it is cleared, the wall clock branch
            // would give back the old frozen value and the time played since would be lost.
            clockFrozenPts = clockNowLocked();
            clockRunning = false;
        }
        cv.notify_all();
    }
    double bufferedSecLocked() const {
        // Media waiting ahead of the playback position. With the last packet at 14.0 s and the
        // clock at 13.4 s this is 0.6 s. Before the first frame has set the clock, the first
        // queued timestamp stands in for the position. A negative distance, or one of an hour and
        // more, comes from a timestamp jump and counts as nothing.
        if (std::isnan(masterLastPts)) return 0;
        const double position = clockSet ? clockNowLocked() : masterFirstPts;
        const double buffered = masterLastPts - position;
        return buffered > 0 && buffered < 3600 ? buffered : 0;
    }
    // The queue that decides about buffering and stalls. With a video stream present, an empty
    // audio queue alone does not stop playback.
    PacketQueue& masterQueue() { return videoIndex >= 0 ? videoQueue : audioQueue; }

    // Ends buffering once enough media waits, the queues are full or the input ended.
    void checkBufferLocked() {
        if (!buffering || !prepared) return;
        const PacketQueue& master = masterQueue();
        // Full has to end buffering too: the reader stops reading at this limit, so bufferSec of a
        // high-bitrate stream might never be reached. In the same way eof lets a clip of 0.3 s
        // start although the default asks for 0.5 s.
        const bool full = videoQueue.bytes() + audioQueue.bytes() >= maxBufferBytes;
        const bool enough = bufferedSecLocked() >= bufferSec ||
                            (std::isnan(masterLastPts) && master.count() >= kBufferPacketsWithoutTime);
        if (!(enough || full || eof)) return;
        buffering = false;
        setLoadStateLocked(LoadStatePlayable | LoadStatePlaythroughOK);
        // Playing is announced here only for the initial fill. Refills after a stall leave the
        // playback state alone and show up in the load state only. If the player was paused during
        // the fill, play() announces it later.
        if (!playbackBegan) {
            playbackBegan = true;
            if (playRequested) setPlaybackStateLocked(PlaybackState::Playing);
        }
        updateClockLocked();
    }
    // Stops the clock until checkBufferLocked() finds enough media again. A seek comes through
    // here as well, so it adds to stallCount unless the player was already buffering.
    void startStallLocked() {
        buffering = true;
        ++stats.stallCount;
        setLoadStateLocked(LoadStateStalled);
        updateClockLocked();
    }

    // ---- read thread ----

    static int interrupted(void* opaque) { return static_cast<Impl*>(opaque)->stopFlag.load() ? 1 : 0; }

    // Takes mutex itself, which is not recursive, so openInput() calls it outside its own locked
    // scopes.
    void failOpen(int code, const std::string& message) {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopFlag.load()) return;  // stopping is not an error
        finishLocked(FinishReason::PlaybackError, code, message);
    }

    // Runs on the read thread before the decode threads exist, which is why the codecs, indexes
    // and time bases can be written without the lock. On failure it leaves whatever was opened so
    // far in place, and release() frees it.
    bool openInput() {
        format = avformat_alloc_context();
        if (!format) {
            failOpen(AVERROR(ENOMEM), "out of memory");
            return false;
        }
        // Set before the input is opened, because opening and probing can block on the network for
        // long, and this callback is how stopFlag ends them.
        format->interrupt_callback = {&Impl::interrupted, this};
        AVDictionary* formatOptions = nullptr;
        for (const auto& [key, value] : options.formatOptions()) av_dict_set(&formatOptions, key.c_str(), value.c_str(), 0);

        std::string target = url;
        // The prefix is dropped only to let stat() see a plain path, so file:/tmp/feed is looked
        // up as /tmp/feed. An input that is no pipe gets its full URL back below.
        if (target.rfind("file:", 0) == 0) target = target.substr(5);
        if (PipeInput::isPipe(target)) {
            pipe = std::make_unique<PipeInput>(stopFlag);
            const int rc = pipe->open(target);
            if (rc < 0) {
                av_dict_free(&formatOptions);
                failOpen(rc, "cannot open pipe " + target + ": " + errorText(rc));
                return false;
            }
            format->pb = pipe->context();
            // Tells avformat that pb belongs to the caller, so closing the format leaves it alone
            // and PipeInput frees it once.
            format->flags |= AVFMT_FLAG_CUSTOM_IO;
        } else {
            target = url;
        }
        int rc = avformat_open_input(&format, target.c_str(), nullptr, &formatOptions);
        av_dict_free(&formatOptions);
        if (rc < 0) {
            format = nullptr;  // freed by avformat_open_input
            failOpen(rc, "cannot open " + url + ": " + errorText(rc));
            return false;
        }
        if (engine == PlayerEngine::MoviePlayer && std::strcmp(format->iformat->name, "hls") != 0) {
            failOpen(kPlayerErrorUnsupportedFormat,
                     std::string("the movie-player engine plays HLS only, got ") + format->iformat->name);
            return false;
        }
        rc = avformat_find_stream_info(format, nullptr);
        if (rc < 0) {
            failOpen(rc, "cannot read stream information of " + url + ": " + errorText(rc));
            return false;
        }
        videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        audioIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        // A stream whose decoder does not open is treated as absent, and the other one plays
        // alone. From here on an index of -1 means no such stream everywhere, including the choice
        // of the master and the test for the end.
        if (videoIndex >= 0 && !openDecoder(videoIndex, videoCodec)) videoIndex = -1;
        if (audioIndex >= 0 && !openDecoder(audioIndex, audioCodec)) audioIndex = -1;
        if (audioIndex >= 0 && !openResampler()) {
            avcodec_free_context(&audioCodec);
            audioIndex = -1;
        }
        if (audioIndex >= 0 && AudioOutput::enabled()) {
            // The fallbacks, 2 channels and 44100 Hz, are the same as in openResampler(), so the
            // ring is set up for exactly what the resampler puts out.
            const int channels = audioCodec->ch_layout.nb_channels > 0 ? audioCodec->ch_layout.nb_channels : 2;
            auto opened = std::make_shared<AudioRing>(audioCodec->sample_rate > 0 ? audioCodec->sample_rate : 44100, channels);
            auto device = AudioOutput::open(opened);
            std::lock_guard<std::mutex> lock(mutex);  // the main thread reads the ring under it
            // Without a device the ring stays null, and decoded audio frames are paced by the wall
            // clock like video frames.
            if (device) {
                ring = std::move(opened);
                output = std::move(device);
            }
            stats.audioOutput = output != nullptr;
        }
        if (videoIndex < 0 && audioIndex < 0) {
            failOpen(kPlayerErrorNoStreams, "no decodable audio or video in " + url);
            return false;
        }
        if (videoIndex >= 0) videoTimeBase = format->streams[videoIndex]->time_base;
        if (audioIndex >= 0) audioTimeBase = format->streams[audioIndex]->time_base;
        {
            std::lock_guard<std::mutex> lock(mutex);  // read by currentPlaybackTime()
            startTimeSec = format->start_time != AV_NOPTS_VALUE ? static_cast<double>(format->start_time) / AV_TIME_BASE : 0;
        }
        // A missing duration is stored as 0, and setCurrentPlaybackTime() takes 0 as not seekable.
        const bool live = format->duration == AV_NOPTS_VALUE || format->duration <= 0;
        durationSec = live ? 0.0 : static_cast<double>(format->duration) / AV_TIME_BASE;
        return true;
    }

    // Returns true with an open decoder in context, or false with context null, because
    // avcodec_free_context() clears the pointer it is given.
    bool openDecoder(int index, AVCodecContext*& context) {
        const AVCodecParameters* parameters = format->streams[index]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        if (!codec) return false;
        context = avcodec_alloc_context3(codec);
        if (!context || avcodec_parameters_to_context(context, parameters) < 0) {
            avcodec_free_context(&context);
            return false;
        }
        context->pkt_timebase = format->streams[index]->time_base;
        AVDictionary* codecOptions = nullptr;
        for (const auto& [key, value] : options.codecOptions()) av_dict_set(&codecOptions, key.c_str(), value.c_str(), 0);
        // The caller's codec options come first; the defaults fill in only keys that were not
        // given.
        if (!av_dict_get(codecOptions, "threads", nullptr, 0)) av_dict_set(&codecOptions, "threads", "auto", 0);
        // Frame threads hold back a frame per thread, which would drain the queue into the
        // decoder and read as a stall; slice threads add no delay.
        if (!av_dict_get(codecOptions, "thread_type", nullptr, 0)) av_dict_set(&codecOptions, "thread_type", "slice", 0);
        const int rc = avcodec_open2(context, codec, &codecOptions);
        av_dict_free(&codecOptions);
        if (rc < 0) {
            base::log(base::LogLevel::Warning, "player: cannot open decoder " + std::string(codec->name) + ": " + errorText(rc));
            avcodec_free_context(&context);
            return false;
        }
        return true;
    }

    // Changes only the sample format, to interleaved 16-bit. Rate and layout stay as they are, so
    // timestamps hold and a sample takes 2 bytes per channel.
    bool openResampler() {
        AVChannelLayout layout{};
        if (audioCodec->ch_layout.nb_channels > 0) {
            av_channel_layout_copy(&layout, &audioCodec->ch_layout);
        } else {
            av_channel_layout_default(&layout, 2);
        }
        const int rate = audioCodec->sample_rate > 0 ? audioCodec->sample_rate : 44100;
        int rc = swr_alloc_set_opts2(&resampler, &layout, AV_SAMPLE_FMT_S16, rate, &layout, audioCodec->sample_fmt, rate,
                                     0, nullptr);
        av_channel_layout_uninit(&layout);
        if (rc >= 0) rc = swr_init(resampler);
        if (rc < 0) swr_free(&resampler);
        return rc >= 0;
    }

    void readMain() {
        if (!openInput()) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // halt() sets the flag under the same mutex, so once it has done that, a stopped
            // player does not announce that it is prepared and starts no decode threads.
            if (stopFlag.load()) return;
            prepared = true;
            postLocked(kPlayerIsPreparedToPlayDidChangeNotification, Json::Value(Json::objectValue));
        }
        if (videoIndex >= 0) videoJob = PlayerThreads::shared().run(PlayerThreads::Video, [this] { decodeMain(true); });
        if (audioIndex >= 0) audioJob = PlayerThreads::shared().run(PlayerThreads::Audio, [this] { decodeMain(false); });

        AVPacket* packet = av_packet_alloc();
        bool lastCorrupt = false;
        while (!stopFlag.load()) {
            if (!handleSeek()) break;
            const int rc = av_read_frame(format, packet);
            if (rc == AVERROR(EAGAIN)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (rc < 0) {
                std::unique_lock<std::mutex> lock(mutex);
                if (stopFlag.load()) break;
                // A demuxer may report a plain end of file when the connection broke underneath
                // it. The error kept in pb tells that apart from a real end.
                const bool ioError = format->pb && format->pb->error < 0 && format->pb->error != AVERROR_EOF;
                if (rc != AVERROR_EOF) {
                    readError = rc;
                } else if (ioError) {
                    readError = format->pb->error;
                }
                // Only the last packet before the end counts: if it was marked corrupt, the input
                // was cut off inside it. Corrupt packets earlier in the stream are no reason to
                // fail.
                truncated = lastCorrupt;
                eof = true;
                checkBufferLocked();
                cv.notify_all();
                // Wait for the decoders to drain (or a seek on a file that ended).
                cv.wait(lock, [this] { return stopFlag.load() || finished || !std::isnan(seekTarget); });
                if (stopFlag.load() || finished) break;
                continue;
            }
            lastCorrupt = (packet->flags & AV_PKT_FLAG_CORRUPT) != 0;
            const int index = packet->stream_index;
            if (index != videoIndex && index != audioIndex) {
                av_packet_unref(packet);
                continue;
            }
            // The content moves into a packet of its own for the queue to keep, which leaves the
            // reused one blank for the next read.
            AVPacket* item = av_packet_alloc();
            av_packet_move_ref(item, packet);
            std::unique_lock<std::mutex> lock(mutex);
            stats.bytesRead += item->size;
            ++stats.packetsRead;
            // A pending seek ends the wait too, otherwise a paused player with full queues would
            // never get to it. Room is tested before the packet is added, so the queues can go
            // over the limit by one packet.
            cv.wait(lock, [this] {
                return stopFlag.load() || !std::isnan(seekTarget) ||
                       videoQueue.bytes() + audioQueue.bytes() < maxBufferBytes;
            });
            // The packet in hand was read before the seek, so it is dropped and the loop goes
            // round to handleSeek().
            if (stopFlag.load() || !std::isnan(seekTarget)) {
                av_packet_free(&item);
                continue;
            }
            const bool master = index == (videoIndex >= 0 ? videoIndex : audioIndex);
            if (master) {
                const int64_t ts = item->pts != AV_NOPTS_VALUE ? item->pts : item->dts;
                if (ts != AV_NOPTS_VALUE) {
                    const double sec = static_cast<double>(ts) * av_q2d(format->streams[index]->time_base);
                    if (std::isnan(masterFirstPts)) masterFirstPts = sec;
                    // Keeps the highest time, since packets come in decode order: after 10.12 s, a
                    // packet at 10.04 s changes nothing. A drop of more than 5 s is a timestamp
                    // jump, so after 900 s a packet at 2 s becomes the new end.
                    if (std::isnan(masterLastPts) || sec > masterLastPts || masterLastPts - sec > kResyncAheadSec)
                        masterLastPts = sec;
                }
            }
            (index == videoIndex ? videoQueue : audioQueue).push(item, serial);
            checkBufferLocked();
            cv.notify_all();
        }
        av_packet_free(&packet);
    }

    // Runs a pending seek; false when stopping.
    bool handleSeek() {
        // The target is copied and the lock released before the seek, which can block on the
        // network; the decoders and the main thread need the mutex meanwhile.
        double target;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (std::isnan(seekTarget)) return true;
            target = seekTarget;
        }
        // The demuxer counts in microseconds of stream time: a target of 30 s in a stream that
        // starts at 1.4 s becomes 31400000. The open range around it leaves the choice of the seek
        // point to the demuxer, and playback goes on from there.
        const auto ts = static_cast<int64_t>((target + startTimeSec) * AV_TIME_BASE);
        const int rc = avformat_seek_file(format, -1, INT64_MIN, ts, INT64_MAX, 0);
        std::lock_guard<std::mutex> lock(mutex);
        // Cleared for a failed seek as well, or the read loop would try it again every round.
        // After a failure the queues and the clock stay as they were and playback continues.
        seekTarget = NAN;
        if (stopFlag.load()) return false;
        if (rc < 0) {
            base::log(base::LogLevel::Warning, "player: seek failed: " + errorText(rc));
            return true;
        }
        videoQueue.clear();
        audioQueue.clear();
        if (ring) ring->clear();
        // Goes up under the same lock that empties the queues, so no old packet carries the new
        // number. A decode thread waiting with an old frame sees the difference and gives the
        // frame up.
        ++serial;
        eof = false;
        videoDone = audioDone = false;
        masterFirstPts = masterLastPts = NAN;
        if (!buffering) startStallLocked();
        clockSet = false;
        clockFrozenPts = target + startTimeSec;  // reads as the target until the first new frame
        cv.notify_all();
        return true;
    }

    // ---- decode threads ----

    Take takePacket(bool video, AVPacket*& packet, int& packetSerial) {
        std::unique_lock<std::mutex> lock(mutex);
        PacketQueue& queue = video ? videoQueue : audioQueue;
        const bool master = video || videoIndex < 0;
        for (;;) {
            if (stopFlag.load() || finished) return Take::Stop;
            packet = queue.pop(packetSerial);
            if (packet) {
                cv.notify_all();  // room for the reader
                return Take::Packet;
            }
            // Tested before the stall, so a queue that runs dry at the end of the input is not
            // taken for one. A stall also needs the clock to have been set, so the wait for the
            // first frame after a start or seek does not count.
            if (eof) return Take::End;
            if (master && !buffering && playbackBegan && clockSet) startStallLocked();
            cv.wait(lock);
        }
    }

    enum class Shown { Show, Late, Abort };
    // Waits until the frame's time comes on the playback clock: Late when it came too late
    // to show (audio clock only), Abort when the frame is gone (stop, seek).
    Shown waitUntilShown(double pts, int frameSerial) {
        std::unique_lock<std::mutex> lock(mutex);
        // Every wake starts from the top, because a pause, stall, seek or stop may have changed
        // the clock or the serial during the wait.
        for (;;) {
            if (stopFlag.load() || finished || frameSerial != serial) return Shown::Abort;
            if (std::isnan(pts)) return clockRunning ? Shown::Show : Shown::Abort;  // untimed: show whenever playing
            // The ring is asked only while the clock runs; a paused player goes to the plain wait
            // at the bottom instead.
            const double heard = ring && clockRunning ? ring->clock() : NAN;
            if (!std::isnan(heard)) {
                followAudioLocked();
                clockSet = true;
                const AvDecision decision = avDecide(pts, heard);
                if (decision.action == AvAction::Wait) {
                    cv.wait_for(lock, std::chrono::microseconds(static_cast<int64_t>(decision.waitSec * 1e6)));
                    continue;
                }
                if (decision.action == AvAction::Drop) {
                    ++stats.videoFramesDropped;
                    return Shown::Late;
                }
                stats.avOffsetMaxMs = std::max(stats.avOffsetMaxMs, std::fabs(pts - heard) * 1000.0);
                return Shown::Show;
            }
            if (clockRunning) {
                // The first frame after a start or seek defines the time: if its timestamp is 1.4
                // s, the clock starts at 1.4 s and the frame is shown without waiting.
                if (!clockSet) {
                    clockSet = true;
                    clockBasePts = pts;
                    clockBaseMs = base::monotonicMs();
                    return Shown::Show;
                }
                const double ahead = pts - clockNowLocked();
                if (ahead > kResyncAheadSec || ahead < -kResyncBehindSec) {
                    clockBasePts = pts;
                    clockBaseMs = base::monotonicMs();
                    return Shown::Show;
                }
                // A frame due within 2 ms is shown now, as a sleep that short gains nothing. One
                // that is 40 ms ahead sleeps about that long and then passes here.
                if (ahead <= 0.002) return Shown::Show;
                // With a sound device the audio clock may start meanwhile: look again soon.
                const double cap = ring ? 0.01 : 0.1;
                cv.wait_for(lock, std::chrono::microseconds(static_cast<int64_t>(std::min(ahead, cap) * 1e6)));
            } else {
                if (!clockSet) clockFrozenPts = pts;  // an untouched clock starts at the first frame
                cv.wait(lock);
            }
        }
    }

    void decodeMain(bool video) {
        AVCodecContext* codec = video ? videoCodec : audioCodec;
        const AVRational timeBase = video ? videoTimeBase : audioTimeBase;
        AVFrame* frame = av_frame_alloc();
        int decoderSerial;
        {
            std::lock_guard<std::mutex> lock(mutex);
            decoderSerial = serial;
        }
        for (;;) {
            AVPacket* packet = nullptr;
            int packetSerial = 0;
            const Take take = takePacket(video, packet, packetSerial);
            if (take == Take::Stop) break;
            // The first packet queued after a seek. The decoder still holds reference frames from
            // the old position, which would spoil the new pictures, so it is flushed before the
            // packet goes in.
            if (take == Take::Packet && packetSerial != decoderSerial) {
                avcodec_flush_buffers(codec);
                decoderSerial = packetSerial;
            }
            // A null packet at the end of the input puts the decoder into draining, so the loop
            // below gets the frames it still held back.
            const int sent = avcodec_send_packet(codec, take == Take::Packet ? packet : nullptr);
            av_packet_free(&packet);
            if (sent < 0 && sent != AVERROR_EOF && take == Take::Packet) continue;  // a bad packet: skip it
            bool stopping = false;
            while (avcodec_receive_frame(codec, frame) >= 0) {
                // A frame without any usable timestamp gets NAN, which the waiting and queueing
                // code handles as a case of its own.
                const int64_t ts = frame->best_effort_timestamp;
                const double pts = ts == AV_NOPTS_VALUE ? NAN : static_cast<double>(ts) * av_q2d(timeBase);
                if (video) {
                    noteVideoFrame(frame);
                } else {
                    noteAudioFrame(frame);
                    if (ring) {
                        // The device paces the sound: the ring is the wait.
                        av_frame_unref(frame);
                        if (!queueAudio(pts, decoderSerial)) {
                            stopping = true;
                            break;
                        }
                        continue;
                    }
                }
                const Shown shown = waitUntilShown(pts, decoderSerial);
                if (shown == Shown::Late) {
                    av_frame_unref(frame);
                    continue;
                }
                if (shown == Shown::Abort) {
                    av_frame_unref(frame);
                    std::lock_guard<std::mutex> lock(mutex);
                    // Stop or finish ends the thread. After a seek only this round of frames is
                    // given up, and the next packet taken carries the new serial.
                    if (stopFlag.load() || finished) stopping = true;
                    break;
                }
                if (video) {
                    view->frameStore()->update(frame);
                    std::lock_guard<std::mutex> lock(mutex);
                    ++stats.videoFramesShown;
                }
                av_frame_unref(frame);
            }
            if (stopping) break;
            if (take == Take::End) {
                if (!drained(video, decoderSerial)) break;
                // A drained decoder refuses further input until it is flushed, so this is needed
                // before packets from after the seek can be sent.
                avcodec_flush_buffers(codec);
            }
        }
        av_frame_free(&frame);
    }

    // The decoder emptied its stream: finish when every stream did. Returns true when a seek
    // brought more input, false when the thread should end.
    bool drained(bool video, int decoderSerial) {
        std::unique_lock<std::mutex> lock(mutex);
        (video ? videoDone : audioDone) = true;
        const bool allDone = (videoIndex < 0 || videoDone) && (audioIndex < 0 || audioDone);
        if (allDone && !finished) {
            if (readError < 0) {
                finishLocked(FinishReason::PlaybackError, readError, "read error: " + errorText(readError));
            } else if (truncated) {
                finishLocked(FinishReason::PlaybackError, kPlayerErrorTruncated, "the input ended inside a packet");
            } else if (stats.videoFramesDecoded == 0 && stats.audioFramesDecoded == 0) {
                finishLocked(FinishReason::PlaybackError, kPlayerErrorNoStreams, "the input ended before any frame");
            } else {
                finishLocked(FinishReason::PlaybackEnded, 0, "");
            }
        }
        cv.wait(lock, [&] { return stopFlag.load() || finished || serial != decoderSerial; });
        return !stopFlag.load() && !finished;
    }

    void noteVideoFrame(const AVFrame* frame) {
        bool first;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Whether this is the first frame is settled under the lock, but the picture is handed
            // over after it, so that copying or converting a frame does not hold up the other
            // threads.
            first = stats.videoFramesDecoded++ == 0;
            stats.videoWidth = frame->width;
            stats.videoHeight = frame->height;
            if (first) {
                stats.firstVideoFrameMs = base::monotonicMs() - prepareStartMs;
                stats.firstVideoFrameSteadyNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                    std::chrono::steady_clock::now().time_since_epoch())
                                                    .count();
            }
        }
        if (first) view->frameStore()->update(frame);  // a picture to show while the buffer fills
    }

    void noteAudioFrame(const AVFrame* frame) {
        int64_t bytes = 0;
        if (resampler && frame->nb_samples > 0) {
            const int channels = frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : 2;
            // An upper bound for what the resampler may put out, used to size the buffer before
            // converting. 1024 stereo samples come to 1024 * 2 * 2 = 4096 bytes.
            const int capacity = swr_get_out_samples(resampler, frame->nb_samples);
            if (capacity > 0) {
                pcm.resize(static_cast<size_t>(capacity) * channels * 2);
                uint8_t* out[1] = {pcm.data()};
                const int samples = swr_convert(resampler, out, capacity, const_cast<const uint8_t**>(frame->extended_data),
                                                frame->nb_samples);
                if (samples > 0) bytes = static_cast<int64_t>(samples) * channels * 2;
            }
        }
        // Stays 0 when nothing was converted, so queueAudio() does not send the previous frame's
        // sound again.
        pcmBytes = static_cast<size_t>(bytes);
        std::lock_guard<std::mutex> lock(mutex);
        ++stats.audioFramesDecoded;
        stats.audioBytesDecoded += bytes;
    }
    std::vector<uint8_t> pcm;  // audio thread only
    size_t pcmBytes = 0;

    // Hands the converted frame to the sound device's ring (waiting while it is full).
    // False when the player stops.
    bool queueAudio(double pts, int frameSerial) {
        {
            // The lock is given up before ring->write(), which can wait for room; holding it there
            // would block the main thread and the device's clock readers.
            std::lock_guard<std::mutex> lock(mutex);
            if (stopFlag.load() || finished) return false;
            if (frameSerial != serial) return true;  // a seek came: the frame is gone
            // Without video no frame goes through waitUntilShown() once a ring exists, so the
            // clock is marked as set and moved along here.
            if (videoIndex < 0 && !clockSet) clockSet = true;
            if (videoIndex < 0) followAudioLocked();
        }
        if (pcmBytes > 0 && !ring->write(pcm.data(), pcmBytes, pts)) return false;
        return true;
    }

    // ---- control (main thread) ----

    void start() {
        ensureNetwork();
        installMediaLog();
        prepareStartMs = base::monotonicMs();
        {
            std::lock_guard<std::mutex> lock(mutex);
            playRequested = requestedBeforeStart.value_or(autoplay);
        }
        readJob = PlayerThreads::shared().run(PlayerThreads::Read, [this] { readMain(); });
    }

    void halt() {
        {
            // The flag changes under the mutex so that a thread that has just tested it and is
            // about to sleep cannot miss the notify. The ring is cancelled before the waits below,
            // since the audio thread may be waiting inside write().
            std::lock_guard<std::mutex> lock(mutex);
            stopFlag = true;
            updateClockLocked();
            if (ring) ring->cancel();
            cv.notify_all();
        }
        // The read job is done before the decode jobs are read: it is the one that starts them.
        if (readJob) readJob->wait();
        if (videoJob) videoJob->wait();
        if (audioJob) audioJob->wait();
        std::lock_guard<std::mutex> lock(mutex);
        videoQueue.clear();
        audioQueue.clear();
        prepared = false;
        playRequested = false;
        setPlaybackStateLocked(PlaybackState::Stopped);
    }

    // Call only after halt(), when no thread uses these any more. The format is closed before the
    // pipe it reads from. The FFmpeg calls null the pointers they free, so a second run, from an
    // explicit shutdown() followed by the destructor, does nothing.
    void release() {
        output.reset();
        ring.reset();
        swr_free(&resampler);
        avcodec_free_context(&videoCodec);
        avcodec_free_context(&audioCodec);
        if (format) avformat_close_input(&format);
        pipe.reset();
    }
};

// ---------------------------------------------------------------------------

std::shared_ptr<Player> Player::create(PlayerEngine engine, const std::string& url, const PlayerOptions& options) {
    return std::shared_ptr<Player>(new Player(engine, url, options));
}

std::shared_ptr<Player> Player::createSoftware(const std::string& url, const PlayerOptions& options) {
    return create(PlayerEngine::Software, url, options);
}

std::shared_ptr<Player> Player::createMoviePlayer(const std::string& url) {
    return create(PlayerEngine::MoviePlayer, url, PlayerOptions::defaultOptions());
}

void Player::setUpProcessMemory() {
    // Fixed values also end malloc's sliding mmap threshold, which let some plays' blocks come
    // from fresh mappings and others from trimmed heap tops.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    // Free memory at the top of the heap is given back to the kernel only beyond 16 MiB. Both
    // settings hold for the whole process, not just for the player.
    mallopt(M_TRIM_THRESHOLD, 16 << 20);
}

// From 0 to 3, one for each role at most.
size_t Player::keptThreads() { return PlayerThreads::shared().idleCount(); }

Player::Player(PlayerEngine engine, const std::string& url, const PlayerOptions& options)
    : impl_(std::make_unique<Impl>(this, engine, url, options)) {}

// The threads work on a bare pointer to Impl, so they must have ended before impl_ is destroyed.
Player::~Player() { shutdown(); }

PlayerEngine Player::engine() const { return impl_->engine; }
const std::string& Player::contentURL() const { return impl_->url; }
std::shared_ptr<VideoView> Player::view() const { return impl_->view; }

void Player::setScalingMode(ScalingMode mode) { impl_->scaling = mode; }
ScalingMode Player::scalingMode() const { return impl_->scaling; }
void Player::setShouldAutoplay(bool autoplay) { impl_->autoplay = autoplay; }
bool Player::shouldAutoplay() const { return impl_->autoplay; }
void Player::setControlStyle(ControlStyle style) { impl_->controlStyle = style; }
ControlStyle Player::controlStyle() const { return impl_->controlStyle; }

void Player::prepareToPlay() {
    // Works once per player: a second call does nothing, and a player that was stopped, even
    // before it started, cannot be prepared again.
    if (impl_->started || impl_->halted) return;
    impl_->started = true;
    if (impl_->engine == PlayerEngine::MoviePlayer && !isHlsAddress(impl_->url)) {
        // No extension to go by: the content decides (checked once the input is open).
        base::log(base::LogLevel::Debug, "player: movie-player engine probing " + impl_->url);
    }
    impl_->start();
}

bool Player::isPreparedToPlay() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->prepared;
}

void Player::play() {
    Impl& d = *impl_;
    // start() sets playRequested anew, so a call before prepareToPlay() has to be remembered
    // separately to survive it.
    if (!d.started) d.requestedBeforeStart = true;
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.halted || d.finished) return;
    d.playRequested = true;
    // Until the initial fill is over only the wish is recorded, and checkBufferLocked() announces
    // Playing when it ends.
    if (d.playbackBegan) d.setPlaybackStateLocked(PlaybackState::Playing);
    d.updateClockLocked();
}

void Player::pause() {
    Impl& d = *impl_;
    if (!d.started) d.requestedBeforeStart = false;
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.halted || d.finished) return;
    d.playRequested = false;
    // A pause during the initial fill posts nothing: the state is still Stopped and stays so until
    // play() is called after the fill.
    if (d.playbackBegan) d.setPlaybackStateLocked(PlaybackState::Paused);
    d.updateClockLocked();
}

// Blocks until the read, video and audio jobs are done, so it must not be called from one of those
// threads.
void Player::stop() {
    Impl& d = *impl_;
    if (d.halted) return;
    d.halted = true;
    d.halt();
}

void Player::shutdown() {
    // stop() comes first, so no thread posts any more when the token is cleared. Notifications
    // still waiting for the main thread, including the last change to Stopped, then find it false
    // and are dropped.
    stop();
    *impl_->alive = false;
    impl_->release();
}

bool Player::isPlaying() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Stays true during a stall, which changes the load state but not the playback state.
    return impl_->playbackState == PlaybackState::Playing;
}

double Player::currentPlaybackTime() const {
    const Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    // Neither a frame nor a packet has given a time yet. Otherwise the stream's start is taken
    // off: a clock at 12.5 s in a stream that starts at 10 s reads as 2.5 s.
    if (!d.clockSet && std::isnan(d.masterFirstPts)) return 0;
    const double t = d.clockNowLocked() - d.startTimeSec;
    return t > 0 ? t : 0;
}

void Player::setCurrentPlaybackTime(double seconds) {
    Impl& d = *impl_;
    const double duration = d.durationSec.load();
    std::lock_guard<std::mutex> lock(d.mutex);
    // Ignored before the input is open, after the end, and for live streams, whose duration is 0.
    // Otherwise the target is clamped, so 200 s in a clip of 120 s becomes 120 s, and the read
    // thread does the seek later.
    if (!d.prepared || d.finished || duration <= 0) return;
    d.seekTarget = std::clamp(seconds, 0.0, duration);
    d.cv.notify_all();
}

double Player::duration() const { return impl_->durationSec.load(); }

double Player::playableDuration() const {
    const Impl& d = *impl_;
    // Called before the lock below, as it takes the same non-recursive mutex itself.
    const double now = currentPlaybackTime();
    std::lock_guard<std::mutex> lock(d.mutex);
    return now + d.bufferedSecLocked();
}

int Player::bufferingProgress() const {
    const Impl& d = *impl_;
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.buffering || d.finished) return 100;
    const double ratio = d.bufferSec > 0 ? d.bufferedSecLocked() / d.bufferSec : 1.0;
    // Held at 99 while filling, so 100 means that buffering is over. With 0.25 s of the wanted 0.5
    // s waiting, this gives 50.
    return std::clamp(static_cast<int>(ratio * 100), 0, 99);
}

unsigned Player::loadState() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->loadState;
}

PlaybackState Player::playbackState() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->playbackState;
}

PlayerStatistics Player::statistics() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->stats;
}

bool Player::lastFrameRGB(int& width, int& height, std::vector<uint8_t>& bytes) const {
    return impl_->view->lastFrameRGB(width, height, bytes);
}

int Player::lastError() const {
    // Stays 0 unless playback finished with an error; a read error shows here only once drained()
    // has reported it.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->errorCode;
}

std::string Player::lastErrorMessage() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->errorMessage;
}

}  // namespace media
