#include "p2p/core/api/TaskPeerSide.h"

#include <chrono>
#include <algorithm>
#include <cstring>

#include "p2p/core/base/SHA1.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/tasks/CSeed.h"
#include "p2p/core/tasks/CTaskMgr.h"
#include "p2p/core/tasks/TaskFileReplace.h"
#include "p2p/core/tasks/TaskLinks.h"

namespace {
constexpr int kIdTailAt = 8;  // peers are told apart by the last 12 bytes of their id

uint64_t steadyMs() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Whether the task's seed holds its piece digests now (a loaded metainfo), loading the file
// when it exists but is not read yet.
bool SeedReady(CTask* task) {
    ITaskSeed* seed = task ? task->GetSeed() : nullptr;
    if (!seed) return false;
    const int32_t count = seed->GetPieceCount();
    if (count > 0 && seed->GetPieceHashes().size() == size_t(count) * 20) return true;
    return seed->IsExist() && seed->Load();
}
// The seed's file: the data folder + its name + ".torrent".
std::string SeedPath(CTask* task) { return TaskLinks::DataFolder() + task->GetSeed()->GetSeedName() + ".torrent"; }
}  // namespace

CTaskPeerSide::CTaskPeerSide(CTaskMgr* tasks, std::function<uint64_t()> nowMs)
    : m_tasks(tasks), m_nowMs(nowMs ? std::move(nowMs) : std::function<uint64_t()>(steadyMs)) {}

CTaskPeerSide::~CTaskPeerSide() = default;

CTaskMgr* CTaskPeerSide::Tasks() { return m_tasks ? m_tasks : CTaskMgr::Instance(); }

uint64_t CTaskPeerSide::BytesFromPeers(const HASH& hash) {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_peers.find(hash);
    return it == m_peers.end() ? 0 : it->second->fromPeers;
}

uint64_t CTaskPeerSide::BytesToPeers(const HASH& hash) {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_peers.find(hash);
    return it == m_peers.end() ? 0 : it->second->toPeers;
}

// --- the task manager's answers ---
bool CTaskPeerSide::IsUploadLimited(const HASH& hash) { return Tasks()->IsUploadLimited(hash); }
bool CTaskPeerSide::IsDownloadLimited(const HASH& hash) { return Tasks()->IsDownloadLimited(hash); }
bool CTaskPeerSide::IsTaskExist(const HASH& hash) { return Tasks()->IsTaskExist(hash); }
int CTaskPeerSide::GetTaskStatus(const HASH& hash) { return Tasks()->GetTaskStatus(hash); }
bool CTaskPeerSide::IsTaskFinished(const HASH& hash) { return Tasks()->IsTaskFinished(hash); }
int CTaskPeerSide::GetTaskType(const HASH& hash) { return Tasks()->GetTaskType(hash); }
int CTaskPeerSide::GetDownloadMode(const HASH& hash) { return Tasks()->GetDownloadMode(hash); }
bool CTaskPeerSide::CheckNeedPeers(const HASH& hash) { return Tasks()->CheckNeedPeers(hash); }
void CTaskPeerSide::SetPeersRequested(const HASH& hash, bool requested) { Tasks()->SetPeersRequested(hash, requested); }
uint64_t CTaskPeerSide::GetNextDownPos(const HASH& hash) { return Tasks()->GetNextDownPos(hash); }
void CTaskPeerSide::UpdateDownPacing(const HASH& hash, int32_t size) { Tasks()->UpdateDownPacing(hash, size); }
void CTaskPeerSide::UpdateUpPacing(const HASH& hash, int32_t size) { Tasks()->UpdateUpPacing(hash, size); }
bool CTaskPeerSide::HasUpLimit(const HASH& hash) { return Tasks()->HasUpLimit(hash); }
bool CTaskPeerSide::HasDownLimit(const HASH& hash) { return Tasks()->HasDownLimit(hash); }
void CTaskPeerSide::ShareFinishedTasks() { Tasks()->ShareFinishedTasks(); }
bool CTaskPeerSide::SetTaskShared(const HASH& hash, bool shared) { return Tasks()->SetTaskShared(hash, shared); }
uint32_t CTaskPeerSide::GetTaskDownSpeed(const HASH& hash) { return Tasks()->GetTaskDownSpeed(hash); }

void CTaskPeerSide::OnTimer() {
    Tasks()->OnTimer();
    // Tables of tasks that are gone go with them; requests no answer came for are given back.
    const uint64_t now = m_nowMs();
    std::lock_guard<std::mutex> guard(m_mutex);
    for (auto it = m_peers.begin(); it != m_peers.end();) {
        AutoPtr<CTask> task;
        if (!Tasks()->FindTask(it->first, task)) {
            it = m_peers.erase(it);
            continue;
        }
        for (auto& [key, slots] : it->second->slots) {
            if (slots.view.slotCount == 0 || now - slots.lastMs < kSlotTimeoutMs) continue;
            TammWriteLog(3, "block requests of a peer timed out, task %s\n", HashToHex(it->first).c_str());
            ReleaseSlotsLocked(task.Get(), slots);
            AutoPtr<CDownloadPeer> peer;
            if (it->second->group.FindPeer(key, peer) && peer->GetStatus() == 3) peer->SetStatus(2);
        }
        ++it;
    }
}

bool CTaskPeerSide::LoadSeedFile(const HASH& hash) {
    AutoPtr<CTask> task;
    return Tasks()->FindTask(hash, task) && SeedReady(task.Get());
}

bool CTaskPeerSide::GetTaskShape(const HASH& hash, uint32_t& pieceCount, uint32_t& pieceLength, uint64_t& size) {
    AutoPtr<CTask> task;
    if (!Tasks()->FindTask(hash, task) || !task->GetSeed()) return false;
    ITaskSeed* seed = task->GetSeed();
    const int32_t count = seed->GetPieceCount();
    if (count <= 0) return false;
    pieceCount = uint32_t(count);
    pieceLength = seed->GetPieceLength();
    size = seed->GetFileLength();
    return pieceLength != 0;
}

bool CTaskPeerSide::GetTaskBitField(const HASH& hash, std::vector<uint8_t>& out) {
    out.clear();
    AutoPtr<CTask> task;
    if (!Tasks()->FindTask(hash, task) || !task->GetMem() || !task->GetSeed()) return false;
    ITaskProgress* mem = task->GetMem();
    const uint32_t bytes = mem->GetBitfieldLength();
    const int32_t count = task->GetSeed()->GetPieceCount();
    if (bytes == 0 || count <= 0) return false;
    out.assign(bytes, 0);
    for (uint32_t i = 0; i < uint32_t(count) && i / 8 < bytes; ++i)
        if (mem->HasPiece(i)) out[i / 8] |= uint8_t(0x80u >> (i % 8));
    return true;
}

bool CTaskPeerSide::HasVerifiedPiece(const HASH& hash, uint32_t index) {
    AutoPtr<CTask> task;
    return Tasks()->FindTask(hash, task) && SeedReady(task.Get()) && task->GetMem() && task->GetMem()->HasPiece(index);
}

int32_t CTaskPeerSide::ReadPiece(const HASH& hash, uint64_t offset, uint8_t* out, uint32_t length) {
    if (length == 0 || length > uint32_t(INT32_MAX)) return -1;
    AutoPtr<CTask> task;
    if (!Tasks()->FindTask(hash, task) || !SeedReady(task.Get()) || !task->GetMem()) return -1;
    // Only pieces the task holds go to peers. Nothing counts as uploaded here: a read whose send
    // fails sent nothing (AddUploadBytes counts what went out).
    const uint64_t piece = task->GetSeed()->GetPieceLength();
    if (piece == 0) return -1;
    for (uint64_t i = offset / piece; i <= (offset + length - 1) / piece; ++i)
        if (!task->GetMem()->HasPiece(uint32_t(i))) return 0;
    return Tasks()->ReadData(hash, out, int32_t(length), offset, false);
}

bool CTaskPeerSide::GetSeedData(const HASH& hash, std::vector<uint8_t>& out) {
    AutoPtr<CTask> task;
    if (!Tasks()->FindTask(hash, task) || !SeedReady(task.Get())) return false;
    return TaskFileReplace::ReadWhole(SeedPath(task.Get()), CSeed::kMaxFileBytes, out) == 0 && !out.empty();
}

bool CTaskPeerSide::SaveTorrentFile(const HASH& hash, const uint8_t* data, uint32_t length) {
    AutoPtr<CTask> task;
    if (!data || length == 0 || !Tasks()->FindTask(hash, task) || !task->GetSeed()) return false;
    // Kept only when it parses and its piece digests give the task's hash.
    CSeed probe(HashToHex(hash));
    if (!probe.SetBuffer(data, length) || !probe.Parse() || probe.GetPiecesHash() != hash) {
        TammWriteLog(3, "metainfo from a peer refused for %s\n", HashToHex(hash).c_str());
        return false;
    }
    if (TaskFileReplace::Write(SeedPath(task.Get()), data, length) != 0) return false;
    ITaskSeed* seed = task->GetSeed();
    if (!seed->Load()) return false;
    // The content's geometry comes with it: progress, request bits and the data file.
    Tasks()->ResetFileLength(hash, seed->GetFileLength());
    TammWriteLog(0, "metainfo of %s taken from a peer, %llu bytes\n", HashToHex(hash).c_str(),
                 (unsigned long long)seed->GetFileLength());
    return true;
}

// --- the peers of each task ---
bool CTaskPeerSide::FindPeer(const HASH& hash, const KEY& key, AutoPtr<CDownloadPeer>& out) {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_peers.find(hash);
    return it != m_peers.end() && it->second->group.FindPeer(key, out);
}

int CTaskPeerSide::GetPeerCount(const HASH& hash, int kind) {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_peers.find(hash);
    return it == m_peers.end() ? 0 : it->second->group.GetPeerCount(kind);
}

bool CTaskPeerSide::HasPeerId(const HASH& hash, const uint8_t peerId[20]) {
    KEY ignored;
    return GetPeerKeyById(hash, peerId, ignored);
}

bool CTaskPeerSide::GetPeerKeyById(const HASH& hash, const uint8_t peerId[20], KEY& out) {
    if (!peerId) return false;
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_peers.find(hash);
    return it != m_peers.end() && it->second->group.GetPeerKeyById(peerId + kIdTailAt, out);
}

int CTaskPeerSide::AddOnePeer(const HASH& hash, const KEY& key, uint32_t ip, uint16_t port, bool flag,
                              uint8_t natType, uint8_t connType, const uint8_t peerId[20], int kind) {
    if (!Tasks()->IsTaskExist(hash)) return -1;
    std::lock_guard<std::mutex> guard(m_mutex);
    std::unique_ptr<Peers>& peers = m_peers[hash];
    if (!peers) peers = std::make_unique<Peers>();
    AutoPtr<CDownloadPeer> known;
    if (peers->group.FindPeer(key, known)) return -1;
    peers->group.AddOnePeer(key, ip, port, flag, natType, connType, peerId, kind);
    Slots& slots = peers->slots[key];
    slots = Slots();
    slots.view.kind = kind;
    slots.view.status = 0;
    slots.lastMs = m_nowMs();
    // The task manager's own registry counts the peer's traffic by kind.
    Tasks()->AddOnePeer(hash, key, ip, port, flag, natType, connType, peerId, kind);
    return 0;
}

void CTaskPeerSide::ReleaseSlotsLocked(CTask* task, Slots& slots) {
    if (!task) return;
    while (slots.view.slotCount > 0) {
        const int s = slots.view.slotCount - 1;
        const int32_t index = slots.view.slotIndex[s];
        const uint32_t offset = slots.view.slotOffset[s];
        if (!task->CancelRequest(slots.view, index, offset, slots.view.multiBlock ? 8 * 8192 : 8192)) {
            task->RemovePeerRequest(slots.view, index, offset);
            task->ClearPieceRequested(uint32_t(index));
        }
    }
}

int CTaskPeerSide::DelOnePeer(const HASH& hash, const KEY& key) {
    Tasks()->DelOnePeer(hash, key);
    AutoPtr<CTask> task;
    Tasks()->FindTask(hash, task);
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_peers.find(hash);
    if (it == m_peers.end()) return -1;
    auto s = it->second->slots.find(key);
    if (s != it->second->slots.end()) {
        ReleaseSlotsLocked(task.Get(), s->second);
        it->second->slots.erase(s);
    }
    return it->second->group.DelOnePeer(key, nullptr, nullptr);
}

int CTaskPeerSide::GetPeerStatus(const HASH& hash, const KEY& key) {
    if (!Tasks()->IsTaskExist(hash)) return -1;
    AutoPtr<CDownloadPeer> peer;
    return FindPeer(hash, key, peer) ? peer->GetStatus() : -1;
}

bool CTaskPeerSide::PeerNeedPiece(const HASH& hash, const KEY& key, uint32_t index) {
    AutoPtr<CDownloadPeer> peer;
    return FindPeer(hash, key, peer) && peer->NeedPiece(index);
}

int CTaskPeerSide::GetPeerProtocol(const HASH& hash, const KEY& key) {
    AutoPtr<CDownloadPeer> peer;
    return FindPeer(hash, key, peer) ? peer->GetVendorPeer() : 0;
}

void CTaskPeerSide::SetPeerProtocol(const HASH& hash, const KEY& key, int protocol) {
    AutoPtr<CDownloadPeer> peer;
    if (protocol == 1 && FindPeer(hash, key, peer)) peer->SetVendorPeer();
}

void CTaskPeerSide::SetPeerProtocolEx(const HASH& hash, const KEY& key) {
    AutoPtr<CDownloadPeer> peer;
    if (FindPeer(hash, key, peer)) peer->SetProtocolEx();
}

void CTaskPeerSide::SetPeerId(const HASH& hash, const KEY& key, const uint8_t peerId[20]) {
    AutoPtr<CDownloadPeer> peer;
    if (FindPeer(hash, key, peer)) peer->SetPeerId(peerId);
}

void CTaskPeerSide::SetPeerStatus(const HASH& hash, const KEY& key, int status) {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_peers.find(hash);
    if (it == m_peers.end()) return;
    AutoPtr<CDownloadPeer> peer;
    if (!it->second->group.FindPeer(key, peer)) return;
    peer->SetStatus(status);
    auto s = it->second->slots.find(key);
    if (s != it->second->slots.end()) s->second.view.status = status;
}

int CTaskPeerSide::GetPeerVersion(const HASH& hash, const KEY& key) {
    AutoPtr<CDownloadPeer> peer;
    return FindPeer(hash, key, peer) ? peer->GetVersion() : 0;
}

bool CTaskPeerSide::PeerHasZeroVersion(const HASH& hash, const KEY& key) {
    AutoPtr<CDownloadPeer> peer;
    return FindPeer(hash, key, peer) && peer->HasZeroVersion();
}

void CTaskPeerSide::SetPeerBitField(const HASH& hash, const KEY& key, const uint8_t* bits, uint32_t n) {
    AutoPtr<CDownloadPeer> peer;
    if (bits && n <= uint32_t(INT32_MAX) && FindPeer(hash, key, peer)) peer->SetBitField(bits, int32_t(n));
}

void CTaskPeerSide::SetPeerHave(const HASH& hash, const KEY& key, uint32_t index) {
    AutoPtr<CDownloadPeer> peer;
    if (!FindPeer(hash, key, peer)) return;
    // A peer that never sent a bitfield starts from an empty one of the task's size.
    if (!peer->HasBitField()) {
        std::vector<uint8_t> own;
        if (GetTaskBitField(hash, own)) peer->SetBitField(std::vector<uint8_t>(own.size(), 0).data(), int32_t(own.size()));
    }
    peer->SetBit(index);
}

void CTaskPeerSide::ClearPeerHave(const HASH& hash, const KEY& key, uint32_t index) {
    AutoPtr<CDownloadPeer> peer;
    if (FindPeer(hash, key, peer)) peer->ClearBit(index);
}

int CTaskPeerSide::WritePieceData(const HASH& hash, const KEY& key, const uint8_t* data, uint32_t length,
                                  uint32_t index, uint32_t begin) {
    AutoPtr<CTask> task;
    if (!data || !Tasks()->FindTask(hash, task)) return -1;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        auto it = m_peers.find(hash);
        auto s = it != m_peers.end() ? it->second->slots.find(key) : decltype(it->second->slots.end()){};
        // Only a block this peer was asked for is written: a piece keeps the first copy of each
        // block, so a stranger's block would spoil what the asked peer delivers.
        if (it == m_peers.end() || s == it->second->slots.end() ||
            !task->RemoveReceivedRequest(s->second.view, int32_t(index), begin, length)) {
            TammWriteLog(4, "错误啊,不是我以前请求的包\n");
            return 0;
        }
        // The answered request frees its slot (status 2 again).
        AutoPtr<CDownloadPeer> peer;
        if (it->second->group.FindPeer(key, peer)) peer->SetStatus(s->second.view.status);
        s->second.lastMs = m_nowMs();
        s->second.timeouts = 0;
        it->second->fromPeers += length;
    }
    // A run of several blocks is stored block by block.
    int result = 0;
    for (uint32_t at = 0; at < length;) {
        const uint32_t n = std::min<uint32_t>(8192, length - at);
        const int r = task->WriteBlock(data + at, n, int32_t(index), begin + at);
        if (r == -101 || r == -3) return r;
        if (r > 0) result = 1;
        at += n;
    }
    return result;
}

void CTaskPeerSide::AddDownloadBytes(const HASH& hash, const KEY& key, int32_t bytes) {
    Tasks()->AddDownloadBytes(hash, bytes, key);
    AutoPtr<CDownloadPeer> peer;
    if (FindPeer(hash, key, peer)) peer->AddDownloadBytes(bytes);
}

void CTaskPeerSide::AddUploadBytes(const HASH& hash, const KEY& key, int32_t bytes) {
    Tasks()->AddUploadBytes(hash, bytes);
    if (bytes > 0) {
        AutoPtr<CTask> task;
        if (Tasks()->FindTask(hash, task)) task->AddSentToPeers(uint64_t(bytes));
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_peers.find(hash);
    if (it == m_peers.end()) return;
    if (bytes > 0) it->second->toPeers += uint64_t(bytes);
    AutoPtr<CDownloadPeer> peer;
    if (it->second->group.FindPeer(key, peer)) peer->AddUploadBytes(bytes);
}

int32_t CTaskPeerSide::GetPeerDownSpeed(const HASH& hash, const KEY& key) {
    AutoPtr<CDownloadPeer> peer;
    return FindPeer(hash, key, peer) ? peer->GetDownSpeed() : 0;
}

int CTaskPeerSide::GetFreeRequestSlots(const HASH& hash, const KEY& key) {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_peers.find(hash);
    if (it == m_peers.end()) return 0;
    auto s = it->second->slots.find(key);
    return s == it->second->slots.end() ? 0 : 2 - s->second.view.slotCount;
}

int CTaskPeerSide::DownNextPiece(const HASH& hash, const KEY& key, uint8_t request[17]) {
    AutoPtr<CTask> task;
    if (!Tasks()->FindTask(hash, task)) return -1;
    const TaskPlayView play = Tasks()->PlayView(hash);
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_peers.find(hash);
    if (it == m_peers.end()) return -1;
    auto s = it->second->slots.find(key);
    AutoPtr<CDownloadPeer> peer;
    if (s == it->second->slots.end() || !it->second->group.FindPeer(key, peer)) return -1;
    const std::vector<uint8_t> bits = peer->GetBitField();
    Slots& slots = s->second;
    slots.view.bits = bits.data();
    slots.view.bitsLength = uint32_t(bits.size());
    slots.view.kind = peer->GetPeerKind();
    slots.view.multiBlock = peer->HasZeroVersion() && peer->GetNatType() == 0;
    slots.view.status = peer->GetStatus();
    const int r = task->DownNextPiece(slots.view, play, request);
    slots.view.bits = nullptr;
    slots.view.bitsLength = 0;
    if (r == 0) {
        slots.lastMs = m_nowMs();
        peer->SetStatus(slots.view.status);
    }
    return r;
}

void CTaskPeerSide::CancelPeerRequest(const HASH& hash, const KEY& key, uint32_t index, uint32_t begin,
                                      uint32_t length) {
    AutoPtr<CTask> task;
    if (!Tasks()->FindTask(hash, task)) return;
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_peers.find(hash);
    if (it == m_peers.end()) return;
    auto s = it->second->slots.find(key);
    if (s == it->second->slots.end()) return;
    if (!task->CancelRequest(s->second.view, int32_t(index), begin, length)) {
        task->RemovePeerRequest(s->second.view, int32_t(index), begin);
        task->ClearPieceRequested(index);
    }
    AutoPtr<CDownloadPeer> peer;
    if (it->second->group.FindPeer(key, peer) && peer->GetStatus() == 3) peer->SetStatus(2);
    s->second.view.status = 2;
}

int CTaskPeerSide::IncPeerTimeout(const HASH& hash, const KEY& key) {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_peers.find(hash);
    if (it == m_peers.end()) return 0;
    auto s = it->second->slots.find(key);
    if (s == it->second->slots.end()) return 0;
    s->second.timeouts = std::min(s->second.timeouts + 1, 255);  // an 8-bit count
    return s->second.timeouts;
}

void CTaskPeerSide::SetPeerMinerUserId(const HASH& hash, const KEY& key, uint32_t id) {
    AutoPtr<CDownloadPeer> peer;
    if (FindPeer(hash, key, peer)) peer->SetMinerUserId(id);
}
