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
      m_recovering(false),
      m_recoverEnd(0),
      m_dupAtResend(0),
      m_aheadAtResend(0) {}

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
    while (m_sent < m_queue.size()) {
        uint32_t pipe = m_sent - std::min(m_dupAcks, m_sent);
        if (pipe >= m_window) break;
        Transmit(m_queue[m_sent], 1, now);
        ++m_sent;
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
        delete m_queue.front();
        m_queue.pop_front();
        --m_sent;
        ++removed;
    }
    if (removed > 0) {
        m_lastAck = ack;
        m_haveAck = true;
        m_dupAcks = 0;
        if (m_recovering) {
            if (m_sent == 0 || SeqLessEq(m_recoverEnd, ack)) {
                m_recovering = false;
            } else {
                // The next hole of the same loss episode.
                Transmit(m_queue.front(), 1, now);
                m_dupAtResend = 0;
                m_aheadAtResend = m_sent - 1;
            }
        }
    } else if (!m_haveAck || SeqLess(m_lastAck, ack)) {
        m_lastAck = ack;
        m_haveAck = true;
    } else if (ack == m_lastAck && m_sent > 0) {
        ++m_dupAcks;
        if (!m_recovering && m_dupAcks >= uint32_t(kTudpDupAckThreshold)) {
            const TudpPacket* last = m_queue[m_sent - 1];
            m_recovering = true;
            m_recoverEnd = last->Seq() + uint32_t(last->PayloadLength());
            Transmit(m_queue.front(), 1, now);
            m_dupAtResend = m_dupAcks;
            m_aheadAtResend = m_sent - 1;
        } else if (m_recovering && m_dupAcks - m_dupAtResend > m_aheadAtResend + kTudpDupAckThreshold) {
            // More packets arrived behind the hole than were on the way when it was resent:
            // the resent copy was lost as well.
            Transmit(m_queue.front(), 1, now);
            m_dupAtResend = m_dupAcks;
            m_aheadAtResend = m_sent - 1;
        }
    }
    Grow();
    Pump(now);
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
    const bool syn = first->Type() == TUDP_SYN;
    const uint64_t timeout =
        syn ? kTudpSynTimeoutMs : std::min<uint64_t>(kTudpResendStepMs * uint64_t(first->sendCount), kTudpResendMaxMs);
    if (now - first->sendTime < timeout) {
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
    m_dupAtResend = m_dupAcks;
    m_aheadAtResend = m_sent > 0 ? m_sent - 1 : 0;
    Pump(now);
}

void CSliderWnd::Clear() {
    CAutoLock guard(&m_lock);
    for (TudpPacket* p : m_queue) delete p;
    m_queue.clear();
    m_sent = 0;
    m_dupAcks = 0;
    m_recovering = false;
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
