// The engine's task operations through its API object, with the stand-in's URL tracker and plain
// files on loopback and the task rows in the engine's own SQLite file.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "p2p/core/api/InitApp.h"
#include "p2p/core/api/MsgPool.h"
#include "p2p/core/api/NxNet.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/SHA1.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/live/httpserver.h"
#include "p2p/core/net/SpeedCounter.h"
#include "p2p/core/tasks/CDbTaskConfig.h"
#include "p2p/core/tasks/CTaskMgr.h"
#include "p2p/core/tasks/ProgressFile.h"
#include "p2p/core/tasks/TaskLinks.h"
#include "tests/p2p/core/api/EngineTaskFixture.h"
#include "tests/p2p/core/tasks/TaskTestSupport.h"
#include "tests/support/RawHttp.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TempDir.h"
#include "tools/standin/Files.h"
#include "tools/standin/UrlTracker.h"

namespace {

using enginetest::HashOfText;
using enginetest::Sha1Hex;
using enginetest::WaitFor;

class EngineTasks : public enginetest::TaskEngine {
protected:
    const std::string knownHex_ = "00112233445566778899AABBCCDDEEFF00112233";
};

TEST_F(EngineTasks, CreateTakesTheTrackersHashOrFallsBackToTheKeyUrl) {
    const std::string known = "http://127.0.0.1:1/video/a.mp4?sig=1";
    tracker_->setKnown(known, {knownHex_, 67108864, "", ""});
    const std::string a = Create(known, "key:a");
    ASSERT_EQ(knownHex_, a);
    CTaskMgr* tasks = CTaskMgr::Instance();
    EXPECT_EQ(13, tasks->GetTaskType(HashOfText(a)));
    EXPECT_EQ(67108864u, tasks->GetQuerySize(HashOfText(a)));
    ASSERT_EQ(1u, tracker_->received().size());
    EXPECT_EQ(known, tracker_->received()[0].url);
    EXPECT_EQ("key:a", tracker_->received()[0].keyUrl);

    // Unknown to the tracker: the key URL's own SHA-1, type 12; a playlist URL gives 14.
    const std::string b = Create("http://127.0.0.1:1/video/b.mp4", "key:b");
    EXPECT_EQ(Sha1Hex("key:b"), b);
    EXPECT_EQ(12, tasks->GetTaskType(HashOfText(b)));
    const std::string c = Create("http://127.0.0.1:1/vod/c.m3u8", "key:c");
    EXPECT_EQ(14, tasks->GetTaskType(HashOfText(c)));

    // Each task has its folder and its row; the row's data path is relative to the cache root.
    for (const std::string& hex : {a, b, c}) {
        EXPECT_EQ(0, access((cache_ + hex + "/").c_str(), F_OK)) << hex;
        ASSERT_TRUE(HasRow(hex)) << hex;
        EXPECT_EQ(hex + "/" + hex + ".vdata", Row(hex).filepath);
    }

    // With P2P download off the tracker is not asked.
    net_->EnableP2pDownload(false);
    const std::string d = Create("http://127.0.0.1:1/vod/d.m3u8", "key:d");
    EXPECT_EQ(Sha1Hex("key:d"), d);
    EXPECT_EQ(3u, tracker_->received().size());
}

TEST_F(EngineTasks, ABadOrSilentTrackerAnswerFallsBackToTheLocalHash) {
    const std::string url = "http://127.0.0.1:1/video/e.mp4";
    tracker_->setKnown(url, {knownHex_, 1000, "", ""});
    struct Case {
        const char* what;
        std::string raw;
    } cases[] = {
        {"39-digit hash", "HTTP/1.1 200 OK\r\n\r\n<Acc result=\"1\" hash=\"" + knownHex_.substr(1) +
                              "\" size=\"10\"></Acc>"},
        {"size with letters", "HTTP/1.1 200 OK\r\n\r\n<Acc result=\"1\" hash=\"" + knownHex_ + "\" size=\"12ab\"></Acc>"},
        {"huge size", "HTTP/1.1 200 OK\r\n\r\n<Acc result=\"1\" hash=\"" + knownHex_ + "\" size=\"99999999999999\"></Acc>"},
        {"status 500", "HTTP/1.1 500 Oops\r\n\r\n<Acc result=\"1\" hash=\"" + knownHex_ + "\" size=\"10\"></Acc>"},
        {"cdn leaves http", "HTTP/1.1 200 OK\r\n\r\n<Acc result=\"1\" hash=\"" + knownHex_ +
                                "\" size=\"10\" cdn=\"file:///etc/passwd\"></Acc>"},
    };
    for (const Case& c : cases) {
        tracker_->setRawReply(c.raw);
        EXPECT_EQ(Sha1Hex("key:e"), Create(url, "key:e")) << c.what;
    }
    tracker_->setRawReply("");
    tracker_->setSilent(true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Sha1Hex("key:e"), Create(url, "key:e"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    tracker_->setSilent(false);
    EXPECT_EQ(knownHex_, Create(url, "key:e"));
    // The same key URL again replaced the earlier task: one task left for it.
    EXPECT_EQ(1, CTaskMgr::Instance()->GetTaskCount());
}

TEST_F(EngineTasks, StatesRowsAndTheirRemoval) {
    net_->EnableP2pDownload(false);
    const std::string a = Create("http://127.0.0.1:1/a.mp4", "key:a");
    const HASH ha = HashOfText(a);
    CTaskMgr* tasks = CTaskMgr::Instance();
    EXPECT_EQ(2, tasks->GetTaskState(ha));  // a new task waits

    EXPECT_EQ(0, net_->RunTask(a.c_str()));
    EXPECT_EQ(1, tasks->GetTaskState(ha));
    EXPECT_EQ(0, net_->PauseTask(a.c_str()));
    EXPECT_EQ(2, tasks->GetTaskState(ha));
    // Lower-case hash text names the same task.
    std::string lower = a;
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(0, net_->RunTask(lower.c_str()));
    EXPECT_EQ(1, tasks->GetTaskState(ha));

    TaskInfo info{};
    ASSERT_EQ(0, net_->GetTaskInfo(a.c_str(), &info));
    EXPECT_EQ(0, std::memcmp(info.hashText, a.data(), 40));
    EXPECT_EQ(1, info.status);
    EXPECT_EQ(cache_ + a + "/" + a + ".vdata", std::string(info.path));
    const std::string none = Sha1Hex("nothing");
    EXPECT_EQ(-12, net_->GetTaskInfo(none.c_str(), &info));
    EXPECT_EQ(-5, net_->GetTaskInfo("ABC", &info));

    // Updates go to the row.
    EXPECT_EQ(0, net_->UpdateHttpOrgUrl(a.c_str(), "http://127.0.0.1:1/a2.mp4"));
    EXPECT_EQ("http://127.0.0.1:1/a2.mp4", Row(a).httporgurl);
    const std::string save = home_.path() + "/saved/a.mp4";
    EXPECT_EQ(0, net_->SetTaskDownload(a.c_str(), true, save.c_str()));
    EXPECT_EQ(0, access((home_.path() + "/saved").c_str(), F_OK));
    const TaskCfgRecord row = Row(a);
    EXPECT_EQ(1, row.copyfullfile);
    EXPECT_EQ(save, row.copypath);
    EXPECT_EQ(0, row.copystatus);

    // The clean-up spares a task being copied out; undoing the copy lets it go.
    const std::string b = Create("http://127.0.0.1:1/b.mp4", "key:b");
    EXPECT_EQ(0, net_->CleanCache());
    EXPECT_TRUE(tasks->TaskExists(ha));
    EXPECT_FALSE(tasks->TaskExists(HashOfText(b)));
    EXPECT_FALSE(HasRow(b));
    EXPECT_EQ(0, net_->SetTaskDownload(a.c_str(), false, nullptr));
    EXPECT_EQ(0, Row(a).copyfullfile);

    // Deleting drops the task, its row and its traffic in the pool's speed window.
    KEY key;
    CSpeedCounter::Instance()->AddRecord(&ha, &key, 5000, &CSpeedCounter::DownloadExpiry);
    const size_t before = CSpeedCounter::Instance()->GetCount();
    EXPECT_EQ(0, net_->DeleteTask(a.c_str()));
    EXPECT_FALSE(tasks->TaskExists(ha));
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(before - 1, CSpeedCounter::Instance()->GetCount());
    EXPECT_EQ(0, net_->DeleteTask(a.c_str()));  // no task: still 0
}

TEST_F(EngineTasks, ArgumentChecksAndSwitches) {
    char out[41] = {};
    EXPECT_EQ(-5, net_->CreateTask(nullptr, "k", nullptr, out));
    EXPECT_EQ(-5, net_->CreateTask("u", "k", nullptr, nullptr));
    EXPECT_EQ(-5, net_->SetDownloadPath("ab"));
    EXPECT_EQ(-5, net_->SetVideoDuration(knownHex_.c_str(), 0));
    EXPECT_EQ(-12, net_->SetVideoDuration(knownHex_.c_str(), 10));
    EXPECT_EQ(-12, net_->UpdateHttpOrgUrl(knownHex_.c_str(), "http://x/"));
    EXPECT_EQ(-5, net_->SetTaskDownload(knownHex_.c_str(), true, nullptr));
    EXPECT_EQ(-12, net_->SetTaskDownload(knownHex_.c_str(), false, nullptr));
    EXPECT_EQ(-5, net_->PauseTask(nullptr));
    EXPECT_EQ(0, net_->SetSpaceCanUse(0));
    EXPECT_EQ(0, net_->SetCurrentScene(0));
    EXPECT_EQ(0, g_curScene.load());
    EXPECT_EQ(0, net_->SetCurrentScene(1));
    EXPECT_EQ(0, net_->SetUploadStatus(false));
    EXPECT_FALSE(g_bUpload.load());

    // A started flag that is clear refuses the first operations.
    CNxNet idle;
    EXPECT_EQ(-14, idle.CreateTask("u", "k", nullptr, out));
    EXPECT_EQ(-14, idle.DeleteTask(knownHex_.c_str()));
    EXPECT_EQ(-14, idle.GetTaskInfo(knownHex_.c_str(), nullptr));

    // A new download root: later tasks are made under it.
    const std::string root = home_.path() + "/other";
    EXPECT_EQ(0, net_->SetDownloadPath(root.c_str()));
    net_->EnableP2pDownload(false);
    const std::string a = Create("http://127.0.0.1:1/a.mp4", "key:a");
    EXPECT_EQ(0, access((root + "/" + a + "/").c_str(), F_OK));

    // The plain variant keeps the task of a key URL.
    char first[41] = {}, second[41] = {};
    EXPECT_EQ(0, net_->CreateTaskEx("http://127.0.0.1:1/x.mp4", "key:x", first));
    EXPECT_EQ(0, net_->CreateTaskEx("http://127.0.0.1:1/y.mp4", "key:x", second));
    EXPECT_STREQ(first, second);
    EXPECT_EQ(Sha1Hex("key:x"), std::string(first));
    EXPECT_EQ(12, CTaskMgr::Instance()->GetTaskType(HashOfText(first)));
    EXPECT_EQ(0, net_->SetVideoDuration(first, 90));
    EXPECT_EQ(90, CTaskMgr::Instance()->GetVideoDuration(HashOfText(first)));
}

TEST_F(EngineTasks, ANewChannelPausesEveryTask) {
    net_->EnableP2pDownload(false);
    const std::string a = Create("http://127.0.0.1:1/a.mp4", "key:a");
    ASSERT_EQ(0, net_->RunTask(a.c_str()));
    ASSERT_EQ(1, CTaskMgr::Instance()->GetTaskState(HashOfText(a)));
    char play[kNxPlayUrlBufferSize] = {};
    ASSERT_EQ(0, net_->CreateChannel("http://live.example/app/room.flv", play));
    EXPECT_EQ(2, CTaskMgr::Instance()->GetTaskState(HashOfText(a)));
    net_->CloseChannel();
}

// One GET on the loopback server; the status code, or 0 when nothing came within the wait.
int LoopbackStatus(const std::string& path, int waitMs) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    a.sin_port = htons(uint16_t(g_httpPort.load()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (got.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char buffer[512];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, size_t(n));
    }
    ::close(fd);
    if (got.compare(0, 9, "HTTP/1.1 ") != 0 && got.compare(0, 9, "HTTP/1.0 ") != 0) return 0;
    return std::atoi(got.c_str() + 9);
}

TEST_F(EngineTasks, TheLoopbackServerAsksTheTaskManager) {
    net_->EnableP2pDownload(false);
    const std::string a = Create("http://127.0.0.1:1/a.mp4", "key:a");
    // No such task: 404 at once.
    EXPECT_EQ(404, LoopbackStatus("/nxhttpagent/" + Sha1Hex("none"), 3000));
    // A held task is served (its bytes are still to come, so nothing final is said yet).
    EXPECT_NE(404, LoopbackStatus("/nxhttpagent/" + a, 300));
    ASSERT_EQ(0, net_->DeleteTask(a.c_str()));
    EXPECT_EQ(404, LoopbackStatus("/nxhttpagent/" + a, 3000));
}

// Tasks made and deleted on one thread while eight player connections read them and the pool's
// timer runs: nothing uses a task after it is freed (run under ThreadSanitizer by the test script).
TEST_F(EngineTasks, CreateAndDeleteWhilePlayersRead) {
    net_->EnableP2pDownload(false);
    // The tasks fetch real content, so their files are written while they are read and removed.
    auto cdn = standin_->service().feature<standin::Files>("files");
    ASSERT_TRUE(cdn);
    std::vector<std::string> hashes;
    for (int i = 0; i < 4; ++i) {
        hashes.push_back(Sha1Hex("key:" + std::to_string(i)));
        const std::vector<uint8_t> b = tasktest::Content(0, 512 * 1024, uint32_t(i + 1));
        cdn->put(std::to_string(i) + ".mp4", std::string(b.begin(), b.end()));
    }
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 8; ++r) {
        readers.emplace_back([&, r] {
            for (int i = 0; !stop.load(); ++i) {
                LoopbackStatus("/nxhttpagent/" + hashes[size_t((i + r) % 4)], 50);
                answers.fetch_add(1);
            }
        });
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int round = 0; round < 40 || (answers.load() < 200 && std::chrono::steady_clock::now() < until); ++round) {
        const int i = round % 4;
        char out[41] = {};
        std::string url = cdn->url(standin_->service(), std::to_string(i) + ".mp4");
        std::string key = "key:" + std::to_string(i);
        // 1: the task an earlier round made has its bytes already. An EXPECT, not an ASSERT:
        // the readers must be stopped and joined whatever happens.
        const int created = net_->CreateTask(url.c_str(), key.c_str(), nullptr, out);
        EXPECT_TRUE(created == 0 || created == 1) << created;
        net_->RunTask(out);
        if (round % 3 == 0) net_->DeleteTask(hashes[size_t((round + 1) % 4)].c_str());
    }
    stop.store(true);
    for (auto& t : readers) t.join();
    EXPECT_GE(answers.load(), 64);
    EXPECT_EQ(0, net_->CleanCache());
    EXPECT_EQ(0, CTaskMgr::Instance()->GetTaskCount());
    EXPECT_TRUE(Rows().empty());
    EXPECT_GT(cdn->requestCount("0.mp4") + cdn->requestCount("1.mp4"), 0);
    // Every task's files went with it.
    for (const std::string& hex : hashes) {
        EXPECT_NE(0, access((cache_ + hex).c_str(), F_OK)) << hex;
        EXPECT_NE(0, access((TaskLinks::DataFolder() + hex + ".mem").c_str(), F_OK)) << hex;
    }
}

// A task whose content and progress file are complete on disk when it is made (as after a
// restart) is read by FFmpeg through the loopback server, with range requests, byte for byte.
TEST_F(EngineTasks, FfmpegPlaysACompleteTaskThroughTheLoopbackServer) {
    standin::Service::Options options;
    options.features = {"hls"};
    testsupport::StandinFixture media(options);
    auto programme = testsupport::rawHttp(media.service().httpPort(), "GET", "/hlsvod/film.ts");
    ASSERT_EQ(200, programme.status);
    const std::string& bytes = programme.body;
    ASSERT_GT(bytes.size(), 100000u);

    const std::string key = "http://127.0.0.1:1/film.ts";
    const std::string hex = Sha1Hex(key);
    mkdir((cache_ + hex).c_str(), 0700);
    tasktest::WriteFile(cache_ + hex + "/" + hex + ".vdata", bytes);
    const uint32_t piece = uint32_t(GetPieceSize(int64_t(bytes.size())));
    // A complete progress record in the engine's own layout.
    Progress complete;
    complete.fileSize = int64_t(bytes.size());
    complete.bitfield.assign(ProgressBitfieldLength(bytes.size(), piece), 0);
    for (uint32_t i = 0; i < ProgressPieceCount(bytes.size(), piece); ++i)
        complete.bitfield[i / 8] |= uint8_t(0x80 >> (i % 8));
    complete.downloaded = int64_t(bytes.size());
    ASSERT_EQ(0, WriteProgressFile(TaskLinks::DataFolder() + hex + ".mem", complete));
    char out[41] = {};
    ASSERT_EQ(1, net_->CreateTaskEx(key.c_str(), key.c_str(), out));  // complete already
    ASSERT_EQ(hex, std::string(out));

    // A range in the middle, as a player seeking asks for it.
    auto part = testsupport::rawHttp(int(g_httpPort.load()), "GET", "/nxhttpagent/" + hex, "",
                                     {{"Range", "bytes=1000-1999"}});
    EXPECT_EQ(206, part.status);
    EXPECT_EQ(bytes.substr(1000, 1000), part.body);

    AVFormatContext* ctx = nullptr;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "rw_timeout", "5000000", 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(g_httpPort.load()) + "/nxhttpagent/" + hex;
    ASSERT_EQ(0, avformat_open_input(&ctx, url.c_str(), nullptr, &opts));
    av_dict_free(&opts);
    ASSERT_GE(avformat_find_stream_info(ctx, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    int packets = 0;
    while (av_read_frame(ctx, packet) >= 0) {
        ++packets;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&ctx);
    EXPECT_GT(packets, 100);

    ASSERT_EQ(0, net_->DeleteTask(out));
}


// A file task made through the API fetches its content from the stand-in CDN over the agent's
// range requests, with progress on the way, and the loopback server hands it out byte for byte.
TEST_F(EngineTasks, AFileTaskDownloadsFromTheCdnByteExact) {
    auto cdn = standin_->service().feature<standin::Files>("files");
    ASSERT_TRUE(cdn);
    const uint64_t length = 16u << 20;
    const std::vector<uint8_t> content = tasktest::Content(0, length, 11);
    const std::string bytes(content.begin(), content.end());
    cdn->put("film.mp4", bytes);
    net_->EnableP2pDownload(false);
    const std::string url = cdn->url(standin_->service(), "film.mp4");
    const std::string hex = Create(url, "key:film");
    const HASH hash = HashOfText(hex);
    // The whole file is wanted, so the task does not stop once enough is buffered ahead.
    const std::string save = home_.path() + "/saved/film.mp4";
    ASSERT_EQ(0, net_->SetTaskDownload(hex.c_str(), true, save.c_str()));
    ASSERT_EQ(0, net_->RunTask(hex.c_str()));

    CTaskMgr* tasks = CTaskMgr::Instance();
    std::vector<int64_t> progress;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Done when the last piece is in and the content has taken its final name: the writer
    // renames it just after it marks the last piece.
    const std::string finalPath = cache_ + hex + "/" + hex + ".vdata";
    auto done = [&] { return tasks->IsTaskFinished(hash) && access(finalPath.c_str(), F_OK) == 0; };
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        const int64_t now = tasks->GetDownloadedLength(hash);
        if (progress.empty() || progress.back() != now) progress.push_back(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(tasks->IsTaskFinished(hash)) << tasks->GetDownloadedLength(hash) << " of " << length;
    EXPECT_EQ(length, tasks->GetFileLength(hash));
    EXPECT_GE(progress.size(), 3u);  // seen part-way, not only at the end
    EXPECT_GT(cdn->requestCount("film.mp4"), 1);
    // The finished content lies under its final name, byte for byte.
    EXPECT_TRUE(tasktest::ReadFile(finalPath) == bytes);

    auto part = testsupport::rawHttp(int(g_httpPort.load()), "GET", "/nxhttpagent/" + hex, "",
                                     {{"Range", "bytes=9000000-9999999"}});
    EXPECT_EQ(206, part.status);
    EXPECT_TRUE(part.body == bytes.substr(9000000, 1000000));
    ASSERT_EQ(0, net_->DeleteTask(hex.c_str()));
}


}  // namespace
