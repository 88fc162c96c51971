// The task manager's forwarding of each task's fetches, traffic and limits.
#include "p2p/core/tasks/CTaskMgr.h"

// Copies the manager's marks in one go under the table lock, so a task plans from a consistent
// snapshot and the lock is already released when its own code runs. For an unknown hash the view
// goes back as constructed. Of the pending reference playlist only its presence is passed on, not
// the parse.
TaskPlayView CTaskMgr::PlayView(const HASH& hash) {
    TaskPlayView view;
    WithEntry(hash, [&](Entry& e) {
        view.playPos = e.playPos;
        view.videoRate = e.rate;
        view.playing = e.playing;
        view.keepRunning = e.keepRunning;
        view.secondPlaylist = e.reference != nullptr;
    });
    return view;
}

// Byte ranges are planned only for types 12 and 13. Another type gets the same -1 as a missing
// task, so a caller cannot tell the two apart.
int CTaskMgr::GetNextHttpRange(const HASH& hash, HttpReqInfo& out) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task)) return -1;
    const uint8_t type = task->GetType();
    if (type != 12 && type != 13) return -1;
    return task->GetNextHttpRange(PlayView(hash), out);
}

// The counterpart of GetNextHttpRange for types 14 and 15. The accepted types do not overlap, so
// for a given task at least one of the two calls answers -1.
int CTaskMgr::GetNextTs(const HASH& hash, HttpReqInfo& out) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task)) return -1;
    const uint8_t type = task->GetType();
    if (type != 14 && type != 15) return -1;
    return task->DownNextM3u8Ts(PlayView(hash), out);
}

// Bytes reported after the task's removal are dropped silently. The counted reference keeps the
// task alive while it counts outside the table lock.
void CTaskMgr::AddDownloadBytes(const HASH& hash, int32_t n, const KEY& key) {
    AutoPtr<CTask> task;
    if (FindTask(hash, task)) task->AddDownloadBytes(n, key);
}

void CTaskMgr::AddUploadBytes(const HASH& hash, int32_t n, const KEY& key) {
    AutoPtr<CTask> task;
    if (FindTask(hash, task)) task->AddUploadBytes(n, key);
}

// 0 stands for a missing task as well as for a task that reports 0.
uint32_t CTaskMgr::GetTaskDownSpeed(const HASH& hash) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) ? task->GetDownSpeed() : 0;
}

uint32_t CTaskMgr::GetTaskUpSpeed(const HASH& hash) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) ? task->GetUpSpeed() : 0;
}

void CTaskMgr::SetTaskDownSpeed(const HASH& hash, uint32_t limit) {
    AutoPtr<CTask> task;
    if (FindTask(hash, task)) task->SetDownSpeed(limit);
}

void CTaskMgr::SetTaskUpSpeed(const HASH& hash, uint32_t limit) {
    AutoPtr<CTask> task;
    if (FindTask(hash, task)) task->SetUpSpeed(limit);
}

// Feeds the same traffic object that IsDownloadLimited asks, so the pacing answer depends on sizes
// being reported here.
void CTaskMgr::UpdateDownPacing(const HASH& hash, int32_t size) {
    AutoPtr<CTask> task;
    if (FindTask(hash, task)) task->Traffic().PaceDownload(size);
}

void CTaskMgr::UpdateUpPacing(const HASH& hash, int32_t size) {
    AutoPtr<CTask> task;
    if (FindTask(hash, task)) task->Traffic().PaceUpload(size);
}

bool CTaskMgr::HasUpLimit(const HASH& hash) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) && task->Traffic().HasUpLimit();
}

bool CTaskMgr::HasDownLimit(const HASH& hash) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) && task->Traffic().HasDownLimit();
}

// False without the task, so an unknown hash never holds a sender back.
bool CTaskMgr::IsUploadLimited(const HASH& hash) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) && task->Traffic().IsUploadPaced();
}

bool CTaskMgr::IsDownloadLimited(const HASH& hash) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) && task->Traffic().IsDownloadPaced();
}

// A peer that fetches by byte range: a complete source, asked for its next range.
bool CTaskMgr::SetPeerFullBitField(const HASH& hash, const KEY& key) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) && task->SetPeerFullBitField(key);
}

// The range is planned into a local and copied out only on success; on false the caller's offset
// and length are untouched. The time comes from m_nowMs, the clock OnTaskTimer also uses to
// release stale requests, so request ages stay comparable.
bool CTaskMgr::DownNextRange(const HASH& hash, const KEY& key, uint64_t& offset, uint64_t& length) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task)) return false;
    TaskByteRange range;
    if (!task->DownNextRange(key, PlayView(hash), range, m_nowMs())) return false;
    offset = range.offset;
    length = range.length;
    return true;
}

bool CTaskMgr::SaveTorrentFile(const HASH& hash, const uint8_t* data, uint32_t length) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) && task->SaveTorrentFile(data, length);
}

int CTaskMgr::SetPlayFileIndex(const HASH& hash, uint8_t index) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) ? task->SetPlayFileIndex(index) : -1;
}

// The task's own answer is passed through, so -1 need not mean that the hash is unknown.
int CTaskMgr::SetPlayFileEndFrom(const HASH& hash, uint64_t bytes) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) ? task->SetPlayFileEndFrom(bytes) : -1;
}
