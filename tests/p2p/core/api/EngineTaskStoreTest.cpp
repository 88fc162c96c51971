// Tasks through the engine's API object on the engine's own per-task files (metainfo, progress
// file, local playlist): a large file task over range requests, paused, carried over an engine
// restart by its progress file, finished byte for byte and played by FFmpeg through the
// loopback server; on-demand playlist tasks played to the end; the space check.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "p2p/core/live/HttpAgent.h"
#include "p2p/core/tasks/CTaskMgr.h"
#include "p2p/core/tasks/TaskLinks.h"
#include "tests/p2p/core/api/EngineTaskFixture.h"
#include "tests/p2p/core/tasks/TaskTestSupport.h"
#include "tests/support/RawHttp.h"
#include "tools/standin/Files.h"
#include "tools/standin/Hls.h"

namespace {

using namespace enginetest;

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// What FFmpeg made of a URL: whether it opened, its packets, and whether it read to the end.
struct Played {
    bool opened = false;
    int packets = 0;
    bool reachedEnd = false;
};

// Opens the URL with FFmpeg and reads packets to the end. With `seekTo` >= 0 it reads a few
// hundred packets first and then seeks to that byte, as a player jumping near the end does
// (which the server sees as a new range request).
Played Play(const std::string& url, int64_t seekTo = -1) {
    Played out;
    // The repeated programme jumps in time and counters where one copy meets the next.
    av_log_set_level(AV_LOG_FATAL);
    AVFormatContext* ctx = nullptr;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "rw_timeout", "15000000", 0);
    const int opened = avformat_open_input(&ctx, url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (opened != 0) return out;
    out.opened = true;
    if (avformat_find_stream_info(ctx, nullptr) < 0) {
        avformat_close_input(&ctx);
        return out;
    }
    AVPacket* packet = av_packet_alloc();
    int r = 0;
    while ((r = av_read_frame(ctx, packet)) >= 0) {
        ++out.packets;
        av_packet_unref(packet);
        if (seekTo >= 0 && out.packets == 300) {
            if (avformat_seek_file(ctx, -1, INT64_MIN, seekTo, INT64_MAX, AVSEEK_FLAG_BYTE) < 0) break;
            seekTo = -1;
        }
    }
    out.reachedEnd = r == AVERROR_EOF;
    av_packet_free(&packet);
    avformat_close_input(&ctx);
    return out;
}

class EngineTaskStore : public TaskEngine {
protected:
    std::shared_ptr<standin::Files> Cdn() { return standin_->service().feature<standin::Files>("files"); }
    std::shared_ptr<standin::Hls> Media() { return standin_->service().feature<standin::Hls>("hls"); }
    // The on-demand programme as one MPEG-TS file.
    std::string Programme() {
        auto whole = testsupport::rawHttp(standin_->service().httpPort(), "GET", "/hlsvod/film.ts");
        EXPECT_EQ(200, whole.status);
        return whole.body;
    }
    CTaskMgr* Tasks() { return CTaskMgr::Instance(); }
};

// A 64 MiB file task: created, run, paused part-way, carried over an engine restart by its
// progress file (it goes on from what it held, not from 0), finished byte for byte with its
// progress rising to 100 %, played by FFmpeg through the loopback server, then deleted with
// every file it had.
TEST_F(EngineTaskStore, AFileTaskDownloadsResumesAfterARestartAndPlays) {
    // A playable MPEG-TS programme repeated to 64 MiB (the last copy cut short).
    const std::string clip = Programme();
    ASSERT_GT(clip.size(), 100000u);
    const size_t length = size_t(64) << 20;
    std::string bytes;
    bytes.reserve(length);
    while (bytes.size() < length) bytes.append(clip, 0, std::min(clip.size(), length - bytes.size()));
    Cdn()->put("film.ts", bytes);
    const std::string url = Cdn()->url(standin_->service(), "film.ts");
    const std::string key = "key:film64";

    net_->EnableP2pDownload(false);
    const std::string hex = Create(url, key);
    ASSERT_EQ(Sha1Hex(key), hex);
    const HASH hash = HashOfText(hex);
    const std::string folder = cache_ + hex + "/";
    const std::string content = folder + hex + ".vdata";
    const std::string progressFile = TaskLinks::DataFolder() + hex + ".mem";
    EXPECT_EQ(2, Tasks()->GetTaskState(hash));
    // The whole file is wanted, so the task does not stop once enough is buffered ahead.
    ASSERT_EQ(0, net_->SetTaskDownload(hex.c_str(), true, (home_.path() + "/saved/film.ts").c_str()));

    // Run until part of it is held, then pause.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(0, net_->RunTask(hex.c_str()));
    EXPECT_EQ(1, Tasks()->GetTaskState(hash));
    std::vector<int64_t> progress;
    auto note = [&] {
        const int64_t now = Tasks()->GetDownloadedLength(hash);
        EXPECT_TRUE(progress.empty() || now >= progress.back()) << now << " after " << progress.back();
        if (progress.empty() || progress.back() != now) progress.push_back(now);
        return now;
    };
    ASSERT_TRUE(WaitFor([&] { return note() >= int64_t(8 << 20); }, 60)) << note();
    TaskInfo running{};
    ASSERT_EQ(0, net_->GetTaskInfo(hex.c_str(), &running));
    EXPECT_GT(running.downSpeed, 0);  // the last 10 s of CDN bytes
    EXPECT_EQ(1, int(running.status));
    ASSERT_EQ(0, net_->PauseTask(hex.c_str()));
    EXPECT_EQ(2, Tasks()->GetTaskState(hash));
    // A range the agent was fetching may still land; after that nothing moves.
    CHttpAgentInterface* agent = CHttpAgentInterface::Instance();
    ASSERT_TRUE(WaitFor([&] { return !agent->IsDownloading(&hash); }, 30));
    const int64_t held = note();
    EXPECT_FALSE(Tasks()->IsTaskFinished(hash));
    TaskInfo info{};
    ASSERT_EQ(0, net_->GetTaskInfo(hex.c_str(), &info));
    EXPECT_EQ(int64_t(length), int64_t(info.fileLength));
    EXPECT_GE(int64_t(info.downloadedLength), held);
    EXPECT_EQ(2, int(info.status));
    EXPECT_EQ(hex, std::string(info.hashText, 40));
    EXPECT_EQ(content, std::string(info.path));
    // Every byte came from the CDN while the download window still holds them.
    EXPECT_EQ(0u, info.bytesFromPeers);
    EXPECT_EQ(0u, info.reserved);
    EXPECT_EQ(0u, info.bytesToPeers);
    EXPECT_EQ(0, info.upSpeed);
    EXPECT_TRUE(Exists(progressFile));
    EXPECT_TRUE(Exists(content + ".!mv"));  // unfinished content keeps its temporary name

    // Engine restart: the same URL and key URL give the same task, which starts from its
    // progress file.
    StopEngine();
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    net_->EnableP2pDownload(false);
    const size_t requestsBefore = Cdn()->rangeStarts("film.ts").size();
    ASSERT_EQ(hex, Create(url, key));
    // A record the pool still held when the agent went idle may have landed before the stop.
    const int64_t kept = Tasks()->GetDownloadedLength(hash);
    EXPECT_GE(kept, held);
    EXPECT_EQ(uint64_t(length), Tasks()->GetFileLength(hash));
    ASSERT_EQ(0, net_->SetTaskDownload(hex.c_str(), true, (home_.path() + "/saved/film.ts").c_str()));
    const auto resumed = std::chrono::steady_clock::now();
    ASSERT_EQ(0, net_->RunTask(hex.c_str()));
    // Done when the last piece is in and the content has taken its final name: the writer
    // renames it just after it marks the last piece.
    ASSERT_TRUE(WaitFor([&] {
        note();
        return Tasks()->IsTaskFinished(hash) && !Exists(content + ".!mv");
    }, 120)) << note() << " of " << length;
    const auto finished = std::chrono::steady_clock::now();
    std::printf("64 MiB file task: %.2f s from the first run to finished (pause and restart included), %.2f s for "
                "the %lld bytes after the restart\n",
                std::chrono::duration<double>(finished - started).count(),
                std::chrono::duration<double>(finished - resumed).count(), (long long)(int64_t(length) - kept));
    EXPECT_EQ(int64_t(length), note());
    EXPECT_GE(progress.size(), 4u);  // readings part-way, not only at the ends
    // Nothing held before the restart was asked for again.
    const std::vector<uint64_t> starts = Cdn()->rangeStarts("film.ts");
    ASSERT_GT(starts.size(), requestsBefore);
    const uint32_t piece = Tasks()->GetPieceSize(hash);
    ASSERT_GT(piece, 0u);
    for (size_t i = requestsBefore; i < starts.size(); ++i)
        EXPECT_GE(starts[i], uint64_t(kept) / piece * piece) << "request " << i;

    // Finished: the content under its final name, byte for byte, and the row still there.
    EXPECT_FALSE(Exists(content + ".!mv"));
    EXPECT_TRUE(tasktest::ReadFile(content) == bytes);
    EXPECT_TRUE(HasRow(hex));
    ASSERT_EQ(0, net_->GetTaskInfo(hex.c_str(), &info));
    EXPECT_EQ(int64_t(length), int64_t(info.downloadedLength));

    // Served by the loopback server: a range byte for byte, and FFmpeg reading it with a seek.
    auto part = testsupport::rawHttp(int(g_httpPort.load()), "GET", "/nxhttpagent/" + hex, "",
                                     {{"Range", "bytes=40000000-40999999"}});
    EXPECT_EQ(206, part.status);
    EXPECT_TRUE(part.body == bytes.substr(40000000, 1000000));
    const Played played = Play(LoopbackUrl("/nxhttpagent/" + hex), int64_t(length) - (4 << 20));
    EXPECT_TRUE(played.opened);
    EXPECT_TRUE(played.reachedEnd);
    EXPECT_GT(played.packets, 1000);

    // Deleted: the task, its row and its files go.
    ASSERT_EQ(0, net_->DeleteTask(hex.c_str()));
    EXPECT_FALSE(Tasks()->TaskExists(hash));
    EXPECT_FALSE(HasRow(hex));
    EXPECT_FALSE(Exists(content));
    EXPECT_FALSE(Exists(progressFile));
    EXPECT_FALSE(Exists(folder));
}

// On-demand playlist tasks of both kinds: the playlist task keeps each segment in a file of
// its own (type 14), the shared kind keeps them in one data file at the byte ranges its
// playlist gives (type 15). Each ends holding every segment byte for byte, and FFmpeg plays
// the loopback playlist to the end.
TEST_F(EngineTaskStore, PlaylistTasksPlayToTheEndThroughTheLoopbackServer) {
    auto media = Media();
    ASSERT_TRUE(media);
    std::string error;
    auto vod = media->vod(error);
    ASSERT_TRUE(vod) << error;
    const std::string base = "http://127.0.0.1:" + std::to_string(standin_->service().httpPort()) + "/hlsvod/";
    // What FFmpeg makes of the programme straight from the stand-in.
    const Played direct = Play(base + "film.m3u8");
    ASSERT_TRUE(direct.reachedEnd);
    ASSERT_GT(direct.packets, 100);

    struct Case {
        int type;
        const char* playlist;
    } cases[] = {{14, "film.m3u8"}, {15, "film.offsets.m3u8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string url = base + c.playlist;
        const std::string key = std::string("key:") + c.playlist;
        const std::string known = Sha1Hex("tracker:" + key);
        if (c.type == 15) {
            net_->EnableP2pDownload(true);
            tracker_->setKnown(url, {known, int64_t(vod->joined.size()), "", ""});
        } else {
            net_->EnableP2pDownload(false);
        }
        auto segmentRequests = [&] {
            int n = 0;
            for (size_t i = 0; i < vod->segments.size(); ++i)
                n += media->vodRequests("/hlsvod/film/" + std::to_string(i) + ".ts");
            return n;
        };
        const int before = segmentRequests();
        const std::string hex = Create(url, key);
        ASSERT_EQ(c.type == 15 ? known : Sha1Hex(key), hex);
        const HASH hash = HashOfText(hex);
        ASSERT_EQ(c.type, Tasks()->GetTaskType(hash));
        ASSERT_EQ(0, net_->RunTask(hex.c_str()));
        ASSERT_TRUE(WaitFor([&] { return Tasks()->IsM3u8Saved(hash); }, 20));
        // The shared kind keeps its kind and takes its length from the last byte range.
        EXPECT_EQ(c.type, Tasks()->GetTaskType(hash));
        if (c.type == 15) {
            EXPECT_EQ(uint64_t(vod->joined.size()), Tasks()->GetFileLength(hash));
        }

        // The programme is shorter than what the task buffers ahead, so it comes whole without
        // a player, each segment asked for a bounded number of times (the shared kind asks a
        // segment's tail again only once the piece it ends in can be completed).
        ASSERT_TRUE(WaitFor([&] { return Tasks()->IsTaskFinished(hash); }, 20));
        EXPECT_LE(segmentRequests() - before, int(3 * vod->segments.size()));

        const Played played = Play(LoopbackUrl("/nxhttpagent/" + hex + "/" + hex + ".m3u8"));
        EXPECT_TRUE(played.opened);
        EXPECT_TRUE(played.reachedEnd);
        EXPECT_EQ(direct.packets, played.packets);
        const std::string folder = cache_ + hex + "/";
        if (c.type == 15) {
            EXPECT_TRUE(tasktest::ReadFile(folder + hex + ".vdata") == vod->joined);
        } else {
            // Every segment, as the playlist names it, is a file under the task's folder.
            for (size_t i = 0; i < vod->segments.size(); ++i) {
                const std::string path = folder + "film/" + std::to_string(i) + ".ts";
                EXPECT_TRUE(tasktest::ReadFile(path) == vod->segments[i]) << path;
            }
        }
        EXPECT_TRUE(Exists(TaskLinks::DataFolder() + hex + ".m3u8"));
        ASSERT_EQ(0, net_->DeleteTask(hex.c_str()));
        EXPECT_FALSE(Exists(TaskLinks::DataFolder() + hex + ".m3u8"));
        EXPECT_FALSE(Exists(folder));
        EXPECT_FALSE(HasRow(hex));
    }
}

// The space check at task creation, through the API: once the tasks together exceed the
// limit, the oldest task (not the new one) goes with its row and its files.
TEST_F(EngineTaskStore, TheSpaceCheckRemovesTheOldestTask) {
    net_->EnableP2pDownload(false);
    ASSERT_EQ(0, net_->SetSpaceCanUse(3));  // MB
    std::vector<std::string> hexes;
    const uint64_t length = 2u << 20;
    for (int i = 0; i < 2; ++i) {
        const std::string name = "f" + std::to_string(i) + ".mp4";
        const std::vector<uint8_t> b = tasktest::Content(0, length, uint32_t(20 + i));
        Cdn()->put(name, std::string(b.begin(), b.end()));
        const std::string hex = Create(Cdn()->url(standin_->service(), name), "key:" + name);
        ASSERT_EQ(0, net_->RunTask(hex.c_str()));
        ASSERT_TRUE(WaitFor([&] { return Tasks()->IsTaskFinished(HashOfText(hex)); }, 30)) << name;
        hexes.push_back(hex);
    }
    // Two finished tasks hold 4 MiB on disk (and their progress files); both stay until the
    // next creation asks for room.
    EXPECT_EQ(2, Tasks()->GetTaskCount());
    EXPECT_GE(Tasks()->GetAllTaskSize(), int64_t(2 * length));
    const std::string third = Create(Cdn()->url(standin_->service(), "f2.mp4"), "key:f2.mp4");
    EXPECT_FALSE(Tasks()->TaskExists(HashOfText(hexes[0])));
    EXPECT_FALSE(HasRow(hexes[0]));
    EXPECT_FALSE(Exists(cache_ + hexes[0]));
    EXPECT_FALSE(Exists(TaskLinks::DataFolder() + hexes[0] + ".mem"));
    // Freeing the oldest was enough: the other one and the new one stay.
    EXPECT_TRUE(Tasks()->TaskExists(HashOfText(hexes[1])));
    EXPECT_TRUE(HasRow(hexes[1]));
    EXPECT_TRUE(Tasks()->TaskExists(HashOfText(third)));
    EXPECT_TRUE(HasRow(third));
}

}  // namespace
