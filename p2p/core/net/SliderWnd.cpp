#include "p2p/core/net/SliderWnd.h"

#include <algorithm>

#include "p2p/core/base/thread.h"
#include "p2p/core/net/Connection.h"

CSliderWnd::CSliderWnd(CConnection* owner)
    : m_window(kTudpStartWindow),
      m_sent(0),
      m_threshold(kTudpStartThreshold),
      m_owner(owner),
      m_lastAck(0),
      m_haveAck(false),
      m_dupAcks(0),
      m_repeats(0),
      m_frontMissing(false),
      m_minRtt(0) {}

CSliderWnd::~CSliderWnd() { Clear(); }

void CSliderWnd::Add(TudpPacket* packet) { Add(&packet, 1); }

void CSliderWnd::Add(TudpPacket** packets, size_t count) {
    CAutoLock guard(&m_lock);
    for (size_t i = 0; i < count; ++i) m_queue.push_back(packets[i]);
    Pump(TammGetTickCount());
}

void CSliderWnd::Transmit(TudpPacket* packet, int times, uint64_t now) {
    m_owner->SendPacket(packet, times);
    packet->sendCount++;
    packet->sendTime = now;
}

// In flight is counted on the first actual send, so it never drifts from what has left. Repeated
// acknowledgements stand for packets that have left the network, so they make room too.
void CSliderWnd::Pump(uint64_t now) {
    if (m_owner->GetState() == TUDP_CLOSED) return;
    while (m_sent < m_queue.size() && m_sent < kTudpMaxInFlight) {
        uint32_t pipe = m_sent - std::min(m_dupAcks, m_sent);
        if (pipe >= m_window) break;
        Transmit(m_queue[m_sent], 1, now);
        ++m_sent;
        ++m_stats.sent;
    }
}

void CSliderWnd::Grow() {
    m_window = m_window < m_threshold ? m_window * 2 : m_window + 1;
    if (m_window > kTudpMaxWindow) m_window = kTudpMaxWindow;
}

void CSliderWnd::Shrink() {
    m_threshold = std::max<uint32_t>(2, (m_window + 1) / 2);
    m_window = 1;
}

void CSliderWnd::OnAck(uint32_t ack) { OnAck(ack, TammGetTickCount()); }

void CSliderWnd::OnAck(uint32_t ack, uint64_t now) {
    CAutoLock guard(&m_lock);
    // An acknowledgement of bytes never sent is not believed.
    if (m_sent > 0) {
        const TudpPacket* last = m_queue[m_sent - 1];
        if (SeqLess(last->Seq() + uint32_t(last->PayloadLength()), ack)) return;
    } else if (m_haveAck && SeqLess(m_lastAck, ack)) {
        return;
    }
    uint32_t removed = 0;
    while (m_sent > 0 && SeqLess(m_queue.front()->Seq(), ack)) {
        const TudpPacket* p = m_queue.front();
        // A packet sent once times the round trip (a resent one cannot tell which copy came).
        if (p->sendCount == 1 && m_repeats == 0) {
            const uint64_t sample = Elapsed(now, p->sendTime);
            if (m_minRtt == 0 || sample + 1 < m_minRtt) m_minRtt = sample + 1;
        }
        delete p;
        m_queue.pop_front();
        --m_sent;
        ++removed;
    }
    if (removed > 0) {
        m_lastAck = ack;
        m_haveAck = true;
        m_repeats = 0;
        // Packets reported behind the old hole that are still unacknowledged (behind the next
        // one) have left the network too; the others were just removed.
        m_dupAcks = m_dupAcks > removed - 1 ? m_dupAcks - (removed - 1) : 0;
    } else if (!m_haveAck || SeqLess(m_lastAck, ack)) {
        m_lastAck = ack;
        m_haveAck = true;
    } else if (ack == m_lastAck && m_sent > 0) {
        ++m_repeats;
        if (m_dupAcks < m_sent) ++m_dupAcks;
    }
    if (removed > 0) m_frontMissing = false;
    if (m_sent > 0 && m_queue.front()->Seq() == ack) {
        m_frontMissing = true;
        // The receiver waits for the oldest packet: resend it after three repeats of this ACK
        // when it was sent once, or when it left more than a few round trips ago (a lost
        // resend, or the next hole of the same loss).
        const TudpPacket* front = m_queue.front();
        if ((front->sendCount == 1 && m_repeats >= uint32_t(kTudpDupAckThreshold)) ||
            ((m_repeats > 0 || removed > 0) && Elapsed(now, front->sendTime) >= RepairInterval())) {
            Repair(now);
        }
    }
    Grow();
    Pump(now);
}

void CSliderWnd::Repair(uint64_t now) {
    Transmit(m_queue.front(), 1, now);
    ++m_stats.repairs;
}

uint64_t CSliderWnd::RepairInterval() const {
    return m_minRtt ? std::max<uint64_t>(kTudpMinRepairMs, 4 * m_minRtt) : kTudpUnknownRttMs;
}

void CSliderWnd::OnTimer(const KEY& key) { OnTimer(key, TammGetTickCount()); }

void CSliderWnd::OnTimer(const KEY& key, uint64_t now) {
    (void)key;
    CAutoLock guard(&m_lock);
    if (m_queue.empty()) return;
    TudpPacket* first = m_queue.front();
    if (first->sendCount == 0) {
        Pump(now);
        return;
    }
    // The receiver reported it missing after it left and no ACK came since to repair it (the
    // resent copy was lost too, or nothing else is on the way to bring an ACK).
    if (m_frontMissing && Elapsed(now, first->sendTime) >= RepairInterval()) {
        Repair(now);
        Pump(now);
        return;
    }
    const bool syn = first->Type() == TUDP_SYN;
    const uint64_t timeout =
        syn ? kTudpSynTimeoutMs : std::min<uint64_t>(kTudpResendStepMs * uint64_t(first->sendCount), kTudpResendMaxMs);
    if (Elapsed(now, first->sendTime) < timeout) {
        Pump(now);
        return;
    }
    if (syn && first->sendCount > kTudpSynMaxSends) {
        m_owner->NotifyClosed();
        m_owner->Close();
        return;
    }
    const int times = (!syn && first->Length() <= uint32_t(kTudpSmallPacket)) ? 2 : 1;
    if (first->sendCount > 1) Shrink();
    Transmit(first, times, now);
    ++m_stats.timeouts;
    Pump(now);
}

void CSliderWnd::Clear() {
    CAutoLock guard(&m_lock);
    for (TudpPacket* p : m_queue) delete p;
    m_queue.clear();
    m_sent = 0;
    m_dupAcks = 0;
    m_repeats = 0;
    m_frontMissing = false;
}

uint32_t CSliderWnd::GetWindow() {
    CAutoLock guard(&m_lock);
    return m_window;
}

uint32_t CSliderWnd::GetThreshold() {
    CAutoLock guard(&m_lock);
    return m_threshold;
}

uint32_t CSliderWnd::GetInFlight() {
    CAutoLock guard(&m_lock);
    return m_sent;
}

size_t CSliderWnd::GetQueued() {
    CAutoLock guard(&m_lock);
    return m_queue.size();
}

TudpWindowStats CSliderWnd::GetStats() {
    CAutoLock guard(&m_lock);
    return m_stats;
}
