#pragma once
// The engine's client of the miner tracker, which names the miners holding a byte range of a
// hash: one UDP socket, the pending queries by sequence number and a queue of good replies.
// Queries and replies are scrambled (TEA rounds from byte 4 on). Only replies from the miner
// tracker's address, for a query that waits, of a length that matches their own field, count.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include <netinet/in.h>

#include "p2p/core/peers/PeerLinks.h"

namespace miner {

constexpr size_t kQueryBytes = 72;
constexpr size_t kReplyMax = 4096;
constexpr size_t kReplyHead = 36;
constexpr size_t kEntryBytes = 39;
constexpr uint16_t kCommand = 0x0808;

// 16 TEA cycles over each whole 8-byte block (little-endian words); the bytes after the last
// block are inverted.
void Scramble(uint8_t* data, size_t length, const uint32_t key[4]);
void Unscramble(uint8_t* data, size_t length, const uint32_t key[4]);
// Unscrambles a datagram in place and checks its frame: false unless it is at least a reply
// head and its length field is the bytes after byte 3. The sequence and status are then read.
bool ReadReply(uint8_t* data, size_t length, const uint32_t key[4], uint32_t& sequence, uint8_t& status);

}  // namespace miner

class CMinerTracker : public IMinerTracker {
public:
    static constexpr uint64_t kReplyWaitMs = 2000;
    static constexpr size_t kMaxQueuedReplies = 64;
    static constexpr size_t kMaxPending = 256;

    static CMinerTracker* Instance();
    static void FreeInstance();
    CMinerTracker();
    ~CMinerTracker() override;
    CMinerTracker(const CMinerTracker&) = delete;
    CMinerTracker& operator=(const CMinerTracker&) = delete;

    // Once: opens the socket and resolves the miner tracker.
    void Init();
    bool IsInit();

    // IMinerTracker
    void OnTimer() override;
    bool Idle() override;
    void QueryMiner(const HASH& hash, uint64_t position, uint32_t length) override;
    bool PopMinerReply(uint8_t* buffer, uint32_t& length) override;

    // The cipher key in use (the miner tracker shares it).
    void Key(uint32_t out[4]) const;
    size_t PendingCount();

private:
    struct Pending {
        std::vector<uint8_t> query;
        uint16_t sends = 0;
        uint64_t lastSend = 0;
    };
    int OpenSocket();

    std::recursive_mutex m_lock;
    std::map<uint32_t, Pending> m_pending;
    std::deque<std::vector<uint8_t>> m_replies;
    bool m_init = false;
    int m_socket = -1;
    sockaddr_in m_tracker{};
    uint32_t m_sequence = 0;
    uint32_t m_key[4] = {};
};
