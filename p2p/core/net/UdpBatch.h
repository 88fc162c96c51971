#pragma once
// Datagrams to and from the kernel in batches: sendmmsg with UDP segmentation offload (GSO) on
// the way out, recvmmsg with receive coalescing (GRO) on the way in. What the wire carries is
// the same datagrams either way: GSO is cut into them before they leave, and a coalesced read
// is split back into them here. Both offloads are probed once and fall back to plain batches.
#include <netinet/in.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// What the kernel offers, probed once; a test may turn either off (on: back to the probe).
struct UdpOffload {
    bool gso = false;
    bool gro = false;
};
UdpOffload GetUdpOffload();
void SetUdpOffloadAllowed(bool gso, bool gro);
// Asks the kernel to coalesce datagrams for `fd` when it can; false when it does not.
bool EnableUdpGro(int fd);

// Datagrams of one thread waiting to leave, in order. Consecutive datagrams to the same address
// of the same size (the last of a run may be shorter) leave as one GSO send.
class CUdpSendBatch {
public:
    static constexpr int kMaxDatagrams = 64;
    static constexpr int kMaxDatagram = 1472;  // what one batched datagram may carry
    CUdpSendBatch();
    // Drops what was not flushed.
    ~CUdpSendBatch();
    CUdpSendBatch(const CUdpSendBatch&) = delete;
    CUdpSendBatch& operator=(const CUdpSendBatch&) = delete;

    // Copies the datagram in; a full batch leaves first. A datagram too long for a batch leaves
    // at once on its own (after what is queued).
    void Add(int fd, uint32_t ip, uint16_t port, const uint8_t* data, int length);
    // The same without the copy: the caller keeps the bytes unchanged until the next Flush.
    void AddHeld(int fd, uint32_t ip, uint16_t port, const uint8_t* data, int length);
    // Sends what is queued (datagrams the kernel refuses are lost, as a single sendto's would be).
    void Flush();
    bool Empty() const { return m_count == 0; }
    // System calls made so far (for tests).
    uint64_t Calls() const { return m_calls; }

private:
    void Append(int fd, uint32_t ip, uint16_t port, const uint8_t* data, int length, bool copy);

    struct Item {
        int fd;
        uint32_t ip;
        uint16_t port;
        uint16_t length;
        const uint8_t* data;  // in m_buffer, or the caller's
    };
    Item m_items[kMaxDatagrams];
    int m_count = 0;
    uint32_t m_used = 0;
    std::unique_ptr<uint8_t[]> m_buffer;
    uint64_t m_calls = 0;
};

// While a scope is open on a thread, its UdpSend calls gather in the thread's own batch, which
// leaves when the outermost scope closes (or when it is full); without one UdpSend sends at once.
class UdpSendScope {
public:
    UdpSendScope();
    ~UdpSendScope();
    UdpSendScope(const UdpSendScope&) = delete;
    UdpSendScope& operator=(const UdpSendScope&) = delete;
};
void UdpSend(int fd, uint32_t ip, uint16_t port, const uint8_t* data, int length);
// The same without a copy into the batch: the bytes stay unchanged until UdpSendNow (the caller
// calls it before it lets go of them).
void UdpSendHeld(int fd, uint32_t ip, uint16_t port, const uint8_t* data, int length);
// Sends the thread's batch now (a sender that keeps its own order calls it under its lock).
void UdpSendNow();

// A sender whose datagrams must keep their order whichever thread makes them (one connection's
// packets): it keeps them itself and, listed with UdpDeferSends, is asked to send them when the
// thread's outermost scope closes; the list holds a reference it takes back with ReleasePending.
class IUdpPendingSends {
public:
    virtual ~IUdpPendingSends() = default;
    virtual void SendPending() = 0;
    virtual void ReleasePending() = 0;
};
// True when a scope is open on this thread (else the caller sends at once).
bool UdpSendsDeferred();
void UdpDeferSends(IUdpPendingSends* owner);

// Datagrams of one sender that one coalesced read brought, each split where a reliable-UDP
// header ends: the heads lie kHead bytes apart, the rest of each datagram (its payload) lies end
// to end in `bodies`, so that a receiver can keep the payloads of in-order packets where the
// kernel put them.
struct UdpRun {
    static constexpr int kHead = 13;
    static constexpr int kBody = 1400;
    const uint8_t* heads = nullptr;
    uint8_t* bodies = nullptr;  // a new[] block of `capacity` bytes, the reader's
    size_t capacity = 0;
    int count = 0;
    int segment = 0;  // length of each datagram but the last
    int last = 0;     // length of the last
    // Set by a sink that keeps `bodies` (it delete[]s them later); the reader makes a new block.
    bool taken = false;

    int Length(int i) const { return i + 1 < count ? segment : last; }
    const uint8_t* Head(int i) const { return heads + size_t(i) * kHead; }
    uint8_t* Body(int i) const { return bodies + size_t(i) * kBody; }
    // Datagram `i` whole in `out` (kHead + kBody bytes): its length.
    int Assemble(int i, uint8_t* out) const;
};

// Reads a socket's datagrams in batches into buffers it owns (made at the first read).
class CUdpRecvBatch {
public:
    // Called for each datagram as the sender sent it; `length` is its real length, of which at
    // most `stored` bytes are in `data` (less only for a datagram longer than the buffers).
    using Sink = std::function<void(const sockaddr_in& from, const uint8_t* data, int length, int stored)>;
    // Called instead for a coalesced read of datagrams no longer than a header and a payload.
    using RunSink = std::function<void(const sockaddr_in& from, UdpRun& run)>;
    explicit CUdpRecvBatch(bool coalesced);
    ~CUdpRecvBatch();
    CUdpRecvBatch(const CUdpRecvBatch&) = delete;
    CUdpRecvBatch& operator=(const CUdpRecvBatch&) = delete;

    // One recvmmsg: the number of kernel messages read (each may hold many datagrams), 0 when
    // the socket would block, -1 on another error (errno kept). Without a run sink every
    // datagram goes to `sink` whole.
    int Read(int fd, const Sink& sink, const RunSink& runSink = nullptr);
    bool Coalesced() const { return m_coalesced; }
    int Slots() const { return m_slots; }

private:
    int ReadPlain(int fd, const Sink& sink);
    // Hands on the datagrams of a coalesced message that lies whole in `data`.
    static void Split(const sockaddr_in& from, const uint8_t* data, int length, int stored, int segment,
                      const Sink& sink);

    bool m_coalesced;
    int m_slots;
    int m_slotSize;
    std::unique_ptr<uint8_t[]> m_buffer;   // plain: the slots; coalesced: a message put together
    std::unique_ptr<uint8_t[]> m_control;
    // Coalesced: each slot reads into heads, a block of bodies and a tail for longer datagrams.
    std::unique_ptr<uint8_t[]> m_heads;
    std::unique_ptr<uint8_t[]> m_tails;
    std::unique_ptr<std::unique_ptr<uint8_t[]>[]> m_blocks;
    std::unique_ptr<iovec[]> m_vectors;  // made once; a slot's body entries change with its block
};
