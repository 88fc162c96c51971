/*
 * Hashes finished content piece by piece and writes the seed file that describes it, either for a
 * download task on a background thread or for a file given by path. StartBuildSeed takes a task
 * reference, starts the thread and lists it in g_builds; BuildSeed does the work there and gives
 * the reference back. Ended threads are joined by the next start, the rest by JoinSeedBuilds.
 * BuildSeedFile does similar work on the caller's thread, and both ways meet in FormatSeedFile and
 * TaskFileReplace::Write.
 */
#include "p2p/core/tasks/BuildSeed.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>

#include "p2p/core/base/SHA1.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_file.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/net/Scrambler.h"
#include "p2p/core/tasks/CDownLoadTask.h"
#include "p2p/core/tasks/TaskFileReplace.h"
#include "p2p/core/tasks/TaskLimits.h"
#include "p2p/core/tasks/TaskLinks.h"

namespace {

// Shared by the list and the running thread, so whichever lets go last frees it.
struct SeedBuild {
    pthread_t thread{};
    std::atomic<bool> done{false};
};

// Guards g_builds, which holds the builds whose threads have not been joined yet.
std::mutex g_buildsMutex;
std::list<std::shared_ptr<SeedBuild>> g_builds;

// Joins the builds that have ended; the caller holds g_buildsMutex.
void reapFinished() {
    for (auto it = g_builds.begin(); it != g_builds.end();) {
        // `done` is the last thing the routine sets, so this join waits only for the thread to
        // exit and not for any hashing.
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

// Writes the bencoding by hand, each string as its byte count, a colon and its bytes: the name
// "a.mp4" becomes "4:name5:a.mp4". `digests` goes in as raw bytes, 20 for each piece, so three
// pieces give "6:pieces60:" and 60 bytes.
std::string FormatSeedFile(uint64_t length, const std::string& name, uint32_t pieceSize,
                           const std::vector<uint8_t>& digests, const std::string& announce, const std::string& date,
                           const SeedAdUrls* ads) {
    std::string out = "d8:encoding3:GBK4:infod6:lengthi" + std::to_string(length) + "e4:name" +
                      std::to_string(name.size()) + ":" + name + "12:piece lengthi" + std::to_string(pieceSize) +
                      "e6:pieces" + std::to_string(digests.size()) + ":";
    out.append(reinterpret_cast<const char*>(digests.data()), digests.size());
    auto item = [&out](const char* key, const std::string& value) {
        out += std::to_string(std::strlen(key)) + ":" + key + std::to_string(value.size()) + ":" + value;
    };
    // Closes the info dictionary; what follows belongs to the outer one.
    out += "e";
    item("announce", announce);
    if (ads) {
        item("adurl", ads->adUrl);
        item("textadurl", ads->textAdUrl);
        item("pauseadurl", ads->pauseAdUrl);
    }
    item("creation date", date);
    out += "e";
    return out;
}

bool StartBuildSeed(CDownLoadTask* task) {
    if (!task) return false;
    // The reference is taken before the thread exists, so the task cannot go in between.
    task->AddRef();
    auto build = std::make_shared<SeedBuild>();
    auto* arg = new BuildArg{task, build};
    // Held from before the thread starts until it is listed, so JoinSeedBuilds cannot run in
    // between and miss a thread that already works.
    std::lock_guard<std::mutex> guard(g_buildsMutex);
    reapFinished();
    if (TammCreateThread(&build->thread, &buildRoutine, arg) != 0) {
        TammWriteLog(4, "BuildSeed thread not started\n");
        delete arg;
        // No thread runs that could give the reference back, so it is released here.
        task->Release();
        return false;
    }
    g_builds.push_back(build);
    return true;
}

void JoinSeedBuilds() {
    std::list<std::shared_ptr<SeedBuild>> builds;
    {
        // The list is taken over under the lock and joined outside it, so a long wait does not
        // hold g_buildsMutex.
        std::lock_guard<std::mutex> guard(g_buildsMutex);
        builds.swap(g_builds);
    }
    for (auto& build : builds) TammJoinThread(build->thread, nullptr);
}

// Each early return just ends the build without a seed. The content is read through the first of
// the task's data files only.
void* BuildSeed(void* p) {
    AutoPtr<CDownLoadTask> task(static_cast<CDownLoadTask*>(p));  // releases the reference on every way out
    if (!task || !task->BeginSeedBuild()) return nullptr;
    const HASH hash = task->GetHash();
    ITaskSeed* seed = task->GetSeed();
    if (!seed) return nullptr;
    const uint64_t length = seed->GetFileLength();
    std::vector<CTammFile*> files = task->DataFiles();
    if (length == 0 || files.empty()) return nullptr;

    // GetPieceSize takes a signed length, hence the cap before the cast.
    const uint32_t pieceSize = GetPieceSize(int64_t(std::min<uint64_t>(length, INT64_MAX)));
    const uint64_t count = TaskLimits::PieceCountOf(length, pieceSize);
    if (count == 0) return nullptr;
    std::vector<uint8_t> piece(pieceSize);
    std::vector<uint8_t> digests(count * 20);
    uint64_t pos = 0;
    for (uint64_t i = 0; pos < length && i < count; ++i) {
        // Looked at before each piece, so a stopped task or a closing engine waits for one piece
        // at most.
        if (!TaskLinks::EngineRunning() || task->GetStatus() == CTask::STOP) return nullptr;
        // The last piece takes what is left: 2500000 bytes in pieces of 1048576 end with one of
        // 402848.
        const uint32_t n = uint32_t(std::min<uint64_t>(pieceSize, length - pos));
        if (files.front()->Read(pos, piece.data(), n) != int(n)) return nullptr;
        CSHA1::HashBuffer(piece.data(), n, &digests[i * 20]);
        pos += n;
    }
    // Swapping with an empty vector gives the piece buffer's memory back before the seed is put
    // together; clear() would keep it.
    std::vector<uint8_t>().swap(piece);
    if (pos != length) return nullptr;

    HASH digest;
    CSHA1::HashBuffer(digests.data(), digests.size(), digest.data);
    // The task hash is the SHA-1 of all piece digests in order, so one differing byte in any piece
    // shows here.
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
    // The seed just written must load before the task is shared; if it does not, the file is
    // removed and a type-13 task falls back to type 12.
    if (seed->Load()) {
        TaskLinks::ShareTask(hash);
    } else {
        seed->DeleteSeedFile();
        if (task->GetType() == 13) task->SetType(12);
    }
    TammWriteLog(0, "BuildSeed %s finish\n", HashToHex(digest).c_str());
    return nullptr;
}

// Searched as one string for an extension with a dot on both sides, so a new entry must keep its
// closing dot, also at the end of a line, where the next literal follows directly.
const char* const kMediaExtensions =
    ".wav.wmv.asf.rm.rmvb.mov.avi.mpg.mpeg.mpe.3gp.mp4.flv.wm.rpm.rt.rsc.smi.smil.tim.swf.csf.scm.ts.tp.mkv.dat."
    "vob.qt.ram.qmv.3gp2.3gpp.acc.aif.amr.aifc.aiff.asx.bik.flc.roq.d2v.dsa.dss.dsv.m1v.f4v.m2p.m2v.m4b.m4v.mkv."
    "mod.ogm.pmp.pm2.pss.m4p.mv.m2ts.evo.3g2.wmp.wm.ivf.rmm.mjp.pva.rat.dvd.smk.tpr.vg2.vid.vp6.vp7.amv.fli.pmp2."
    "mts.drc.fsp.smv.spx.au.flac.ra.m4a.mp2.mpga.mp5.dsm.mpa.mac.dts.mpga.wma.mp3.midi.ac3.aac.ogg.mid.ape.cda."
    "rmi.tta.tta.hlv.";

namespace {
// 0 plain media, else the scrambled block size of a hashed kind; -1 not shareable.
int SeedKindOf(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) return -1;
    // Seven characters are enough for the longest hashed kind, ".qdata".
    std::string ext = fileName.substr(dot, 7);
    // An unfinished download (".!mv") is never shared.
    if (ext.find('!') != std::string::npos) return -1;
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // The closing dot makes the search match whole entries only: ".mp" becomes ".mp." and is not
    // found inside ".mp3.".
    ext += '.';
    if (std::strstr(kMediaExtensions, ext.c_str())) return 0;
    // 45 is 40 hex digits and ".data"; the 46 below is 40 and ".qdata".
    if (fileName.size() == 45 && ext == ".data.") return 16384;
    if (fileName.size() == 46 && ext == ".qdata.") return 8192;
    return -1;
}
}  // namespace

int BuildSeedFile(const std::string& dataPath, const std::string& fileName, const std::string& seedStem,
                  const std::string& adUrl, const std::string& trackerUrl, const std::string& textAdUrl,
                  const std::string& pauseAdUrl) {
    const int kind = SeedKindOf(fileName);
    if (kind < 0) return -1;
    const std::string seedPath = seedStem + ".torrent";
    FILE* file = std::fopen(dataPath.c_str(), "rb");
    if (!file) {
        // Without its data file an earlier seed describes nothing, so it goes too.
        unlink(seedPath.c_str());
        return -1;
    }
    const int64_t length = TammFileLength(fileno(file));
    if (length <= 0 || length >= 2147483647) {
        std::fclose(file);
        return -1;
    }
    const uint32_t pieceSize = GetPieceSize(length);
    const uint64_t count = TaskLimits::PieceCountOf(uint64_t(length), pieceSize);
    if (count == 0) {
        std::fclose(file);
        return -1;
    }
    uint32_t key = 0;
    if (kind > 0) {
        HASH named;
        HexToHash(fileName.c_str(), named);
        // The first four bytes of the hash in the name, lowest first, are the key: 01 02 03 04
        // gives 0x04030201. Shifting bytes keeps this the same on every platform.
        key = uint32_t(named.data[0]) | uint32_t(named.data[1]) << 8 | uint32_t(named.data[2]) << 16 |
              uint32_t(named.data[3]) << 24;
    }
    std::vector<uint8_t> piece(pieceSize), plain(kind > 0 ? size_t(kind) : 0);
    std::vector<uint8_t> digests(count * 20);
    uint64_t done = 0;
    for (uint64_t i = 0; i < count; ++i) {
        // The engine going down stops a build between pieces.
        if (!TaskLinks::EngineRunning()) {
            std::fclose(file);
            return -1;
        }
        const size_t want = size_t(std::min<uint64_t>(pieceSize, uint64_t(length) - done));
        const size_t n = std::fread(piece.data(), 1, want, file);
        // A file that changes while it is hashed gets no seed.
        if (n != want) {
            std::fclose(file);
            return -1;
        }
        // Blocks are counted from the start of each piece, each decoded separately with the same
        // key, and the last may be short: 40000 bytes in blocks of 16384 give 16384, 16384 and
        // 7232. The test of `kind` is needed because plain media has a step of 0 and the loop
        // would never end.
        for (size_t at = 0; kind > 0 && at < n; at += size_t(kind)) {
            const int32_t block = int32_t(std::min<size_t>(size_t(kind), n - at));
            DecodeBuffer(piece.data() + at, plain.data(), block, key);
            std::memcpy(piece.data() + at, plain.data(), size_t(block));
        }
        CSHA1::HashBuffer(piece.data(), n, &digests[i * 20]);
        done += n;
    }
    std::fclose(file);
    if (kind > 0) {
        HASH digest;
        CSHA1::HashBuffer(digests.data(), digests.size(), digest.data);
        // Only the hashed kinds carry a hash in their name to check against; plain media is
        // described as it is.
        if (HashToHex(digest).compare(0, 40, fileName, 0, 40) != 0) {
            unlink(dataPath.c_str());
            return -1;
        }
    }
    char date[24];
    std::snprintf(date, sizeof date, "%lld", (long long)time(nullptr));
    const SeedAdUrls ads{adUrl, textAdUrl, pauseAdUrl};
    const std::string bytes =
        FormatSeedFile(uint64_t(length), fileName, pieceSize, digests, trackerUrl + "/", date, &ads);
    return TaskFileReplace::Write(seedPath, bytes) == 0 ? 0 : -1;
}
