/*
 * Feeds a demuxer from a FIFO through a custom AVIOContext whose read callback polls the
 * descriptor in 50 ms slices. The object must outlive the demuxer using context(), since the
 * callback gets it back as its opaque pointer.
 */
#include "platform/media/PipeInput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace media {
namespace {
constexpr int kBufferSize = 32 * 1024;
constexpr int kPollSliceMs = 50;
}  // namespace

bool PipeInput::isPipe(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

PipeInput::~PipeInput() {
    if (io_) {
        // FFmpeg may have swapped the buffer since open(), so the current one is freed through
        // io_; avio_context_free() does not free it.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (fd_ >= 0) ::close(fd_);
}

int PipeInput::open(const std::string& path) {
    // O_NONBLOCK makes a read-only open of a FIFO return at once without a writer; a blocking open
    // would wait where the stop flag is not looked at.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return AVERROR(errno);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer) return AVERROR(ENOMEM);
    io_ = avio_alloc_context(buffer, kBufferSize, 0, this, &PipeInput::readPacket, nullptr, nullptr);
    if (!io_) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    io_->seekable = 0;
    return 0;
}

int PipeInput::readPacket(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<PipeInput*>(opaque);
    while (!self->stop_.load()) {
        pollfd pfd{self->fd_, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, kPollSliceMs);
        if (ready < 0 && errno != EINTR) return AVERROR(errno);
        if (ready <= 0) continue;  // no writer yet, or nothing written: look at the flag again
        const ssize_t n = ::read(self->fd_, buffer, static_cast<size_t>(size));
        if (n > 0) {
            self->bytes_ += n;
            return static_cast<int>(n);
        }
        if (n == 0) return AVERROR_EOF;  // the writer closed its end
        if (errno != EAGAIN && errno != EINTR) return AVERROR(errno);
    }
    return AVERROR_EXIT;
}

}  // namespace media
