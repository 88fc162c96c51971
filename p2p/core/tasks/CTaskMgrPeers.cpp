// The task manager's operations on each task's peers: every one finds the task, then the peer in
// the task's one table (CTask::GetPeerGroup), and works on it under counted references.
#include <algorithm>
#include <cstring>

#include "p2p/core/base/tamm_log.h"
#include "p2p/core/tasks/CTaskMgr.h"

namespace {
constexpr uint32_t kBlock = 8192;
}  // namespace

// Runs `fn(task, peer)` with the task and its peer of `key`; `absent` without either.
template <typename R, typename Fn>
static R WithTaskPeer(CTaskMgr* mgr, const HASH& hash, const KEY& key, R absent, Fn fn) {
    AutoPtr<CTask> task;
    if (!mgr->FindTask(hash, task)) return absent;
    AutoPtr<CPeer> peer;
    if (!task->GetPeerGroup()->FindPeer(key, peer)) return absent;
    return fn(*task, *peer);
}

std::vector<CTaskMgr::TaskPeer> CTaskMgr::GetPeers(const HASH& hash) {
    std::vector<TaskPeer> out;
    AutoPtr<CTask> task;
    if (!FindTask(hash, task)) return out;
    task->GetPeerGroup()->ForEach([&](const KEY& key, CPeer& peer) {
        TaskPeer p;
        p.key = key;
        p.ip = peer.GetIp();
        p.port = peer.GetPort();
        p.flag = peer.GetFlag();
        p.natType = peer.GetNatType();
        p.connType = peer.GetConnType();
        peer.GetPeerId(p.peerId);
        p.kind = peer.GetPeerKind();
        out.push_back(p);
    });
    return out;
}

bool CTaskMgr::HasPeerId(const HASH& hash, const uint8_t peerId[20]) {
    KEY ignored;
    return GetPeerKeyById(hash, peerId, ignored);
}

bool CTaskMgr::GetPeerKeyById(const HASH& hash, const uint8_t peerId[20], KEY& out) {
    AutoPtr<CTask> task;
    if (!peerId || !FindTask(hash, task)) return false;
    return task->GetPeerGroup()->GetPeerKeyById(peerId + 20 - CPeerIdentity::kIdTail, out);
}

int CTaskMgr::AddOnePeer(const HASH& hash, const KEY& key, uint32_t ip, uint16_t port, bool flag, uint8_t natType,
                         uint8_t connType, const uint8_t peerId[20], int kind) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task)) return -1;
    // One entry a KEY: the tracker-reply handler drops a connection's entry before it reuses it.
    AutoPtr<CPeer> known;
    if (task->GetPeerGroup()->FindPeer(key, known)) return -1;
    return task->GetPeerGroup()->AddOnePeer(key, ip, port, flag, natType, connType, peerId, kind);
}

int CTaskMgr::DelOnePeer(const HASH& hash, const KEY& key) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task)) return -1;
    // Its requested blocks go back before it is forgotten.
    if (!task->ReleasePeerRequests(key)) return -1;
    return task->GetPeerGroup()->DelOnePeer(key, nullptr, nullptr);
}

int CTaskMgr::GetPeerCount(const HASH& hash, int kind) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) ? task->GetPeerGroup()->GetPeerCount(kind) : 0;
}

bool CTaskMgr::HasPeerAddr(const HASH& hash, uint32_t ip, uint16_t port) {
    AutoPtr<CTask> task;
    AutoPtr<CPeer> peer;
    return FindTask(hash, task) && task->GetPeerGroup()->FindPeerByAddr(ip, port, peer);
}

int32_t CTaskMgr::GetDownSpeedOfKind(const HASH& hash, int kind) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) ? task->GetDownSpeedOfKind(kind) : 0;
}

int CTaskMgr::GetPeerStatus(const HASH& hash, const KEY& key) {
    return WithTaskPeer(this, hash, key, -1, [](CTask&, CPeer& peer) { return peer.GetStatus(); });
}

void CTaskMgr::SetPeerStatus(const HASH& hash, const KEY& key, int status) {
    WithTaskPeer(this, hash, key, false, [&](CTask&, CPeer& peer) {
        peer.SetStatus(status);
        return true;
    });
}

bool CTaskMgr::PeerNeedPiece(const HASH& hash, const KEY& key, uint32_t index) {
    return WithTaskPeer(this, hash, key, false, [&](CTask&, CPeer& peer) { return peer.NeedPiece(index); });
}

bool CTaskMgr::PeerHasPiece(const HASH& hash, const KEY& key, uint32_t index) {
    return WithTaskPeer(this, hash, key, false, [&](CTask&, CPeer& peer) { return peer.HasPiece(index); });
}

uint8_t CTaskMgr::GetPeerNatType(const HASH& hash, const KEY& key) {
    return WithTaskPeer(this, hash, key, uint8_t(0), [](CTask&, CPeer& peer) { return peer.GetNatType(); });
}

uint8_t CTaskMgr::GetPeerConnType(const HASH& hash, const KEY& key) {
    return WithTaskPeer(this, hash, key, uint8_t(0), [](CTask&, CPeer& peer) { return peer.GetConnType(); });
}

bool CTaskMgr::IsPeerMiner(const HASH& hash, const KEY& key) {
    return WithTaskPeer(this, hash, key, false, [](CTask&, CPeer& peer) { return peer.GetPeerKind() == 2; });
}

bool CTaskMgr::GetPeerAddFlag(const HASH& hash, const KEY& key) {
    return WithTaskPeer(this, hash, key, false, [](CTask&, CPeer& peer) { return peer.GetFlag(); });
}

uint8_t CTaskMgr::IncPeerIdleCount(const HASH& hash, const KEY& key) {
    return WithTaskPeer(this, hash, key, uint8_t(0), [](CTask&, CPeer& peer) { return peer.IncIdleCount(); });
}

int CTaskMgr::GetPeerProtocol(const HASH& hash, const KEY& key) {
    return WithTaskPeer(this, hash, key, 0, [](CTask&, CPeer& peer) { return peer.GetVendorPeer(); });
}

void CTaskMgr::SetPeerProtocol(const HASH& hash, const KEY& key, int protocol) {
    if (protocol != 1) return;
    WithTaskPeer(this, hash, key, false, [](CTask&, CPeer& peer) {
        peer.SetVendorPeer();
        return true;
    });
}

void CTaskMgr::SetPeerProtocolEx(const HASH& hash, const KEY& key) {
    WithTaskPeer(this, hash, key, false, [](CTask&, CPeer& peer) {
        peer.SetProtocolEx();
        return true;
    });
}

void CTaskMgr::SetPeerId(const HASH& hash, const KEY& key, const uint8_t peerId[20]) {
    if (!peerId) return;
    WithTaskPeer(this, hash, key, false, [&](CTask&, CPeer& peer) {
        peer.SetPeerId(peerId);
        return true;
    });
}

int CTaskMgr::GetPeerId(const HASH& hash, const KEY& key, uint8_t out[20]) {
    return WithTaskPeer(this, hash, key, -1, [&](CTask&, CPeer& peer) {
        peer.GetPeerId(out);
        return 0;
    });
}

int CTaskMgr::GetPeerVersion(const HASH& hash, const KEY& key) {
    return WithTaskPeer(this, hash, key, 0, [](CTask&, CPeer& peer) { return peer.GetVersion(); });
}

bool CTaskMgr::PeerHasZeroVersion(const HASH& hash, const KEY& key) {
    return WithTaskPeer(this, hash, key, false, [](CTask&, CPeer& peer) { return peer.HasZeroVersion(); });
}

void CTaskMgr::SetPeerBitField(const HASH& hash, const KEY& key, const uint8_t* bits, uint32_t n) {
    if (!bits || n > uint32_t(INT32_MAX)) return;
    WithTaskPeer(this, hash, key, false, [&](CTask&, CPeer& peer) {
        peer.SetBitField(bits, int32_t(n));
        return true;
    });
}

void CTaskMgr::SetPeerHave(const HASH& hash, const KEY& key, uint32_t index) {
    WithTaskPeer(this, hash, key, false, [&](CTask& task, CPeer& peer) {
        const uint32_t n = task.GetMem() ? task.GetMem()->GetBitfieldLength() : 0;
        if (!peer.HasBitField() && n > 0) peer.SetBitField(std::vector<uint8_t>(n, 0).data(), int32_t(n));
        peer.SetBit(index);
        return true;
    });
}

void CTaskMgr::ClearPeerHave(const HASH& hash, const KEY& key, uint32_t index) {
    WithTaskPeer(this, hash, key, false, [&](CTask&, CPeer& peer) {
        peer.ClearBit(index);
        return true;
    });
}

bool CTaskMgr::InitPeerBitField(const HASH& hash, const KEY& key) {
    return WithTaskPeer(this, hash, key, false, [&](CTask& task, CPeer& peer) {
        const uint32_t n = task.GetMem() ? task.GetMem()->GetBitfieldLength() : 0;
        return n > 0 && n <= uint32_t(INT32_MAX) && peer.InitBitField(int32_t(n)) == 1;
    });
}

int32_t CTaskMgr::GetPeerDownSpeed(const HASH& hash, const KEY& key) {
    return WithTaskPeer(this, hash, key, int32_t(0), [](CTask&, CPeer& peer) { return peer.GetDownSpeed(); });
}

int32_t CTaskMgr::GetPeerUpSpeed(const HASH& hash, const KEY& key) {
    return WithTaskPeer(this, hash, key, int32_t(0), [](CTask&, CPeer& peer) { return peer.GetUpSpeed(); });
}

void CTaskMgr::SetPeerMinerUserId(const HASH& hash, const KEY& key, uint32_t id) {
    WithTaskPeer(this, hash, key, false, [&](CTask&, CPeer& peer) { return peer.SetMinerUserId(id) == 0; });
}

int CTaskMgr::GetFreeRequestSlots(const HASH& hash, const KEY& key) {
    AutoPtr<CTask> task;
    AutoPtr<CPeer> peer;
    if (!FindTask(hash, task) || !task->GetPeerGroup()->FindPeer(key, peer)) return 0;
    return 2 - task->GetPeerRequestCount(key);
}

int CTaskMgr::DownNextPiece(const HASH& hash, const KEY& key, uint8_t request[17]) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task)) return -1;
    return task->DownNextPiece(key, PlayView(hash), request, m_nowMs());
}

void CTaskMgr::CancelPeerRequest(const HASH& hash, const KEY& key, uint32_t index, uint32_t begin, uint32_t length) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task)) return;
    // A piece no longer in progress still frees the slot and its requested mark.
    if (!task->CancelRequest(key, int32_t(index), begin, length)) {
        task->RemovePeerRequest(key, int32_t(index), begin);
        task->ClearPieceRequested(index);
    }
    AutoPtr<CPeer> peer;
    if (task->GetPeerGroup()->FindPeer(key, peer) && peer->GetStatus() == 3) peer->SetStatus(2);
}

int CTaskMgr::RecvPieceData(const HASH& hash, const KEY& key, const uint8_t* data, uint32_t length, uint32_t index,
                            uint32_t begin) {
    AutoPtr<CTask> task;
    if (!data || !FindTask(hash, task)) return -1;
    // Only a block this peer was asked for is written: a piece keeps the first copy of each
    // block, so a stranger's block would spoil what the asked peer delivers.
    if (!task->RemoveReceivedRequest(key, int32_t(index), begin, length, m_nowMs())) {
        TammWriteLog(4, "错误啊,不是我以前请求的包\n");
        return 0;
    }
    task->AddBlockBytesFromPeers(length);
    // A run of several blocks is stored block by block.
    int result = 0;
    for (uint32_t at = 0; at < length;) {
        const uint32_t n = std::min<uint32_t>(kBlock, length - at);
        const int r = task->WriteBlock(data + at, n, int32_t(index), begin + at);
        if (r == -101 || r == -3) return r;
        if (r > 0) result = 1;
        at += n;
    }
    return result;
}

void CTaskMgr::AddUploadBytes(const HASH& hash, const KEY& key, int32_t n) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task)) return;
    task->AddUploadBytes(n, key);
    if (n > 0) task->AddSentToPeers(uint64_t(n));
}
