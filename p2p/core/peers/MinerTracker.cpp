/*
 * Asks one tracker over UDP about a hash and a byte range, and queues its replies for the caller.
 * QueryMiner only stores a query; OnTimer does the network work, sending new queries, dropping
 * those without an answer and matching replies to queries by sequence number. PopMinerReply then
 * hands out the accepted replies, oldest first. Init must have succeeded before queries are taken,
 * and a recursive lock guards the queries, replies and socket they share.
 */
#include "p2p/core/peers/MinerTracker.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/base/PeerId.h"
#include "p2p/core/services/Statis_V2.h"

namespace miner {
namespace {
constexpr uint32_t kDelta = 0x9E3779B9u;
// Both directions must use the same count, as Unscramble starts from the sum that Scramble ends
// with.
constexpr int kCycles = 16;

// Reading byte by byte gives the same words on any host byte order and needs no alignment.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}
// Writes the low `bytes` bytes, highest first, and drops anything above them: 0x1234 in two bytes
// becomes 0x12, 0x34.
void PutBe(uint8_t* p, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = uint8_t(v);
}
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Inverts the bytes left over after the last full block of 8; for a length of 20 these are bytes
// 16 to 19. Inverting twice restores them, so both directions share this step.
void Tail(uint8_t* data, size_t length) {
    for (size_t i = length / 8 * 8; i < length; ++i) data[i] = uint8_t(~data[i]);
}
}  // namespace

// Runs TEA with 16 cycles in place over each 8-byte block, taken as two little-endian words.
// Blocks do not depend on each other, and the length stays the same.
void Scramble(uint8_t* data, size_t length, const uint32_t k[4]) {
    for (size_t at = 0; at + 8 <= length; at += 8) {
        uint32_t v0 = Le32(data + at), v1 = Le32(data + at + 4), sum = 0;
        for (int i = 0; i < kCycles; ++i) {
            sum += kDelta;
            v0 += ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
            v1 += ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
        }
        PutLe32(data + at, v0);
        PutLe32(data + at + 4, v1);
    }
    Tail(data, length);
}

void Unscramble(uint8_t* data, size_t length, const uint32_t k[4]) {
    for (size_t at = 0; at + 8 <= length; at += 8) {
        // The product wraps to 0xE3779B90, the value `sum` has after 16 additions. The loop then
        // undoes each cycle in reverse: v1 before v0, and the sum last.
        uint32_t v0 = Le32(data + at), v1 = Le32(data + at + 4), sum = kDelta * uint32_t(kCycles);
        for (int i = 0; i < kCycles; ++i) {
            v1 -= ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
            v0 -= ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
            sum -= kDelta;
        }
        PutLe32(data + at, v0);
        PutLe32(data + at + 4, v1);
    }
    Tail(data, length);
}

// Decodes in place, so the buffer is changed even when the result is false, while `sequence` and
// `status` are set only on success. The first four bytes travel unscrambled.
bool ReadReply(uint8_t* data, size_t length, const uint32_t key[4], uint32_t& sequence, uint8_t& status) {
    if (length < kReplyHead || length > kReplyMax) return false;
    Unscramble(data + 4, length - 4, key);
    const size_t declared = size_t(data[4]) << 8 | data[5];
    // The declared length leaves out the first four bytes, so a 60-byte reply must declare 56. The
    // minimum of 32 means at least 36 bytes in all, enough for the 20-byte hash OnTimer reads at
    // byte 16.
    if (declared + 4 != length || declared < 32) return false;
    sequence = Be32(data + 8);
    status = data[12];
    return true;
}

}  // namespace miner

namespace {
std::mutex g_instanceLock;
CMinerTracker* g_instance = nullptr;

// The cipher seed, put together from fixed halves.
uint32_t Seed() {
    const uint16_t halves[4] = {0x6B6F, 0x7276, 0x1D2E, 0x3F40};
    return (uint32_t(halves[0] ^ halves[2]) << 16) | uint32_t(halves[1] ^ halves[3]);
}
}  // namespace

CMinerTracker* CMinerTracker::Instance() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    if (!g_instance) g_instance = new CMinerTracker();
    return g_instance;
}

// Pointers obtained from Instance are invalid after this. A later Instance call creates a new
// object, which needs its own Init.
void CMinerTracker::FreeInstance() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    delete g_instance;
    g_instance = nullptr;
}

CMinerTracker::CMinerTracker() {
    const CEngineSettings s = CEngineSettings::Get();
    const uint32_t seed = Seed();
    m_key[0] = seed;
    // The additions wrap at 32 bits. The key is fixed at construction, so a later change of the
    // settings does not reach an existing object.
    for (int i = 0; i < 3; ++i) m_key[i + 1] = seed + s.minerKeyWords[i];
}

CMinerTracker::~CMinerTracker() {
    if (m_socket >= 0) close(m_socket);
}

void CMinerTracker::Key(uint32_t out[4]) const { std::memcpy(out, m_key, sizeof m_key); }

int CMinerTracker::OpenSocket() {
    // Non-blocking is essential: OnTimer reads until nothing is waiting, and a blocking socket
    // would hang it there with the lock held.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    return fd;
}

void CMinerTracker::Init() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Further calls do nothing once this has succeeded. After a failed socket m_init is still
    // false, so Init can be called again.
    if (m_init) return;
    m_socket = OpenSocket();
    if (m_socket < 0) return;
    const CEngineSettings s = CEngineSettings::Get();
    uint32_t ip = DnsParse(s.minerTrackerHost.c_str());
    // The configured address is used only when the name lookup yields 0. Both give the address in
    // network byte order, so it is stored without conversion.
    if (ip == 0) inet_pton(AF_INET, s.minerTrackerFallbackAddress.c_str(), &ip);
    m_tracker.sin_family = AF_INET;
    m_tracker.sin_addr.s_addr = ip;
    m_tracker.sin_port = htons(s.minerTrackerPort);
    char text[16];
    TammWriteLog(3, "MinerTrackerIp = %s\n", IpToStr(ip, text));
    // Set last, so the other methods never work with a tracker address that is only partly filled
    // in.
    m_init = true;
}

bool CMinerTracker::IsInit() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_init;
}

size_t CMinerTracker::PendingCount() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_pending.size();
}

void CMinerTracker::QueryMiner(const HASH& hash, uint64_t position, uint32_t length) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Before Init, or with kMaxPending queries outstanding, the query is dropped without notice to
    // the caller.
    if (!m_init || m_pending.size() >= kMaxPending) return;
    std::vector<uint8_t> q(miner::kQueryBytes, 0);
    const uint64_t now = TammGetTickCount();
    // The first three bytes are the low 24 bits of the tick count, highest byte first. This
    // four-byte head is not counted in the length field and is not scrambled.
    q[0] = uint8_t(now >> 16), q[1] = uint8_t(now >> 8), q[2] = uint8_t(now), q[3] = 4;
    miner::PutBe(&q[4], miner::kQueryBytes - 4, 2);
    miner::PutBe(&q[6], miner::kCommand, 2);
    // Serves both as the map key and as the field at byte 8, by which OnTimer finds the query a
    // reply belongs to.
    const uint32_t sequence = ++m_sequence;
    miner::PutBe(&q[8], sequence, 4);
    std::memcpy(&q[32], hash.data, 20);
    miner::PutBe(&q[52], position, 8);
    miner::PutBe(&q[60], length, 4);
    // Zero for `lastSend` marks the query as unsent, so the next OnTimer sends it. The bytes from
    // 12 up to the hash at 32 stay zero until then.
    m_pending[sequence] = Pending{std::move(q), 0, 0};
    TammWriteLog(0, "%s QueryMiner pos = %lld,len = %u\n", HashToHex(hash).c_str(), (long long)position, length);
}

void CMinerTracker::OnTimer() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_init) return;
    const uint64_t now = TammGetTickCount();
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        Pending& p = it->second;
        // Sent at tick 1000, a query stays until more than kReplyWaitMs has passed and is then
        // erased by the next test, as one send is the limit.
        if (p.lastSend != 0 && now - p.lastSend <= kReplyWaitMs) {
            ++it;
            continue;
        }
        if (p.sends >= 1) {
            it = m_pending.erase(it);
            continue;
        }
        GetStoredPeerId(&p.query[12]);
        // A copy is scrambled, so the stored query remains in clear form.
        std::vector<uint8_t> copy = p.query;
        miner::Scramble(copy.data() + 4, copy.size() - 4, m_key);
        if (m_socket >= 0)
            sendto(m_socket, copy.data(), copy.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&m_tracker), sizeof m_tracker);
        ++p.sends;
        // Tick 0 is stored as 1, because 0 would mark the query as unsent.
        p.lastSend = now ? now : 1;
        ++it;
    }
    for (;;) {
        if (m_socket < 0) break;
        uint8_t buffer[miner::kReplyMax] = {};
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
        // With nothing waiting, recvfrom returns -1 and the loop ends until the next timer call.
        if (n <= 0) break;
        // Only the miner tracker answers queries.
        if (from.sin_addr.s_addr != m_tracker.sin_addr.s_addr || from.sin_port != m_tracker.sin_port) continue;
        uint32_t sequence = 0;
        uint8_t status = 0;
        if (!miner::ReadReply(buffer, size_t(n), m_key, sequence, status)) continue;
        auto it = m_pending.find(sequence);
        // A reply to a query that has lapsed or was already answered finds no entry, so duplicates
        // are ignored.
        if (it == m_pending.end()) continue;
        if (status == 0) {
            // When the queue is full the oldest reply makes room for the new one.
            if (m_replies.size() >= kMaxQueuedReplies) m_replies.pop_front();
            m_replies.emplace_back(buffer, buffer + n);
        } else {
            HASH h;
            std::memcpy(h.data, buffer + 16, 20);
            TammWriteLog(4, "GetMiner %s ret = %d\n", HashToHex(h).c_str(), int(status));
        }
        // An error status also settles the query; it is not asked again.
        m_pending.erase(it);
    }
    int error = 0;
    socklen_t elen = sizeof error;
    // EBADF means the descriptor is no longer open, so it is forgotten without a close, which
    // could hit another file that got the same number. A new socket is opened below, and a failed
    // attempt is repeated on the next call.
    if (m_socket >= 0 && getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &elen) != 0 && errno == EBADF) m_socket = -1;
    if (m_socket < 0) m_socket = OpenSocket();
}

bool CMinerTracker::Idle() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A reply is kept only for a query still pending, so with none pending nothing is awaited.
    return !m_init || (m_pending.empty() && m_replies.empty());
}

// `length` is the buffer's capacity on entry and the reply's size on success. False can mean
// either an empty queue or a reply that was too large and is now gone, so it does not prove that
// the queue is empty.
bool CMinerTracker::PopMinerReply(uint8_t* buffer, uint32_t& length) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_init || m_replies.empty()) return false;
    const std::vector<uint8_t>& front = m_replies.front();
    // A reply the caller cannot take whole is dropped, not cut.
    const bool fits = front.size() <= length;
    if (fits) {
        std::memcpy(buffer, front.data(), front.size());
        length = uint32_t(front.size());
    }
    // Must follow the copy, because `front` refers to the element removed here.
    m_replies.pop_front();
    return fits;
}
