// CTrackHandle's BitTorrent tracker steps: messages 20-23 that the tracker dispatchers queue.
#include <algorithm>
#include <cstring>
#include <string>

#include "p2p/core/base/tamm_log.h"
#include "p2p/core/peers/BtTrackDispatch.h"
#include "p2p/core/peers/DispatchMgr.h"
#include "p2p/core/base/PeerId.h"
#include "p2p/core/peers/TrackHandle.h"

using namespace bttrack;

namespace {
// Outcome kind of a BitTorrent tracker's answer in the track table.
constexpr int32_t kTrackBt = 2;

}  // namespace

// The message borrows `bytes` without copying them here, and the callers below pass local arrays,
// so the bytes last only as long as the caller's own call. A SendData result of zero or less
// counts as failure, and ending the exchange is left to the caller.
bool CTrackHandle::SendBt(const KEY& key, int32_t transport, const uint8_t* bytes, uint32_t length) {
    DataMsg msg;
    msg.key = key;
    msg.length = int32_t(length);
    msg.transport = uint8_t(transport);
    msg.family = DATAMSG_PEER_WIRE;
    msg.data = const_cast<uint8_t*>(bytes);
    return Dispatch()->SendData(msg) > 0;
}

// The hash is looked up first because DelOnePeer needs it and DelKeyHash at the end removes the
// binding it comes from. Without a pool there is no binding to undo and just the connection is
// closed.
void CTrackHandle::EndBtExchange(const KEY& key) {
    if (m_links.pool) {
        const HASH hash = m_links.pool->GetKeyHash(key);
        Tasks()->DelOnePeer(hash, key);
    }
    Dispatch()->CloseConnection(key);
    if (m_links.pool) m_links.pool->DelKeyHash(key);
}

void CTrackHandle::SendBtUdpConnect(const DataMsg& msg) {
    uint8_t request[kUdpConnectSize];
    BuildUdpConnect(NewTransactionId(), request);
    if (!SendBt(msg.key, TRANSPORT_UDP, request, sizeof request)) {
        TammWriteLog(0, "bt udp connect: send failed\n");
        EndBtExchange(msg.key);
    }
}

// Second step of the UDP exchange, run on the tracker's connect reply. A zero hash means the KEY
// is bound to no task, so there is nothing to announce.
void CTrackHandle::SendBtUdpAnnounce(const DataMsg& msg) {
    if (!m_links.pool || !msg.data || msg.length < int32_t(kMsgHead + kUdpConnectReplySize)) return;
    const HASH hash = m_links.pool->GetKeyHash(msg.key);
    if (hash.IsZero()) return;
    uint8_t peerId[kPeerIdBytes];
    GetOwnPeerId(peerId);
    uint8_t request[kUdpAnnounceSize];
    // In a connect reply the action and the transaction id take four bytes each, so the connection
    // id the announce must repeat starts at byte 8 after the message head.
    BuildUdpAnnounce(msg.data + kMsgHead + 8, NewTransactionId(), hash.data, peerId,
                     m_links.listenPort ? m_links.listenPort() : 0, request);
    if (!SendBt(msg.key, TRANSPORT_UDP, request, sizeof request)) {
        TammWriteLog(0, "bt udp announce: send failed\n");
        EndBtExchange(msg.key);
    }
}

void CTrackHandle::SendBtHttpAnnounce(const DataMsg& msg) {
    if (!m_links.pool) return;
    const HASH hash = m_links.pool->GetKeyHash(msg.key);
    char url[57] = {};
    if (hash.IsZero() || !m_links.pool->GetTrackUrlByKey(msg.key, url)) return;
    const std::string path = AnnouncePath(url);
    uint8_t peerId[kPeerIdBytes];
    GetOwnPeerId(peerId);
    uint8_t params[kHttpParamsSize];
    if (!BuildHttpParams(hash.data, peerId, path, params)) {
        TammWriteLog(0, "bt http announce: path of %s refused\n", url);
        // A refused path leaves nothing to send, so the exchange ends here instead of holding an
        // idle connection.
        EndBtExchange(msg.key);
        return;
    }
    if (!SendBt(msg.key, TRANSPORT_TCP, params, sizeof params)) {
        TammWriteLog(0, "bt http announce: send failed\n");
        EndBtExchange(msg.key);
    }
}

void CTrackHandle::HdBtMinInterval(const DataMsg& msg) {
    // The length prefix counts one byte beyond the payload, so a four-byte interval gives 5.
    if (!m_links.pool || !msg.data || msg.length != int32_t(kMsgHead + 4) || ReadBe32(msg.data) != 5) return;
    const HASH hash = m_links.pool->GetKeyHash(msg.key);
    char url[57] = {};
    if (hash.IsZero() || !m_links.pool->GetTrackUrlByKey(msg.key, url)) return;
    // An answer of 86400 seconds is stored as 3600, while 1800 stays 1800.
    const uint32_t seconds = std::min(ReadBe32(msg.data + kMsgHead), kMaxBtMinInterval);
    m_links.pool->SetTrackMinInterval(hash, url, seconds);
}

// Last step of an exchange. It needs the KEY's binding for both the hash and the url, so the
// unbinding comes at the very end, and HdBtMinInterval has to run before it.
void CTrackHandle::HdBtTrackerPeers(const DataMsg& msg) {
    if (!m_links.pool || !msg.data || msg.length < int32_t(kMsgHead)) return;
    const HASH hash = m_links.pool->GetKeyHash(msg.key);
    if (hash.IsZero()) return;
    const uint8_t* list = msg.data + kMsgHead;
    const uint32_t n = uint32_t(msg.length) - kMsgHead;
    // A list of two entries has n = 12 and a prefix of 13. A refused list adds no peers, but the
    // track is still marked answered and the connection closed below.
    if (n % kCompactEntry != 0 || ReadBe32(msg.data) != n + 1) {
        TammWriteLog(0, "bt tracker peers: list of %u bytes refused\n", unsigned(n));
    } else {
        int added = 0;
        // The limit counts peers really added: an entry AddTaskPeer skips uses up none of it, so
        // the loop may read past the fiftieth entry.
        for (uint32_t i = 0; i < n && added < kBtConnectsPerReply; i += kCompactEntry) {
            uint32_t ip;
            uint16_t port;
            // Copied bytewise since the entries may be unaligned; address and port stay in network
            // order.
            std::memcpy(&ip, list + i, 4);
            std::memcpy(&port, list + i + 4, 2);
            // A BitTorrent id of its own (one address, one peer): the handshake then carries the
            // BitTorrent text and blocks are asked one at a time. The engine's own address and
            // known peers are skipped; the plain peer wire goes over TCP.
            uint8_t id[kPeerIdBytes];
            BtTrackerPeerId(list + i, id);
            if (AddTaskPeer(hash, id, ip, port, 0, PROTOCOL_BT, 1) == 0) ++added;
        }
        TammWriteLog(0, "bt tracker peers: %u listed, %d added%s\n", unsigned(n / kCompactEntry), added,
                     added == kBtConnectsPerReply ? " (the most one answer connects)" : "");
    }
    char url[57] = {};
    if (m_links.pool->GetTrackUrlByKey(msg.key, url)) m_links.pool->SetTrackAnswered(hash, url, kTrackBt);
    Dispatch()->CloseConnection(msg.key);
    m_links.pool->DelKeyHash(msg.key);
}
