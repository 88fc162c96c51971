// The pool's readers: which handler gets each framed peer or live message, tracker reply and
// agent result, and what the two rate-limit queues do with a held-back message.
#include <arpa/inet.h>

#include <cstring>

#include "p2p/core/api/MsgPool.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/live/AgentMsg.h"
#include "p2p/core/peers/Dispatch.h"
#include "p2p/core/peers/DispatchMgr.h"

namespace {
constexpr uint32_t kHandshakeSize = 68;
constexpr uint32_t kPeerRequestSize = 17;  // u32 13, id 6, index, begin, length
constexpr uint32_t kLiveRequestSize = 13;  // u32 9, id 203, first, count
constexpr uint64_t kHeldBackMs = 4000;
constexpr int32_t kLivePieceMessage = 8117;  // 4 + 29 + 8084

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
}  // namespace

void CMsgPool::CloseUnhandled(const KEY& key) { CloseKey(key); }

void CMsgPool::ReadPeerMsg(const DataMsg& msg, int32_t length) {
    const uint8_t* m = msg.data;
    if (!m || length <= 0) return;
    const KEY& key = msg.key;
    IPeerWireHandler* h = m_links.peerWire;

    if (length == int32_t(kHandshakeSize) && m[0] == 19) {
        char ip[16] = {};
        TammWriteLog(0, "%s %s:%u,%u\n", "recv handshake packet from", IpToStr(key.ip, ip), unsigned(ntohs(key.port)),
                     unsigned(key.id));
        int status = 0;
        if (IsKeyExist(key)) {
            HASH hash;
            std::memcpy(hash.data, m + 28, sizeof hash.data);
            if (hash != GetKeyHash(key)) {
                TammWriteLog(4, "Handshake status error0,%d!!\n", 0);
                Dispatch()->CloseConnection(key);
                return;
            }
            status = Tasks()->GetPeerStatus(hash, key);
            if (status == -1) {
                TammWriteLog(4, "Handshake status error1,%d!!\n", -1);
                Dispatch()->CloseConnection(key);
                return;
            }
        }
        if (status > 1) {
            TammWriteLog(4, "Handshake status error2,%d!!\n", status);
            Dispatch()->CloseConnection(key);
            return;
        }
        if (!h) {
            CloseUnhandled(key);
            return;
        }
        h->HdHandShake(msg, status == 1);
        return;
    }
    // A keep-alive (length field 0) has no id byte.
    if (length < 5) return;

    const uint8_t id = m[4];
    ITrackHandle* t = m_links.trackHandle;
    switch (id) {
    case 0: if (h) h->HdChoke(msg); return;
    case 1: if (h) h->HdUnChoke(msg); return;
    case 2: if (h) h->HdInterested(msg); return;
    case 3: if (h) h->HdNotInterested(msg); return;
    case 4: if (h) h->HdHave(msg); return;
    case 5: if (h) h->HdBitField(msg); return;
    case 6: if (h) h->HdRequest(msg, true); return;
    case 7: if (h) h->HdPiece(msg); return;
    case 8: if (h) h->HdCancel(msg); return;
    case 9: if (h) h->HdMetafileReq(msg); return;
    case 10: if (h) h->HdMetafileRsp(msg); return;
    case 11: if (h) h->HdReqTimeout(msg); return;
    case 12:
    case 13: return;  // may precede a handshake; nothing to do with them
    case 14: if (h) h->HdUnHave(msg); return;
    case 20: if (t) t->HdBtTrackerPeers(msg); return;
    case 21: if (t) t->SendBtHttpAnnounce(msg); return;
    case 22: if (t) t->SendBtUdpConnect(msg); return;
    case 23: if (t) t->SendBtUdpAnnounce(msg); return;
    case 24: if (t) t->HdBtMinInterval(msg); return;
    case 30: if (h) h->HdConnected(msg); return;
    case 31:
        if (h)
            h->HdDisConnected(msg);
        else
            CloseUnhandled(key);
        return;
    case 32: return;
    case 109: if (h) h->HdMinerUserId(msg); return;
    case 160: if (h) h->HdCmdDeclare(msg); return;
    case 161: if (h) h->HdFixCmd(msg); return;
    case 162: if (h) h->HdNotifyPeers(msg); return;
    case 163: return;
    default: break;
    }
    TammWriteLog(3, "something could not recognize,length %d,id %d!\n", int(ReadBe32(m)), int(id));
    HASH hash;
    if (GetHashByKey(key, hash)) {
        Tasks()->DelOnePeer(hash, key);
        DelKeyHash(key);
    }
    Dispatch()->CloseConnection(key);
}

void CMsgPool::ReadLiveMsg(const DataMsg& msg) {
    if (!msg.data || msg.length < 5) return;
    ILivePeerHandler* h = m_links.livePeers;
    switch (msg.data[4]) {
    case 30: if (h) h->HdConnected(msg); return;
    case 31:
        if (h)
            h->HdDisConnected(msg);
        else
            CloseUnhandled(msg.key);
        return;
    case 201:
        if (h)
            h->HdHandShake(msg);
        else
            CloseUnhandled(msg.key);
        return;
    case 202: if (h) h->HdBitfield(msg); return;
    case 203: if (h) h->HdRequest(msg, true); return;
    case 204: if (h) h->HdPieceResp(msg); return;
    case 205: if (h) h->HdPieceTimeOut(msg); return;
    case 206: if (h) h->HdKeyFrameRsp(msg); return;
    default: TammWriteLog(0, "TlivePacket something could not recognize!\n"); return;
    }
}

void CMsgPool::ReadTrackerMsg(const uint8_t* reply, uint32_t length) {
    if (!reply || length < 4) return;
    ITrackHandle* t = m_links.trackHandle;
    const uint16_t command = be16(reply + 2);
    if (command == 0x0311) {
        TammWriteLog(0, "tracker stun resp!!!\n");
        return;
    }
    if (!t) return;
    switch (command) {
    case 0x0301: t->HdTammTrackerLogin(reply, length); return;
    case 0x0303: t->HdHeartBeat(reply, length); return;
    case 0x0304: t->HdAddSource(reply, length); return;
    case 0x0305: t->HdDelSource(reply, length); return;
    case 0x0306: t->HdGetPeers(reply, length); return;
    case 0x0307: t->HdTracker0307(reply, length); return;
    case 0x0312: t->HdStunNotify(reply, length); return;
    case 0x0501: t->HdSetHandshakeFlags(reply, length); return;
    default: return;
    }
}

void CMsgPool::ReadAgentMsg(const uint8_t* msg, int32_t length) {
    if (!msg || length < int32_t(sizeof(AgentMsg))) return;
    switch (msg[4]) {
    case AGENTM3U8:
    case AGENTM3U8TS:
    case AGENTRANGE:
    {
        static CTaskAgentData engineTasks;
        ITaskAgentData* h = m_links.taskAgent ? m_links.taskAgent : &engineTasks;
        if (msg[4] == AGENTM3U8)
            h->HdAgentM3u8(msg, length);
        else if (msg[4] == AGENTM3U8TS)
            h->HdAgentM3u8Ts(msg, length);
        else
            h->HdAgentRange(msg, length);
        return;
    }
    default:
        if (m_live.OnAgentMsg(msg, length)) return;
        break;
    }
    // Nobody takes it: its body buffer goes with it.
    AgentFreeBuffer(AgentMsgBuffer(msg, size_t(length)));
}

void CMsgPool::ReleaseDownRequest(const LimitMsg& entry) {
    const uint8_t* req = entry.msg.data;
    Tasks()->CancelPeerRequest(entry.hash, entry.msg.key, ReadBe32(req + 5), ReadBe32(req + 9), ReadBe32(req + 13));
}

void CMsgPool::DoDownLimitAction(const LimitMsg& entry) {
    const DataMsg& req = entry.msg;
    if (!req.data) return;
    const bool task = req.family == DATAMSG_PEER_WIRE;
    if (task) {
        if (req.length < int32_t(kPeerRequestSize)) return;
        if (!Tasks()->IsTaskExist(entry.hash)) {
            TammWriteLog(4, "%s_%d\n", "DoDownLimitAction", 2352);
            return;
        }
        if (Tasks()->GetTaskStatus(entry.hash) == 2) {
            TammWriteLog(4, "%s_%d\n", "DoDownLimitAction", 2361);
            ReleaseDownRequest(entry);
            return;
        }
        if (TammGetTickCount() - entry.time > kHeldBackMs) {
            TammWriteLog(4, "%s_%d\n", "DoDownLimitAction", 2375);
            ReleaseDownRequest(entry);
            AddWaitPieceKey(req.key);
            return;
        }
    }
    if (!IsKeyExist(req.key)) return;
    int32_t n = 0;
    if (task) {
        n = int32_t(ReadBe32(req.data + 13) + 13);
        Tasks()->UpdateDownPacing(entry.hash, n);
        SendOnKey(req.key, req.data, uint32_t(req.length));
    } else {
        TammWriteLog(4, "%s_%d protocol = %d\n", "DoDownLimitAction", 2401, int(req.family));
    }
    UpdateDownPacing(n);
}

void CMsgPool::DoUpLimitAction(const LimitMsg& entry) {
    const DataMsg& req = entry.msg;
    const bool task = req.family == DATAMSG_PEER_WIRE;
    if (!req.data || req.length < int32_t(task ? kPeerRequestSize : kLiveRequestSize)) return;
    if (TammGetTickCount() - entry.time > kHeldBackMs) {
        // Each protocol's own time-out: a live peer does not know the peer-wire one.
        if (task)
            SendReqTimeout(entry, req.key, req.data);
        else
            SendLiveReqTimeout(entry, req.key, req.data);
        return;
    }
    if (task && !Tasks()->IsTaskExist(entry.hash)) return;
    if (!IsKeyExist(req.key)) return;
    int32_t n;
    if (task) {
        n = int32_t(ReadBe32(req.data + 13) + 13);
        Tasks()->UpdateUpPacing(entry.hash, n);
        if (m_links.peerWire) m_links.peerWire->HdRequest(req, false);
    } else {
        if (m_links.livePeers) m_links.livePeers->HdRequest(req, false);
        n = kLivePieceMessage;
    }
    UpdateUpPacing(n);
}
