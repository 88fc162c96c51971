#include "p2p/core/peers/MsgHandle.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "p2p/core/base/tamm_common.h"
#include "p2p/core/net/DataPool.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/live/AgentMsg.h"
#include "p2p/core/net/MsgLimitLayer.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/Scrambler.h"
#include "p2p/core/net/SpeedCounter.h"
#include "p2p/core/peers/Dispatch.h"
#include "p2p/core/peers/DispatchMgr.h"
#include "p2p/core/tasks/TaskMgrLinks.h"

using namespace peerwire;

namespace {
constexpr int kVendorProtocol = 1;
constexpr int kBtProtocol = 2;
constexpr int32_t kSlowPeerBytes = 3 * 1024;
constexpr int32_t kFastTaskBytes = 150 * 1024;
}  // namespace

CMsgHandle::CMsgHandle(const PeerWireLinks& links) : m_links(links) {}

CDispatchMgrInterface* CMsgHandle::Dispatch() {
    return m_links.dispatch ? m_links.dispatch : CDispatchMgrInterface::Instance();
}

bool CMsgHandle::Send(const KEY& key, const uint8_t* bytes, uint32_t length) {
    DataMsg msg;
    msg.key = key;
    msg.length = int32_t(length);
    msg.data = const_cast<uint8_t*>(bytes);
    return Dispatch()->SendData(msg) > 0;
}

CMsgLimitLayer* CMsgHandle::Limits() { return m_links.limits ? m_links.limits : CMsgLimitLayer::Instance(); }

int CMsgHandle::OwnVersion() {
    uint8_t own[20] = {};
    if (m_links.ownId) m_links.ownId(own);
    return int(ParseDecimalRange(reinterpret_cast<const char*>(own), 4, 7));
}

bool CMsgHandle::ScrambledMetainfo(const HASH& hash, const KEY& key) {
    return IsEncryptVersion(OwnVersion()) && IsEncryptVersion(m_links.tasks->GetPeerVersion(hash, key));
}

void CMsgHandle::LogFrom(const char* format, const KEY& key) {
    char ip[16] = {};
    TammWriteLog(0, format, IpToStr(key.ip, ip), unsigned(ntohs(key.port)));
}

void CMsgHandle::CountDown(const HASH& hash, const KEY& key, int32_t bytes) {
    m_links.pool->AddDownBytes(bytes);
    CSpeedCounter::Instance()->AddRecord(&hash, &key, bytes, &CSpeedCounter::DownloadExpiry);
    m_links.tasks->AddDownloadBytes(hash, key, bytes);
}

// A copy of a 17-byte request for the rate-limit queues (they own and free it).
static DataMsg HeldRequest(const KEY& key, uint8_t transport, const uint8_t request[17]) {
    DataMsg held;
    held.key = key;
    held.length = 17;
    held.transport = transport;
    held.family = DATAMSG_PEER_WIRE;
    held.data = new uint8_t[17];
    std::memcpy(held.data, request, 17);
    return held;
}

void CMsgHandle::CountUp(const HASH& hash, const KEY& key, int32_t bytes) {
    m_links.pool->AddUpBytes(bytes);
    CSpeedCounter::Instance()->AddRecord(&hash, &key, bytes, &CSpeedCounter::UploadExpiry);
    m_links.tasks->AddUploadBytes(hash, key, bytes);
}

void CMsgHandle::ForgetBudget(const KEY& key) {
    CAutoLock guard(&m_serveLock);
    m_serve.erase(key);
}

void CMsgHandle::Close(const KEY& key) {
    Dispatch()->CloseConnection(key);
    ForgetBudget(key);
}

void CMsgHandle::Drop(const HASH& hash, const KEY& key) {
    m_links.tasks->DelOnePeer(hash, key);
    Close(key);
    m_links.pool->DelKeyHash(key);
}

bool CMsgHandle::Take(const DataMsg& msg, HASH& hash, Message& out, const char* lengthLog) {
    if (!msg.data || msg.length < 5) return false;
    if (!m_links.pool->GetHashByKey(msg.key, hash)) return false;
    const bool zero = m_links.tasks->PeerHasZeroVersion(hash, msg.key);
    Verdict v = ReadMessage(msg.data, uint32_t(msg.length), zero, out);
    if (v == Verdict::kOk) {
        TaskShape shape;
        if (m_links.tasks->LoadSeedFile(hash))
            m_links.tasks->GetTaskShape(hash, shape.pieceCount, shape.pieceLength, shape.totalSize);
        v = CheckAgainstTask(out, shape);
        if (v == Verdict::kOutsideTask && out.id != kBitField) {
            TammWriteLog(4, "peer message %d outside the task, index %u begin %u length %u\n", int(out.id),
                         out.index, out.begin, out.blockLength);
            Drop(hash, msg.key);
            return false;
        }
    }
    if (v == Verdict::kBadLength || v == Verdict::kUnknownId || v == Verdict::kOutsideTask) {
        if (msg.data[4] == kBitField) {
            TaskShape shape;
            if (m_links.tasks->LoadSeedFile(hash))
                m_links.tasks->GetTaskShape(hash, shape.pieceCount, shape.pieceLength, shape.totalSize);
            if (shape.HasMeta())
                TammWriteLog(4, "bitfield1 packet check len error,%d,%d!!!\n", int(msg.length),
                             int(shape.BitFieldBytes() + 5));
            else
                TammWriteLog(4, "bitfiled2 packet check len error,%d!!!\n", int(msg.length));
        } else {
            TammWriteLog(4, lengthLog, int(msg.length));
        }
        Drop(hash, msg.key);
        return false;
    }
    return v == Verdict::kOk || v == Verdict::kBadBlock;
}

void CMsgHandle::SendOurHandshake(const HASH& hash, const KEY& key, bool vendor, const uint8_t* echoedId) {
    uint8_t flags[4] = {};
    if (m_links.handshakeFlags) m_links.handshakeFlags(flags);
    uint8_t id[20] = {};
    if (echoedId)
        std::memcpy(id, echoedId, 20);
    else if (m_links.ownId)
        m_links.ownId(id);
    uint8_t out[kHandshakeSize];
    BuildHandshake(out, vendor, flags, hash, id);
    if (!Send(key, out, kHandshakeSize)) Drop(hash, key);
}

void CMsgHandle::HdConnected(const DataMsg& msg) {
    HASH hash;
    if (!msg.data || msg.length < 5 || !m_links.pool->GetHashByKey(msg.key, hash)) return;
    if (msg.length >= 6 && msg.data[5] != 0) return;
    if (msg.length != 6) {
        TammWriteLog(4, "onconnect packet check len error!!!\n");
        Drop(hash, msg.key);
        return;
    }
    const bool vendor = m_links.tasks->GetPeerProtocol(hash, msg.key) == kVendorProtocol;
    SendOurHandshake(hash, msg.key, vendor, nullptr);
    if (m_links.pool->GetHashByKey(msg.key, hash)) m_links.tasks->SetPeerStatus(hash, msg.key, 1);
}

void CMsgHandle::HdHandShake(const DataMsg& msg, bool oursFirst) {
    Handshake hs;
    if (!ReadHandshake(msg.data, uint32_t(msg.length), hs)) return;
    const KEY& key = msg.key;
    const HASH& hash = hs.hash;
    ITaskMgr* tasks = m_links.tasks;
    if (!oursFirst) {
        if (!tasks->IsTaskExist(hash) || tasks->GetTaskStatus(hash) == 3 || !m_links.pool->InsertKeyHash(key, hash)) {
            Close(key);
            return;
        }
        KEY known;
        if (tasks->GetPeerKeyById(hash, hs.peerId, known)) {  // one connection per peer
            Close(key);
            m_links.pool->DelKeyHash(key);
            return;
        }
        tasks->AddOnePeer(hash, key, key.ip, key.port, false, 0, msg.transport, hs.peerId, 1);
        if (hs.vendor) tasks->SetPeerProtocol(hash, key, kVendorProtocol);
        const bool vendor = tasks->GetPeerProtocol(hash, key) == kVendorProtocol;
        uint8_t echoed[20];
        EchoedPeerId(hs.peerId, echoed);
        SendOurHandshake(hash, key, vendor, vendor ? nullptr : echoed);
        HASH bound;
        if (!m_links.pool->GetHashByKey(key, bound)) return;
    } else {
        tasks->SetPeerId(hash, key, hs.peerId);
        if (hs.vendor) tasks->SetPeerProtocol(hash, key, kVendorProtocol);
    }
    if (hs.vendorEx) tasks->SetPeerProtocolEx(hash, key);

    std::vector<uint8_t> bits;
    auto sendBitField = [&]() {
        bits.clear();
        if (tasks->GetTaskBitField(hash, bits) && !bits.empty()) {
            Bytes m = BuildBitField(bits.data(), uint32_t(bits.size()));
            if (!Send(key, m.data(), uint32_t(m.size()))) {
                Drop(hash, key);
                return false;
            }
        }
        return true;
    };
    if (tasks->GetPeerProtocol(hash, key) == kVendorProtocol) {
        if (tasks->LoadSeedFile(hash)) {
            if (!sendBitField()) return;
            tasks->SetPeerStatus(hash, key, 2);
        } else {
            Bytes m = BuildMetafileReq(hash);
            if (!Send(key, m.data(), uint32_t(m.size()))) {
                Drop(hash, key);
                return;
            }
            tasks->SetPeerStatus(hash, key, 3);
        }
        return;
    }
    if (!sendBitField()) return;
    if (WantsExtensionGreeting(hs.peerId)) {
        Bytes a = BuildCmdDeclare(), b = BuildFixCmd();
        if (!Send(key, a.data(), uint32_t(a.size())) || !Send(key, b.data(), uint32_t(b.size()))) {
            Drop(hash, key);
            return;
        }
    }
    tasks->SetPeerStatus(hash, key, 2);
}

void CMsgHandle::HdDisConnected(const DataMsg& msg) {
    char ip[16] = {};
    TammWriteLog(0, "=======HdDisConnected,from@%s:%u\n", IpToStr(msg.key.ip, ip), unsigned(ntohs(msg.key.port)));
    HASH hash;
    if (m_links.pool->GetHashByKey(msg.key, hash)) {
        m_links.tasks->DelOnePeer(hash, msg.key);
        m_links.pool->DelKeyHash(msg.key);
    }
    Close(msg.key);
}

void CMsgHandle::HdChoke(const DataMsg& msg) {
    HASH hash;
    Message m;
    if (!Take(msg, hash, m, "choke packet check len error!!!\n")) return;
    TammWriteLog(0, "=================choke packet\n");
    m_links.tasks->SetPeerStatus(hash, msg.key, 3);
}

void CMsgHandle::HdUnChoke(const DataMsg& msg) {
    HASH hash;
    Message m;
    if (!Take(msg, hash, m, "unchoke packet check len error!!!\n")) return;
    if (m_links.tasks->GetPeerStatus(hash, msg.key) != 2) return;
    TammWriteLog(0, "=================unchoke packet\n");
    TryDownNextPiece(msg.key, 2);
}

void CMsgHandle::HdInterested(const DataMsg& msg) {
    HASH hash;
    Message m;
    if (!Take(msg, hash, m, "interest packet check len error,%d!!!\n")) return;
    Bytes answer = BuildSimple(kUnchoke);
    if (!Send(msg.key, answer.data(), uint32_t(answer.size()))) Drop(hash, msg.key);
}

void CMsgHandle::HdNotInterested(const DataMsg& msg) {
    HASH hash;
    Message m;
    Take(msg, hash, m, "not interest packet check len error,%d!!!\n");
}

void CMsgHandle::HdCancel(const DataMsg& msg) {
    HASH hash;
    Message m;
    Take(msg, hash, m, "cancel packet check len error!!!\n");
}

void CMsgHandle::HdHave(const DataMsg& msg) {
    HASH hash;
    Message m;
    if (!m_links.pool->GetHashByKey(msg.key, hash)) return;
    LogFrom("=========have,from@%s:%u\n", msg.key);
    if (!Take(msg, hash, m, "have packet check len error!!!\n")) return;
    if (!m_links.tasks->LoadSeedFile(hash)) return;
    m_links.tasks->SetPeerHave(hash, msg.key, m.index);
    if (!m_links.tasks->IsTaskFinished(hash)) TryDownNextPiece(msg.key, 2);
}

void CMsgHandle::HdUnHave(const DataMsg& msg) {
    HASH hash;
    Message m;
    if (!m_links.pool->GetHashByKey(msg.key, hash)) return;
    LogFrom("=========unhave,from@%s:%u\n", msg.key);
    if (!Take(msg, hash, m, "unhave packet check len error!!!\n")) return;
    if (!m_links.tasks->LoadSeedFile(hash)) return;
    m_links.tasks->ClearPeerHave(hash, msg.key, m.index);
    TammWriteLog(0, "unhave index = %u\n", m.index);
}

void CMsgHandle::HdBitField(const DataMsg& msg) {
    HASH hash;
    Message m;
    if (!Take(msg, hash, m, "")) return;  // Take logs the bitfield's own length messages
    ITaskMgr* tasks = m_links.tasks;
    TammWriteLog(0, "++++++++++++++++++++++++++++++++recv bitinfo!!\n");
    tasks->SetPeerBitField(hash, msg.key, m.payload, m.payloadLength);
    if (tasks->LoadSeedFile(hash)) tasks->SetPeerStatus(hash, msg.key, 2);
    if (tasks->GetPeerStatus(hash, msg.key) == 2 && !tasks->IsTaskFinished(hash)) {
        Bytes answer = BuildSimple(kInterested);
        if (!Send(msg.key, answer.data(), uint32_t(answer.size()))) Drop(hash, msg.key);
    }
}

void CMsgHandle::SendReqTimeout(const KEY& key, const uint8_t request[17]) {
    Bytes m = BuildReqTimeout(request);
    Send(key, m.data(), uint32_t(m.size()));
}

void CMsgHandle::Roll(UploadBudget& b, uint64_t now) {
    if (now - b.startMs >= 1000 || now < b.startMs) {
        b.startMs = now;
        b.served = 0;
        b.bytes = 0;
    }
}

bool CMsgHandle::ServeAllowed(const KEY& key, uint32_t bytes, bool block) {
    const uint64_t now = m_links.nowMs ? m_links.nowMs() : 0;
    CAutoLock guard(&m_serveLock);
    UploadBudget& b = m_serve[key];
    Roll(b, now);
    if ((block && b.served >= kServePerSecond) || b.bytes + bytes > kUploadBytesPerSecond) return false;
    if (block) ++b.served;
    b.bytes += bytes;
    return true;
}

bool CMsgHandle::MetainfoDue(const KEY& key) {
    const uint64_t now = m_links.nowMs ? m_links.nowMs() : 0;
    CAutoLock guard(&m_serveLock);
    UploadBudget& b = m_serve[key];
    if (b.metainfoSent && now >= b.metainfoMs && now - b.metainfoMs < kMetainfoEveryMs) return false;
    b.metainfoSent = true;
    b.metainfoMs = now;
    return true;
}

void CMsgHandle::HdRequest(const DataMsg& msg, bool useLimit) {
    HASH hash;
    Message m;
    if (!Take(msg, hash, m, "request packet check len error!!!\n")) return;
    ITaskMgr* tasks = m_links.tasks;
    if (tasks->GetPeerProtocol(hash, msg.key) == kBtProtocol) return;
    const uint8_t* request = msg.data;
    const bool uploadOn = !m_links.uploadOn || m_links.uploadOn();
    if (!uploadOn || m_links.pool->IsUploadPaused()) {
        SendReqTimeout(msg.key, request);
        return;
    }
    // Public peers wait in the upload queue while a limit is set; LAN peers are served at once.
    if (useLimit && m_links.pool->IsUpLimit(hash) && !IsPrivateIp(msg.key.ip)) {
        const int version = tasks->GetPeerVersion(hash, msg.key);
        DataMsg held = HeldRequest(msg.key, msg.transport, request);
        if (!Limits()->AddMsgToUpQueue(hash, held, DATAMSG_PEER_WIRE, version > 65 || version < 46, false)) {
            delete[] held.data;
            SendReqTimeout(msg.key, request);
        }
        return;
    }
    if (m.blockLength < 1 || m.blockLength > kMaxServedBlock) return;
    // Only pieces stored and verified are served; a peer over its window waits.
    if (!tasks->HasVerifiedPiece(hash, m.index) || !ServeAllowed(msg.key, m.blockLength + 13, true)) {
        SendReqTimeout(msg.key, request);
        return;
    }
    uint32_t pieceCount = 0, pieceLength = 0;
    uint64_t size = 0;
    tasks->GetTaskShape(hash, pieceCount, pieceLength, size);
    std::vector<uint8_t> data(m.blockLength);
    const int32_t got = tasks->ReadPiece(hash, uint64_t(m.index) * pieceLength + m.begin, data.data(), m.blockLength);
    if (got < int32_t(m.blockLength)) {  // a short read would send bytes the store does not hold
        SendReqTimeout(msg.key, request);
        return;
    }
    Bytes answer = BuildPiece(m.index, m.begin, data.data(), m.blockLength);
    if (!Send(msg.key, answer.data(), uint32_t(answer.size()))) {
        Drop(hash, msg.key);
        return;
    }
    CountUp(hash, msg.key, int32_t(m.blockLength + 13));
    char ip[16] = {};
    TammWriteLog(0, "request piece,index:%d,begin:%d from@%s:%u\n", int(m.index), int(m.begin), IpToStr(msg.key.ip, ip),
                 unsigned(ntohs(msg.key.port)));
}

void CMsgHandle::HdPiece(const DataMsg& msg) {
    HASH hash;
    if (!msg.data || !m_links.pool->GetHashByKey(msg.key, hash)) return;
    ITaskMgr* tasks = m_links.tasks;
    if (!tasks->IsTaskExist(hash)) {
        Close(msg.key);
        m_links.pool->DelKeyHash(msg.key);
        return;
    }
    if (tasks->GetTaskStatus(hash) == 3) {
        Drop(hash, msg.key);
        return;
    }
    Message m;
    if (!Take(msg, hash, m, "piece packet check len error!!!\n")) return;
    char ip[16] = {};
    TammWriteLog(0,
                 msg.transport == 1 ? "=======piece in,index:%d begin:%d from@tcp %s:%u\n"
                                    : "=======piece in,index:%d begin:%d from@udp %s:%u\n",
                 int(m.index), int(m.begin), IpToStr(msg.key.ip, ip), unsigned(ntohs(msg.key.port)));
    CountDown(hash, msg.key, int32_t(m.length));
    const int result = tasks->WritePieceData(hash, msg.key, msg.data + 13, m.blockLength, m.index, m.begin);
    if (result == -101) {
        Drop(hash, msg.key);
        return;
    }
    if (result == -3 && !(m_links.freeSpace && m_links.freeSpace(hash)))
        TammWriteLog(3, "HdPiece Write Space Not Enough\n");
    if (result == 1) m_links.pool->SendHaveToPeers(hash, m.index);
    if (tasks->GetTaskStatus(hash) != 1) return;
    if (tasks->GetTaskDownSpeed(hash) / 1024 >= kFastTaskBytes / 1024 &&
        tasks->GetPeerDownSpeed(hash, msg.key) / 1024 < kSlowPeerBytes / 1024)
        return;
    TryDownNextPiece(msg.key, 2);
}

void CMsgHandle::HdReqTimeout(const DataMsg& msg) {
    HASH hash;
    Message m;
    if (!Take(msg, hash, m, "reqtimeout packet check len error!!!\n")) return;
    ITaskMgr* tasks = m_links.tasks;
    tasks->CancelPeerRequest(hash, msg.key, m.index, m.begin, m.blockLength);
    tasks->UpdateDownPacing(hash, -int32_t(m.blockLength + 13));
    if (tasks->IncPeerTimeout(hash, msg.key) <= kTimeoutRetries) m_links.pool->AddTimeoutKey(msg.key, 1);
}

void CMsgHandle::HdMetafileReq(const DataMsg& msg) {
    HASH hash;
    Message m;
    if (!Take(msg, hash, m, "metafilereq packet check len error!!!\n")) return;
    TammWriteLog(0, "=================metafilereq\n");
    if (m.payloadLength >= 20 && std::memcmp(m.payload, hash.data, 20) != 0)
        TammWriteLog(4, "metafilereq error,req hash error!!!\n");
    if (!m_links.tasks->LoadSeedFile(hash)) {
        TammWriteLog(0, "%s:%d,Torrent %s Not Exist!\n", "HdMetafileReq", 835, HashToHex(hash).c_str());
        return;
    }
    // Judged before the file is read: a flood of requests costs no reads either.
    if (!MetainfoDue(msg.key)) {
        TammWriteLog(3, "metainfo asked again too soon, not answered\n");
        return;
    }
    std::vector<uint8_t> seed;
    if (!m_links.tasks->GetSeedData(hash, seed) || seed.empty() || seed.size() + 5 > kMaxMessage) return;
    const uint32_t size = uint32_t(seed.size() + 5);
    if (!ServeAllowed(msg.key, size, false)) {
        TammWriteLog(3, "metainfo answer over the peer's upload budget, not sent\n");
        return;
    }
    if (ScrambledMetainfo(hash, msg.key)) {
        EncodeBuffer(seed.data(), seed.data(), int32_t(seed.size()), m_links.metainfoKey);
        TammWriteLog(0, "%s:%d,Use Protocol NO.4!(%d,%d)\n", "HdMetafileReq", 815, OwnVersion(),
                     m_links.tasks->GetPeerVersion(hash, msg.key));
    }
    Bytes answer = BuildMetafileRsp(seed.data(), uint32_t(seed.size()));
    if (!Send(msg.key, answer.data(), uint32_t(answer.size()))) {
        TammWriteLog(0, "%s:%d,Send Torrent Failed\n", "HdMetafileReq", 821);
        Drop(hash, msg.key);
        return;
    }
    CountUp(hash, msg.key, int32_t(size));
}

void CMsgHandle::HdMetafileRsp(const DataMsg& msg) {
    HASH hash;
    Message m;
    TammWriteLog(0, "++++++recv torrent file!!\n");
    if (!Take(msg, hash, m, "metafilersp packet check len error!!!\n")) return;
    ITaskMgr* tasks = m_links.tasks;
    if (tasks->GetTaskStatus(hash) != 1) return;
    if (!tasks->LoadSeedFile(hash)) {
        std::vector<uint8_t> seed(m.payload, m.payload + m.payloadLength);
        if (ScrambledMetainfo(hash, msg.key))
            DecodeBuffer(seed.data(), seed.data(), int32_t(seed.size()), m_links.metainfoKey);
        if (!tasks->SaveTorrentFile(hash, seed.data(), uint32_t(seed.size()))) return;
    }
    CountDown(hash, msg.key, int32_t(m.length));
    std::vector<uint8_t> bits;
    if (tasks->GetTaskBitField(hash, bits) && !bits.empty()) {
        Bytes bf = BuildBitField(bits.data(), uint32_t(bits.size()));
        if (!Send(msg.key, bf.data(), uint32_t(bf.size()))) {
            Drop(hash, msg.key);
            return;
        }
    }
    if (tasks->GetPeerStatus(hash, msg.key) == 3 && !tasks->IsTaskFinished(hash)) {
        Bytes answer = BuildSimple(kInterested);
        if (!Send(msg.key, answer.data(), uint32_t(answer.size()))) {
            Drop(hash, msg.key);
            return;
        }
    }
    tasks->SetPeerStatus(hash, msg.key, 2);
}

void CMsgHandle::HdMinerUserId(const DataMsg& msg) {
    HASH hash;
    Message m;
    if (!Take(msg, hash, m, "Miner UserID packet check len error!!!\n")) return;
    if (IsPrivateIp(msg.key.ip)) return;
    m_links.tasks->SetPeerMinerUserId(hash, msg.key, m.minerUserId);
    char ip[16] = {};
    TammWriteLog(0, "Recv User ID:%u,hash=%s,ip=%s\n", m.minerUserId, HashToHex(hash).c_str(), IpToStr(msg.key.ip, ip));
}

void CMsgHandle::HdCmdDeclare(const DataMsg&) { TammWriteLog(0, "=================cmddeclare\n"); }
void CMsgHandle::HdNotifyPeers(const DataMsg&) { TammWriteLog(0, "=================notifypeers\n"); }

void CMsgHandle::HdFixCmd(const DataMsg& msg) {
    TammWriteLog(0, "=================fixcmd\n");
    uint8_t id[20] = {};
    if (m_links.ownId) m_links.ownId(id);
    Bytes answer = BuildNotifyPeers(id, m_links.listenPort ? m_links.listenPort() : 0);
    if (!Send(msg.key, answer.data(), uint32_t(answer.size()))) {
        HASH hash;
        if (m_links.pool->GetHashByKey(msg.key, hash))
            Drop(hash, msg.key);
        else
            Close(msg.key);
    }
}

int CMsgHandle::TryDownNextPiece(const KEY& key, int reason) {
    const int result = DownNextPieceAction(key, reason);
    if (result == -2 || result == -3) m_links.pool->AddWaitPieceKey(key);
    return result;
}

int CMsgHandle::DownNextPieceAction(const KEY& key, int reason) {
    CAutoLock guard(&m_requestLock);
    HASH hash;
    auto fail = [](int line) {
        TammWriteLog(4, "%s_%d\n", "DownNextPieceAction", line);
        return -1;
    };
    if (!m_links.pool->GetHashByKey(key, hash)) return fail(156);
    ITaskMgr* tasks = m_links.tasks;
    if (tasks->GetTaskStatus(hash) != 1) return fail(59);
    if (tasks->GetPeerStatus(hash, key) != 2) return fail(68);
    if (tasks->IsTaskFinished(hash)) {
        TammWriteLog(0, "DownNextPiece task download finish %s!\n", HashToHex(hash).c_str());
        return -1;
    }
    if (m_links.p2pDownloadOn && !m_links.p2pDownloadOn()) return fail(85);
    int k = std::min(reason, tasks->GetFreeRequestSlots(hash, key));
    while (k >= 1) {
        uint8_t request[17];
        const int r = tasks->DownNextPiece(hash, key, request);
        if (r < 0) {
            TammWriteLog(4, "%s_%d,res = %d\n", "DownNextPieceAction", 103, r);
            if (r == -4) Drop(hash, key);
            return r;
        }
        const uint32_t index = ReadBe32(request + 5), begin = ReadBe32(request + 9), length = ReadBe32(request + 13);
        if (!m_links.pool->IsDownLimit(hash) || IsPrivateIp(key.ip)) {
            if (!Send(key, request, sizeof request)) {
                TammWriteLog(4, "%s_%d\n", "DownNextPieceAction", 140);
                tasks->CancelPeerRequest(hash, key, index, begin, length);
                Drop(hash, key);
                return -1;
            }
        } else {
            DataMsg held = HeldRequest(key, 1, request);
            if (!Limits()->AddMsgToDownQueue(hash, held, DATAMSG_PEER_WIRE, false)) {
                TammWriteLog(4, "%s_%d\n", "DownNextPieceAction", 128);
                delete[] held.data;
                // The request never left: its blocks and slot are free again.
                tasks->CancelPeerRequest(hash, key, index, begin, length);
                return -2;
            }
        }
        --k;
    }
    return 0;
}

