#pragma once
// The send window of one reliable-UDP connection: packets in send order until acknowledged,
// how many may be in flight, retransmission of the oldest one and recovery of single losses
// from repeated acknowledgements.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "p2p/core/base/Key.h"
#include "p2p/core/base/Lock.h"
#include "p2p/core/net/TudpPacket.h"

class CConnection;

constexpr uint32_t kTudpStartWindow = 1;
constexpr uint32_t kTudpStartThreshold = 64;
// Above this the window stops growing: what the receive buffers on the way hold in a burst.
constexpr uint32_t kTudpMaxWindow = 256;
constexpr uint64_t kTudpSynTimeoutMs = 2500;
constexpr int kTudpSynMaxSends = 8;  // a SYN with more sends than this gives up
constexpr uint64_t kTudpResendStepMs = 800;
constexpr uint64_t kTudpResendMaxMs = 3500;
constexpr int kTudpSmallPacket = 68;  // packets up to this length are resent twice in a row
constexpr int kTudpDupAckThreshold = 3;

class CSliderWnd {
public:
    explicit CSliderWnd(CConnection* owner);
    virtual ~CSliderWnd();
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
    void Clear();

    uint32_t GetWindow();
    uint32_t GetThreshold();
    // Packets sent and not yet acknowledged.
    uint32_t GetInFlight();
    size_t GetQueued();

private:
    void Pump(uint64_t now);
    void Transmit(TudpPacket* packet, int times, uint64_t now);
    void Grow();
    void Shrink();

    std::deque<TudpPacket*> m_queue;  // send order; the first m_sent have been sent
    CLock m_lock;
    uint32_t m_window;
    uint32_t m_sent;       // in flight: packets at the front of the queue that have left
    uint32_t m_threshold;
    CConnection* m_owner;
    uint32_t m_lastAck;    // the highest ack seen
    bool m_haveAck;
    uint32_t m_dupAcks;    // repeats of m_lastAck while packets are in flight
    bool m_recovering;     // resending holes until m_recoverEnd is acknowledged
    uint32_t m_recoverEnd;
    uint32_t m_dupAtResend;    // m_dupAcks when the oldest packet was last resent
    uint32_t m_aheadAtResend;  // packets behind it then, which may still report it missing
};
