#pragma once
// The send window of one reliable-UDP connection: packets in send order until acknowledged,
// how many may be in flight, retransmission of the oldest one and recovery of single losses
// from repeated acknowledgements.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "p2p/core/base/Key.h"
#include "p2p/core/base/Lock.h"
#include "p2p/core/net/TudpPacket.h"
#include "p2p/core/net/UdpBatch.h"

class CConnection;

constexpr uint32_t kTudpStartWindow = 1;
constexpr uint32_t kTudpStartThreshold = 64;
// Above this the window stops growing: what the receive buffers on the way hold in a burst.
constexpr uint32_t kTudpMaxWindow = 4096;
// Packets in flight at most, counting those reported arrived behind a hole.
constexpr uint32_t kTudpMaxInFlight = 4096;
// New packets each ACK lets out beyond the window while the oldest packet is missing.
constexpr uint32_t kTudpExtraPerAck = 1;
constexpr uint64_t kTudpSynTimeoutMs = 2500;
constexpr int kTudpSynMaxSends = 8;  // a SYN with more sends than this gives up
constexpr uint64_t kTudpResendStepMs = 800;
constexpr uint64_t kTudpResendMaxMs = 3500;
constexpr int kTudpSmallPacket = 68;  // packets up to this length are resent twice in a row
// Repeats of an ACK that make its missing packet count as lost (our receiver repeats its ACK for
// every packet that arrives behind a hole).
constexpr int kTudpDupAckThreshold = 2;
// While repeated acknowledgements keep coming, a hole is resent again after four of the
// shortest round trips seen (a resent copy can be lost too), but not more often than this.
constexpr uint64_t kTudpMinRepairMs = 5;
constexpr uint64_t kTudpUnknownRttMs = 100;
// Memory the send queues may hold (each packet counts its whole record), per connection and for
// all connections together; Send refuses what would pass either.
constexpr size_t kTudpMaxQueuedBytes = 6u << 20;
constexpr size_t kTudpMaxQueuedTotal = 7u << 20;
// Until the far side has acknowledged this many packets cut at lengths it could not guess, it
// has not shown that it receives what we send (its address may be forged): one packet in flight.
constexpr uint32_t kTudpProofCuts = 2;
constexpr uint32_t kTudpUnprovenWindow = 1;
// Acknowledgements of bytes never sent (or inside a packet) before that proof: a blind guesser.
// Past this many the connection is never believed.
constexpr uint32_t kTudpMaxBlindAcks = 3;

// What a window has done, for tests and benchmarks.
struct TudpWindowStats {
    uint64_t sent = 0;            // first sends
    uint64_t repairs = 0;         // resends asked for by repeated or partial acknowledgements
    uint64_t timeouts = 0;        // resends by the timer
    uint64_t lateRepairs = 0;     // repairs the timer made (no ACK came to prompt them)
    uint64_t badAcks = 0;         // acknowledgements not believed (beyond what was sent, or inside a packet)
};

class CSliderWnd : private IUdpPendingSends {
public:
    explicit CSliderWnd(CConnection* owner);
    ~CSliderWnd() override;
    CSliderWnd(const CSliderWnd&) = delete;
    CSliderWnd& operator=(const CSliderWnd&) = delete;

    // Takes ownership; sends what the window allows, oldest first.
    void Add(TudpPacket* packet);
    // Several packets under one lock hold (one Send).
    void Add(TudpPacket** packets, size_t count);
    // A cumulative acknowledgement: drops the sent packets below `ack`, grows the window, and
    // resends a packet the receiver reports missing.
    void OnAck(uint32_t ack);
    void OnAck(uint32_t ack, uint64_t now);
    // Retransmission of the oldest packet by its time-out; sends what the window allows.
    void OnTimer(const KEY& key);
    void OnTimer(const KEY& key, uint64_t now);
    // The short step between two timer passes: only a missing packet is resent.
    void OnRepairTimer(uint64_t now);
    void Clear();
    // Room in the queue (and in all queues together) for `packets` more.
    bool HasRoom(size_t packets);
    // A passive open: the far side has not shown yet that it receives.
    void SetUnproven();
    bool IsProven();
    // Bytes the send queues of all connections hold.
    static size_t TotalQueued();

    uint32_t GetWindow();
    uint32_t GetThreshold();
    // Packets sent and not yet acknowledged.
    uint32_t GetInFlight();
    size_t GetQueued();
    TudpWindowStats GetStats();

private:
    // What the window needs of a packet for every ACK, apart from its bytes: an ACK then walks
    // this dense ring and leaves the records (cold, 1.4 KB each) alone.
    struct Entry {
        TudpPacket* packet;
        uint64_t sendTime;   // ms of its last send (0 before the first)
        uint64_t sendOrder;  // the window's count of sends at its last send
        uint32_t seq;
        uint16_t payload;    // payload bytes
        int16_t sendCount;   // sends so far
        uint8_t type;
        bool evidenced;      // last sent because the receiver showed it missing
        bool randomCut;      // cut at a random length, so only its receiver knows where it ends
        uint32_t End() const { return seq + payload; }
        uint32_t Length() const { return uint32_t(payload) + kTudpHeaderSize; }
    };
    // Entries in send order; a power-of-two ring that grows when full.
    class Ring {
    public:
        size_t size() const { return m_count; }
        bool empty() const { return m_count == 0; }
        Entry& operator[](size_t i) { return m_slots[(m_head + i) & (m_slots.size() - 1)]; }
        const Entry& operator[](size_t i) const { return m_slots[(m_head + i) & (m_slots.size() - 1)]; }
        Entry& front() { return m_slots[m_head]; }
        const Entry& front() const { return m_slots[m_head]; }
        void push_back(const Entry& e);
        void pop_front() {
            m_head = (m_head + 1) & (m_slots.size() - 1);
            --m_count;
        }
        void clear() {
            m_head = 0;
            m_count = 0;
        }

    private:
        std::vector<Entry> m_slots;
        size_t m_head = 0;
        size_t m_count = 0;
    };

    void SendPending() override;
    void ReleasePending() override;
    // Sends what is pending outside the lock, one thread at a time (that one also takes what
    // others add meanwhile), so the wire keeps the order in which the sends were made.
    void Drain();
    void Pump(uint64_t now);
    void Transmit(Entry& entry, int times, uint64_t now);
    void OnAckLocked(uint32_t ack, uint64_t now, bool& urgent);
    void Grow();
    void Shrink();
    // Resends the oldest packet; `evidenced` when the receiver showed it missing.
    void Repair(uint64_t now, bool evidenced);
    // Packets in flight behind the oldest one not yet reported arrived.
    uint32_t Unreported() const;
    // An ACK that ends inside a packet sent, or beyond the last one, is not believed.
    bool Believable(uint32_t ack) const;
    // Records an ACK frees wait here to go back under one hold of the records' cache lock.
    struct Freed {
        static constexpr size_t kMax = 64;
        TudpPacket* packets[kMax];
        size_t count = 0;
        void Add(TudpPacket* p) {
            if (count == kMax) Flush();
            packets[count++] = p;
        }
        void Flush() {
            TudpPacket::DeleteMany(packets, count);
            count = 0;
        }
        ~Freed() { Flush(); }
    };
    void Pop(Freed& freed);
    // A record a pending or leaving send still points at is freed by that send.
    void Free(TudpPacket* packet, bool mayBeBusy, Freed* freed = nullptr);
    bool LateRepair(uint64_t now);
    uint64_t RepairInterval() const;

    Ring m_queue;  // send order; the first m_sent have been sent
    struct Pending {
        TudpPacket* packet;
        int times;
        uint64_t order;  // the send's stamp
    };
    std::vector<Pending> m_pending;  // sends made, not yet given to the kernel
    std::vector<Pending> m_leaving;  // taken by the sending thread, on their way out
    bool m_sending = false;          // a thread is giving m_leaving to the kernel (lock released)
    bool m_deferred = false;         // listed with the thread's batch (holding a reference)
    CLock m_lock;
    uint32_t m_window;
    uint32_t m_sent;       // in flight: packets at the front of the queue that have left
    uint32_t m_threshold;
    CConnection* m_owner;
    uint32_t m_lastAck;    // the highest ack seen
    bool m_haveAck;
    uint32_t m_dupAcks;    // packets reported arrived behind the oldest one (by repeated ACKs)
    uint32_t m_repeats;    // repeats of m_lastAck since it last moved
    bool m_frontMissing;   // the receiver has shown the oldest packet missing
    uint64_t m_minRtt;         // shortest round trip seen (ms, + 1) of a packet sent once; 0 unknown
    uint64_t m_sendOrder;      // sends so far, as stamped on each packet
    uint64_t m_ackedOrder;     // the latest send known to have arrived
    uint32_t m_repeatsSinceRepair;
    uint32_t m_unreportedAtRepair;  // packets that could still arrive ahead of the resent copy
    TudpWindowStats m_stats;
    bool m_proven = true;
    bool m_proofLost = false;     // too many blind guesses: never proven
    uint32_t m_proofCuts = 0;     // random-cut packets acknowledged
    uint32_t m_blindAcks = 0;
    size_t m_queuedBytes = 0;
    bool m_eventRepaired = false;  // the missing packet was resent for repeated ACKs already
    uint32_t m_eventLateRepairs = 0;  // ... and this often by the repair timer
};
