// A task's download mode and the HTTP agent requests it plans.
#include <algorithm>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/live/HttpAgent.h"
#include "p2p/core/tasks/CCacheDataInMem.h"
#include "p2p/core/tasks/CTask.h"
#include "p2p/core/tasks/M3u8SavedRanges.h"
#include "p2p/core/tasks/TaskLimits.h"
#include "p2p/core/tasks/TaskLinks.h"

namespace {
// One agent serves all tasks. The pointer is not owned here and may be null until SetAgent is
// called, so callers load it once into a local and test that copy.
std::atomic<CHttpAgentInterface*> g_agent{nullptr};

// compare() clamps to the string's length, so a name shorter than the scheme, or an empty one,
// just fails to match and is treated as relative.
bool isHttpUrl(const std::string& s) {
    return s.compare(0, 7, "http://") == 0 || s.compare(0, 8, "https://") == 0;
}
}  // namespace

// Gives the task its geometry once the length is known. The seed comes first because it supplies
// the piece length that sizes the progress record, and the record's bitfield in turn sizes the
// request bits. A false return can leave the seed already holding the new length.
bool CTask::ResetFileLength(uint64_t length) {
    if (!m_seed) return false;
    m_seed->SetFileLength(length);
    if (!m_mem || !m_mem->Init(length, m_seed->GetPieceLength())) return false;
    const uint32_t bits = m_mem->GetBitfieldLength();
    // The extra byte leaves room for a bitfield rounded up to whole bytes.
    if (bits > TaskLimits::kMaxPieceCount / 8 + 1) return false;
    AllocRequestBits(bits);
    // Pieces from peers need the data file as much as the agent's ranges do.
    CAutoLock guard(&m_fileLock);
    // Repeated calls keep the file that is already open. If Create fails, the list stays empty and
    // the call still returns true, so a later call tries again.
    if (m_files.empty()) {
        std::unique_ptr<CTammFile> file(new CTammFile(ContentPath(), int64_t(length), false));
        if (file->Create() == 0) m_files.push_back(std::move(file));
    }
    return true;
}

void CTask::SetAgent(CHttpAgentInterface* agent) { g_agent.store(agent); }
CHttpAgentInterface* CTask::Agent() { return g_agent.load(); }

bool CTask::AgentDownloading() {
    CHttpAgentInterface* agent = Agent();
    return agent && agent->IsDownloading(&m_cfg.hash);
}

// Both ends are read under the lock the planners write them under, so a caller cannot pair the
// start of one range with the end of another.
void CTask::GetHttpRange(int32_t& first, int32_t& last) {
    CAutoLock guard(&m_rangeLock);
    first = m_rangeFirst;
    last = m_rangeLast;
}

// Counts the held bytes from position up to the first missing piece. With P = 1000, L = 2500 and
// pieces 1 and 2 held, position 1500 moves j from 1 to 3, end is min(3000, 2500) = 2500 and the
// result is 1000.
uint64_t CTask::ContinuousLength(uint64_t position) {
    if (!m_seed || !m_mem) return 0;
    const uint64_t P = m_seed->GetPieceLength(), L = m_seed->GetFileLength();
    const uint64_t n = TaskLimits::PieceCountOf(L, uint32_t(P));
    if (P == 0 || n == 0 || position >= L) return 0;
    uint64_t j = position / P;
    while (j < n && m_mem->HasPiece(uint32_t(j))) ++j;
    const uint64_t end = std::min(j * P, L);
    // If the piece under position is itself missing, end falls at or before position, and the
    // unsigned subtraction would wrap without this test.
    return end > position ? end - position : 0;
}

bool CTask::HeldOrCached(uint32_t index) {
    return (m_mem && m_mem->HasPiece(index)) || CCacheDataInMem::Instance()->HasCachePiece(m_cfg.hash, int32_t(index));
}

// Extends C by the cached bytes that follow it and ends the decision once 40 seconds are buffered.
// With R = 131072 the limit is 5242880 bytes, so C = 3145728 plus 2097152 cached just reaches it.
// On true, mode 5 is already stored and the caller must return. On false, C keeps the added bytes
// for the caller's log.
bool CTask::CacheRuleEnds(uint64_t& C, uint64_t R, uint64_t playPos, int line) {
    CCacheDataInMem* cache = CCacheDataInMem::Instance();
    const int64_t cached = cache->GetCacheContinueLen(m_cfg.hash, int64_t(playPos + C));
    // A negative answer counts as nothing cached, since the cast to unsigned would turn it into a
    // huge length.
    C += uint64_t(std::max<int64_t>(cached, 0));
    if (C < 40 * R) return false;
    TammWriteLog(0, "(%d)playpos = %lld,continuelen = %lld,cachecontinuelen = %lld\n", line, (long long)playPos,
                 (long long)C, (long long)cached);
    m_mode.store(5);
    return true;
}

// Picks the mode where peers and the agent share the work. A full copy that nobody is playing is
// steered by the two measured speeds alone; otherwise the buffered length against the byte rate
// decides, with the previous mode M as an input.
int CTask::SharedMode(uint64_t C, uint64_t R, int M, bool F, uint64_t total, const TaskPlayView& view,
                      uint8_t copyStatus) {
    int mode;
    if (!view.playing && F) {
        mode = TaskSchedule::SpeedMode(uint32_t(GetDownSpeedOfKind(1)), uint32_t(GetDownSpeedOfKind(0)));
    } else {
        bool reset = false;
        mode = TaskSchedule::ThresholdMode(C, R, M, F, m_traffic.Mode4Bytes(), total, ModeTimePoints::Current(), &reset);
        // ThresholdMode only reports that the counter should restart, and the reset is done here
        // where the counter lives.
        if (reset) m_traffic.ResetMode4Bytes();
    }
    LogMode(view.playPos, R, C, mode, F, copyStatus);
    return mode;
}

// R arrives in bytes per second and is logged in bits, so 131072 appears as 1048576 bps.
void CTask::LogMode(uint64_t playPos, uint64_t R, uint64_t C, int mode, bool F, uint8_t copyStatus) {
    TammWriteLog(0, "PlayPos = %lld,VideoRate = %lld bps,continuelen = %lld KB,mode = %d,copy = %d,copystatus = %d,"
                    "p2pspeed = %dKB/s,dcdnspeed = %dKB/s,totalspeed = %dKB/s\n",
                 (long long)playPos, (long long)(R * 8), (long long)(C / 1024), mode, int(F), int(copyStatus),
                 int(GetDownSpeedOfKind(1) / 1024), int(GetDownSpeedOfKind(2) / 1024), int(GetDownSpeed() / 1024));
}

// Chooses the mode from what is buffered ahead of the play position, stores it and, for modes 0
// and 1, starts a fetch. Types 12 and 13 count bytes of one file, 14 and 15 work from a playlist.
// Types 12 and 14, and the other two while peer download is off, are decided without the shared
// rules.
void CTask::UpdateDownloadMode(const TaskPlayView& view) {
    const TaskCfgRecord cfg = GetCfg();  // the API thread may rewrite the row meanwhile
    if (GetStatus() != RUNNING || IsFinished()) return;
    const uint8_t type = GetType();
    // The old mode is kept for the whole pass, because the rules depend on it and the transition
    // checks at the end compare against it.
    const int M = m_mode.load();
    const bool F = cfg.copyfullfile != 0;
    const bool p2p = g_bP2pDownload.load();
    CCacheDataInMem* cache = CCacheDataInMem::Instance();
    const uint64_t total = m_seed ? m_seed->GetFileLength() : 0;
    int mode = M;
    if (type == 12 || type == 13) {
        uint64_t C = ContinuousLength(view.playPos);
        uint64_t R = view.videoRate / 8;
        // Covers a missing rate and also one below 8 bits per second, which the division turns
        // into 0.
        if (R == 0) R = TaskSchedule::kDefaultByteRate;
        if (cache->HasCacheByHash(m_cfg.hash)) {
            // Mode 5 was stored inside the call, so this return skips the change log and the fetch
            // below.
            if (CacheRuleEnds(C, R, view.playPos, 1)) return;
            mode = 0;
            LogMode(view.playPos, R, C, mode, F, cfg.copystatus);
        } else if (type == 12 || !p2p) {
            mode = TaskSchedule::CdnFileMode(C, R, M, F);
            LogMode(view.playPos, R, C, mode, F, cfg.copystatus);
        } else if (total == 0) {
            mode = 0;
            LogMode(view.playPos, R, C, mode, F, cfg.copystatus);
        } else {
            mode = SharedMode(C, R, M, F, total, view, cfg.copystatus);
        }
    } else if (type == 14 || type == 15) {
        ITaskPlaylist* list = m_m3u8.get();
        // Until a playlist is there, mode 0 lets DownNextM3u8Ts ask for the playlist itself.
        if (!list || (!list->IsExist() && list->SegmentNames().empty())) {
            mode = 0;
        } else if (type == 14 || !p2p) {
            const int32_t d = list->GetTargetDuration();
            const int32_t need = TaskSchedule::SegmentsWanted(d);
            const std::vector<std::string> names = list->SegmentNames();
            int32_t have = 0;
            // Counts segments in an unbroken run from the play index, with a negative index taken
            // as 0. If play is at 4 and segments 4, 5 and 7 are present, have is 2 because 6 ends
            // the run.
            for (int32_t k = std::max(list->GetPlayIndex(), 0); k < int32_t(names.size()); ++k) {
                if (!list->HasTs(k) && !cache->HasHlsTsData(m_cfg.hash, k)) break;
                ++have;
            }
            mode = have < need ? 0 : 5;
            TammWriteLog(0, "PlayTs = %d,ContinueTs = %d,TsDuration = %d,mode = %d\n", list->GetPlayIndex(), have, d, mode);
        } else {
            // Bytes saved in memory right at the play position count as buffered.
            const uint64_t E = list->SavedRanges().SkipSaved(view.playPos);
            // The saved stretch is added back because counting restarts at its end. With playPos
            // 1000, saved bytes up to 1600 and 400 more held after that, C is 400 + 600 = 1000.
            uint64_t C = ContinuousLength(E) + (E - view.playPos);
            uint64_t R = list->GetAverageRate() / 8;
            if (R == 0) R = TaskSchedule::kDefaultByteRate;
            if (cache->HasCacheByHash(m_cfg.hash)) {
                if (CacheRuleEnds(C, R, view.playPos, 2)) return;
                mode = 0;
            } else {
                mode = SharedMode(C, R, M, F, total, view, cfg.copystatus);
            }
        }
    } else {
        return;
    }
    // Must be stored before any StartNextFetch, since the planners read m_mode again and refuse
    // modes 2 to 5.
    m_mode.store(mode);
    if (mode != M) {
        TammWriteLog(0, "UpdateDownloadMode OldMode = %d,NewMode = %d\n", M, mode);
        // On dropping back to mode 0 or 1, a file task plans a new range even while the agent is
        // busy, whereas a playlist task still waits for it to be idle.
        if (mode <= 1 && M > 1) StartNextFetch(view, type >= 14);
        // Raised only on entering the band 1 to 4 from outside: 0 to 3 sets it, 2 to 4 does not.
        if (mode >= 1 && mode <= 4 && !(M >= 1 && M <= 4)) m_modeChanged.store(true);
    }
    if (mode <= 1) StartNextFetch(view, true);
}

// Plans one request and hands it to the agent; a nonzero planner result means nothing is sent.
// With onlyWhenIdle, a download in progress is left alone.
void CTask::StartNextFetch(const TaskPlayView& view, bool onlyWhenIdle) {
    CHttpAgentInterface* agent = Agent();
    if (!agent || (onlyWhenIdle && agent->IsDownloading(&m_cfg.hash))) return;
    HttpReqInfo req;
    const uint8_t type = GetType();
    if (type == 12 || type == 13) {
        if (GetNextHttpRange(view, req) == 0)
            agent->AddTaskRange(&m_cfg.hash, req.url.c_str(), req.referer.c_str(), int64_t(req.start), int64_t(req.length));
    } else if (type == 14 || type == 15) {
        if (DownNextM3u8Ts(view, req) == 0) SendSegmentRequest(agent, m_cfg.hash, req);
    }
}

// Plans the next byte range of a single file. Returns 0 with out filled, -2 when there is nothing
// to ask for in this state, and -1 for a mode outside 0 to 5. The range lock is held throughout,
// and the piece lock is taken inside it, so other code must keep that order.
int CTask::GetNextHttpRange(const TaskPlayView& view, HttpReqInfo& out) {
    const TaskCfgRecord cfg = GetCfg();  // the API thread may rewrite the row meanwhile
    if (CEngineSettings::Get().taskRangesOff) return -2;  // no range, and none recorded
    CAutoLock guard(&m_rangeLock);
    const int mode = m_mode.load();
    if (mode >= 2 && mode <= 5) return -2;
    if (mode < 0 || mode > 5) return -1;
    out.url = cfg.httporgurl;
    out.referer = cfg.refurl;
    out.segment = 0;
    const uint32_t P = m_seed ? m_seed->GetPieceLength() : 0;
    const uint64_t L = m_seed ? m_seed->GetFileLength() : 0;
    const uint64_t n = TaskLimits::PieceCountOf(L, P);
    if (!m_mem || m_mem->GetBitfieldLength() == 0 || P == 0 || n == 0) {
        // Without a geometry the first megabyte tells the length.
        m_rangeFirst = m_rangeLast = 0;
        out.start = 0;
        out.length = 1048576;
        return 0;
    }
    uint64_t R = (view.videoRate ? view.videoRate : 1048576u) / 8;
    CCacheDataInMem* cache = CCacheDataInMem::Instance();
    uint64_t C = ContinuousLength(view.playPos);
    if (cache->HasCacheByHash(m_cfg.hash))
        C += uint64_t(std::max<int64_t>(cache->GetCacheContinueLen(m_cfg.hash, int64_t(view.playPos + C)), 0));
    // The window is what is missing to 25 seconds, or one piece beyond that. With R = 131072 and C
    // = 1048576, W is 3276800 - 1048576 = 2228224, which is over 10 * R = 1310720, so pieces
    // already requested from peers are candidates too.
    const int64_t W = C < 25 * R ? int64_t(25 * R - C) : int64_t(P);
    bool noRequestBits;
    {
        CAutoLock pieces(&m_pieceLock);
        noRequestBits = m_requestBits.empty();
    }
    // More than 10 seconds missing: the agent also takes pieces asked of peers.
    const bool skipRequested = noRequestBits || W > int64_t(10 * R);
    auto candidate = [&](uint32_t i) {
        return !HeldOrCached(i) && (skipRequested || !IsPieceRequested(i));
    };
    TaskSchedule::HttpRange r;
    if (!TaskSchedule::PlanHttpRange(P, uint32_t(n), L, uint32_t(view.playPos / P), W, cfg.copyfullfile != 0, candidate, r))
        return -2;
    // Recorded only once a plan succeeds, so a refusal leaves the previous range in place for
    // DownEmergencyData to compare with.
    m_rangeFirst = r.first;
    m_rangeLast = r.last;
    out.start = r.start;
    // The minimum is taken in 64 bits before narrowing, so a long range is capped instead of
    // wrapping.
    out.length = uint32_t(std::min<uint64_t>(r.length, kAgentTaskRangeMax));
    return 0;
}

// Plans the next playlist request, in one of three forms: the playlist itself (segment 0), a whole
// segment with start and length 0, or an offset and length inside a segment. Return codes match
// GetNextHttpRange, except that finding nothing left to fetch gives -1.
int CTask::DownNextM3u8Ts(const TaskPlayView& view, HttpReqInfo& out) {
    const TaskCfgRecord cfg = GetCfg();  // the API thread may rewrite the row meanwhile
    CAutoLock guard(&m_rangeLock);
    const int mode = m_mode.load();
    if (mode >= 2 && mode <= 5) return -2;
    if (mode < 0 || mode > 5) return -1;
    out.referer = cfg.refurl;
    ITaskPlaylist* list = m_m3u8.get();
    const std::vector<std::string> names = list ? list->SegmentNames() : std::vector<std::string>();
    if (!list || (!list->IsExist() && names.empty())) {
        out.segment = 0;
        out.start = 0;
        out.length = 0;
        // The pending addresses first (each once), unless an offset-bearing playlist already
        // waits for the origin one.
        out.url = list && !view.secondPlaylist ? list->TakePendingUrl() : std::string();
        if (out.url.empty()) out.url = cfg.httporgurl;
        return 0;
    }
    out.segment = 1;
    out.start = 0;
    out.length = 0;
    const std::string& org = cfg.httporgurl;
    const size_t slash = org.rfind('/');
    // Relative names resolve against the origin's directory, so an origin ending in a/list.m3u8
    // and the name 1.ts give a/1.ts.
    const std::string base = slash == std::string::npos ? org : org.substr(0, slash + 1);
    auto urlOf = [&](const std::string& name) { return isHttpUrl(name) ? name : base + name; };
    CCacheDataInMem* cache = CCacheDataInMem::Instance();
    const uint32_t P = m_seed ? m_seed->GetPieceLength() : 0;
    const uint64_t L = m_seed ? m_seed->GetFileLength() : 0;
    const uint64_t n = TaskLimits::PieceCountOf(L, P);
    const std::vector<int64_t> ends = list->SegmentEnds();
    // Without piece geometry, or when the segment ends do not pair up one to one with the names,
    // offsets cannot be mapped to a segment, so whole segments are requested. The equal sizes also
    // keep r.segment a valid index into names further down.
    if (GetType() == 14 || !m_mem || m_mem->GetBitfieldLength() == 0 || n == 0 || ends.size() != names.size()) {
        for (int32_t k = std::max(list->GetPlayIndex(), 0); k < int32_t(names.size()); ++k) {
            if (list->HasTs(k) || cache->HasHlsTsData(m_cfg.hash, k)) continue;
            out.url = urlOf(names[size_t(k)]);
            return 0;
        }
        return -1;
    }
    // Type 15: the run of missing pieces from the play position, asked as an offset inside the
    // segment holding its first byte; bytes saved in memory are not asked again.
    bool noRequestBits;
    {
        CAutoLock pieces(&m_pieceLock);
        noRequestBits = m_requestBits.empty();
    }
    // Mode 0 competes with peers for pieces already requested from them; mode 1 leaves those to
    // the peers unless no request bits exist.
    auto candidate = [&](uint32_t i) { return !HeldOrCached(i) && (mode == 0 || noRequestBits || !IsPieceRequested(i)); };
    M3u8SavedRanges& saved = list->SavedRanges();
    TaskSchedule::SegmentRange r;
    if (!TaskSchedule::PlanSegmentRange(P, uint32_t(n), L, view.playPos, ends, candidate,
                                        [&](uint64_t o) { return saved.SkipSaved(o); }, r)) {
        TammWriteLog(0, "%s_%d\n", "DownNextM3u8Ts", 3);
        return -1;
    }
    m_rangeFirst = r.first;
    m_rangeLast = r.last;
    out.url = urlOf(names[size_t(r.segment)]);
    out.start = r.start;
    out.length = uint32_t(std::min<uint64_t>(r.length, kAgentTaskRangeMax));
    TammWriteLog(0, "%s_%d req length = %d,endindex = %d\n", "DownNextM3u8Ts", 4, int(out.length), r.last);
    return 0;
}

// Fetches the data under the play position at once when it is neither held nor already on its way,
// whatever mode was chosen earlier.
void CTask::DownEmergencyData(const TaskPlayView& view) {
    if (GetStatus() != RUNNING) return;
    CHttpAgentInterface* agent = Agent();
    if (!agent) return;
    const uint8_t type = GetType();
    const uint32_t P = m_seed ? m_seed->GetPieceLength() : 0;
    const uint64_t n = TaskLimits::PieceCountOf(m_seed ? m_seed->GetFileLength() : 0, P);
    int32_t first, last;
    GetHttpRange(first, last);
    if (type == 12 || type == 13) {
        if (P == 0 || n == 0) return;
        const uint64_t i = view.playPos / P;
        // A file task skips only if the running range begins at the playing piece; the playlist
        // branch below accepts the piece anywhere between first and last.
        if ((int64_t(i) == first && agent->IsDownloading(&m_cfg.hash)) || i >= n) return;
        if (HeldOrCached(uint32_t(i))) return;
        // Forced to 0 before planning, because the planner refuses modes 2 to 5 and mode 0 gives
        // the agent the work.
        m_mode.store(0);
        HttpReqInfo req;
        if (GetNextHttpRange(view, req) != 0) return;
        TammWriteLog(0, "DownEmergencyData pos = %lld,len = %d\n", (long long)req.start, int(req.length));
        agent->AddTaskRange(&m_cfg.hash, req.url.c_str(), req.referer.c_str(), int64_t(req.start), int64_t(req.length));
        return;
    }
    if (type != 14 && type != 15) return;
    ITaskPlaylist* list = m_m3u8.get();
    if (!list) return;
    const int32_t j = list->GetPlayIndex();
    // Keeps j usable as a segment index, and also ends the call while the playlist is still empty.
    if (j < 0 || j >= int32_t(list->SegmentNames().size())) return;
    if (type == 14) {
        if (list->HasTs(j) || CCacheDataInMem::Instance()->HasHlsTsData(m_cfg.hash, j)) return;
    } else {
        if (P == 0 || n == 0) return;
        const uint64_t i = view.playPos / P;
        if (int64_t(i) >= first && int64_t(i) <= last && agent->IsDownloading(&m_cfg.hash)) return;
        if (i >= n || HeldOrCached(uint32_t(i))) return;
    }
    // Stored only after the checks above, so a call with nothing urgent leaves the chosen mode
    // alone.
    m_mode.store(0);
    HttpReqInfo req;
    if (DownNextM3u8Ts(view, req) != 0) return;
    TammWriteLog(0, "DownEmergencyData %s start = %lld,len = %d\n", req.url.c_str(), (long long)req.start, int(req.length));
    SendSegmentRequest(agent, m_cfg.hash, req);
}

// Translates a planned request into the agent's playlist form. The segment flag tells a media
// segment from the playlist itself, and -1 is returned if there is no agent.
int SendSegmentRequest(CHttpAgentInterface* agent, const HASH& hash, const HttpReqInfo& req) {
    if (!agent) return -1;
    M3u8TsRequest r;
    r.url = req.url;
    r.referer = req.referer;
    r.start = int64_t(req.start);
    r.length = req.length;
    r.segment = req.segment != 0;
    return agent->AddM3u8Ts(&hash, r);
}
