#include "p2p/core/peers/TrackerQueue.h"

#include <cstring>

#include "p2p/core/peers/TrackerWire.h"

uint16_t CTrackerQueue::CommandOf(const Node& n) { return TrkCommand(n.msg.data()); }

uint32_t CTrackerQueue::Queue(const uint8_t* msg, bool priority, uint64_t nowMs, const uint8_t ownId[20]) {
    const uint16_t length = TrkLength(msg);
    if (length < kTrkIdOnlyBytes) return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    Node node;
    node.msg.assign(msg, msg + length);
    const uint32_t sequence = m_sequence;
    TrkPut32(node.msg.data() + 4, sequence);
    std::memcpy(node.msg.data() + 8, ownId, 20);
    node.created = nowMs;
    node.lastSend = nowMs;
    m_sequence += length;
    if (!priority) {
        m_pending.push_back(std::move(node));
        return sequence;
    }
    node.lastSend = nowMs >= kResendMs ? nowMs - kResendMs : 0;
    node.sends = -1;  // the first send is not a resend
    if (m_awaiting.empty()) {
        m_awaiting.push_back(std::move(node));
    } else {
        const uint16_t head = CommandOf(m_awaiting.front());
        if (head == kTrkLogin || head == kTrkHeartBeat)
            m_awaiting.insert(std::next(m_awaiting.begin()), std::move(node));
        else
            m_awaiting.push_front(std::move(node));
    }
    return sequence;
}

void CTrackerQueue::Advance(uint32_t bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_sequence += bytes;
}

uint32_t CTrackerQueue::TakeLogoutSequence() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sequence++;
}

bool CTrackerQueue::HeadIsLoginOrHeartbeat() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_awaiting.empty()) return false;
    const uint16_t head = CommandOf(m_awaiting.front());
    return head == kTrkLogin || head == kTrkHeartBeat;
}

bool CTrackerQueue::Match(uint32_t sequence, uint16_t command, const uint8_t* hash) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_awaiting.begin(); it != m_awaiting.end(); ++it) {
        if (TrkSequence(it->msg.data()) != sequence || CommandOf(*it) != command) continue;
        if (hash && (it->msg.size() < kTrkHashBytes || std::memcmp(it->msg.data() + 28, hash, 20) != 0)) return false;
        m_awaiting.erase(it);
        return true;
    }
    return false;
}

std::vector<std::vector<uint8_t>> CTrackerQueue::TakeSends(uint64_t nowMs, bool loggedIn, int budget,
                                                          const uint8_t ownId[20]) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::vector<uint8_t>> out;
    for (auto it = m_awaiting.begin(); it != m_awaiting.end() && budget > 0;) {
        const uint16_t command = CommandOf(*it);
        const bool keepsTrying = command == kTrkLogin || command == kTrkHeartBeat;
        if (!keepsTrying && (it->sends >= kMaxResends || nowMs >= it->created + kMaxAgeMs)) {
            it = m_awaiting.erase(it);
            continue;
        }
        const bool isHead = it == m_awaiting.begin();
        if (nowMs >= it->lastSend + kResendMs) {
            std::memcpy(it->msg.data() + 8, ownId, 20);
            out.push_back(it->msg);
            it->lastSend = nowMs;
            ++it->sends;
            --budget;
        }
        if (isHead && !loggedIn) break;
        ++it;
    }
    while (loggedIn && budget > 0 && !m_pending.empty()) {
        Node node = std::move(m_pending.front());
        m_pending.pop_front();
        std::memcpy(node.msg.data() + 8, ownId, 20);
        out.push_back(node.msg);
        node.lastSend = nowMs;
        node.sends = 0;
        m_awaiting.push_front(std::move(node));
        --budget;
    }
    return out;
}

bool CTrackerQueue::AwaitingEmpty() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_awaiting.empty();
}

uint64_t CTrackerQueue::HeadCreated() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_awaiting.empty() ? 0 : m_awaiting.front().created;
}

size_t CTrackerQueue::AwaitingSize() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_awaiting.size();
}

size_t CTrackerQueue::PendingSize() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pending.size();
}

std::vector<uint16_t> CTrackerQueue::AwaitingCommands() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<uint16_t> out;
    for (const Node& n : m_awaiting) out.push_back(CommandOf(n));
    return out;
}

bool CTrackerQueue::HasRelayWork(uint64_t nowMs, bool loggedIn) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Node& n : m_awaiting)
        if (!n.relayed || nowMs >= n.lastRelaySend + kRelayResendMs) return true;
    return loggedIn && !m_pending.empty();
}

std::vector<std::vector<uint8_t>> CTrackerQueue::TakeRelaySends(uint64_t nowMs, bool loggedIn, int budget,
                                                               const uint8_t ownId[20]) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::vector<uint8_t>> out;
    for (auto it = m_awaiting.begin(); it != m_awaiting.end() && budget > 0; ++it) {
        if (it->relayed && nowMs < it->lastRelaySend + kRelayResendMs) continue;
        std::memcpy(it->msg.data() + 8, ownId, 20);
        out.push_back(it->msg);
        it->lastRelaySend = nowMs;
        it->relayed = true;
        --budget;
    }
    while (loggedIn && budget > 0 && !m_pending.empty()) {
        Node node = std::move(m_pending.front());
        m_pending.pop_front();
        std::memcpy(node.msg.data() + 8, ownId, 20);
        out.push_back(node.msg);
        node.lastRelaySend = nowMs;
        node.relayed = true;
        node.sends = 0;
        m_awaiting.push_front(std::move(node));
        --budget;
    }
    return out;
}
