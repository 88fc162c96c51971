// The pool's one-second tracker requests, the miner replies every 200 ms, and the queued peer
// connects and request retries.
#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "p2p/core/api/InitApp.h"
#include "p2p/core/api/MsgPool.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/peers/Dispatch.h"
#include "p2p/core/peers/DispatchMgr.h"

namespace {
// A track whose tracker has answered is asked again after two minutes, an unanswered one after 80
// seconds while it may still be retried.
constexpr uint64_t kAnsweredMs = 120000;
constexpr uint64_t kUnansweredMs = 80000;
constexpr uint64_t kWaitPieceMs = 3000;
constexpr uint64_t kTimeoutKeyMs = 5000;
// Miner queries start on a 32 MiB boundary: a next position of 100,000,000 divides to 2 and gives
// 67,108,864. The 64 MiB length spans two such blocks, so a query still covers more than 32 MiB
// from the position itself.
constexpr uint64_t kMinerAlign = 33554432;  // 32 MiB
constexpr uint32_t kMinerQueryLength = 67108864;
// One entry holds a big-endian position at 0 and length at 8, id bytes at 12, the address at 32,
// the port at 36 and the NAT value at 38: 8 + 4 + 20 + 4 + 2 + 1 = 39.
constexpr uint32_t kMinerEntry = 39;
constexpr uint32_t kMinerEntriesAt = 36;
constexpr size_t kMaxTrackerHost = 254;

uint64_t be64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return v;
}

// Host and port of a BitTorrent tracker URL: after "//", "host:port", else "host/..." on port 80.
void splitTrackerUrl(const char* url, std::string& host, uint16_t& port) {
    std::string text(url);
    size_t start = text.find("//");
    std::string rest = start == std::string::npos ? text : text.substr(start + 2);
    size_t colon = rest.find(':');
    if (colon != std::string::npos) {
        host = rest.substr(0, colon);
        // strtoul stops at the first character that is no digit, so "host:6969/announce" gives
        // port 6969.
        port = uint16_t(std::strtoul(rest.c_str() + colon + 1, nullptr, 10));
    } else {
        host = rest.substr(0, rest.find('/'));
        port = 80;
    }
    if (host.size() > kMaxTrackerHost) host.resize(kMaxTrackerHost);
}

// The address of the host without waiting: dotted text at once, a name only once the DNS cache
// has it (asking the cache to look it up meanwhile). 0 while not known.
uint32_t trackerAddress(const std::string& host) {
    uint32_t ip = 0;
    return DnsParseNoWait(host.c_str(), &ip) == 0 ? ip : 0;
}
}  // namespace

// DoTrackRequests calls this with m_lockTrack held and steers its pass by the result:
// kBtHostNotKnown makes it put the track's timing back and stop, kBtEndPass makes it stop, kBtSent
// lets it go on to the next track. kBtSent also covers a socket that could not be made.
CMsgPool::BtRequest CMsgPool::RequestBtTracker(TrackInfo& track) {
    TammWriteLog(0, "add bt track req:%s\n", track.url);
    std::string host;
    uint16_t port = 80;
    splitTrackerUrl(track.url, host, port);
    uint32_t ip = trackerAddress(host);
    if (ip == 0) return kBtHostNotKnown;  // the DNS cache is asked; no waiting under the track lock
    const bool udp = std::strstr(track.url, "udp:") != nullptr;
    CDispatchMgrInterface* dispatch = Dispatch();
    int sock = dispatch->CreateSock(udp ? TRANSPORT_UDP : TRANSPORT_TCP, ip, htons(port));
    if (sock == -1) return kBtSent;
    KEY key(ip, htons(port), sock);
    track.key = key;
    // The key is tied to the task's hash before the dispatcher gets the connection, so whatever
    // arrives on that key can be matched to the task. If this fails there is only the socket to
    // give back.
    if (!InsertKeyHash(key, track.hash)) {
        dispatch->CloseConnection(key);
        return kBtEndPass;
    }
    bool added = udp ? dispatch->AddUdpConnection(PROTOCOL_BT_UDP_TRACKER, key)
                     : dispatch->AddTcpConnection(PROTOCOL_BT_HTTP_TRACKER, key);
    if (!added) {
        // Undoes the steps above: the task's peer, the connection and the key's hash entry all go,
        // so that no key stays filed for a dead socket.
        Tasks()->DelOnePeer(track.hash, key);
        dispatch->CloseConnection(key);
        DelKeyHash(key);
    }
    return kBtSent;
}

// One pass over the tracks, under the track lock and with a single clock reading. Each track is
// first tested for being due, then handled by type: 1 and 2 belong to tasks, 3 to live channels.
// While the network is not ready nothing is touched, so no interval or retry is used up.
void CMsgPool::DoTrackRequests() {
    if (!g_bNetworkReady.load()) return;
    ITaskMgr* tasks = Tasks();
    CChannelMgrInterface* channels = Channels();
    CAutoLock guard(&m_lockTrack);
    const uint64_t now = TammGetTickCount();
    for (auto it = m_listTrack.begin(); it != m_listTrack.end();) {
        TrackInfo& t = *it;
        const HASH& h = t.hash;
        // Both flags are cleared by asking.
        bool taskNeeds = tasks->CheckNeedPeers(h);
        // Asked into its own variable, not behind the ||, because a short circuit would leave the
        // channel's flag set whenever the task's was set too.
        bool channelNeeds = channels->CheckP2pStarted(h);
        if (taskNeeds || channelNeeds) {
            TammWriteLog(0, "%s need get peer now!!!!\n", HashToHex(h).c_str());
            // With answered at 1 the request costs no retry, and a lastRequest of 0 counts as
            // "never asked", which makes it due at once.
            t.answered = 1;
            t.lastRequest = 0;
        }
        const uint64_t lastBefore = t.lastRequest;
        const uint8_t retriesBefore = t.retries;
        const uint64_t since = t.lastRequest == 0 ? UINT64_MAX : now - t.lastRequest;
        bool due = false;
        if (t.answered == 1) {
            // A track last asked 100 seconds ago is not due here, but would be due in the
            // unanswered branch.
            due = since >= kAnsweredMs;
        } else if (since >= kUnansweredMs) {
            // Each unanswered request uses up a retry. Once none is left, types 1 and 3 are still
            // asked every 80 seconds, while a type 2 track is dropped from the list.
            if (t.retries > 0) {
                --t.retries;
                due = true;
            } else if (t.type == 1 || t.type == 3) {
                due = true;
            } else if (t.type == 2) {
                it = m_listTrack.erase(it);
                continue;
            }
        }
        // A BitTorrent tracker's min interval holds even when the task needs peers at once.
        if (due && t.type == 2 && t.lastAnnounce != 0 && now - t.lastAnnounce < t.minIntervalMs) due = false;
        if (!due) {
            ++it;
            continue;
        }
        // Stamped before the checks below, so a track passed over because its task is not running
        // waits out a whole interval as well.
        t.lastRequest = now;

        if (t.type == 1 || t.type == 2) {
            if (!tasks->IsTaskExist(h) || tasks->IsTaskFinished(h)) {
                it = m_listTrack.erase(it);
                continue;
            }
            const int taskType = tasks->GetTaskType(h);
            // Types 12 and 14 are what CreateTask assigns when it has no content hash from the URL
            // tracker. Their tracks stay in the list but are not sent.
            if (tasks->GetTaskStatus(h) != 1 || taskType == 12 || taskType == 14) {
                ++it;
                continue;
            }
            const int peers = tasks->GetPeerCount(h, 0);
            int64_t limit = 50;
            bool queryMiner = true;
            if (taskType == 13 || taskType == 15) {
                int mode = tasks->GetDownloadMode(h);
                if (mode == 0 || mode == 5) {
                    ++it;
                    continue;
                }
                // The miner is asked only in modes 1 and 2, and only while the task has at most
                // one peer of kind 2.
                queryMiner = (mode == 1 || mode == 2) && tasks->GetPeerCount(h, 2) <= 1;
            } else {
                const uint32_t down = CalcDownSpeed() >> 10;
                const uint32_t poolLimit = m_uDownLimit.load();
                bool plenty;
                if (poolLimit == 0) {
                    plenty = down > 160 && peers > 3;
                } else {
                    // With a pool limit of 500, more than 450 counts as plenty if there are over 3
                    // peers, and the peer limit becomes 100. Multiplying before dividing keeps the
                    // percentage from rounding to 0.
                    plenty = down > poolLimit * 90 / 100 && peers > 3;
                    limit = poolLimit / 5;
                }
                if (t.type == 2) limit = 200;  // BitTorrent trackers may bring more peers
                if (plenty || limit < peers) {
                    // Enough speed or peers counts as an answer: the next look comes after 120
                    // seconds and costs no retry.
                    t.answered = 1;
                    ++it;
                    continue;
                }
            }
            if (t.type == 1) {
                if (m_links.lan) m_links.lan->Search(h);
                TammWriteLog(0, "add tamm track req:%s\n", t.url);
                uint8_t msg[kTrackerHashMsgSize];
                BuildHashMsg(kTrackerCmdGetPeers, h, msg);
                PostTrackerMsg(msg, true);
                tasks->SetPeersRequested(h, true);
                if ((taskType == 13 || taskType == 15) && queryMiner && m_links.miner) {
                    m_links.miner->QueryMiner(h, tasks->GetNextDownPos(h) / kMinerAlign * kMinerAlign, kMinerQueryLength);
                    WakeCommon();
                }
            } else {
                BtRequest result = RequestBtTracker(t);
                if (result == kBtHostNotKnown) {
                    // Asked again at the next pass, as if this one had not come.
                    t.lastRequest = lastBefore;
                    // The due check may have taken a retry for a request that was never sent.
                    t.retries = retriesBefore;
                }
                // Ends the whole pass; the tracks behind this one wait for the next.
                if (result != kBtSent) return;
                t.lastAnnounce = now;
            }
        } else if (t.type == 3) {
            if (!channels->IsChannelExist(h)) {
                it = m_listTrack.erase(it);
                continue;
            }
            // State 2 is what PauseChannel sets, so a paused channel keeps its track but sends no
            // request.
            if (channels->GetMode(h) != 0 && channels->GetChannelState(h) != 2) {
                TammWriteLog(0, "add tlive track req:%s\n", t.url);
                if (m_links.lan) m_links.lan->Search(h);
                uint8_t msg[kTrackerHashMsgSize];
                BuildHashMsg(kTrackerCmdGetPeers, h, msg);
                PostTrackerMsg(msg, true);
            }
        }
        ++it;
    }
}

// Takes at most one miner reply per call and offers each peer in it to the track handler.
void CMsgPool::DoMinerReplies() {
    IMinerTracker* miner = m_links.miner;
    if (!miner) return;
    uint8_t reply[kMinerBufferSize] = {};
    uint32_t length = kMinerBufferSize;
    if (!miner->PopMinerReply(reply, length)) return;
    if (length > kMinerBufferSize) length = kMinerBufferSize;
    if (length < kMinerEntriesAt) return;
    const uint32_t declared = uint32_t(reply[4]) << 8 | reply[5];
    if (declared < 32) return;
    HASH hash;
    std::memcpy(hash.data, reply + 16, sizeof hash.data);
    // The declared length includes 32 bytes that are not entries: 110 gives (110 - 32) / 39 = 2
    // entries, at offsets 36 and 75.
    const uint32_t count = (declared - 32) / kMinerEntry;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = kMinerEntriesAt + i * kMinerEntry;
        // The declared count may promise more than was received: with 100 bytes the entry at 36
        // ends at 75 and is used, the one at 75 would end at 114 and stops the loop.
        if (at + kMinerEntry > length) break;  // only what arrived
        const uint8_t* e = reply + at;
        uint32_t ip;
        uint16_t port;
        // Copied because 39-byte entries leave these fields unaligned. Both stay in network byte
        // order; only the log converts the port.
        std::memcpy(&ip, e + 32, 4);
        std::memcpy(&port, e + 36, 2);
        if (m_links.trackHandle) m_links.trackHandle->AddOneTammPeer(hash, e + 12, ip, port, e[38], 2, 1);
        char text[16] = {};
        TammWriteLog(0, "Add Miner Pos : %lld,len : %u,ip : %s,port : %d,nat : %d\n", (long long)be64(e),
                     ReadBe32(e + 8), IpToStr(ip, text), int(ntohs(port)), int(e[38]));
    }
}

// Drains the queue in order until the handler answers -2, which leaves the rest for a later call.
// An entry is popped before it is tried, so none is tried twice.
void CMsgPool::ConnectPendingPeers() {
    CAutoLock guard(&m_lockPendingPeer);
    while (!m_dequePendingPeer.empty()) {
        PendingPeer peer = m_dequePendingPeer.front();
        m_dequePendingPeer.pop_front();
        if (peer.skip != 0 || !m_links.trackHandle) continue;
        if (m_links.trackHandle->AddOneTammPeer(peer.hash, peer.idTail, peer.ip, peer.port, 0, peer.versionClass,
                                                peer.sourceFlag) == -2)
            return;
    }
}

void CMsgPool::RetryWaitPieceKeys() {
    CAutoLock guard(&m_lockWaitPieceKey);
    const uint64_t now = TammGetTickCount();
    for (auto it = m_mapWaitPieceKey.begin(); it != m_mapWaitPieceKey.end();) {
        if (now - it->second <= kWaitPieceMs) {
            ++it;
            continue;
        }
        // A copy, since the handler may remove the map entry and with it anything the iterator
        // refers to.
        const KEY key = it->first;
        int result = m_links.peerWire ? m_links.peerWire->DownNextPieceAction(key, 2) : -1;
        it = m_mapWaitPieceKey.find(key);  // the handler may have filed keys meanwhile
        if (it == m_mapWaitPieceKey.end()) {
            // The key is gone, so the walk goes on at the next greater one.
            it = m_mapWaitPieceKey.upper_bound(key);
            continue;
        }
        if (result == -1) {
            it = m_mapWaitPieceKey.erase(it);
        } else {
            // Kept keys start a new three-second wait; a result of -1, also used when there is no
            // peer wire, drops the key.
            it->second = now;
            ++it;
        }
    }
}

void CMsgPool::RetryTimeoutKeys() {
    CAutoLock guard(&m_lockTimeoutKey);
    const uint64_t now = TammGetTickCount();
    // Stops at the first entry that is not yet over five seconds old, which relies on entries
    // being queued in time order.
    while (!m_dequeTimeoutKey.empty() && now - m_dequeTimeoutKey.front().time > kTimeoutKeyMs) {
        const TimeoutKey entry = m_dequeTimeoutKey.front();
        // Popped before the handler runs, so the deque no longer depends on what the handler does
        // with this key.
        m_dequeTimeoutKey.pop_front();
        if (entry.kind == 1 && m_links.peerWire)
            m_links.peerWire->TryDownNextPiece(entry.key, 1);
        else if (entry.kind == 2 && m_links.livePeers)
            m_links.livePeers->DownNextPiece(entry.key, 1);
    }
}
