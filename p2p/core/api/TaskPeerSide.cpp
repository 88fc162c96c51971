#include "p2p/core/api/TaskPeerSide.h"

#include <chrono>
#include <algorithm>
#include <cstring>

#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/tasks/CSeed.h"
#include "p2p/core/tasks/CTaskMgr.h"
#include "p2p/core/tasks/TaskFileReplace.h"
#include "p2p/core/tasks/TaskLinks.h"

namespace {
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

CTaskPeerSide::CTaskPeerSide(CTaskMgr* tasks, std::function<uint64_t()> nowMs) : m_tasks(tasks) {
    if (nowMs) Tasks()->SetPeerClock(std::move(nowMs));
}

CTaskPeerSide::~CTaskPeerSide() = default;

CTaskMgr* CTaskPeerSide::Tasks() { return m_tasks ? m_tasks : CTaskMgr::Instance(); }

uint64_t CTaskPeerSide::BytesFromPeers(const HASH& hash) {
    AutoPtr<CTask> task;
    return Tasks()->FindTask(hash, task) ? task->GetBlockBytesFromPeers() : 0;
}

uint64_t CTaskPeerSide::BytesToPeers(const HASH& hash) {
    AutoPtr<CTask> task;
    return Tasks()->FindTask(hash, task) ? task->GetUploadedBytes() : 0;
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

void CTaskPeerSide::OnTimer() { Tasks()->OnTimer(); }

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

// Kept only when it proves the task's hash and agrees with what the task knows of its geometry
// (CTask::SaveTorrentFile); the task is then set up for it.
bool CTaskPeerSide::SaveTorrentFile(const HASH& hash, const uint8_t* data, uint32_t length) {
    return Tasks()->SaveTorrentFile(hash, data, length);
}

// --- the peers of each task: the task manager's, on the task's one table ---
int CTaskPeerSide::GetPeerCount(const HASH& hash, int kind) { return Tasks()->GetPeerCount(hash, kind); }
bool CTaskPeerSide::HasPeerId(const HASH& hash, const uint8_t peerId[20]) { return Tasks()->HasPeerId(hash, peerId); }
bool CTaskPeerSide::GetPeerKeyById(const HASH& hash, const uint8_t peerId[20], KEY& out) {
    return Tasks()->GetPeerKeyById(hash, peerId, out);
}
int CTaskPeerSide::AddOnePeer(const HASH& hash, const KEY& key, uint32_t ip, uint16_t port, bool flag,
                              uint8_t natType, uint8_t connType, const uint8_t peerId[20], int kind) {
    return Tasks()->AddOnePeer(hash, key, ip, port, flag, natType, connType, peerId, kind);
}
int CTaskPeerSide::DelOnePeer(const HASH& hash, const KEY& key) { return Tasks()->DelOnePeer(hash, key); }
int CTaskPeerSide::GetPeerStatus(const HASH& hash, const KEY& key) { return Tasks()->GetPeerStatus(hash, key); }
bool CTaskPeerSide::PeerNeedPiece(const HASH& hash, const KEY& key, uint32_t index) {
    return Tasks()->PeerNeedPiece(hash, key, index);
}
int CTaskPeerSide::GetPeerProtocol(const HASH& hash, const KEY& key) { return Tasks()->GetPeerProtocol(hash, key); }
void CTaskPeerSide::SetPeerProtocol(const HASH& hash, const KEY& key, int protocol) {
    Tasks()->SetPeerProtocol(hash, key, protocol);
}
void CTaskPeerSide::SetPeerProtocolEx(const HASH& hash, const KEY& key) { Tasks()->SetPeerProtocolEx(hash, key); }
void CTaskPeerSide::SetPeerId(const HASH& hash, const KEY& key, const uint8_t peerId[20]) {
    Tasks()->SetPeerId(hash, key, peerId);
}
void CTaskPeerSide::SetPeerStatus(const HASH& hash, const KEY& key, int status) {
    Tasks()->SetPeerStatus(hash, key, status);
}
int CTaskPeerSide::GetPeerVersion(const HASH& hash, const KEY& key) { return Tasks()->GetPeerVersion(hash, key); }
bool CTaskPeerSide::PeerHasZeroVersion(const HASH& hash, const KEY& key) {
    return Tasks()->PeerHasZeroVersion(hash, key);
}
void CTaskPeerSide::SetPeerBitField(const HASH& hash, const KEY& key, const uint8_t* bits, uint32_t n) {
    Tasks()->SetPeerBitField(hash, key, bits, n);
}
void CTaskPeerSide::SetPeerHave(const HASH& hash, const KEY& key, uint32_t index) {
    Tasks()->SetPeerHave(hash, key, index);
}
void CTaskPeerSide::ClearPeerHave(const HASH& hash, const KEY& key, uint32_t index) {
    Tasks()->ClearPeerHave(hash, key, index);
}
int CTaskPeerSide::WritePieceData(const HASH& hash, const KEY& key, const uint8_t* data, uint32_t length,
                                  uint32_t index, uint32_t begin) {
    return Tasks()->RecvPieceData(hash, key, data, length, index, begin);
}
void CTaskPeerSide::AddDownloadBytes(const HASH& hash, const KEY& key, int32_t bytes) {
    Tasks()->AddDownloadBytes(hash, key, bytes);
}
void CTaskPeerSide::AddUploadBytes(const HASH& hash, const KEY& key, int32_t bytes) {
    Tasks()->AddUploadBytes(hash, key, bytes);
}
int32_t CTaskPeerSide::GetPeerDownSpeed(const HASH& hash, const KEY& key) { return Tasks()->GetPeerDownSpeed(hash, key); }
int CTaskPeerSide::GetFreeRequestSlots(const HASH& hash, const KEY& key) {
    return Tasks()->GetFreeRequestSlots(hash, key);
}
int CTaskPeerSide::DownNextPiece(const HASH& hash, const KEY& key, uint8_t request[17]) {
    return Tasks()->DownNextPiece(hash, key, request);
}
void CTaskPeerSide::CancelPeerRequest(const HASH& hash, const KEY& key, uint32_t index, uint32_t begin,
                                      uint32_t length) {
    Tasks()->CancelPeerRequest(hash, key, index, begin, length);
}
int CTaskPeerSide::IncPeerTimeout(const HASH& hash, const KEY& key) { return Tasks()->IncPeerTimeout(hash, key); }
void CTaskPeerSide::SetPeerMinerUserId(const HASH& hash, const KEY& key, uint32_t id) {
    Tasks()->SetPeerMinerUserId(hash, key, id);
}
