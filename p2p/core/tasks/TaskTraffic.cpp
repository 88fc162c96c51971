/*
 * Counts a task's bytes as they arrive, leave and expire, and spaces its messages in time when a
 * limit is set. Added bytes go both to a window, which gives the speed, and to counters that
 * TakeHeartbeat empties. Pacing works through Charge, which moves a `next` time forward per
 * message, and Paced, which compares that time with the clock. Counters and readers rely on
 * atomics alone; limit changes and charges also take m_paceLock.
 */
#include "p2p/core/tasks/TaskTraffic.h"

#include "p2p/core/base/thread.h"

// Starting at the current time makes the first heartbeat of a running task wait a full interval.
TaskTraffic::TaskTraffic() { m_lastBeat.store(TammGetTickCount()); }

void TaskTraffic::AddDownload(int32_t n, Source source, bool mode4, bool peerKnown) {
    m_downWindow.fetch_add(n);
    if (n <= 0) return;
    const uint32_t u = uint32_t(n);
    if (mode4 && peerKnown) m_mode4.fetch_add(u);
    if (peerKnown) m_fromPeers.fetch_add(u);
    switch (source) {
        case kCdn: m_cdn.fetch_add(u); break;
        case kMiner: m_miner.fetch_add(u); break;
        case kOtherPeer: m_other.fetch_add(u); break;
    }
}

void TaskTraffic::AddUpload(int32_t n) {
    m_upWindow.fetch_add(n);
    if (n <= 0) return;
    m_uploaded.fetch_add(uint32_t(n));
    m_upTotal.fetch_add(uint32_t(n));
}

namespace {
// A window that expired more than it took (or any wrap) reads as no traffic.
uint32_t speedOf(int64_t window) {
    const int64_t s = window / 10;
    return s < 1 ? 0 : s > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(s);
}
}  // namespace

uint32_t TaskTraffic::GetDownSpeed() const { return speedOf(m_downWindow.load()); }
uint32_t TaskTraffic::GetUpSpeed() const { return speedOf(m_upWindow.load()); }

// The caller holds m_paceLock. `next` stays as scheduled, so only later charges are spaced by the
// new interval.
bool TaskTraffic::SetLimit(Pace& p, uint32_t limit) {
    if (p.limit.load() == limit) return false;
    p.limit.store(limit);
    if (limit != 0) p.interval.store(p.size.load() / limit);
    return true;
}

bool TaskTraffic::SetDownLimit(uint32_t limit) {
    CAutoLock guard(&m_paceLock);
    return SetLimit(m_down, limit);
}

bool TaskTraffic::SetUpLimit(uint32_t limit) {
    CAutoLock guard(&m_paceLock);
    return SetLimit(m_up, limit);
}

void TaskTraffic::Charge(Pace& p, int32_t size) {
    CAutoLock guard(&m_paceLock);
    // Stored even without a limit, so that a limit set later gets its interval from the latest
    // size.
    if (size > 0) p.size.store(uint32_t(size));
    const uint32_t limit = p.limit.load();
    if (limit == 0) return;
    // Milliseconds per message: 8205 / 100 = 82, so the limit acts as bytes per millisecond. A
    // first charge at 1000 sets `next` to 1082, a second at 1010 sets it to 1164.
    const uint64_t interval = p.size.load() / limit;
    p.interval.store(interval);
    const uint64_t now = TammGetTickCount();
    const uint64_t next = p.next.load();
    // After an idle spell of more than two intervals the schedule starts again from now.
    if (next == 0 || next + 2 * interval < now)
        p.next.store(now + interval);
    else
        p.next.store(next + interval);
}

void TaskTraffic::PaceDownload(int32_t size) { Charge(m_down, size); }
void TaskTraffic::PaceUpload(int32_t size) { Charge(m_up, size); }

bool TaskTraffic::Paced(const Pace& p) { return p.limit.load() != 0 && TammGetTickCount() < p.next.load(); }
bool TaskTraffic::IsDownloadPaced() const { return Paced(m_down); }
bool TaskTraffic::IsUploadPaced() const { return Paced(m_up); }

bool TaskTraffic::TakeHeartbeat(uint8_t state, Beat& out) {
    const uint64_t now = TammGetTickCount();
    const uint64_t last = m_lastBeat.load();
    const bool received = m_cdn.load() || m_miner.load() || m_other.load();
    // The first test keeps the unsigned difference from wrapping.
    const bool due60 = now >= last && now - last > kHeartbeatMs;
    bool send = false;
    // A running task beats on time even with zero counters, a paused one needs traffic, and a
    // stopped one with traffic does not wait.
    switch (state) {
        case 1: send = due60; break;
        case 2: send = received || (m_uploaded.load() != 0 && due60); break;
        case 3: send = received || m_uploaded.load() != 0; break;
        default: break;
    }
    if (!send) return false;
    m_lastBeat.store(now);
    // Each exchange reads and clears in one step, so bytes added meanwhile land in this beat or
    // the next.
    out.cdn = m_cdn.exchange(0);
    out.miner = m_miner.exchange(0);
    out.other = m_other.exchange(0);
    out.upload = m_uploaded.exchange(0);
    out.sequence = m_sequence.fetch_add(1);
    return true;
}
