// The task manager's playlist service: the CDN's playlists into the task's local playlist, and
// the player's reads of the playlist and its segments.
#include "p2p/core/tasks/CTaskMgr.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/tasks/M3u8Offsets.h"

namespace {
// Index of the segment whose name (without query) matches, or -1.
int SegmentIndex(ITaskPlaylist& playlist, const std::string& name) {
    return M3u8FindSegment(playlist.SegmentNames(), name);
}

// The playlist's own line for the segment asked by `name` (the store looks lines up whole);
// `name` itself when no segment matches.
std::string SegmentLine(ITaskPlaylist& playlist, const std::string& name) {
    const std::vector<std::string> names = playlist.SegmentNames();
    const int index = M3u8FindSegment(names, name);
    return index < 0 ? name : names[size_t(index)];
}

int64_t SegmentStart(const std::vector<int64_t>& ends, int index) {
    return index <= 0 ? 0 : ends[size_t(index - 1)] + 1;
}
}  // namespace

bool CTaskMgr::SetM3u8Reference(const HASH& hash, const char* text, int32_t length) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task)) return false;
    WithEntry(hash, [](Entry& e) { e.reference.reset(); });
    ITaskFiles* files = TaskLinks::Files();
    if (!files || !text || length <= 0 || !M3u8UrisAllowed(text, size_t(length))) return false;
    std::shared_ptr<ITaskPlaylist> reference = files->CreatePlaylist(HashToHex(hash), std::string(), hash);
    if (!reference || !reference->Save(text, length, false)) return false;
    return WithEntry(hash, [&](Entry& e) { e.reference = reference; });
}

bool CTaskMgr::SaveM3u8WithOffsets(const HASH& hash, const char* text, int32_t length) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task) || !task->GetPlaylist()) return false;
    std::shared_ptr<ITaskPlaylist> reference;
    WithEntry(hash, [&](Entry& e) { reference.swap(e.reference); });
    if (!text || length <= 0) return false;
    if (!M3u8UrisAllowed(text, size_t(length))) {
        TammWriteLog(4, "%s playlist refused: a URI leaves http(s)\n", HashToHex(hash).c_str());
        return false;
    }
    std::string rewritten;
    if (reference) rewritten = M3u8WithOffsets(text, size_t(length), reference->SegmentNames(), reference->SegmentEnds());
    ITaskPlaylist* playlist = task->GetPlaylist();
    const bool saved = rewritten.empty() ? playlist->Save(text, length, true)
                                         : playlist->Save(rewritten.data(), int32_t(rewritten.size()), true);
    if (saved && task->GetType() == 15) {
        std::vector<int64_t> ends = playlist->SegmentEnds();
        const int64_t total = ends.empty() ? 0 : ends.back() + 1;
        if (total <= 0)
            SetTaskType(hash, 14);
        else
            ResetFileLength(hash, uint64_t(total));
    }
    return saved;
}

bool CTaskMgr::IsM3u8Saved(const HASH& hash) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) && task->GetPlaylist() && task->GetPlaylist()->IsExist();
}

int CTaskMgr::WriteM3u8Ts(const HASH& hash, const std::string& name, const uint8_t* data, int32_t offset,
                          int32_t length, int32_t total) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task) || !task->GetPlaylist() || !data || offset < 0 || length < 0) return -1;
    ITaskPlaylist* playlist = task->GetPlaylist();
    if (task->GetType() == 15) {
        int index = SegmentIndex(*playlist, name);
        std::vector<int64_t> ends = playlist->SegmentEnds();
        if (index < 0 || size_t(index) >= ends.size()) return -1;
        const int64_t start = SegmentStart(ends, index);
        // A segment's bytes stay inside its own range.
        if (start + offset + length > ends[size_t(index)] + 1) return -1;
        int r = task->WriteHttpData(data, uint64_t(start + offset), uint32_t(length));
        return r < 0 ? r : length;
    }
    return task->WriteTs(name, data, offset, length, total);
}

int CTaskMgr::ReadM3u8Data(const HASH& hash, const std::string& name, uint8_t* buffer, int32_t offset,
                           int32_t length, bool /*flag*/) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task) || !task->GetPlaylist() || !buffer || offset < 0 || length <= 0) return -1;
    ITaskPlaylist* playlist = task->GetPlaylist();
    if (name.find(".m3u8") != std::string::npos) return playlist->ReadM3u8(buffer, offset, length);
    if (task->GetType() == 14) return playlist->ReadTs(SegmentLine(*playlist, name), buffer, offset, length);
    if (task->GetType() != 15) return -1;
    int index = SegmentIndex(*playlist, name);
    std::vector<int64_t> ends = playlist->SegmentEnds();
    if (index < 0 || size_t(index) >= ends.size()) return -1;
    const int64_t start = SegmentStart(ends, index);
    const int64_t room = ends[size_t(index)] + 1 - start - offset;
    if (room <= 0) return -1;
    return ReadData(hash, buffer, int32_t(std::min<int64_t>(room, length)), uint64_t(start + offset), false);
}

void CTaskMgr::SetPlayingTs(const HASH& hash, const std::string& name) {
    AutoPtr<CTask> task;
    if (FindTask(hash, task) && task->GetPlaylist())
        task->GetPlaylist()->SetPlayTs(SegmentLine(*task->GetPlaylist(), name));
}

void CTaskMgr::SetPlayingTsPos(const HASH& hash, const std::string& name, int32_t offset) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task) || !task->GetPlaylist()) return;
    ITaskPlaylist* playlist = task->GetPlaylist();
    playlist->SetPlayTs(SegmentLine(*playlist, name));
    if (task->GetType() != 15) return;
    int index = SegmentIndex(*playlist, name);
    std::vector<int64_t> ends = playlist->SegmentEnds();
    if (index < 0 || size_t(index) >= ends.size()) return;
    SetPlayPos(hash, uint64_t(SegmentStart(ends, index) + offset));
}

bool CTaskMgr::IsPlayingSequential(const HASH& hash) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) && task->GetPlaylist() && task->GetPlaylist()->IsPlayingSequential();
}

void CTaskMgr::ClearPlayingTs(const HASH& hash) {
    AutoPtr<CTask> task;
    if (FindTask(hash, task) && task->GetPlaylist()) task->GetPlaylist()->ClearPlayHistory();
}

int64_t CTaskMgr::GetM3u8FileSize(const HASH& hash, const std::string& name) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task) || !task->GetPlaylist()) return 0;
    if (name.find(".m3u8") != std::string::npos) return task->GetPlaylist()->GetM3u8Size();
    return task->GetPlaylist()->GetTsSize(SegmentLine(*task->GetPlaylist(), name));
}
