// The task manager's one-task facades and the two further table walks: each finds the task by
// hash with a counted reference (or its entry under the table lock) and answers its default when
// there is none.
#include <algorithm>
#include <cstring>

#include "p2p/core/tasks/CTaskMgr.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"

namespace {
// The kinds that may carry a playlist object. GetPlaylist can still be null for them, so callers
// test both.
bool IsPlaylistType(int type) { return type == 14 || type == 15; }
}  // namespace

// The result tells only whether the task exists, not whether anything changed. Callers that must
// report a refusal, such as SetTaskDownload, keep their own result variable and set it inside
// `fn`.
template <typename Fn>
bool CTaskMgr::UpdateRow(const HASH& hash, Fn fn) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task)) return false;
    TaskCfgRecord row = task->GetCfg();
    // `fn` answers false to leave the row alone: its edits to the local copy are discarded and the
    // store is not touched.
    if (!fn(*task, row)) return true;
    // The task takes the row first and the store is then given the task's own copy, so what is
    // saved is what the task holds.
    task->SetCfg(row);
    // The store's result does not matter to the caller: the task goes on with its new values.
    if (ITaskConfigStore* store = TaskLinks::ConfigStore()) store->UpdateTask(task->GetCfg());
    return true;
}

// Works on a copy of the hashes, so the folder lock is not held while tasks do their work. A task
// removed in the meantime fails the lookup and is skipped. The rates are set in a first loop over
// all tasks because the second one passes them on through PlayView when it updates the download
// mode.
void CTaskMgr::OnTaskTimer() {
    std::vector<HASH> order;
    {
        CAutoLock guard(&m_folderLock);
        for (const auto& folder : m_folders) order.insert(order.end(), folder.second.begin(), folder.second.end());
    }
    for (const HASH& hash : order) {
        AutoPtr<CTask> task;
        if (!FindTask(hash, task)) continue;
        const uint8_t type = task->GetType();
        if (task->GetStatus() != CTask::RUNNING || (type != 12 && type != 13)) continue;
        const uint64_t length = task->GetSeed() ? task->GetSeed()->GetFileLength() : 0;
        WithEntry(hash, [&](Entry& e) {
            // Bits per second: 90,000,000 bytes over 3,600 seconds give 720,000,000 / 3,600 =
            // 200,000. Only a rate of 0 is filled in, so one given through SetPlayFile is kept,
            // and the length and duration checks avoid a meaningless rate or a division by zero.
            if (e.rate == 0 && length != 0 && e.videoDuration > 0) e.rate = uint32_t(length * 8 / uint64_t(e.videoDuration));
        });
    }
    // Every task: pieces whose requests timed out, the heartbeat, the download mode.
    for (const HASH& hash : order) {
        AutoPtr<CTask> task;
        if (!FindTask(hash, task)) continue;
        task->CheckTimeStamp();
        // Requests no answer came for go back, so that other peers are asked for them.
        task->ReleaseStaleRequests(m_nowMs(), kSlotTimeoutMs);
        task->SendHeartbeat();
        UpdateDownloadMode(hash);
    }
}

bool CTaskMgr::FindKeyUrlByFolder(const std::string& folder, std::string& out) {
    CAutoLock guard(&m_keyLock);
    for (const auto& entry : m_keyUrls) {
        const std::string& key = entry.first;
        size_t slash = key.rfind('/');
        // The slash stays in the cut: "x/y/z.m3u8" becomes "x/y/", so `folder` must end with a
        // slash to match. A key without a slash is compared whole.
        std::string cut = slash == std::string::npos ? key : key.substr(0, slash + 1);
        if (cut == folder) {
            out = key;
            return true;
        }
    }
    return false;
}

// Matching is by plain text prefix: "/a/b" also covers "/a/bc", and an empty path covers every
// folder. The folder lock is held throughout while the task calls take the table lock inside it,
// which is the order the class prescribes.
int CTaskMgr::DeleteShareFolder(const std::string& path) {
    CAutoLock guard(&m_folderLock);
    // Hashes are gathered before any task is stopped, because stopping removes a task from its
    // folder's list and would change the vector being walked.
    std::vector<HASH> uploads;
    for (const auto& folder : m_folders) {
        if (folder.first.compare(0, path.size(), path) != 0) continue;
        for (const HASH& hash : folder.second)
            if (GetTaskType(hash) == 3) uploads.push_back(hash);
    }
    for (const HASH& hash : uploads) SetTaskState(hash, CTask::STOP);
    // A second walk, since folders become empty only after the stops above. Folders that still
    // hold other kinds of task stay. Erasing invalidates the iterator, so the walk goes on from
    // the one erase returns.
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        if (it->first.compare(0, path.size(), path) != 0) {
            ++it;
        } else if (!it->second.empty()) {
            TammWriteLog(0, "strfolder %s has task\n", path.c_str());
            ++it;
        } else {
            TammWriteLog(0, "erase path: %s\n", it->first.c_str());
            it = m_folders.erase(it);
        }
    }
    return 0;
}

// Appends to `out` without clearing it, in hash order.
void CTaskMgr::GetRunningTasks(std::vector<HASH>& out) {
    CAutoLock guard(&m_tableLock);
    for (auto& entry : m_tasks) {
        // The bare pointer is enough here: the table's own reference holds the task as long as the
        // table lock is kept.
        CTask* t = entry.second.task.Get();
        if (t->GetType() != 4 && !entry.second.keepRunning && !t->IsFinished() && t->GetStatus() == CTask::RUNNING)
            out.push_back(entry.first);
    }
}

// The note lives in the table entry, not in the task's row, so nothing is written to the store.
int CTaskMgr::SetTaskNote(const HASH& hash, const std::string& note) {
    return WithEntry(hash, [&](Entry& e) { e.note = note; }) ? 0 : -1;
}

// A negative `n` subtracts through unsigned wrap-around: a counter of 10 with -3 becomes 7.
bool CTaskMgr::AddTaskCounter(const HASH& hash, int32_t n) {
    return WithEntry(hash, [&](Entry& e) { e.counter += uint32_t(n); });
}

// The seed's count is signed; zero or less is reported as 0 rather than cast to a huge number.
uint32_t CTaskMgr::GetPieceCount(const HASH& hash) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task) || !task->GetSeed()) return 0;
    int32_t count = task->GetSeed()->GetPieceCount();
    return count > 0 ? uint32_t(count) : 0;
}

// 0 is accepted and means no known duration: OnTaskTimer then derives no rate from it.
int CTaskMgr::SetVideoDuration(const HASH& hash, int32_t seconds) {
    if (seconds < 0) return -1;
    return WithEntry(hash, [&](Entry& e) { e.videoDuration = seconds; }) ? 0 : -1;
}

int32_t CTaskMgr::GetVideoDuration(const HASH& hash) {
    int32_t seconds = 0;
    WithEntry(hash, [&](Entry& e) { seconds = e.videoDuration; });
    return seconds;
}

int CTaskMgr::SetPlaying(const HASH& hash, bool playing) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task)) return -1;
    WithEntry(hash, [&](Entry& e) { e.playing = playing; });
    // The play history belongs to one playback, so it is cleared when playing ends, not when it
    // starts.
    if (!playing && IsPlaylistType(task->GetType()) && task->GetPlaylist()) task->GetPlaylist()->ClearPlayHistory();
    return 0;
}

bool CTaskMgr::IsPlaying(const HASH& hash) {
    bool playing = false;
    WithEntry(hash, [&](Entry& e) { playing = e.playing; });
    return playing;
}

// A rate other than 0 stops OnTaskTimer from deriving one; storing 0 lets it derive one again for
// types 12 and 13.
int CTaskMgr::SetPlayFile(const HASH& hash, uint32_t rate) {
    if (!WithEntry(hash, [&](Entry& e) { e.rate = rate; })) return -1;
    TammWriteLog(5, "SetPlayFile %s Rate %u\n", HashToHex(hash).c_str(), rate);
    return 0;
}

// Playlist tasks answer with their playlist's average, so a rate stored by SetPlayFile does not
// show here for them.
uint32_t CTaskMgr::GetRate(const HASH& hash) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task)) return 0;
    if (IsPlaylistType(task->GetType())) return task->GetPlaylist() ? task->GetPlaylist()->GetAverageRate() : 0;
    uint32_t rate = 0;
    WithEntry(hash, [&](Entry& e) { rate = e.rate; });
    return rate;
}

// `out` is left as it was without the task; GetNextDownPos relies on this by presetting 0.
int CTaskMgr::GetDownloadPos(const HASH& hash, uint64_t& out) {
    return WithEntry(hash, [&](Entry& e) { out = e.downloadPos; }) ? 0 : -1;
}

int CTaskMgr::SetPlayFilePos(const HASH& hash, uint64_t offset, bool remember) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task)) return -1;
    const uint32_t piece = task->GetSeed() ? task->GetSeed()->GetPieceLength() : 0;
    const uint64_t length = task->GetSeed() ? task->GetSeed()->GetFileLength() : 0;
    uint64_t cursor = offset;
    // The search starts at the piece containing the offset. With pieces of 1,000 bytes and offset
    // 2,500 it starts at piece 2: if that is missing the cursor is 2,000, if 2 is held and 3 is
    // missing it is 3,000. With everything held to the end, the cursor stops at or past the file
    // length. Without a piece size the raw offset is the cursor.
    if (piece != 0) {
        uint64_t index = offset / piece;
        while (index * piece < length && task->GetMem() && task->GetMem()->HasPiece(uint32_t(index))) ++index;
        cursor = index * piece;
    }
    // The cursor is rounded to a piece, but the remembered position keeps the exact offset asked
    // for.
    WithEntry(hash, [&](Entry& e) {
        e.downloadPos = cursor;
        if (remember) e.playFilePos = offset;
    });
    return 0;
}

uint64_t CTaskMgr::GetPlayFilePos(const HASH& hash) {
    uint64_t pos = 0;
    WithEntry(hash, [&](Entry& e) { pos = e.playFilePos; });
    return pos;
}

bool CTaskMgr::LoadSeedFile(const HASH& hash) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) && task->LoadSeedFile();
}

// 0 means the task exists but has no piece map yet, as opposed to -1 for no task.
int CTaskMgr::GetTaskBitFieldLen(const HASH& hash) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task)) return -1;
    return task->GetMem() ? int(task->GetMem()->GetBitfieldLength()) : 0;
}

bool CTaskMgr::TaskHasPiece(const HASH& hash, uint32_t index) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) && task->GetMem() && task->GetMem()->HasPiece(index);
}

// A task without a seed answers 0, so only a negative value can mean that the hash is unknown.
int64_t CTaskMgr::GetFileLengthAt(const HASH& hash, uint32_t index) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task)) return -1;
    ITaskSeed* seed = task->GetSeed();
    if (!seed) return 0;
    if (index < seed->GetFileCount()) return seed->GetFileLengthAt(index);
    return int64_t(seed->GetFileLength());
}

// Changes the seed's length alone; ResetFileLength is the call that also sets the progress up
// again.
void CTaskMgr::SetFileLength(const HASH& hash, uint64_t length) {
    AutoPtr<CTask> task;
    if (FindTask(hash, task) && task->GetSeed()) task->GetSeed()->SetFileLength(length);
}

// Finds how far the data runs unbroken from the play position. With pieces of 100 bytes, a length
// of 1,000 and play position 250, pieces 2 and 3 held and 4 missing, the end moves to 300, then
// 400, and 400 is returned. If the piece being played is missing, the play position itself comes
// back.
uint64_t CTaskMgr::GetContinueEnd(const HASH& hash) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task) || !task->GetSeed() || !task->GetMem()) return 0;
    const uint64_t length = task->GetSeed()->GetFileLength();
    const uint32_t piece = task->GetSeed()->GetPieceLength();
    if (piece == 0 || length == 0) return 0;
    uint64_t end = GetPlayPos(hash);
    while (end < length && task->GetMem()->HasPiece(uint32_t(end / piece))) end = (end / piece + 1) * piece;
    // Reaching the file's end also gives 0, so 0 covers both "nothing left to fetch ahead" and
    // "cannot tell".
    return end < length ? end : 0;
}

void CTaskMgr::UpdateHttpOrgUrl(const HASH& hash, const std::string& url) {
    UpdateRow(hash, [&](CTask&, TaskCfgRecord& row) {
        if (row.httporgurl == url) return false;
        // Masking works on copies for the log line; the row below gets the URL unmasked, as the
        // fetches need it.
        std::string from = row.httporgurl, to = url;
        TammMaskSecrets(from);
        TammMaskSecrets(to);
        TammWriteLog(3, "UpdateHttpOrgUrl %s to %s\n", from.c_str(), to.c_str());
        row.httporgurl = url;
        return true;
    });
}

// UpdateRow answers true even when the type is refused, so `result` starts at -1 and becomes 0
// only once the row has been filled in. A repeated call resets the copy status to 0.
int CTaskMgr::SetTaskDownload(const HASH& hash, const std::string& path) {
    int result = -1;
    UpdateRow(hash, [&](CTask& task, TaskCfgRecord& row) {
        if (task.GetType() != 12 && task.GetType() != 13) return false;
        row.copyfullfile = 1;
        row.copypath = path;
        row.copystatus = 0;
        result = 0;
        return true;
    });
    return result;
}

// Applies the same type check as SetTaskDownload and clears all three copy fields together, so no
// old path remains beside a cleared flag.
int CTaskMgr::SetTaskUnDownload(const HASH& hash) {
    int result = -1;
    UpdateRow(hash, [&](CTask& task, TaskCfgRecord& row) {
        if (task.GetType() != 12 && task.GetType() != 13) return false;
        row.copyfullfile = 0;
        row.copypath.clear();
        row.copystatus = 0;
        result = 0;
        return true;
    });
    return result;
}

bool CTaskMgr::IsTaskDownload(const HASH& hash) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) && task->GetCfg().copyfullfile != 0;
}

// The row keeps the status as one byte, so values belong in 0 to 255. It is written to the store
// even when unchanged.
void CTaskMgr::SetCopyStatus(const HASH& hash, int32_t status) {
    UpdateRow(hash, [&](CTask&, TaskCfgRecord& row) {
        row.copystatus = uint8_t(status);
        return true;
    });
}

// A value other than 12 and 14 is ignored without a sign to the caller.
void CTaskMgr::SetTaskType(const HASH& hash, int32_t type) {
    AutoPtr<CTask> task;
    if (FindTask(hash, task) && (type == 12 || type == 14)) task->SetType(uint8_t(type));
}

void CTaskMgr::UpdateDownloadMode(const HASH& hash) {
    AutoPtr<CTask> task;
    if (FindTask(hash, task)) task->UpdateDownloadMode(PlayView(hash));
}

int CTaskMgr::GetDownloadMode(const HASH& hash) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) ? task->GetDownloadMode() : 0;
}

bool CTaskMgr::TakeModeChanged(const HASH& hash) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) && task->TakeModeChanged();
}

bool CTaskMgr::CheckNeedPeers(const HASH& /*hash*/) { return false; }

// 0 is the answer both for an unknown task and for a cursor at the start of the file.
uint64_t CTaskMgr::GetNextDownPos(const HASH& hash) {
    uint64_t pos = 0;
    GetDownloadPos(hash, pos);
    return pos;
}

int CTaskMgr::GetTaskStatInfo(const HASH& hash, char out[32]) {
    return WithEntry(hash, [&](Entry& e) { std::memcpy(out, e.statInfo, sizeof e.statInfo); }) ? 0 : -1;
}

void CTaskMgr::SetCdnFailed(const HASH& hash) {
    WithEntry(hash, [&](Entry& e) { e.cdnFailed = true; });
}

bool CTaskMgr::IsCdnFailed(const HASH& hash) {
    bool failed = false;
    WithEntry(hash, [&](Entry& e) { failed = e.cdnFailed; });
    return failed;
}

// All 33 bytes are zeroed first and at most 32 copied, so the text is terminated even when the id
// is shorter or empty. Without the task `out` is not touched.
bool CTaskMgr::GetPlayId(const HASH& hash, char out[33]) {
    return WithEntry(hash, [&](Entry& e) {
        std::memset(out, 0, 33);
        std::memcpy(out, e.playId.data(), std::min<size_t>(32, e.playId.size()));
    });
}

// The URL is kept in two places: the playlist works with its own, while the entry's copy serves
// GetM3u8Cdn and is stored even when there is no playlist object yet.
void CTaskMgr::SetM3u8Cdn(const HASH& hash, const std::string& url) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task) || !IsPlaylistType(task->GetType())) return;
    if (task->GetPlaylist()) task->GetPlaylist()->SetCdn(url);
    WithEntry(hash, [&](Entry& e) { e.m3u8Cdn = url; });
}

void CTaskMgr::SetM3u8OrgCdn(const HASH& hash, const std::string& url) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task) || !IsPlaylistType(task->GetType())) return;
    if (task->GetPlaylist()) task->GetPlaylist()->SetOrgCdn(url);
    WithEntry(hash, [&](Entry& e) { e.m3u8OrgCdn = url; });
}

int CTaskMgr::ReadData(const HASH& hash, uint8_t* buffer, int32_t length, uint64_t offset, bool peer) {
    AutoPtr<CTask> task;
    // The length is checked while still signed; a negative one would turn into a huge count in the
    // cast below.
    if (!FindTask(hash, task) || !buffer || length <= 0) return -1;
    const uint32_t piece = task->GetSeed() ? task->GetSeed()->GetPieceLength() : 0;
    if (piece == 0) return -1;
    // Splits the byte offset into a piece and a position inside it: with pieces of 1,000 bytes,
    // offset 2,500 is piece 2 at 500. The length is passed on whole, even where it runs past that
    // piece.
    return task->ReadData(buffer, uint32_t(length), uint32_t(offset / piece), uint32_t(offset % piece), peer);
}

int CTaskMgr::WriteData(const HASH& hash, const uint8_t* data, uint32_t length, uint64_t offset) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task)) return -1;
    const uint32_t piece = task->GetSeed() ? task->GetSeed()->GetPieceLength() : 0;
    if (piece == 0) return 0;
    return task->WriteData(data, length, uint32_t(offset / piece), uint32_t(offset % piece));
}

// Needs no piece size here: the byte offset goes to the task as it is, unlike in WriteData.
int CTaskMgr::WriteHttpData(const HASH& hash, const uint8_t* data, uint64_t offset, int32_t length) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task) || length < 0) return -1;
    return task->WriteHttpData(data, offset, uint32_t(length));
}

void CTaskMgr::ResetFileLength(const HASH& hash, uint64_t length) {
    AutoPtr<CTask> task;
    if (FindTask(hash, task)) task->ResetFileLength(length);
}

void CTaskMgr::DownEmergencyData(const HASH& hash) {
    AutoPtr<CTask> task;
    if (FindTask(hash, task)) task->DownEmergencyData(PlayView(hash));
}

// Read from the entry, so it answers without a playlist object; empty when the hash is unknown or
// no URL was set.
std::string CTaskMgr::GetM3u8Cdn(const HASH& hash) {
    std::string url;
    WithEntry(hash, [&](Entry& e) { url = e.m3u8Cdn; });
    return url;
}

std::string CTaskMgr::GetM3u8OrgCdn(const HASH& hash) {
    std::string url;
    WithEntry(hash, [&](Entry& e) { url = e.m3u8OrgCdn; });
    return url;
}
