#pragma once
// korvel-engine's task mode: one file task made through the engine's API object, run to the
// end and then shared, with one JSON line a second on stdout:
//
//   {"t":3.0,"done":1048576,"length":67108864,"cdn":524288,"peers":524288,"sent":0,"conn":1,
//    "progress":0.016,"finished":false,"tcpPort":20001,"nat":0}
//
// and, once the task is complete, one line {"finished":true,"sha1":"<40 hex digits>",...}
// with the digest of the finished content (and the content copied to --dump FILE).
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "p2p/core/api/InitApp.h"
#include "p2p/core/api/MsgPool.h"
#include "p2p/core/api/NxNet.h"
#include "p2p/core/api/PeerWireInstall.h"
#include "p2p/core/api/TaskPeerSide.h"
#include "p2p/core/base/SHA1.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/tasks/CTask.h"
#include "p2p/core/tasks/CTaskMgr.h"
#include "p2p/core/net/NetworkInterface.h"
#include "tools/engine/ReportLoop.h"

namespace taskmode {

struct Options {
    std::string url, keyUrl, dump;
    bool cdnOff = false;  // set as the engine setting taskRangesOff before the start
    int btUdpPort = 0, btHttpPort = 0;
};

// SHA-1 of a file in 40 upper-case hex digits ("" when it cannot be read).
inline std::string FileSha1(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HASH digest;
    CSHA1::HashBuffer(bytes.data(), bytes.size(), digest.data);
    return HashToHex(digest);
}

inline bool CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    out << in.rdbuf();
    return bool(out);
}

// One task run. `tick` is called between report lines and answers false to end.
class TaskRun {
public:
    TaskRun(CNxNet* net, Options options) : net_(net), o_(std::move(options)) {}

    // Makes and starts the task; false (with a message on stderr) when that fails.
    bool Start() {
        char hashText[41] = {};
        const std::string key = o_.keyUrl.empty() ? o_.url : o_.keyUrl;
        const int r = net_->CreateTask(o_.url.c_str(), key.c_str(), nullptr, hashText);
        if (r < 0) {
            std::fprintf(stderr, "korvel-engine: no task for %s (%d)\n", o_.url.c_str(), r);
            return false;
        }
        hex_.assign(hashText, 40);
        HexToHash(hex_.c_str(), hash_);
        CTaskMgr* tasks = CTaskMgr::Instance();
        // Without range requests nothing tells the task its length; the URL tracker's size does
        // what the first range would have done (the metainfo then comes from a peer).
        if (o_.cdnOff && tasks->GetFileLength(hash_) == 0 && tasks->GetQuerySize(hash_) != 0)
            tasks->ResetFileLength(hash_, tasks->GetQuerySize(hash_));
        // The whole file is wanted: the task does not stop once enough is buffered ahead.
        const std::string save = home() + "/saved/" + hex_;
        ::mkdir((home() + "/saved").c_str(), 0700);
        if (net_->SetTaskDownload(hashText, true, save.c_str()) != 0 || net_->RunTask(hashText) != 0) {
            std::fprintf(stderr, "korvel-engine: the task %s did not start\n", hex_.c_str());
            return false;
        }
        CMsgPoolInterface* pool = CMsgPoolInterface::Instance();
        if (o_.btUdpPort > 0)
            pool->AddBtTrack(hash_, ("udp://127.0.0.1:" + std::to_string(o_.btUdpPort) + "/announce").c_str());
        if (o_.btHttpPort > 0)
            pool->AddBtTrack(hash_, ("http://127.0.0.1:" + std::to_string(o_.btHttpPort) + "/announce").c_str());
        return true;
    }

    // One report line; the finished line once.
    void Report(double t) {
        CTaskMgr* tasks = CTaskMgr::Instance();
        // A tracker pass that finds the task in a mode asking for no peers (its first mode, before
        // its first second) waits 80 s before it asks again: whether the first pass comes before
        // or after the task's first mode change is the luck of two timers. When the task turns to
        // asking for peers, BitTorrent tracks not asked yet become due again, as when the task is run.
        if ((o_.btUdpPort > 0 || o_.btHttpPort > 0) && tasks->TakeModeChanged(hash_) && BtTrackUnasked())
            CMsgPoolInterface::Instance()->ActiveOneTrack(hash_);
        CTaskPeerSide* side = EngineTaskPeerSide();
        const int64_t done = tasks->GetDownloadedLength(hash_);
        const uint64_t length = tasks->GetFileLength(hash_);
        const uint64_t fromPeers = side->BytesFromPeers(hash_);
        const uint64_t cdn = uint64_t(done) > fromPeers ? uint64_t(done) - fromPeers : 0;
        AutoPtr<CTask> task;
        const bool found = tasks->GetTask(hash_, task);
        const uint64_t sent = found ? task->GetUploadedBytes() : 0;
        const bool finished = tasks->IsTaskFinished(hash_);
        std::string sha1;
        bool withSha1 = false;
        if (finished && !reportedFinish_ && found) {
            withSha1 = true;
            reportedFinish_ = true;
            const std::string content = task->ContentPath();
            sha1 = FileSha1(content);
            if (!o_.dump.empty() && !CopyFile(content, o_.dump))
                std::fprintf(stderr, "korvel-engine: %s not copied to %s\n", content.c_str(), o_.dump.c_str());
        }
        reportloop::Line line;
        line.Num("t", t)
            .Text("hash", hex_)
            .Int("done", done)
            .Count("length", length)
            .Count("cdn", cdn)
            .Count("peers", fromPeers)
            .Count("sent", sent)
            .Int("conn", side->GetPeerCount(hash_, 0))
            .Num("progress", length ? double(done) / double(length) : 0.0, 4)
            .Bool("finished", finished)
            .Int("tcpPort", g_listenPort.load())
            .Int("nat", g_NATtype.load());
        if (withSha1) line.Text("sha1", sha1);
        line.Print();
    }

private:
    bool BtTrackUnasked() {
        auto* pool = dynamic_cast<CMsgPool*>(CMsgPoolInterface::Instance());
        if (!pool) return false;
        for (const TrackInfo& t : pool->GetTracks())
            if (t.hash == hash_ && t.type == 2 && t.lastAnnounce == 0) return true;
        return false;
    }

    static std::string home() {
        const char* h = std::getenv("KORVEL_HOME");
        return h ? h : ".";
    }

    CNxNet* net_;
    Options o_;
    std::string hex_;
    HASH hash_;
    bool reportedFinish_ = false;
};

}  // namespace taskmode
