#pragma once
// The tracker agent's send queue without sockets or clock: sequence numbers, the pending and
// awaiting lists, what to (re)send on a pass and which request a reply answers. The agent feeds
// it the time; tests drive it directly.
#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

class CTrackerQueue {
public:
    // A request other than login or heartbeat leaves the awaiting list after this many resends
    // or this age, so a tracker that never answers one cannot grow the list without end.
    static constexpr int kMaxResends = 6;
    static constexpr uint64_t kMaxAgeMs = 60000;
    static constexpr uint64_t kResendMs = 5000;

    // Stamps the sequence and `ownId`, copies the message (its u16 length) and advances the
    // counter by that length. Priority goes to the awaiting list's head (behind a login or
    // heartbeat there) and is sent on the next pass. The sequence given.
    uint32_t Queue(const uint8_t* msg, bool priority, uint64_t nowMs, const uint8_t ownId[20]);
    // The login's extra step of the counter.
    void Advance(uint32_t bytes);
    // The counter for a logout, which then moves on by one.
    uint32_t TakeLogoutSequence();
    // A login or heartbeat heads the awaiting list.
    bool HeadIsLoginOrHeartbeat();
    // Removes the awaiting request with this sequence and command (and, when `hash` is given,
    // the 20-byte hash at 28 of a share, unshare or get-peers); false when none waits, so a reply
    // of another kind or for another hash takes no request's place.
    bool Match(uint32_t sequence, uint16_t command, const uint8_t* hash = nullptr);
    // The messages to send now, own id rewritten: the head of the awaiting list when due, then
    // (only while logged in) the other due ones and pending ones, `budget` in all.
    std::vector<std::vector<uint8_t>> TakeSends(uint64_t nowMs, bool loggedIn, int budget, const uint8_t ownId[20]);
    bool AwaitingEmpty();
    // Creation time of the awaiting head; 0 when none.
    uint64_t HeadCreated();
    size_t AwaitingSize();
    size_t PendingSize();
    // The awaiting list's commands from its head (for tests and logs).
    std::vector<uint16_t> AwaitingCommands();

    // The TCP relay's own schedule, apart from the UDP resends: an awaiting request goes through
    // the relay again no sooner than kRelayResendMs after its last relay send.
    static constexpr uint64_t kRelayResendMs = 5001;
    // An awaiting request is due for the relay, or (logged in) a pending one waits.
    bool HasRelayWork(uint64_t nowMs, bool loggedIn);
    // The due awaiting requests, then (logged in) pending ones moved to the awaiting head, own id
    // rewritten, `budget` in all; each counts as relayed now.
    std::vector<std::vector<uint8_t>> TakeRelaySends(uint64_t nowMs, bool loggedIn, int budget, const uint8_t ownId[20]);

private:
    struct Node {
        std::vector<uint8_t> msg;
        uint64_t lastSend = 0;
        uint64_t created = 0;
        int sends = 0;
        uint64_t lastRelaySend = 0;
        bool relayed = false;
    };
    static uint16_t CommandOf(const Node& n);

    std::mutex m_lock;
    uint32_t m_sequence = 0;
    std::list<Node> m_pending;
    std::list<Node> m_awaiting;
};
