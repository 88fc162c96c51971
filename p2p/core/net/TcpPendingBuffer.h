#pragma once
// The unsent rest of a TCP socket's writes: grows in 1 KB steps below 256 KB, starts at 18 KB,
// and gives memory back after a minute of small use. Pure arithmetic, no I/O.
#include <cstdint>

constexpr uint32_t kPendingMaxBytes = 262144;  // a capacity this large or larger is refused
constexpr uint32_t kPendingStep = 1024;
constexpr uint32_t kPendingMinBytes = 18432;
constexpr uint64_t kPendingShrinkMs = 60000;

class CTcpPendingBuffer {
public:
    CTcpPendingBuffer() = default;
    ~CTcpPendingBuffer();
    CTcpPendingBuffer(const CTcpPendingBuffer&) = delete;
    CTcpPendingBuffer& operator=(const CTcpPendingBuffer&) = delete;

    // Queues `n` bytes behind the pending ones: n, or -1 with nothing queued (too large, or no
    // memory).
    int Append(const uint8_t* data, uint32_t n, uint64_t now);
    // With nothing pending, keeps the `remain` bytes a send could not place: remain, or -1.
    int StoreRemainder(const uint8_t* data, uint32_t remain, uint64_t now);
    // Drops the first `sent` pending bytes.
    void Consume(uint32_t sent);
    // After a minute without growth, a large block holding little goes back to 18 KB: 0, or -1
    // when no memory (the old block stays).
    int ShrinkIfIdle(uint64_t now);
    void Free();

    const uint8_t* Data() const { return m_block; }
    uint32_t Length() const { return m_length; }
    uint32_t Capacity() const { return m_capacity; }
    uint64_t GrownTime() const { return m_grownTime; }

private:
    bool Reallocate(uint32_t capacity);

    uint8_t* m_block = nullptr;
    uint32_t m_length = 0;
    uint32_t m_capacity = 0;
    uint64_t m_grownTime = 0;
};
