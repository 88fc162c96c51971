#pragma once
// The unsent rest of a TCP socket's writes: grows in 1 KB steps below 256 KB, starts at 18 KB,
// and gives memory back after a minute of small use. Pure arithmetic, no I/O.
//
// A message is never cut: the rest of one a send could not place is always kept (up to
// kPendingMaxRemainder, the longest message any framing sends), while bytes queued behind
// pending ones stay below 256 KB in all. So a socket whose peer does not read holds at most one
// message's rest and refuses whole messages after it.
#include <cstdint>

constexpr uint32_t kPendingMaxBytes = 262144;  // pending bytes this many or more refuse a new message
constexpr uint32_t kPendingMaxRemainder = 524288;  // the longest rest of one message kept
constexpr uint32_t kPendingStep = 1024;
constexpr uint32_t kPendingMinBytes = 18432;
constexpr uint64_t kPendingShrinkMs = 60000;

class CTcpPendingBuffer {
public:
    CTcpPendingBuffer() = default;
    ~CTcpPendingBuffer();
    CTcpPendingBuffer(const CTcpPendingBuffer&) = delete;
    CTcpPendingBuffer& operator=(const CTcpPendingBuffer&) = delete;

    // Queues `n` bytes behind the pending ones: n, or -1 with nothing queued (the pending bytes,
    // rounded up to the next 1 KB step, would reach 256 KB; or no memory).
    int Append(const uint8_t* data, uint32_t n, uint64_t now);
    // With nothing pending, keeps the `remain` bytes a send could not place: remain, or -1 (more
    // than kPendingMaxRemainder, or no memory).
    int StoreRemainder(const uint8_t* data, uint32_t remain, uint64_t now);
    // Drops the first `sent` pending bytes; bytes leaving count as progress at `now`.
    void Consume(uint32_t sent, uint64_t now = 0);
    // After a minute without growth, a large block holding little goes back to 18 KB; a block
    // grown past 256 KB for one long message goes back as soon as it holds little. 0, or -1
    // when no memory (the old block stays).
    int ShrinkIfIdle(uint64_t now);
    void Free();

    const uint8_t* Data() const { return m_block; }
    uint32_t Length() const { return m_length; }
    uint32_t Capacity() const { return m_capacity; }
    uint64_t GrownTime() const { return m_grownTime; }
    // When the pending bytes last moved: the time they started to wait, or the last time some
    // of them left. Meaningful while Length() > 0.
    uint64_t ProgressTime() const { return m_progressTime; }

private:
    bool Reallocate(uint32_t capacity);

    uint8_t* m_block = nullptr;
    uint32_t m_length = 0;
    uint32_t m_capacity = 0;
    uint64_t m_grownTime = 0;
    uint64_t m_progressTime = 0;
};
