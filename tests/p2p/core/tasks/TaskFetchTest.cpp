// A task's CDN fetches through a recording HTTP agent: the download mode of real tasks, the
// planned ranges, and the handlers of the agent's records 169, 170 and 171.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "p2p/core/live/AgentMsg.h"
#include "p2p/core/live/ChannelLinks.h"
#include "p2p/core/services/Statis_V2.h"
#include "p2p/core/live/HttpAgent.h"
#include "p2p/core/tasks/CDbTaskConfig.h"
#include "p2p/core/tasks/CTaskMgr.h"
#include "p2p/core/tasks/TaskAdmission.h"
#include "p2p/core/tasks/TaskAgentData.h"
#include "p2p/core/tasks/BuildSeed.h"
#include "p2p/core/tasks/TaskFileFactory.h"
#include "tests/p2p/core/tasks/TaskTestSupport.h"
#include "tests/support/RawHttp.h"
#include "tests/support/StandinFixture.h"
#include "tools/standin/Files.h"

namespace {
using namespace tasktest;

class RecordingAgent : public CHttpAgentInterface {
public:
    struct Call {
        std::string what, url, referer;
        int64_t start = 0, length = 0;
        bool segment = false;
    };
    std::vector<Call> calls;
    bool downloading = false;
    std::vector<Call> Of(const std::string& what) {
        std::vector<Call> out;
        for (const Call& c : calls) {
            if (c.what == what) out.push_back(c);
        }
        return out;
    }

    int Start() override { return 0; }
    int Stop() override { return 0; }
    int StopAgent(const HASH*) override {
        calls.push_back({"StopAgent", "", "", 0, 0, false});
        return 0;
    }
    int ReadTaskData(const HASH*, uint8_t*, int32_t, int64_t) override { return -1; }
    bool GetMsg(uint8_t*, int32_t*) override { return false; }
    int64_t GetSpeed(const HASH*) override { return 0; }
    int64_t GetDownloadedLen(const HASH*) override { return 0; }
    int64_t GetFileSize(const HASH*) override { return 0; }
    int GetErrorResponse(const HASH*, char*) override { return -1; }
    bool TerminalSock(const HASH*, bool, bool, bool) override { return false; }
    void AddSpeedBytes(const HASH*, int32_t) override {}
    bool IsExist(const HASH*) override { return downloading; }
    bool IsDownloading(const HASH*) override { return downloading; }
    int AddTaskRange(const HASH*, const char* url, const char* referer, int64_t start, int64_t length) override {
        calls.push_back({"AddTaskRange", url, referer, start, length, false});
        downloading = true;
        return 1;
    }
    int RemoveAgent(const HASH*) override { return 0; }
    int64_t GetHttpFileSize(const HASH*) override { return 0; }
    int GetRangeInfo(const HASH*, RangeInfo*) override { return -1; }
    int Read(const HASH*, uint8_t*, int32_t, int64_t) override { return -1; }
    int AddM3u8Ts(const HASH*, const M3u8TsRequest& r) override {
        calls.push_back({"AddM3u8Ts", r.url, r.referer, r.start, r.length, r.segment});
        downloading = true;
        return 1;
    }
    int ReadByName(const HASH*, const char*, uint8_t*, int32_t, int64_t) override { return -1; }
    int64_t GetFileSizeByName(const HASH*, const char*) override { return 0; }
    int AddLiveRange(const HASH*, const char*, int64_t, int64_t, int32_t) override { return -1; }
    int Add302Request(const HASH*, const char*) override { return -1; }
};

class TaskFetch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, db.OpenDataBase(w.data + "TaskCfg.db"));
        TaskLinks::SetConfigStore(&db);
        TaskLinks::SetManager(&mgr);
        CTask::SetAgent(&agent);
        g_bP2pDownload.store(true);
    }
    void TearDown() override {
        JoinSeedBuilds();  // a finished task builds its seed on a thread of its own
        CTask::SetAgent(nullptr);
        g_bP2pDownload.store(true);
        TaskLinks::SetManager(&w.manager);
        TaskLinks::SetConfigStore(&w.store);
    }
    // A running HTTP task of `length` bytes of ContentByte, its first `held` bytes stored.
    HASH FileTask(const std::string& name, int type, uint64_t length, uint64_t held) {
        HASH h = HashOf(name);
        EXPECT_EQ(0, AddTaskCheckSpace(h, w.ContentPath(h), type, "http://127.0.0.1/v/" + name, "key:" + name, "ref"));
        mgr.ResetFileLength(h, length);
        if (held) {
            std::vector<uint8_t> bytes = Content(0, held);
            EXPECT_GE(mgr.WriteHttpData(h, bytes.data(), 0, int32_t(held)), 0);
        }
        return h;
    }
    // A running shared HTTP task of `length` bytes of Content, its seed giving their digests.
    void SeededTask(const HASH& h, uint64_t length, AutoPtr<CTask>& task) {
        ASSERT_EQ(0, AddTaskCheckSpace(h, w.ContentPath(h), 13, "http://127.0.0.1/v/" + HashToHex(h), "key:" + HashToHex(h), ""));
        mgr.ResetFileLength(h, length);
        ASSERT_TRUE(mgr.GetTask(h, task));
        auto* seed = dynamic_cast<TestSeed*>(task->GetSeed());
        ASSERT_TRUE(seed);
        seed->Set(SeedOfContent(length));
        task->SetStatus(CTask::RUNNING);
    }
    std::vector<uint8_t> RangeRecord(const HASH& h, uint8_t result, int64_t start, const std::vector<uint8_t>& body,
                                     int64_t size) {
        AgentRangeMsg m;
        AgentInitMsg(m, AGENTRANGE, result, h);
        m.start = start;
        m.received = int64_t(body.size());
        m.size = size;
        if (!body.empty()) {
            m.buffer = AgentAllocBuffer(body.size());
            std::memcpy(m.buffer, body.data(), body.size());
        }
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&m);
        return std::vector<uint8_t>(p, p + sizeof m);
    }
    std::vector<uint8_t> PlaylistRecord(const HASH& h, uint8_t result, const std::string& url, const std::string& text) {
        AgentM3u8Msg m;
        AgentInitMsg(m, AGENTM3U8, result, h);
        std::snprintf(m.url, sizeof m.url, "%s", url.c_str());
        m.received = int64_t(text.size());
        m.buffer = AgentAllocBuffer(text.size());
        std::memcpy(m.buffer, text.data(), text.size());
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&m);
        return std::vector<uint8_t>(p, p + sizeof m);
    }

    TaskWorld w;
    CDbTaskConfig db;
    CTaskMgr mgr;
    RecordingAgent agent;
    CTaskAgentData handler{&mgr, &agent};
};

TEST_F(TaskFetch, FileTaskModeTableAndTheRangeItAsks) {
    // 4 MiB at 64 KiB pieces; the video plays at 1 Mbit/s (R = 131072 bytes per second).
    const uint64_t length = 4u << 20, R = 131072;
    struct Case {
        int type;
        uint64_t held;
        int before;
        bool whole;
        int want;
    } cases[] = {
        {12, 29 * R, 5, false, 0},
        {12, 40 * R, 5, false, 5},  // between 30 and 50 s nothing changes
        {12, 40 * R, 0, false, 0},
        {13, 25 * R / 65536 * 65536, 0, false, 0},
        {13, 26 * R, 0, false, 1},
        {13, 31 * R, 2, true, 1},  // not played and copied whole: peers' speeds (none here)
    };
    int n = 0;
    for (const Case& c : cases) {
        const HASH h = FileTask("f" + std::to_string(n++), c.type, length, c.held);
        ASSERT_EQ(0, mgr.SetPlayFile(h, uint32_t(R * 8)));
        if (c.whole) {
            ASSERT_EQ(0, mgr.SetTaskDownload(h, w.root + "/copy"));
        }
        mgr.SetPlaying(h, !c.whole);
        AutoPtr<CTask> task;
        ASSERT_TRUE(mgr.GetTask(h, task));
        task->SetDownloadMode(c.before);
        agent.downloading = true;  // nothing is sent while the agent is busy
        ASSERT_EQ(0, mgr.SetTaskState(h, 1));
        EXPECT_EQ(c.want, mgr.GetDownloadMode(h)) << "type " << c.type << ", " << c.held / R << " s";
    }

    // Mode 0 with the agent idle: the range starts at the first missing piece and takes what is
    // missing of 25 s of video, in whole pieces.
    const HASH h = FileTask("range", 12, length, 10 * 65536);
    mgr.SetPlayFile(h, uint32_t(R * 8));
    agent.downloading = false;
    agent.calls.clear();
    ASSERT_EQ(0, mgr.SetTaskState(h, 1));
    auto ranges = agent.Of("AddTaskRange");
    ASSERT_EQ(1u, ranges.size());
    EXPECT_EQ("http://127.0.0.1/v/range", ranges[0].url);
    EXPECT_EQ("ref", ranges[0].referer);
    EXPECT_EQ(10 * 65536, ranges[0].start);
    EXPECT_EQ(int64_t((25 * R - 10 * 65536) / 65536 * 65536), ranges[0].length);

    // The player finds no data far ahead: an emergency fetch from that piece.
    agent.calls.clear();
    mgr.SetPlayPos(h, 3u << 20);
    mgr.DownEmergencyData(h);
    ranges = agent.Of("AddTaskRange");
    ASSERT_EQ(1u, ranges.size());
    EXPECT_EQ(3 << 20, ranges[0].start);
    EXPECT_EQ(int64_t(length - (3u << 20)), ranges[0].length);  // ends at the content's end

    // Without a length yet the first megabyte is asked.
    const HASH fresh = HashOf("fresh");
    ASSERT_EQ(0, AddTaskCheckSpace(fresh, w.ContentPath(fresh), 12, "http://127.0.0.1/v/fresh", "key:fresh", ""));
    HttpReqInfo req;
    ASSERT_EQ(0, mgr.GetNextHttpRange(fresh, req));
    EXPECT_EQ(0u, req.start);
    EXPECT_EQ(1048576u, req.length);
}

TEST_F(TaskFetch, RangeRecordsStoreDataAndAskForTheNext) {
    // A record for no task ends the agent's download of it (its buffer is freed all the same).
    std::vector<uint8_t> rec = RangeRecord(HashOf("none"), 0, 0, Content(0, 1000), 1000);
    handler.HdAgentRange(rec.data(), int32_t(rec.size()));
    EXPECT_EQ(1u, agent.Of("StopAgent").size());

    // The first length learnt: a type 13 task whose tracker size disagrees becomes type 12.
    const HASH h = HashOf("movie");
    ASSERT_EQ(0, AddTaskCheckSpace(h, w.ContentPath(h), 13, "http://127.0.0.1/v/movie", "key:movie", "ref"));
    mgr.SetQuerySize(h, 999);
    ASSERT_EQ(0, mgr.SetTaskState(h, 1));
    agent.calls.clear();
    agent.downloading = false;  // the agent reported its download
    const uint64_t length = 1u << 20;  // 64 pieces of 16 KiB
    rec = RangeRecord(h, 0, 0, Content(0, 65536), int64_t(length));
    handler.HdAgentRange(rec.data(), int32_t(rec.size()));
    EXPECT_EQ(length, mgr.GetFileLength(h));
    EXPECT_EQ(12, mgr.GetTaskType(h));
    EXPECT_EQ(65536, mgr.GetDownloadedLength(h));
    auto next = agent.Of("AddTaskRange");
    ASSERT_EQ(1u, next.size());
    EXPECT_EQ(65536, next[0].start);
    // While the agent still downloads, asking again does nothing.
    agent.downloading = true;
    EXPECT_EQ(-1, handler.DownNextHttpRange(h));
    agent.downloading = false;

    // Result 3: the bytes are still written, the task pauses, the app is told, the CDN URL is
    // marked; the paused task asks for nothing more.
    agent.calls.clear();
    agent.downloading = false;
    w.events.events.clear();
    rec = RangeRecord(h, 3, 65536, Content(65536, 16384), int64_t(length));
    handler.HdAgentRange(rec.data(), int32_t(rec.size()));
    EXPECT_EQ(65536 + 16384, mgr.GetDownloadedLength(h));
    EXPECT_EQ(2, mgr.GetTaskState(h));
    EXPECT_TRUE(mgr.IsCdnFailed(h));
    ASSERT_EQ(1u, w.events.events.size());
    EXPECT_EQ(3, w.events.events[0].first);
    EXPECT_EQ(HashToHex(h), w.events.events[0].second);
    EXPECT_TRUE(agent.Of("AddTaskRange").empty());
    EXPECT_EQ(-1, handler.DownNextHttpRange(h));

    // A record cut short (its length wrong) is dropped unread: nothing is written, and its
    // buffer, which the handler cannot read out of it, stays the sender's.
    rec = RangeRecord(h, 0, 0, Content(0, 10), int64_t(length));
    handler.HdAgentRange(rec.data(), int32_t(rec.size()) - 1);
    EXPECT_EQ(65536 + 16384, mgr.GetDownloadedLength(h));
    AgentRangeMsg cut;
    std::memcpy(&cut, rec.data(), sizeof cut);
    AgentFreeBuffer(cut.buffer);
}

TEST_F(TaskFetch, PlaylistAndSegmentRecords) {
    const HASH h = HashOf("show");
    const std::string url = "http://127.0.0.1/hlsvod/show.m3u8";
    ASSERT_EQ(0, AddTaskCheckSpace(h, w.ContentPath(h), 14, url, "key:show", "ref"));
    ASSERT_EQ(0, mgr.SetTaskState(h, 1));
    // Not loaded yet: the playlist itself is asked first.
    auto asked = agent.Of("AddM3u8Ts");
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ(url, asked[0].url);
    EXPECT_FALSE(asked[0].segment);

    // A playlist naming a URI outside http(s) is refused whole: nothing is stored.
    agent.calls.clear();
    agent.downloading = false;
    std::vector<uint8_t> rec = PlaylistRecord(h, 0, url, "#EXTM3U\n#EXTINF:10,\nfile:///etc/passwd\n#EXT-X-ENDLIST\n");
    handler.HdAgentM3u8(rec.data(), int32_t(rec.size()));
    EXPECT_FALSE(mgr.IsM3u8Saved(h));
    // A refused playlist is not asked again at once (the task timer asks later).
    EXPECT_TRUE(agent.Of("AddM3u8Ts").empty());

    // The task's own playlist is stored, then its first segment is asked, relative to it.
    const std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nseg0.ts\n#EXTINF:10,\nseg1.ts\n#EXT-X-ENDLIST\n";
    agent.calls.clear();
    agent.downloading = false;
    rec = PlaylistRecord(h, 0, url, text);
    handler.HdAgentM3u8(rec.data(), int32_t(rec.size()));
    ASSERT_TRUE(mgr.IsM3u8Saved(h));
    TestPlaylist* list = w.files.playlists[HashToHex(h)];
    ASSERT_TRUE(list);
    EXPECT_EQ(2u, list->names.size());
    asked = agent.Of("AddM3u8Ts");
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ("http://127.0.0.1/hlsvod/seg0.ts", asked[0].url);
    EXPECT_TRUE(asked[0].segment);
    EXPECT_EQ("ref", asked[0].referer);

    // Fetched again: not stored a second time; another URL is not the task's playlist.
    list->names.clear();
    rec = PlaylistRecord(h, 0, url, text);
    handler.HdAgentM3u8(rec.data(), int32_t(rec.size()));
    EXPECT_TRUE(list->names.empty());
    rec = PlaylistRecord(h, 0, "http://127.0.0.1/hlsvod/other.m3u8", text);
    handler.HdAgentM3u8(rec.data(), int32_t(rec.size()));
    EXPECT_TRUE(list->names.empty());

    // A segment with an HTTP error pauses the task and tells the app.
    AgentM3u8TsMsg ts;
    AgentInitMsg(ts, AGENTM3U8TS, 3, h);
    std::snprintf(ts.name, sizeof ts.name, "seg0.ts");
    ts.buffer = AgentAllocBuffer(100);
    ts.received = 100;
    ts.size = 100;
    handler.HdAgentM3u8Ts(reinterpret_cast<uint8_t*>(&ts), int32_t(sizeof ts));
    EXPECT_EQ(2, mgr.GetTaskState(h));
    EXPECT_TRUE(mgr.IsCdnFailed(h));
    // A playlist with an HTTP error for the task's own URL does the same; for no task: stop.
    rec = PlaylistRecord(HashOf("gone"), 0, url, text);
    agent.calls.clear();
    handler.HdAgentM3u8(rec.data(), int32_t(rec.size()));
    EXPECT_EQ(1u, agent.Of("StopAgent").size());
}

TEST_F(TaskFetch, PeerRequestsAndTheirSlots) {
    // A shared task of 3 pieces of 16 KiB (the last 5000 bytes); peers are plain data here.
    const uint64_t length = 2 * 16384 + 5000;
    const HASH h = HashOf("shared");
    AutoPtr<CTask> task;
    ASSERT_NO_FATAL_FAILURE(SeededTask(h, length, task));
    uint8_t all = 0xE0;
    TaskPeerView peer;
    peer.bits = &all;
    peer.bitsLength = 1;
    peer.multiBlock = true;
    TaskPlayView view;
    view.playing = true;
    uint8_t req[17];
    auto be32 = [](const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; };
    task->SetDownloadMode(0);
    EXPECT_EQ(-2, task->DownNextPiece(peer, view, req));  // mode 0 leaves peers out
    task->SetDownloadMode(3);
    ASSERT_EQ(0, task->DownNextPiece(peer, view, req));
    EXPECT_EQ(13u, be32(req));
    EXPECT_EQ(6, req[4]);
    EXPECT_EQ(0u, be32(req + 5));
    EXPECT_EQ(0u, be32(req + 9));
    EXPECT_EQ(16384u, be32(req + 13));  // 8 blocks asked, cut at the piece's end
    EXPECT_EQ(1, peer.slotCount);
    EXPECT_TRUE(task->IsPieceRequested(0));
    // The piece in progress has nothing left to ask; the next is piece 1.
    ASSERT_EQ(0, task->DownNextPiece(peer, view, req));
    EXPECT_EQ(1u, be32(req + 5));
    EXPECT_EQ(2, peer.slotCount);
    EXPECT_EQ(3, peer.status);
    // The first answered: the second moves into the first slot.
    EXPECT_FALSE(task->RemoveReceivedRequest(peer, 0, 0, 1000));  // not whole blocks of a non-last piece
    EXPECT_TRUE(task->RemoveReceivedRequest(peer, 0, 0, 16384));
    EXPECT_EQ(1, peer.slotCount);
    EXPECT_EQ(1, peer.slotIndex[0]);
    EXPECT_EQ(2, peer.status);
    // The last piece: its real length.
    ASSERT_EQ(0, task->DownNextPiece(peer, view, req));
    EXPECT_EQ(2u, be32(req + 5));
    EXPECT_EQ(5000u, be32(req + 13));
    // Every block asked: a second peer gets a piece another peer fetches (the third pass), and
    // a piece in progress with nothing left to ask is not it.
    TaskPeerView second;
    second.bits = &all;
    second.bitsLength = 1;
    int32_t again = task->GetNextIndex(second, view);
    EXPECT_GE(again, 0);
    // A cancelled request frees its blocks for another peer: the started piece goes first.
    EXPECT_TRUE(task->CancelRequest(peer, 1, 0, 16384));
    EXPECT_FALSE(task->IsPieceRequested(1));
    EXPECT_EQ(1, task->FindStartedPiece(second));
    ASSERT_EQ(0, task->DownNextPiece(second, view, req));
    EXPECT_EQ(1u, be32(req + 5));
    // A peer whose bitfield has another length gets nothing.
    uint8_t two[2] = {0xFF, 0xFF};
    TaskPeerView odd;
    odd.bits = two;
    odd.bitsLength = 2;
    EXPECT_EQ(-1, task->GetNextIndex(odd, view));
    // The piece's blocks arrive: it is stored and leaves the map.
    const std::vector<uint8_t> piece1 = Content(16384, 16384);
    for (uint32_t off = 0; off < 16384; off += 8192) EXPECT_GE(task->WriteBlock(piece1.data() + off, 8192, 1, off), 0);
    EXPECT_TRUE(task->GetMem()->HasPiece(1));
    EXPECT_FALSE(task->GetPiece(1));
    // A deleted peer's outstanding blocks become missing again.
    EXPECT_TRUE(task->ResetPeerRequests(peer));
    EXPECT_FALSE(task->IsPieceRequested(2));
    EXPECT_EQ(0, task->CheckTimeStamp());
}

// A shared playlist task counts the bytes saved in memory at the play position as buffered:
// with them, the pieces held after them put it past 25 s of video (mode 1); without, mode 0.
TEST_F(TaskFetch, SharedPlaylistModeCountsSavedBytesAtThePlayPosition) {
    TaskLinks::SetFiles(CTaskFileFactory::Instance());
    const HASH h = HashOf("saved");
    ASSERT_EQ(0, AddTaskCheckSpace(h, w.ContentPath(h), 15, "http://127.0.0.1/hlsvod/saved.m3u8", "key:saved", ""));
    // Two segments of 100 s in 2,000,000 bytes: 79999 bit/s, so 25 s are 249975 bytes.
    const std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:100\n#EXTINF:100,\n#nxend=999999\na.ts\n"
                             "#EXTINF:100,\n#nxend=1999999\nb.ts\n#EXT-X-ENDLIST\n";
    ASSERT_TRUE(mgr.SaveM3u8WithOffsets(h, text.data(), int32_t(text.size())));
    ASSERT_EQ(2000000u, mgr.GetFileLength(h));
    const uint32_t P = mgr.GetPieceSize(h);
    ASSERT_GT(P, 0u);
    const uint64_t after = (260000 / P + 1) * uint64_t(P);  // held from piece 1 on
    const std::vector<uint8_t> held = Content(P, after);
    ASSERT_GE(mgr.WriteHttpData(h, held.data(), P, int32_t(held.size())), 0);
    ASSERT_EQ(0, mgr.SetTaskState(h, 1));
    mgr.SetPlaying(h, true);
    mgr.SetPlayPos(h, P / 2);
    mgr.UpdateDownloadMode(h);
    EXPECT_EQ(0, mgr.GetDownloadMode(h));  // piece 0 is missing at the play position
    // The rest of piece 0 from the play position arrives: saved, as it is not a whole piece.
    const std::vector<uint8_t> tail = Content(P / 2, P - P / 2);
    ASSERT_GE(mgr.WriteHttpData(h, tail.data(), P / 2, int32_t(tail.size())), 0);
    AutoPtr<CTask> task;
    ASSERT_TRUE(mgr.GetTask(h, task));
    ASSERT_EQ(1u, task->GetPlaylist()->SavedRanges().Count());
    mgr.UpdateDownloadMode(h);
    EXPECT_EQ(1, mgr.GetDownloadMode(h));
    task = AutoPtr<CTask>();
    mgr.RemoveTask(h);
    TaskLinks::SetFiles(&w.files);
}

// The download cursor goes to the first missing piece at or after a position, and to 0 when
// the rest is complete; a single-file task's play file is its only file.
TEST_F(TaskFetch, DownloadCursorAndPlayFile) {
    const uint64_t length = 3 * 16384 + 100;
    const HASH h = FileTask("cursor", 13, length, 0);
    const uint32_t P = mgr.GetPieceSize(h);
    ASSERT_EQ(16384u, P);
    const std::vector<uint8_t> first = Content(0, 2 * uint64_t(P));
    ASSERT_GE(mgr.WriteHttpData(h, first.data(), 0, int32_t(first.size())), 0);
    AutoPtr<CTask> task;
    ASSERT_TRUE(mgr.GetTask(h, task));
    task->SetDownloadPos(5);
    EXPECT_EQ(2 * uint64_t(P), task->GetDownloadCursor());
    EXPECT_EQ(2, mgr.SetPlayFileIndex(h, 1));
    EXPECT_EQ(0, mgr.SetPlayFileIndex(h, 0));
    EXPECT_EQ(4, task->GetPlayFileEnd());
    EXPECT_EQ(2 * uint64_t(P), task->GetDownloadCursor());
    const std::vector<uint8_t> rest = Content(2 * uint64_t(P), length - 2 * uint64_t(P));
    ASSERT_GE(mgr.WriteHttpData(h, rest.data(), 2 * uint64_t(P), int32_t(rest.size())), 0);
    task->SetDownloadPos(P);
    EXPECT_EQ(0u, task->GetDownloadCursor());  // complete to the end: start over
    EXPECT_EQ(0, mgr.SetPlayFileEndFrom(h, uint64_t(P) + 1));
    EXPECT_EQ(2, task->GetPlayFileEnd());
}

// A shared task that is not played but copied whole picks its mode by its peers' speeds, each
// kind summed in the 10-second window: 51201 bytes a second is fast, 51200 slow.
TEST_F(TaskFetch, SpeedRuleUsesThePeersOfEachKind) {
    const HASH h = FileTask("speedy", 13, 10 * 16384, 0);
    ASSERT_EQ(0, mgr.SetTaskDownload(h, w.down + "copy.bin"));
    ASSERT_EQ(0, mgr.SetTaskState(h, 1));
    mgr.UpdateDownloadMode(h);
    EXPECT_EQ(1, mgr.GetDownloadMode(h));
    const uint8_t id[20] = {};
    const KEY other(inet_addr("127.0.0.1"), htons(7101), 1), tracked(inet_addr("127.0.0.1"), htons(7102), 2);
    ASSERT_EQ(0, mgr.AddOnePeer(h, other, other.ip, other.port, false, 0, 1, id, 0));
    ASSERT_EQ(0, mgr.AddOnePeer(h, tracked, tracked.ip, tracked.port, false, 0, 1, id, 1));
    mgr.AddDownloadBytes(h, 512010, other);
    mgr.UpdateDownloadMode(h);
    EXPECT_EQ(2, mgr.GetDownloadMode(h));
    mgr.AddDownloadBytes(h, 512000, tracked);
    mgr.UpdateDownloadMode(h);
    EXPECT_EQ(2, mgr.GetDownloadMode(h));
    mgr.AddDownloadBytes(h, 10, tracked);
    mgr.UpdateDownloadMode(h);
    EXPECT_EQ(3, mgr.GetDownloadMode(h));
    mgr.AddDownloadBytes(h, -512010, tracked);  // the window lets them expire
    mgr.AddDownloadBytes(h, -512010, other);
    mgr.UpdateDownloadMode(h);
    EXPECT_EQ(1, mgr.GetDownloadMode(h));
}

// A peer that fetches by byte range: a complete source, asked for one range after another
// (here the stand-in's plain file answers each range) until the task holds its whole content.
TEST_F(TaskFetch, RangePeerFetchesTheWholeContentByteExact) {
    standin::Service::Options options;
    options.features = {"files"};
    testsupport::StandinFixture standin(options);
    auto files = standin.service().feature<standin::Files>("files");
    ASSERT_TRUE(files);
    const uint64_t length = 5 * 16384 + 5000;
    const std::vector<uint8_t> content = Content(0, length);
    files->put("ranged.bin", std::string(content.begin(), content.end()));
    const HASH h = HashOf("ranged");
    AutoPtr<CTask> task;
    ASSERT_NO_FATAL_FAILURE(SeededTask(h, length, task));
    const SeedInfo info = SeedOfContent(length);
    task->SetDownloadMode(0);  // no mode rule for range peers: mode 0 leaves block peers out only

    const uint8_t id[20] = {};
    const KEY key(inet_addr("127.0.0.1"), htons(7001), 1), other(inet_addr("127.0.0.1"), htons(7002), 2);
    uint64_t offset = 0, size = 0;
    EXPECT_FALSE(mgr.DownNextRange(h, key, offset, size));  // not a peer of the task
    ASSERT_EQ(0, mgr.AddOnePeer(h, key, key.ip, key.port, false, 0, 1, id, 1));
    ASSERT_EQ(0, mgr.AddOnePeer(h, other, other.ip, other.port, false, 0, 1, id, 1));
    EXPECT_FALSE(mgr.DownNextRange(h, key, offset, size));  // no bitfield yet
    ASSERT_TRUE(mgr.SetPeerFullBitField(h, key));
    ASSERT_TRUE(mgr.SetPeerFullBitField(h, other));

    // A peer that leaves gives its requested blocks back: the next peer is asked the same range.
    ASSERT_TRUE(mgr.DownNextRange(h, other, offset, size));
    EXPECT_EQ(0u, offset);
    EXPECT_EQ(8192u, size);
    EXPECT_EQ(1, task->GetPeerRequestCount(other));
    ASSERT_EQ(0, mgr.DelOnePeer(h, other));
    EXPECT_EQ(0, task->GetPeerRequestCount(other));

    const uint32_t P = info.pieceSize;
    std::vector<std::pair<uint64_t, uint64_t>> asked;
    while (asked.size() < 1000 && mgr.DownNextRange(h, key, offset, size)) {
        asked.emplace_back(offset, size);
        auto reply = testsupport::rawHttp(standin.service().httpPort(), "GET", "/files/ranged.bin", "",
                                          {{"Range", "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + size - 1)}});
        ASSERT_EQ(206, reply.status);
        ASSERT_EQ(size, reply.body.size());
        const int32_t index = int32_t(offset / P);
        const uint32_t inPiece = uint32_t(offset % P);
        ASSERT_TRUE(task->RemoveReceivedRequest(key, index, inPiece, uint32_t(size)));
        EXPECT_GE(task->WriteBlock(reinterpret_cast<const uint8_t*>(reply.body.data()), uint32_t(size), index, inPiece), 0);
    }
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(std::make_pair(uint64_t(0), uint64_t(8192)), asked.front());  // given back, asked again
    // The ranges tile the content once: one block each, the last one short.
    uint64_t next = 0;
    for (const auto& r : asked) {
        EXPECT_EQ(next, r.first);
        next = r.first + r.second;
    }
    EXPECT_EQ(length, next);
    for (const auto& r : asked) EXPECT_LE(r.second, 8192u);
    EXPECT_TRUE(task->IsFinished());
    EXPECT_TRUE(ReadFile(task->ContentPath()) == std::string(content.begin(), content.end()) ||
                ReadFile(task->ContentPath() + ".!mv") == std::string(content.begin(), content.end()));
    EXPECT_FALSE(mgr.DownNextRange(h, key, offset, size));  // nothing left
}

// Metainfo from a peer, with the real metainfo and progress files: kept only when its piece
// digests hash to the task's HASH; then the task has its progress, request bits and data file.
TEST(TaskMetainfo, ReceivedMetainfoIsKeptOnlyWhenItProvesTheHash) {
    TaskWorld w;
    TaskLinks::SetFiles(CTaskFileFactory::Instance());
    CTaskMgr mgr;
    TaskLinks::SetManager(&mgr);
    const SeedInfo info = SeedOfContent(100000);
    const HASH h = SharedHashOf(info);
    ASSERT_EQ(0, mgr.CreateDownloadTask(h, w.down + "film.bin", false, false, nullptr));
    AutoPtr<CTask> task;
    ASSERT_TRUE(mgr.GetTask(h, task));
    auto bytesOf = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    const std::vector<uint8_t> good = bytesOf(FormatSeedFile(info.length, "film.bin", info.pieceSize, info.digests,
                                                             "http://127.0.0.1:1/announce", "1700000000"));
    SeedInfo other = SeedOfContent(100000, 8);
    const std::vector<uint8_t> foreign = bytesOf(FormatSeedFile(other.length, "film.bin", other.pieceSize, other.digests,
                                                                "http://127.0.0.1:1/announce", "1700000000"));
    const std::string seedPath = w.data + HashToHex(h) + ".torrent";
    EXPECT_FALSE(mgr.LoadSeedFile(h));  // no metainfo yet
    const std::vector<uint8_t> garbage = bytesOf("d4:infod6:lengthi5eee");
    EXPECT_FALSE(mgr.SaveTorrentFile(h, garbage.data(), uint32_t(garbage.size())));
    EXPECT_FALSE(Exists(seedPath));
    EXPECT_FALSE(mgr.SaveTorrentFile(h, foreign.data(), uint32_t(foreign.size())));  // another task's
    EXPECT_FALSE(Exists(seedPath));
    EXPECT_EQ(0u, task->GetMem() ? task->GetMem()->GetBitfieldLength() : 0u);

    ASSERT_TRUE(mgr.SaveTorrentFile(h, good.data(), uint32_t(good.size())));
    EXPECT_TRUE(ReadFile(seedPath) == std::string(good.begin(), good.end()));
    ASSERT_TRUE(task->GetMem());
    EXPECT_EQ((TaskLimits::PieceCountOf(info.length, info.pieceSize) + 7) / 8, task->GetMem()->GetBitfieldLength());
    EXPECT_EQ(1u, task->DataFiles().size());
    EXPECT_TRUE(mgr.LoadSeedFile(h));  // the progress file exists now
    task = AutoPtr<CTask>();
    mgr.RemoveTask(h);
    TaskLinks::SetManager(&w.manager);
    TaskLinks::SetFiles(&w.files);
}

// Metainfo whose digests prove the hash but whose geometry disagrees with the task: a length the
// task learnt before (one byte short here), or a piece size other than its length's own. Either
// would make every piece fail its check, so it is refused and the known length stays.
TEST(TaskMetainfo, MetainfoThatDisagreesWithTheKnownGeometryIsRefused) {
    TaskWorld w;
    TaskLinks::SetFiles(CTaskFileFactory::Instance());
    CTaskMgr mgr;
    TaskLinks::SetManager(&mgr);
    auto bytesOf = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    const SeedInfo info = SeedOfContent(100000);
    const HASH h = SharedHashOf(info);
    ASSERT_EQ(0, mgr.CreateDownloadTask(h, w.down + "film.bin", false, false, nullptr));
    mgr.ResetFileLength(h, info.length);  // the URL tracker's size
    const std::vector<uint8_t> shortOne = bytesOf(FormatSeedFile(info.length - 1, "film.bin", info.pieceSize,
                                                                 info.digests, "http://127.0.0.1:1/announce", "1"));
    EXPECT_FALSE(mgr.SaveTorrentFile(h, shortOne.data(), uint32_t(shortOne.size())));
    EXPECT_FALSE(Exists(w.data + HashToHex(h) + ".torrent"));
    EXPECT_EQ(info.length, mgr.GetFileLength(h));
    const std::vector<uint8_t> good = bytesOf(FormatSeedFile(info.length, "film.bin", info.pieceSize, info.digests,
                                                             "http://127.0.0.1:1/announce", "1"));
    EXPECT_TRUE(mgr.SaveTorrentFile(h, good.data(), uint32_t(good.size())));

    // Pieces of a size the length does not give, digests and hash made to match them.
    const uint32_t odd = info.pieceSize * 2;
    const SeedInfo oddInfo = SeedOfContent(100000, 9, odd);
    const HASH oddHash = SharedHashOf(oddInfo);
    ASSERT_EQ(0, mgr.CreateDownloadTask(oddHash, w.down + "odd.bin", false, false, nullptr));
    const std::vector<uint8_t> oddBytes = bytesOf(FormatSeedFile(oddInfo.length, "odd.bin", odd, oddInfo.digests,
                                                                 "http://127.0.0.1:1/announce", "1"));
    EXPECT_FALSE(mgr.SaveTorrentFile(oddHash, oddBytes.data(), uint32_t(oddBytes.size())));
    mgr.RemoveTask(h);
    mgr.RemoveTask(oddHash);
    TaskLinks::SetManager(&w.manager);
    TaskLinks::SetFiles(&w.files);
}

// A download made from a metainfo file in the data folder is known by the SHA-1 of its digests;
// a second one of the same hash changes nothing, and one that announces the engine's own tracker
// is made but reported.
TEST(TaskMetainfo, SeedTasksTakeTheirHashFromTheirMetainfo) {
    TaskWorld w;
    TaskLinks::SetFiles(CTaskFileFactory::Instance());
    CTaskMgr mgr;
    TaskLinks::SetManager(&mgr);
    const SeedInfo info = SeedOfContent(100000);
    const std::string film = FormatSeedFile(info.length, "film", info.pieceSize, info.digests, "http://127.0.0.1:1/announce", "1");
    WriteFile(w.data + "film.torrent", film);
    HASH hash;
    EXPECT_EQ(-1, mgr.CreateSeedTask("none.torrent", w.down, hash, false, nullptr));  // no metainfo
    EXPECT_EQ(0, mgr.GetTaskCount());
    ASSERT_EQ(0, mgr.CreateSeedTask("film.torrent", w.down, hash, false, nullptr));
    EXPECT_TRUE(hash == SharedHashOf(info));
    EXPECT_EQ(2, mgr.GetTaskType(hash));
    EXPECT_EQ(info.length, mgr.GetFileLength(hash));
    EXPECT_EQ(info.digests.size() / 20, mgr.GetPieceCount(hash));
    std::string path;
    ASSERT_TRUE(mgr.GetTaskPath(hash, path));
    EXPECT_EQ(w.down + "film", path);
    HASH again = hash;
    EXPECT_EQ(2, mgr.CreateSeedTask("film.torrent", w.down, again, false, nullptr));
    EXPECT_EQ(1, mgr.GetTaskCount());

    const SeedInfo own = SeedOfContent(50000, 3);
    WriteFile(w.data + "own.torrent", FormatSeedFile(own.length, "own", own.pieceSize, own.digests,
                                                     TaskLinks::DefaultTrackerUrl() + "/", "1"));
    HASH ownHash;
    EXPECT_EQ(-1, mgr.CreateSeedTask("own.torrent", w.down, ownHash, false, nullptr));
    EXPECT_TRUE(mgr.TaskExists(SharedHashOf(own)));
    mgr.RemoveTask(hash);
    mgr.RemoveTask(SharedHashOf(own));
    TaskLinks::SetManager(&w.manager);
    TaskLinks::SetFiles(&w.files);
}

class Beats : public IChannelStatis {
public:
    std::vector<std::unique_ptr<ImmediateLogItem>> items;
    bool AddOneImmediateLog(ImmediateLogItem* item) override {
        items.emplace_back(item);
        return true;
    }
};

TEST_F(TaskFetch, PausingFlushesTheHeartbeatAndTrafficCountsBySource) {
    Beats beats;
    ChannelLinks::SetStatis(&beats);
    const HASH h = FileTask("beat", 13, 1u << 20, 0);
    ASSERT_EQ(0, mgr.SetTaskState(h, 1));
    ASSERT_EQ(0, mgr.AddOnePeer(h, KEY(0x0100007f, 1, 7), 0x0100007f, 1, false, 0, 1, (const uint8_t*)"01234567890123456789", 2));
    mgr.AddDownloadBytes(h, 5 * 1024, KEY());                    // the agent's data: CDN
    mgr.AddDownloadBytes(h, 3 * 1024, KEY(0x0100007f, 1, 7));    // a miner peer
    mgr.AddDownloadBytes(h, 2 * 1024, KEY(0x0200007f, 2, 8));    // a peer no longer listed
    mgr.AddDownloadBytes(h, -1024, KEY());                       // an expiry moves the window only
    EXPECT_EQ(9u * 1024 / 10, mgr.GetTaskDownSpeed(h));
    ASSERT_EQ(0, mgr.SetTaskState(h, 2));
    ASSERT_EQ(1u, beats.items.size());
    auto* beat = dynamic_cast<ImmediateLogHeartbeat*>(beats.items[0].get());
    ASSERT_TRUE(beat);
    EXPECT_EQ(std::string(HashToHex(h)), std::string(beat->hashText, 40));
    EXPECT_EQ(5, beat->counters[0]);  // CDN KiB
    EXPECT_EQ(3, beat->counters[2]);  // miner KiB
    EXPECT_EQ(2, beat->counters[7]);  // other peers KiB
    // Paused again: nothing new to say.
    ASSERT_EQ(0, mgr.SetTaskState(h, 2));
    EXPECT_EQ(1u, beats.items.size());
    // A limit paces the task's messages.
    mgr.SetTaskDownSpeed(h, 8);
    EXPECT_TRUE(mgr.HasDownLimit(h));
    EXPECT_FALSE(mgr.IsDownloadLimited(h));
    mgr.UpdateDownPacing(h, 0);
    EXPECT_TRUE(mgr.IsDownloadLimited(h));
    ChannelLinks::SetStatis(nullptr);
}

}  // namespace
