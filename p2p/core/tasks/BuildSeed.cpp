#include "p2p/core/tasks/BuildSeed.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>

#include "p2p/core/base/SHA1.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/tasks/CDownLoadTask.h"
#include "p2p/core/tasks/TaskFileReplace.h"
#include "p2p/core/tasks/TaskLimits.h"
#include "p2p/core/tasks/TaskLinks.h"

namespace {

struct SeedBuild {
    pthread_t thread{};
    std::atomic<bool> done{false};
};

std::mutex g_buildsMutex;
std::list<std::shared_ptr<SeedBuild>> g_builds;

// Joins the builds that have ended; the caller holds g_buildsMutex.
void reapFinished() {
    for (auto it = g_builds.begin(); it != g_builds.end();) {
        if ((*it)->done.load()) {
            TammJoinThread((*it)->thread, nullptr);
            it = g_builds.erase(it);
        } else {
            ++it;
        }
    }
}

struct BuildArg {
    CDownLoadTask* task;
    std::shared_ptr<SeedBuild> build;
};

void* buildRoutine(void* p) {
    std::unique_ptr<BuildArg> arg(static_cast<BuildArg*>(p));
    BuildSeed(arg->task);
    arg->build->done.store(true);
    return nullptr;
}

}  // namespace

std::string FormatSeedFile(uint64_t length, const std::string& name, uint32_t pieceSize,
                           const std::vector<uint8_t>& digests, const std::string& announce, const std::string& date) {
    std::string out = "d8:encoding3:GBK4:infod6:lengthi" + std::to_string(length) + "e4:name" +
                      std::to_string(name.size()) + ":" + name + "12:piece lengthi" + std::to_string(pieceSize) +
                      "e6:pieces" + std::to_string(digests.size()) + ":";
    out.append(reinterpret_cast<const char*>(digests.data()), digests.size());
    out += "e8:announce" + std::to_string(announce.size()) + ":" + announce + "13:creation date" +
           std::to_string(date.size()) + ":" + date + "e";
    return out;
}

bool StartBuildSeed(CDownLoadTask* task) {
    if (!task) return false;
    // The reference is taken before the thread exists, so the task cannot go in between.
    task->AddRef();
    auto build = std::make_shared<SeedBuild>();
    auto* arg = new BuildArg{task, build};
    std::lock_guard<std::mutex> guard(g_buildsMutex);
    reapFinished();
    if (TammCreateThread(&build->thread, &buildRoutine, arg) != 0) {
        TammWriteLog(4, "BuildSeed thread not started\n");
        delete arg;
        task->Release();
        return false;
    }
    g_builds.push_back(build);
    return true;
}

void JoinSeedBuilds() {
    std::list<std::shared_ptr<SeedBuild>> builds;
    {
        std::lock_guard<std::mutex> guard(g_buildsMutex);
        builds.swap(g_builds);
    }
    for (auto& build : builds) TammJoinThread(build->thread, nullptr);
}

void* BuildSeed(void* p) {
    AutoPtr<CDownLoadTask> task(static_cast<CDownLoadTask*>(p));  // releases the reference on every way out
    if (!task || !task->BeginSeedBuild()) return nullptr;
    const HASH hash = task->GetHash();
    ITaskSeed* seed = task->GetSeed();
    if (!seed) return nullptr;
    const uint64_t length = seed->GetFileLength();
    std::vector<CTammFile*> files = task->DataFiles();
    if (length == 0 || files.empty()) return nullptr;

    const uint32_t pieceSize = GetPieceSize(int64_t(std::min<uint64_t>(length, INT64_MAX)));
    const uint64_t count = TaskLimits::PieceCountOf(length, pieceSize);
    if (count == 0) return nullptr;
    std::vector<uint8_t> piece(pieceSize);
    std::vector<uint8_t> digests(count * 20);
    uint64_t pos = 0;
    for (uint64_t i = 0; pos < length && i < count; ++i) {
        if (!TaskLinks::EngineRunning() || task->GetStatus() == CTask::STOP) return nullptr;
        const uint32_t n = uint32_t(std::min<uint64_t>(pieceSize, length - pos));
        if (files.front()->Read(pos, piece.data(), n) != int(n)) return nullptr;
        CSHA1::HashBuffer(piece.data(), n, &digests[i * 20]);
        pos += n;
    }
    std::vector<uint8_t>().swap(piece);
    if (pos != length) return nullptr;

    HASH digest;
    CSHA1::HashBuffer(digests.data(), digests.size(), digest.data);
    if (digest != hash) {
        TammWriteLog(4, "BuildSeed hash not match,%s:%s\n", HashToHex(hash).c_str(), HashToHex(digest).c_str());
        if (task->GetType() == 13) task->SetType(12);
        return nullptr;
    }
    char date[16];
    std::snprintf(date, sizeof date, "%u", unsigned(time(nullptr)));
    const std::string bytes =
        FormatSeedFile(length, task->GetFileName(), pieceSize, digests, TaskLinks::DefaultTrackerUrl() + "/", date);
    const std::string path = TaskLinks::DataFolder() + seed->GetSeedName() + ".torrent";
    if (TaskFileReplace::Write(path, bytes) != 0) return nullptr;
    if (seed->Load()) {
        TaskLinks::ShareTask(hash);
    } else {
        seed->DeleteSeedFile();
        if (task->GetType() == 13) task->SetType(12);
    }
    TammWriteLog(0, "BuildSeed %s finish\n", HashToHex(digest).c_str());
    return nullptr;
}
