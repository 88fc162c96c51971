#pragma once
// One reliable-UDP connection: handshake, ordered delivery with an out-of-order store, delayed
// cumulative acknowledgements and the send window. It owns no socket and no clock: datagrams and
// the time come in, packets and fragments leave through its link.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "p2p/core/base/Key.h"
#include "p2p/core/base/Lock.h"
#include "p2p/core/base/RefCountedObject.h"
#include "p2p/core/net/FragmentPool.h"
#include "p2p/core/net/SliderWnd.h"
#include "p2p/core/net/TudpPacket.h"
#include "p2p/core/net/UdpBatch.h"

// Where a connection's datagrams and fragments go (the connection manager, or a test).
class ITudpLink {
public:
    virtual ~ITudpLink() = default;
    virtual void SendDatagram(const KEY& key, const uint8_t* data, int length) = 0;
    // The same for bytes that stay unchanged until the sending thread's batch leaves
    // (UdpSendNow): they need not be copied into it.
    virtual void SendHeldDatagram(const KEY& key, const uint8_t* data, int length) { SendDatagram(key, data, length); }
    virtual bool PushFragment(const Fragment& fragment) = 0;
    // Datagrams sent so far on this thread leave now rather than with the thread's batch.
    virtual void FlushSends() {}
    // Asked before each SYN-ACK; false keeps it back (SYN-ACKs are rate-limited).
    virtual bool AllowSynAck(const KEY& key) {
        (void)key;
        return true;
    }
    // The far side of a passive open acknowledged what only a receiver of our packets could.
    virtual void OnProven(const KEY& key) { (void)key; }
};

enum TudpState {
    TUDP_IDLE = 0,
    TUDP_SYN_RECEIVED = 1,
    TUDP_SYN_SENT = 2,
    TUDP_CONNECTED = 3,
    TUDP_CLOSED = 4,
};

constexpr uint64_t kTudpIdleMs = 120000;
constexpr uint64_t kTudpHalfOpenMs = 10000;  // a passive open not completed by then is dropped
constexpr int kTudpAckDelayMs = 30;
constexpr int kTudpAckEvery = 8;             // full in-order packets between two prompt ACKs
constexpr int kTudpQuickAcks = 32;           // first packets acknowledged one by one (the peer's
                                             // window starts at one packet)
constexpr size_t kTudpMaxStored = 8192;      // out-of-order packets held at most
constexpr uint32_t kTudpMaxAhead = kTudpMaxStored * kTudpMaxPayload;
// Memory of the out-of-order stores (each packet counts its whole record, however short), per
// connection and for all connections together. One store holds what a sender of ours can have
// in flight (kTudpMaxInFlight packets): less, and every loss costs a resend of most of them.
constexpr size_t kTudpMaxStoreBytes = 6u << 20;
constexpr size_t kTudpMaxStoreTotal = 8u << 20;
static_assert(kTudpMaxStoreBytes / sizeof(TudpPacket) >= kTudpMaxInFlight);
// Until the far side of a passive open has shown that it receives (its source may be forged),
// it gets at most this many bytes for each byte that came from its address.
constexpr uint64_t kTudpUnprovenRatio = 2;
constexpr size_t kTudpHeldBlock = 64 * 1024;  // in-order bytes are gathered in blocks of this

class CConnection : public RefCountedObject {
public:
    CConnection(const KEY& key, ITudpLink* link);
    ~CConnection() override;

    // Active open: a SYN through the window. 1.
    int Connect();
    // Passive side's answer to a SYN, sent once. 1.
    int SendSynAck();
    // Cuts the bytes into DATA packets for the window: len, or -1 unless connected.
    int Send(const uint8_t* data, int len);
    // Sends an RST and closes: false when closed already. Pushes no fragment.
    bool Close();
    // One received datagram: len (1 for the punch byte), or -1 for a datagram refused.
    int OnRecv(const uint8_t* datagram, int len);
    // `flush` false keeps in-order bytes for FlushDelivery, so that a burst of datagrams leaves
    // as one fragment.
    int OnRecv(const uint8_t* datagram, int len, uint64_t now, bool flush = true);
    // Pushes the bytes kept back as one data fragment; false (they stay) when the queue refused.
    bool FlushDelivery();
    bool HasHeldData() const { return m_held.size > 0; }
    // The datagrams of one coalesced read, in order, kept in the burst as OnRecv(..., false)
    // keeps them. In-order payloads are held in the run's own block (then `run.taken`).
    void OnRun(UdpRun& run, uint64_t now);
    // True once for a connection that holds bytes and is not yet marked for the burst's end.
    bool MarkForFlush();
    // The 100 ms step: false when the connection closed itself for silence.
    bool OnTimer();
    bool OnTimer(uint64_t now);
    // Between two timer steps: resends a packet the peer reported missing.
    void OnRepairTimer(uint64_t now);
    int GetState() const { return m_state.load(); }
    const KEY& GetKey() const { return m_key; }
    // True for a passive open that has not completed (the manager caps these).
    bool IsHalfOpen() const { return m_state.load() == TUDP_SYN_RECEIVED && !m_reported; }

    // Sends `packet` `times` times in a row; the length from its length field. `held`: the
    // packet stays as it is until the thread's batch leaves (UdpSendNow).
    int SendPacket(const TudpPacket* packet, int times, bool held = false);
    void Reset();
    void NotifyConnected();
    void NotifyAccepted();
    void NotifyClosed();

    CSliderWnd* GetWindow() { return m_window; }
    uint32_t GetSendOffset() const { return m_sendOffset.load(); }
    uint32_t GetRecvOffset() const { return m_recvOffset.load(); }
    size_t GetStoredCount();
    // Called by the window when the far side has shown it receives.
    void OnProven();
    bool IsProven() const { return m_proven.load(); }
    // Bytes the out-of-order stores of all connections hold.
    static size_t TotalStored();

    // Both offsets after a handshake (1 on the wire protocol); tests start near 2^32 to wrap.
    static void SetStartOffset(uint32_t offset);
    static uint32_t GetStartOffset();

private:
    // `datagram`: its header (and more); `payload`: the bytes after the header.
    int Receive(const uint8_t* datagram, const uint8_t* payload, int len, uint64_t now);
    void Notify(uint8_t kind);
    void Establish(uint64_t now);
    void OnData(const TudpHeader& h, const uint8_t* head, const uint8_t* payload, uint64_t now);
    // Takes in-order bytes plus the stored run behind them into the held block; false (nothing
    // moved) when the queue refuses and the held bytes are at their bound.
    bool Deliver(const uint8_t* payload, int size);
    bool Hold(const uint8_t* bytes, int size);
    // Moves the held bytes out of a lent block into one of our own: false (unchanged) without memory.
    bool Unlend();
    void DropHeld();
    void SendAck(uint64_t now);
    void CloseWithNotice();
    void PurgeStale();
    // Frees a stored packet; the entry after it.
    std::map<uint32_t, TudpPacket*>::iterator DropStored(std::map<uint32_t, TudpPacket*>::iterator it);
    int SendBytes(const uint8_t* bytes, int length, int times, bool held = false);
    // Payload of the next packet of a Send while unproven: a length the far side cannot guess.
    // `pending`: bytes of the packets cut before it in the same Send.
    int UnprovenCut(int remaining, uint64_t pending);

    KEY m_key;
    std::map<uint32_t, TudpPacket*> m_store;  // out-of-order packets by seq
    CLock m_storeLock;
    std::atomic<uint32_t> m_sendOffset;  // offset of the next payload byte to send
    std::atomic<uint32_t> m_recvOffset;  // offset of the next payload byte expected
    uint64_t m_lastAckTime;              // when the last ACK left
    uint64_t m_lastRecvTime;             // last SYN, SYN-ACK, DATA or handshake ACK
    uint64_t m_establishedTime;
    bool m_ackPending;
    bool m_ackNow;                       // send the ACK before returning from OnRecv
    bool m_ackUrgent = false;            // ... and let it leave at once (a hole was filled)
    int m_unacked;                       // DATA packets since the last ACK
    int m_quickAcks;                     // packets still acknowledged at once
    int m_ackDelay;
    std::atomic<int> m_state;
    bool m_reported;                     // a connected or accepted fragment went out
    bool m_flushMarked;                  // listed for the end of the socket's burst
    CSliderWnd* m_window;
    ITudpLink* m_link;
    std::mutex m_sendMutex;              // one Send (or Reset) at a time
    struct HeldBlock {
        uint8_t* data = nullptr;
        size_t size = 0;
        size_t capacity = 0;
    } m_held;                            // delivered in order, not yet pushed (counted in the ACK)
    bool m_heldLent = false;             // m_held is the block of the run being read (OnRun only)
    std::atomic<bool> m_proven{true};    // an active open, or the far side has shown it receives
    std::atomic<uint64_t> m_recvBytes{0};     // datagram bytes from the far side
    std::atomic<uint64_t> m_unprovenSent{0};  // bytes sent to it while not proven
    uint32_t m_cutsMade = 0;             // random cuts made while not proven
    size_t m_storeBytes = 0;             // under m_storeLock
    uint64_t m_random;                   // state of the cut lengths' generator
};
