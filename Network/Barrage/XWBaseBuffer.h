#pragma once
// Growable byte array of the chat client: carries partial packets from one read to the next
// and receives decompressed bodies. Capacity grows in 4096-byte units to twice the request.
#include <cstdint>

class XWBaseBuffer {
public:
    XWBaseBuffer() = default;
    ~XWBaseBuffer();
    XWBaseBuffer(const XWBaseBuffer&) = delete;
    XWBaseBuffer& operator=(const XWBaseBuffer&) = delete;

    // Empty buffer: no storage, size 0, capacity 0.
    void initBuffer();
    // n < 1: empty; else capacity n rounded up to 4096 and size n (contents undefined).
    void initBuffer(int32_t n);
    // As initBuffer(n), with the n bytes copied in.
    void initBuffer(const void* bytes, int32_t n);
    void destroy();

    bool IsEmpty() const { return size_ == 0; }
    int32_t GetSize() const { return size_; }
    int32_t GetCapacity() const { return capacity_; }
    uint8_t* GetBuffer() const { return buf_; }

    void SetSize(int32_t n);
    // Reserves at least n bytes; the size is unchanged.
    void Alloc(int32_t n);
    void Append(const void* bytes, int32_t n);
    // Drops the bytes in [from, to) (pointers into the storage) and closes the gap.
    void Remove(const uint8_t* from, const uint8_t* to);
    // Drops everything before `to`.
    void Remove(const uint8_t* to);
    // Zeroes the whole capacity and empties the buffer, keeping the storage.
    void Clean();
    // Frees the storage.
    void RemoveAll();

    // Largest size a buffer may hold (a signed 32-bit count rounded down to 4096).
    static constexpr int32_t kMaxCapacity = 0x7FFFF000;

private:
    void grow(int32_t n);

    uint8_t* buf_ = nullptr;
    int32_t size_ = 0;
    int32_t capacity_ = 0;
};
