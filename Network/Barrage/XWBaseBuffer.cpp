/*
 * Keeps a byte array in one malloc block, tracked by a pointer, the bytes in use and the bytes
 * allocated, with the size never above the capacity. Append goes through SetSize, which calls grow
 * when the capacity is short. Growing moves the content to a new block, so a pointer taken from
 * GetBuffer earlier is stale afterwards.
 */
#include "Network/Barrage/XWBaseBuffer.h"

#include <cstdlib>
#include <cstring>

#include "platform/base/Log.h"

namespace {

// Takes 64 bits so that adding 4095 cannot overflow: 1 gives 4096, 4096 stays, 4097 gives 8192.
int64_t roundUp4096(int64_t n) {
    return (n + 4095) / 4096 * 4096;
}

// An allocation failure (or a size no buffer may hold) is fatal, as it would be for new[].
[[noreturn]] void allocationFailed() {
    base::log(base::LogLevel::Error, "XWBaseBuffer: m_buf != NULL");
    std::abort();
}

}  // namespace

XWBaseBuffer::~XWBaseBuffer() {
    destroy();
}

void XWBaseBuffer::initBuffer() {
    destroy();
}

void XWBaseBuffer::initBuffer(int32_t n) {
    destroy();
    if (n < 1) return;
    int64_t capacity = roundUp4096(n);
    if (capacity > kMaxCapacity) allocationFailed();
    buf_ = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
    if (!buf_) allocationFailed();
    capacity_ = static_cast<int32_t>(capacity);
    size_ = n;
}

void XWBaseBuffer::initBuffer(const void* bytes, int32_t n) {
    initBuffer(n);
    if (n > 0 && bytes) std::memcpy(buf_, bytes, static_cast<size_t>(n));
}

// Resetting the fields after the free lets this run again, as when RemoveAll is followed by the
// destructor.
void XWBaseBuffer::destroy() {
    std::free(buf_);
    buf_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

void XWBaseBuffer::grow(int32_t n) {
    if (n > kMaxCapacity) allocationFailed();
    // Twice the request, so that a stream of appends reallocates rarely; never past the cap.
    int64_t capacity = roundUp4096(int64_t{n} * 2);
    // A request of 5000 doubles to 10000 and rounds to 12288; a request above half the cap ends
    // here.
    if (capacity > kMaxCapacity) capacity = kMaxCapacity;
    auto* fresh = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
    if (!fresh) allocationFailed();
    if (buf_ && size_ > 0) std::memcpy(fresh, buf_, static_cast<size_t>(size_));
    std::free(buf_);
    buf_ = fresh;
    capacity_ = static_cast<int32_t>(capacity);
}

void XWBaseBuffer::SetSize(int32_t n) {
    if (n < 0) n = 0;
    if (capacity_ < n) grow(n);
    size_ = n;
}

void XWBaseBuffer::Alloc(int32_t n) {
    if (capacity_ >= n) return;
    grow(n);
}

void XWBaseBuffer::Append(const void* bytes, int32_t n) {
    if (n <= 0) return;
    if (int64_t{size_} + n > kMaxCapacity) allocationFailed();
    // Kept as an offset, because SetSize may move the storage.
    int32_t old = size_;
    SetSize(size_ + n);
    std::memcpy(buf_ + old, bytes, static_cast<size_t>(n));
}

void XWBaseBuffer::Remove(const uint8_t* from, const uint8_t* to) {
    if (from == to) return;
    const uint8_t* end = buf_ + size_;
    if (!buf_ || from < buf_ || to < from || to > end) {
        base::log(base::LogLevel::Error, "error");
        return;
    }
    // The tail may overlap its destination, hence memmove. Dropping the first 4 of 10 bytes moves
    // 6 down.
    std::memmove(const_cast<uint8_t*>(from), to, static_cast<size_t>(end - to));
    size_ -= static_cast<int32_t>(to - from);
}

void XWBaseBuffer::Remove(const uint8_t* to) {
    Remove(buf_, to);
}

void XWBaseBuffer::Clean() {
    if (!buf_) return;
    std::memset(buf_, 0, static_cast<size_t>(capacity_));
    size_ = 0;
}

void XWBaseBuffer::RemoveAll() {
    if (!buf_) return;
    destroy();
}
