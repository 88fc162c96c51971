#include "p2p/core/net/SliderWnd.h"

#include <algorithm>
#include <atomic>

#include "p2p/core/base/thread.h"
#include "p2p/core/net/Connection.h"
#include "p2p/core/net/UdpBatch.h"

namespace {
std::atomic<size_t> g_queuedTotal{0};
}  // namespace

size_t CSliderWnd::TotalQueued() { return g_queuedTotal.load(); }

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
      m_minRtt(0),
      m_sendOrder(0),
      m_ackedOrder(0),
      m_repeatsSinceRepair(0),
      m_unreportedAtRepair(0) {}

CSliderWnd::~CSliderWnd() { Clear(); }

void CSliderWnd::Add(TudpPacket* packet) { Add(&packet, 1); }

void CSliderWnd::Ring::push_back(const Entry& e) {
    if (m_count == m_slots.size()) {
        std::vector<Entry> grown(m_slots.empty() ? 64 : m_slots.size() * 2);
        for (size_t i = 0; i < m_count; ++i) grown[i] = (*this)[i];
        m_slots.swap(grown);
        m_head = 0;
    }
    m_slots[(m_head + m_count) & (m_slots.size() - 1)] = e;
    ++m_count;
}

void CSliderWnd::Add(TudpPacket** packets, size_t count) {
    const uint64_t now = TammGetTickCount();
    CAutoLock guard(&m_lock);
    for (size_t i = 0; i < count; ++i) {
        TudpPacket* p = packets[i];
        Entry e{};
        e.packet = p;
        e.seq = p->Seq();
        e.payload = uint16_t(std::max(p->PayloadLength(), 0));
        e.type = p->Type();
        e.randomCut = p->randomCut;
        m_queue.push_back(e);
    }
    m_queuedBytes += count * sizeof(TudpPacket);
    g_queuedTotal += count * sizeof(TudpPacket);
    Pump(now);
}

void CSliderWnd::Transmit(Entry& entry, int times, uint64_t now) {
    TudpPacket* packet = entry.packet;
    const uint64_t order = ++m_sendOrder;
    // While earlier sends wait for another thread's batch or are on their way out, this one goes
    // after them (that thread sends it too).
    if (m_sending || !m_pending.empty() || (m_proven && UdpSendsDeferred())) {
        // Kept here until the thread's batch leaves: the sends of two threads then still reach
        // the wire in the order they were made.
        m_pending.push_back(Pending{packet, times, order});
        packet->pendingSends = int16_t(packet->pendingSends + times);
        if (!m_deferred && UdpSendsDeferred()) {
            m_deferred = true;
            m_owner->AddRef();
            UdpDeferSends(this);
        }
    } else {
        m_owner->SendPacket(packet, times);
    }
    entry.sendCount++;
    entry.sendTime = now;
    entry.sendOrder = order;
    entry.evidenced = false;
}

// In flight is counted on the first actual send, so it never drifts from what has left. Repeated
// acknowledgements stand for packets that have left the network, so they make room too.
void CSliderWnd::Pump(uint64_t now) {
    if (m_owner->GetState() == TUDP_CLOSED) return;
    // A far side that has not shown it receives gets one packet at a time and no more for
    // repeated ACKs: its address may be somebody else's.
    const uint32_t window = m_proven ? m_window : kTudpUnprovenWindow;
    while (m_sent < m_queue.size() && m_sent < kTudpMaxInFlight) {
        uint32_t pipe = m_proven ? m_sent - std::min(m_dupAcks, m_sent) : m_sent;
        if (pipe >= window) break;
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
    bool urgent = false;
    {
        CAutoLock guard(&m_lock);
        OnAckLocked(ack, now, urgent);
    }
    // The repair leaves now, not behind the rest of the acknowledgements read with this one.
    if (urgent) Drain();
}

void CSliderWnd::OnAckLocked(uint32_t ack, uint64_t now, bool& urgent) {
    if (!Believable(ack)) {
        ++m_stats.badAcks;
        if (!m_proven && ++m_blindAcks > kTudpMaxBlindAcks) m_proofLost = true;
        return;
    }
    uint32_t removed = 0;
    Freed freed;
    while (m_sent > 0 && SeqLess(m_queue.front().seq, ack)) {
        const Entry& p = m_queue.front();
        if (p.randomCut) ++m_proofCuts;
        if (p.sendCount == 1 && m_repeats == 0) {
            const uint64_t sample = Elapsed(now, p.sendTime);
            if (m_minRtt == 0 || sample + 1 < m_minRtt) m_minRtt = sample + 1;
        }
        // The latest send known to have arrived: an original, or a resend made because the
        // receiver had shown the packet missing (so its first copy was gone).
        if (p.sendOrder > m_ackedOrder && (p.sendCount == 1 || p.evidenced)) m_ackedOrder = p.sendOrder;
        Pop(freed);
        --m_sent;
        ++removed;
    }
    if (removed > 0 && !m_proven && !m_proofLost && m_proofCuts >= kTudpProofCuts) {
        m_proven = true;
        m_owner->OnProven();
    }
    if (removed > 0) {
        // A new loss event may begin.
        m_eventRepaired = false;
        m_eventLateRepairs = 0;
        m_lastAck = ack;
        m_haveAck = true;
        m_repeats = 0;
        m_frontMissing = false;
        // Packets reported behind the old hole that are still unacknowledged (behind the next
        // one) have left the network too; the others were just removed.
        m_dupAcks = m_dupAcks > removed - 1 ? m_dupAcks - (removed - 1) : 0;
        m_repeatsSinceRepair = 0;
        m_unreportedAtRepair = Unreported();
    } else if (!m_haveAck || SeqLess(m_lastAck, ack)) {
        m_lastAck = ack;
        m_haveAck = true;
    } else if (ack == m_lastAck && m_sent > 0) {
        ++m_repeats;
        ++m_repeatsSinceRepair;
        if (m_dupAcks < m_sent) ++m_dupAcks;
    }
    if (m_sent > 0 && m_queue.front().seq == ack) {
        // The receiver waits for the oldest packet. It is lost when a send made after its last
        // one has arrived (the path keeps order), when it was sent once and the ACK came back
        // repeated, or when more repeats came since it was resent than packets were then on
        // the way ahead of the resent copy.
        const Entry& front = m_queue.front();
        // A repeat means a packet arrived that could not be delivered: the hole is real. An ACK
        // that only stops at it may have left before it arrived.
        if (m_repeats > 0 || front.sendOrder < m_ackedOrder) m_frontMissing = true;
        // Once per loss event: further repeats of the same ACK only say again what is known (a
        // lost resend is the repair timer's), and a peer repeating its ACK on purpose must not
        // draw a resend for each.
        if (!m_eventRepaired &&
            (front.sendOrder < m_ackedOrder ||
             (front.sendCount == 1 && m_repeats >= uint32_t(kTudpDupAckThreshold)) ||
             (front.sendCount > 1 && m_repeatsSinceRepair > m_unreportedAtRepair + kTudpDupAckThreshold))) {
            Repair(now, true);
            m_eventRepaired = true;
            // The receiver waits for nothing else: it leaves now, not behind the rest of the
            // acknowledgements read with this one and the packets they let out.
            if (!m_pending.empty()) urgent = true;
        }
    }
    // Only new acknowledgement opens the window.
    if (removed > 0) Grow();
    const uint32_t before = m_sent;
    Pump(now);
    // While the oldest packet is missing, every ACK lets more new packets out even with the
    // window full: without them the packets lost behind the hole would slowly stop the ACKs
    // that show a lost resend, and only the timer would find it.
    (void)before;
    for (uint32_t extra = 0; extra < kTudpExtraPerAck && m_proven && m_frontMissing && m_sent < m_queue.size() &&
                             m_sent < kTudpMaxInFlight && m_owner->GetState() != TUDP_CLOSED;
         ++extra) {
        Transmit(m_queue[m_sent], 1, now);
        ++m_sent;
        ++m_stats.sent;
    }
}

bool CSliderWnd::Believable(uint32_t ack) const {
    if (m_sent == 0) {
        // Nothing in flight: at most the offset of the next byte to leave.
        const uint32_t next = m_queue.empty() ? m_owner->GetSendOffset() : m_queue.front().seq;
        return SeqLessEq(ack, next);
    }
    if (SeqLess(m_queue[m_sent - 1].End(), ack)) return false;
    // It must fall on the end of a packet that left (or below the oldest one: an old ACK).
    for (uint32_t i = 0; i < m_sent; ++i) {
        const Entry& p = m_queue[i];
        if (!SeqLess(p.seq, ack)) break;
        if (SeqLess(ack, p.End())) return false;
    }
    return true;
}

void CSliderWnd::SendPending() {
    {
        CAutoLock guard(&m_lock);
        m_deferred = false;
    }
    Drain();
}

void CSliderWnd::ReleasePending() { m_owner->Release(); }

void CSliderWnd::Drain() {
    m_lock.Lock();
    // The thread sending now takes these too, after its own: it looks again before it stops.
    if (m_sending) {
        m_lock.Unlock();
        return;
    }
    m_sending = true;
    while (!m_pending.empty()) {
        m_leaving.swap(m_pending);
        for (const Pending& p : m_leaving) {
            p.packet->pendingSends = 0;
            ++p.packet->leaving;
        }
        // Nothing follows the RST of a connection closed meanwhile.
        const bool closed = m_owner->GetState() == TUDP_CLOSED;
        m_lock.Unlock();
        // The records stay as they are until the batch has left: an ACK meanwhile only marks
        // them, and this send frees them.
        if (!closed)
            for (const Pending& p : m_leaving) m_owner->SendPacket(p.packet, p.times, true);
        UdpSendNow();
        m_lock.Lock();
        for (const Pending& p : m_leaving)
            if (--p.packet->leaving == 0 && p.packet->orphaned && p.packet->pendingSends == 0) delete p.packet;
        m_leaving.clear();
    }
    m_sending = false;
    m_lock.Unlock();
}

void CSliderWnd::Free(TudpPacket* packet, bool mayBeBusy, Freed* freed) {
    if (mayBeBusy && (packet->pendingSends > 0 || packet->leaving > 0)) {
        packet->orphaned = true;
        return;
    }
    if (freed) {
        freed->Add(packet);
    } else {
        delete packet;
    }
}

void CSliderWnd::Pop(Freed& freed) {
    // Only a packet whose last send is not older than the oldest one still pending or leaving
    // can be pointed at by one (a peer that acknowledged it early): the others are freed without
    // reading their record.
    const Entry& e = m_queue.front();
    bool busy = !m_pending.empty() && e.sendOrder >= m_pending.front().order;
    if (!busy && !m_leaving.empty() && e.sendOrder >= m_leaving.front().order) busy = true;
    Free(e.packet, busy, &freed);
    m_queue.pop_front();
    m_queuedBytes -= sizeof(TudpPacket);
    g_queuedTotal -= sizeof(TudpPacket);
}

uint32_t CSliderWnd::Unreported() const {
    if (m_sent <= 1) return 0;
    return m_sent - 1 > m_dupAcks ? m_sent - 1 - m_dupAcks : 0;
}

void CSliderWnd::Repair(uint64_t now, bool evidenced) {
    // Two copies: it is the packet the receiver waits for, and a lost resend is found only after
    // everything on the way ahead of it has arrived.
    Entry& front = m_queue.front();
    Transmit(front, 2, now);
    front.evidenced = evidenced;
    ++m_stats.repairs;
    m_repeatsSinceRepair = 0;
    m_unreportedAtRepair = Unreported();
}

uint64_t CSliderWnd::RepairInterval() const {
    return m_minRtt ? std::max<uint64_t>(kTudpMinRepairMs, 4 * m_minRtt) : kTudpUnknownRttMs;
}

void CSliderWnd::OnTimer(const KEY& key) { OnTimer(key, TammGetTickCount()); }

void CSliderWnd::OnTimer(const KEY& key, uint64_t now) {
    (void)key;
    CAutoLock guard(&m_lock);
    if (m_queue.empty()) return;
    Entry& first = m_queue.front();
    if (first.sendCount == 0) {
        Pump(now);
        return;
    }
    if (m_proven && LateRepair(now)) return;
    const bool syn = first.type == TUDP_SYN;
    const uint64_t timeout =
        syn ? kTudpSynTimeoutMs : std::min<uint64_t>(kTudpResendStepMs * uint64_t(first.sendCount), kTudpResendMaxMs);
    if (Elapsed(now, first.sendTime) < timeout) {
        Pump(now);
        return;
    }
    if (syn && first.sendCount > kTudpSynMaxSends) {
        m_owner->NotifyClosed();
        m_owner->Close();
        return;
    }
    const int times = (!syn && first.Length() <= uint32_t(kTudpSmallPacket)) ? 2 : 1;
    if (first.sendCount > 1) Shrink();
    Transmit(first, times, now);
    ++m_stats.timeouts;
    Pump(now);
}

// The receiver reported the oldest packet missing after it left and no ACK came since to repair
// it (the resent copy was lost too, or nothing else is on the way to bring an ACK).
bool CSliderWnd::LateRepair(uint64_t now) {
    if (m_queue.empty() || !m_frontMissing || m_queue.front().sendCount == 0) return false;
    // Each further resend of the same hole waits twice as long, up to the time-out's bound.
    const uint64_t wait = std::min<uint64_t>(RepairInterval() << std::min<uint32_t>(m_eventLateRepairs, 10), kTudpResendMaxMs);
    if (Elapsed(now, m_queue.front().sendTime) < wait) return false;
    Repair(now, false);
    ++m_eventLateRepairs;
    ++m_stats.lateRepairs;
    Pump(now);
    return true;
}

void CSliderWnd::OnRepairTimer(uint64_t now) {
    CAutoLock guard(&m_lock);
    if (m_proven) LateRepair(now);
}

void CSliderWnd::Clear() {
    CAutoLock guard(&m_lock);
    // What is thrown away need not leave. Records acknowledged while pending are in no queue any
    // more (each once, though it may be pending more than once); those leaving now are freed by
    // their send.
    std::vector<TudpPacket*> gone;
    for (const Pending& p : m_pending) {
        p.packet->pendingSends = 0;
        if (p.packet->orphaned && p.packet->leaving == 0) gone.push_back(p.packet);
    }
    m_pending.clear();
    std::sort(gone.begin(), gone.end());
    gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
    for (TudpPacket* p : gone) delete p;
    for (size_t i = 0; i < m_queue.size(); ++i) Free(m_queue[i].packet, true);
    m_queue.clear();
    g_queuedTotal -= m_queuedBytes;
    m_queuedBytes = 0;
    m_sent = 0;
    m_eventRepaired = false;
    m_eventLateRepairs = 0;
    m_dupAcks = 0;
    m_repeats = 0;
    m_frontMissing = false;
}

bool CSliderWnd::HasRoom(size_t packets) {
    CAutoLock guard(&m_lock);
    const size_t bytes = packets * sizeof(TudpPacket);
    return m_queuedBytes + bytes <= kTudpMaxQueuedBytes && g_queuedTotal.load() + bytes <= kTudpMaxQueuedTotal;
}

void CSliderWnd::SetUnproven() {
    CAutoLock guard(&m_lock);
    m_proven = false;
    m_proofLost = false;
    m_proofCuts = 0;
    m_blindAcks = 0;
}

bool CSliderWnd::IsProven() {
    CAutoLock guard(&m_lock);
    return m_proven;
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
