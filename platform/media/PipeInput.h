#pragma once
// Reads a named pipe for the demuxer without ever blocking for long: the descriptor is
// non-blocking and each read polls in short slices, checking a stop flag in between, so a
// silent writer (or none at all) cannot keep the player's read thread from stopping.
#include <atomic>
#include <string>

struct AVIOContext;

namespace media {

class PipeInput {
public:
    // True when path names an existing FIFO.
    static bool isPipe(const std::string& path);

    explicit PipeInput(const std::atomic<bool>& stop) : stop_(stop) {}
    ~PipeInput();
    PipeInput(const PipeInput&) = delete;
    PipeInput& operator=(const PipeInput&) = delete;

    // 0 or a negative FFmpeg error.
    int open(const std::string& path);
    AVIOContext* context() const { return io_; }
    long long bytesRead() const { return bytes_; }

private:
    static int readPacket(void* opaque, uint8_t* buffer, int size);

    const std::atomic<bool>& stop_;
    int fd_ = -1;
    AVIOContext* io_ = nullptr;
    long long bytes_ = 0;
};

}  // namespace media
