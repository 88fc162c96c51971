// Doubles of the task side's neighbours for the storage tests: per-task file objects that keep
// a progress file of their own on disk, a seed catalogue, recording message pool, events and task
// table, and a small task manager over real tasks. TaskWorld installs them over a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "p2p/core/base/SHA1.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_file.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/tasks/CDownLoadTask.h"
#include "p2p/core/tasks/M3u8SavedRanges.h"
#include "p2p/core/tasks/TaskFileReplace.h"
#include "p2p/core/tasks/TaskFiles.h"
#include "p2p/core/tasks/TaskLimits.h"
#include "p2p/core/tasks/TaskLinks.h"
#include "support/TempDir.h"

namespace tasktest {

// Deterministic content: the byte at any offset, so 4 GiB files need no buffer.
inline uint8_t ContentByte(uint64_t offset, uint32_t seed = 7) {
    // The sum is multiplied modulo 2^64 and the top byte kept. Since offset and seed are only
    // added, another seed gives the same stream shifted: ContentByte(0, 8) equals ContentByte(1,
    // 7).
    uint64_t x = (offset + seed) * 0x9E3779B97F4A7C15ull;
    return uint8_t(x >> 56);
}

// The whole range is held in memory, so for a huge file ask for the slices to be compared and not
// for the full length.
inline std::vector<uint8_t> Content(uint64_t start, uint64_t length, uint32_t seed = 7) {
    std::vector<uint8_t> bytes(length);
    for (uint64_t i = 0; i < length; ++i) bytes[i] = ContentByte(start + i, seed);
    return bytes;
}

// A file that is missing or cannot be opened reads as an empty string, just like an empty file.
// Use Exists where the difference matters.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// This is the length stat reports, holes of a sparse file included, not the disk space used. A
// missing file gives 0, as an empty one does.
inline uint64_t FileSize(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

inline HASH HashOf(const void* bytes, size_t length) {
    HASH h;
    CSHA1::HashBuffer(bytes, length, h.data);
    return h;
}

inline HASH HashOf(const std::string& text) { return HashOf(text.data(), text.size()); }

// What a seed file of a name describes once loaded.
struct SeedInfo {
    uint64_t length = 0;
    uint32_t pieceSize = 0;
    std::vector<uint8_t> digests;  // 20 bytes a piece
    std::string announce;
    std::vector<uint8_t> info;
    std::vector<std::pair<std::string, int64_t>> files;
};

// The seed of `length` bytes of ContentByte(seed) with the engine's piece size.
inline SeedInfo SeedOfContent(uint64_t length, uint32_t seed = 7, uint32_t pieceSize = 0) {
    SeedInfo info;
    info.length = length;
    // A piece size of 0 means "choose by length" through GetPieceSize; a test that needs small
    // pieces passes its own.
    info.pieceSize = pieceSize ? pieceSize : GetPieceSize(int64_t(length));
    uint64_t count = TaskLimits::PieceCountOf(length, info.pieceSize);
    info.digests.resize(count * 20);
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t n = TaskLimits::PieceLengthOf(length, info.pieceSize, i);
        // One piece is generated and hashed at a time, so memory use stays at a piece however long
        // the content is. The index is 64 bits wide, which keeps i * pieceSize from wrapping
        // beyond 4 GiB.
        std::vector<uint8_t> piece = Content(i * info.pieceSize, n, seed);
        CSHA1::HashBuffer(piece.data(), piece.size(), &info.digests[i * 20]);
    }
    return info;
}

// The identity of a shared task: SHA-1 of its piece digests.
inline HASH SharedHashOf(const SeedInfo& info) { return HashOf(info.digests.data(), info.digests.size()); }

// Declared ahead because the file objects refer to TestFiles while TestFiles keeps pointers to
// them. The bodies that reach into its members therefore stand after its definition.
class TestFiles;

// Stands in for a seed file without parsing one. Load only checks that the file exists and then
// copies the geometry from the catalogue in TestFiles; Set puts it in directly. The getters return
// copies made under m_. Where both locks are needed, the one of TestFiles is taken before m_, and
// new code has to keep that order to avoid a deadlock.
class TestSeed : public ITaskSeed {
public:
    TestSeed(TestFiles& files, std::string name) : files_(files), name_(std::move(name)) {}
    std::string Path();
    bool IsExist() override { return Exists(Path()); }
    bool Load() override;
    // Forgets what was loaded but leaves the file on disk; DeleteSeedFile does the opposite. The
    // counter lets a test see how often a task dropped its seed.
    void Clear() override {
        std::lock_guard<std::mutex> g(m_);
        info_ = SeedInfo();
        ++clears;
    }
    void DeleteSeedFile() override { unlink(Path().c_str()); }
    std::string GetSeedName() override { return name_; }
    uint64_t GetFileLength() override {
        std::lock_guard<std::mutex> g(m_);
        return info_.length;
    }
    uint32_t GetPieceLength() override {
        std::lock_guard<std::mutex> g(m_);
        return info_.pieceSize;
    }
    int32_t GetPieceCount() override {
        std::lock_guard<std::mutex> g(m_);
        return int32_t(info_.digests.size() / 20);
    }
    std::vector<uint8_t> GetPieceHashes() override {
        std::lock_guard<std::mutex> g(m_);
        return info_.digests;
    }
    bool CheckPieceHash(uint32_t index, const uint8_t digest[20]) override {
        std::lock_guard<std::mutex> g(m_);
        // The bound is computed in 64 bits, because in 32 bits index 214748365 times 20 would wrap
        // to 4 and pass. The comparison runs only after the bound holds, so an unloaded seed, with
        // no digests, returns false for index 0 too.
        return uint64_t(index) * 20 + 20 <= info_.digests.size() && memcmp(&info_.digests[index * 20], digest, 20) == 0;
    }
    // Only length and piece size change. The digests stay, so GetPieceCount still answers for what
    // was loaded or set before.
    void SetFileLength(uint64_t length) override {
        std::lock_guard<std::mutex> g(m_);
        info_.length = length;
        // Capped before the cast, since a length above INT64_MAX would otherwise reach
        // GetPieceSize as a negative number.
        info_.pieceSize = GetPieceSize(int64_t(std::min<uint64_t>(length, INT64_MAX)));
    }
    std::vector<uint8_t> GetInfoData() override {
        std::lock_guard<std::mutex> g(m_);
        return info_.info;
    }
    std::string GetAnnounce() override {
        std::lock_guard<std::mutex> g(m_);
        return info_.announce;
    }
    uint32_t GetFileCount() override {
        std::lock_guard<std::mutex> g(m_);
        return uint32_t(info_.files.size());
    }
    std::string GetFilePathAt(uint32_t i) override {
        std::lock_guard<std::mutex> g(m_);
        return i < info_.files.size() ? info_.files[i].first : std::string();
    }
    int64_t GetFileLengthAt(uint32_t i) override {
        std::lock_guard<std::mutex> g(m_);
        return i < info_.files.size() ? info_.files[i].second : -1;
    }
    // Sets what is loaded without any file (the geometry a task learns from elsewhere).
    void Set(const SeedInfo& info) {
        std::lock_guard<std::mutex> g(m_);
        info_ = info;
    }
    int clears = 0;

private:
    TestFiles& files_;
    std::string name_;
    std::mutex m_;
    SeedInfo info_;
};

// Progress kept in "<data>/<name>.mem": magic, length, piece size, downloaded bytes, bitfield.
class TestProgress : public ITaskProgress {
public:
    TestProgress(TestFiles& files, std::string name) : files_(files), name_(std::move(name)) {}
    std::string Path();
    bool IsExist() override { return Exists(Path()); }
    bool Init(uint64_t length, uint32_t pieceSize) override {
        std::lock_guard<std::mutex> g(m_);
        // LoadLocked overwrites the members with the file's values, and the comparison then
        // decides. The same geometry resumes with the stored pieces and byte count; another length
        // or piece size falls through to an empty bitfield, which is written out at once.
        if (LoadLocked() && length_ == length && pieceSize_ == pieceSize) return true;
        length_ = length;
        pieceSize_ = pieceSize;
        down_ = 0;
        // Rounded up to whole bytes: 9 pieces need (9 + 7) / 8 = 2 bytes.
        bits_.assign((TaskLimits::PieceCountOf(length, pieceSize) + 7) / 8, 0);
        return WriteLocked() == 0;
    }
    // Changes memory only; the file on disk appears or changes with the next Flush. Bits are set
    // piece by piece so that the spare bits of the last byte stay clear: 10 pieces give FF C0, not
    // FF FF.
    void InitFinished(uint64_t length, uint32_t pieceSize) override {
        std::lock_guard<std::mutex> g(m_);
        length_ = length;
        pieceSize_ = pieceSize;
        down_ = length;
        uint64_t count = TaskLimits::PieceCountOf(length, pieceSize);
        bits_.assign((count + 7) / 8, 0);
        for (uint64_t i = 0; i < count; ++i) bits_[i / 8] |= uint8_t(0x80 >> (i % 8));
    }
    void DeleteMemFile() override {
        std::lock_guard<std::mutex> g(m_);
        bits_.clear();
        length_ = down_ = 0;
        pieceSize_ = 0;
        unlink(Path().c_str());
    }
    bool IsFinished() override {
        std::lock_guard<std::mutex> g(m_);
        // Without this test a progress that was never initialised, or was just deleted, would
        // count as finished, because 0 bytes of 0 are equal.
        if (down_ == 0) return false;
        // Bytes can be counted beyond the length, since SetDownLength does not check it. The
        // surplus is cut off here for good: 2600 of 2500 becomes 2500 and the task is finished.
        if (down_ > length_) down_ = length_;
        return down_ == length_;
    }
    bool HasPiece(uint32_t i) override {
        std::lock_guard<std::mutex> g(m_);
        return i / 8 < bits_.size() && (bits_[i / 8] & (0x80 >> (i % 8)));
    }
    // True only for the call that turns the bit on. A repeated piece or one beyond the bitfield
    // returns false, so a caller can avoid counting a piece twice. The byte count is not touched
    // here; that is left to SetDownLength.
    bool SetPiece(uint32_t i) override {
        std::lock_guard<std::mutex> g(m_);
        if (i / 8 >= bits_.size() || (bits_[i / 8] & (0x80 >> (i % 8)))) return false;
        // Piece 0 is the highest bit of byte 0. Piece 10 is in byte 1 under the mask 80 >> 2 = 20
        // hex.
        bits_[i / 8] |= uint8_t(0x80 >> (i % 8));
        return true;
    }
    // Adds to the count despite its name, so callers pass the bytes just gained and not the new
    // total.
    void SetDownLength(uint64_t bytes) override {
        std::lock_guard<std::mutex> g(m_);
        down_ += bytes;
    }
    int64_t GetDownLength() override {
        std::lock_guard<std::mutex> g(m_);
        return int64_t(down_);
    }
    int Flush() override;
    // Reads through LoadLocked, so a valid file also replaces the length, count and bits in
    // memory. Pieces set since the last Flush are gone after this call.
    uint64_t GetFilesizeFromMemfile() override {
        std::lock_guard<std::mutex> g(m_);
        return LoadLocked() ? length_ : 0;
    }
    uint32_t GetBitfieldLength() override {
        std::lock_guard<std::mutex> g(m_);
        return uint32_t(bits_.size());
    }
    uint64_t DownLength() {
        std::lock_guard<std::mutex> g(m_);
        return down_;
    }

private:
    // The caller holds m_, which is not recursive, so neither this nor WriteLocked may lock it
    // again. On a missing, short or foreign file the members keep their values.
    bool LoadLocked() {
        std::string bytes = ReadFile(Path());
        // The fixed part is 4 bytes of magic, 8 of length, 4 of piece size and 8 of downloaded
        // bytes, 24 in all, at offsets 0, 4, 12 and 16. The rest of the file is the bitfield,
        // taken at whatever size it has.
        if (bytes.size() < 24 || bytes.compare(0, 4, "TPRG") != 0) return false;
        memcpy(&length_, &bytes[4], 8);
        memcpy(&pieceSize_, &bytes[12], 4);
        memcpy(&down_, &bytes[16], 8);
        bits_.assign(bytes.begin() + 24, bytes.end());
        return true;
    }
    int WriteLocked() {
        // Field order and widths have to match LoadLocked and WriteProgressFile, and the numbers
        // are stored in the machine's own byte order. A change to one of the three needs the same
        // change in the other two.
        std::string bytes = "TPRG";
        bytes.append(reinterpret_cast<const char*>(&length_), 8);
        bytes.append(reinterpret_cast<const char*>(&pieceSize_), 4);
        bytes.append(reinterpret_cast<const char*>(&down_), 8);
        bytes.append(bits_.begin(), bits_.end());
        return TaskFileReplace::Write(Path(), bytes);
    }

    TestFiles& files_;
    std::string name_;
    std::mutex m_;
    uint64_t length_ = 0;
    uint32_t pieceSize_ = 0;
    uint64_t down_ = 0;
    std::vector<uint8_t> bits_;
};

class TestPlaylist : public ITaskPlaylist {
public:
    TestPlaylist(TestFiles& files, std::string hex) : files_(files), hex_(std::move(hex)) {}
    std::string Path();
    bool IsExist() override { return Exists(Path()); }
    bool Load() override;
    // Counts the call and drops nothing: names, ends and the saved text stay for the test to look
    // at.
    void Clear() override { ++clears; }
    void DeleteFile() override { unlink(Path().c_str()); }
    // Not worked out from the text; the test sets the flag itself.
    bool IsComplete() override { return complete; }
    M3u8SavedRanges& SavedRanges() override { return ranges; }
    // A store that keeps the text it takes: its URI lines and "#nxend=" values; a text without
    // "#EXT-X-ENDLIST" is refused.
    bool Save(const char* text, int32_t length, bool writeFile) override {
        std::string t(text, size_t(length));
        // Checked before anything is cleared, so a refused text leaves the previously saved names
        // and ends in place.
        if (t.find("#EXT-X-ENDLIST") == std::string::npos) return false;
        names.clear();
        ends.clear();
        size_t pos = 0;
        while (pos < t.size()) {
            size_t lf = t.find('\n', pos);
            // A last line without a line feed is still taken: lf is npos then, substr runs to the
            // end, and the next statement moves pos to the end of the text to stop the loop.
            std::string line = t.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
            pos = lf == std::string::npos ? t.size() : lf + 1;
            // Has to come before the test for '#', which would drop these lines as ordinary tags.
            // "#nxend=249" gives 249, and "a.ts" on a line of its own becomes a name. The value
            // must start with a number, as stoll throws otherwise.
            if (line.compare(0, 7, "#nxend=") == 0) ends.push_back(std::stoll(line.substr(7)));
            else if (!line.empty() && line[0] != '#') names.push_back(line);
        }
        saved = t;
        if (writeFile) WriteFile(Path(), t);
        return true;
    }
    std::vector<std::string> SegmentNames() override { return names; }
    std::vector<int64_t> SegmentEnds() override { return ends; }
    void SetCdn(const std::string& url) override { cdn = url; }
    bool complete = false;
    int clears = 0;
    M3u8SavedRanges ranges;
    std::string saved, cdn;
    std::vector<std::string> names;
    std::vector<int64_t> ends;

private:
    TestFiles& files_;
    std::string hex_;
};

// One call to BuildSeedFile.
struct SeedBuildCall {
    // seedPath comes without its ending; BuildSeedFile adds ".torrent" when it writes the file.
    std::string dataPath, fileName, seedPath, adUrl, trackerUrl;
};

class TestFiles : public ITaskFiles {
public:
    // Guards the maps, the recorded builds and the forced results. TestSeed::Load takes its own
    // lock while holding this one, so never ask for this one while holding a seed's.
    std::mutex m;
    std::map<std::string, SeedInfo> catalogue;  // what a seed file of each name holds
    std::set<std::string> unloadable;           // seed names whose file does not parse
    std::set<std::string> unloadablePlaylists;  // hash texts whose playlist does not parse
    bool acceptWrittenSeeds = true;             // a seed file not in the catalogue loads as it is
    int flushResult = 0;                        // forced Flush result when not 0
    std::vector<SeedBuildCall> builds;
    int buildResult = 0;
    SeedInfo builtSeed;                         // what BuildSeedFile puts into the catalogue
    // These three maps only observe. The task that asked for an object owns it, so a pointer here
    // is valid only while that owner lives, and a second object of the same name replaces the
    // first in the map.
    std::map<std::string, TestSeed*> seeds;     // last seed object made per name
    std::map<std::string, TestProgress*> progress;
    std::map<std::string, TestPlaylist*> playlists;

    std::string DataFolder() { return TaskLinks::DataFolder(); }

    void PutSeed(const std::string& name, const SeedInfo& info) {
        {
            std::lock_guard<std::mutex> g(m);
            catalogue[name] = info;
        }
        // The text is only a filler: TestSeed::Load wants the file to exist and takes the geometry
        // from the catalogue entry made above.
        WriteFile(DataFolder() + name + ".torrent", "seed " + name);
    }

    std::unique_ptr<ITaskSeed> CreateSeed(const std::string& name) override {
        auto seed = std::make_unique<TestSeed>(*this, name);
        std::lock_guard<std::mutex> g(m);
        seeds[name] = seed.get();
        return seed;
    }
    std::unique_ptr<ITaskProgress> CreateProgress(const std::string& name) override {
        auto mem = std::make_unique<TestProgress>(*this, name);
        std::lock_guard<std::mutex> g(m);
        progress[name] = mem.get();
        return mem;
    }
    std::unique_ptr<ITaskPlaylist> CreatePlaylist(const std::string& hex, const std::string&, const HASH&) override {
        auto list = std::make_unique<TestPlaylist>(*this, hex);
        std::lock_guard<std::mutex> g(m);
        playlists[hex] = list.get();
        return list;
    }
    int BuildSeedFile(const std::string& dataPath, const std::string& fileName, const std::string& seedPath,
                      const std::string& adUrl, const std::string& trackerUrl, const std::string&,
                      const std::string&) override {
        std::lock_guard<std::mutex> g(m);
        // Recorded before the forced result is looked at, so failed attempts are counted too.
        builds.push_back({dataPath, fileName, seedPath, adUrl, trackerUrl});
        if (buildResult != 0) return buildResult;
        // The part after the last slash, so "/x/Data/abc" gives "abc". Without a slash rfind
        // returns npos, adding 1 wraps to 0, and the whole string is the name. A seed object of
        // that name then loads builtSeed.
        std::string name = seedPath.substr(seedPath.rfind('/') + 1);
        catalogue[name] = builtSeed;
        WriteFile(seedPath + ".torrent", "built " + fileName);
        return 0;
    }
};

inline std::string TestSeed::Path() { return TaskLinks::DataFolder() + name_ + ".torrent"; }
// The order of the checks decides the result: no file fails, a name in unloadable fails even if it
// is in the catalogue, a catalogue entry is copied in. For a file known to neither,
// acceptWrittenSeeds is the answer and the info already held stays unchanged.
inline bool TestSeed::Load() {
    if (!IsExist()) return false;
    std::lock_guard<std::mutex> g(files_.m);
    if (files_.unloadable.count(name_)) return false;
    auto it = files_.catalogue.find(name_);
    if (it != files_.catalogue.end()) {
        std::lock_guard<std::mutex> g2(m_);
        info_ = it->second;
        return true;
    }
    return files_.acceptWrittenSeeds;
}
inline std::string TestProgress::Path() { return TaskLinks::DataFolder() + name_ + ".mem"; }
inline int TestProgress::Flush() {
    {
        std::lock_guard<std::mutex> g(files_.m);
        // A forced result returns before anything is written, so the file keeps its earlier state
        // as after a failed write. The lock of TestFiles is released before m_ is taken; the two
        // are not held together here.
        if (files_.flushResult) return files_.flushResult;
    }
    std::lock_guard<std::mutex> g(m_);
    return WriteLocked();
}
inline std::string TestPlaylist::Path() { return TaskLinks::DataFolder() + hex_ + ".m3u8"; }
// Tells only whether the playlist counts as readable. Names and ends are filled by Save, not from
// the file.
inline bool TestPlaylist::Load() {
    std::lock_guard<std::mutex> g(files_.m);
    return IsExist() && !files_.unloadablePlaylists.count(hex_);
}

// Records every call as "<Name> <40 hex>[ <index>]".
class RecordingPool : public ITaskMsgPool {
public:
    std::mutex m;
    std::vector<std::string> calls;
    // A negative index means the call has none and leaves the last part out. SendHave for piece 3
    // is noted as "SendHave", the hash and "3", while ShareTask ends after the hash.
    void Note(const std::string& call, const HASH& h, int64_t index = -1) {
        std::lock_guard<std::mutex> g(m);
        calls.push_back(call + " " + HashToHex(h) + (index >= 0 ? " " + std::to_string(index) : ""));
    }
    void Note(const std::string& call) {
        std::lock_guard<std::mutex> g(m);
        calls.push_back(call);
    }
    // Returns a copy, so a test can walk through it while other threads go on recording.
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> g(m);
        return calls;
    }
    int Count(const std::string& prefix) {
        std::lock_guard<std::mutex> g(m);
        // Compares from the start of each entry, so "ShareTask" does not match "UnShareTask". A
        // prefix can include the hash to count one task's calls, but one ending in piece 1 also
        // matches pieces 10 to 19.
        return int(std::count_if(calls.begin(), calls.end(),
                                 [&](const std::string& c) { return c.compare(0, prefix.size(), prefix) == 0; }));
    }
    void ShareTask(const HASH& h) override { Note("ShareTask", h); }
    void UnShareTask(const HASH& h) override { Note("UnShareTask", h); }
    void SendHave(const HASH& h, uint32_t i) override { Note("SendHave", h, i); }
    void AddDefaultTrack(const HASH& h) override { Note("AddDefaultTrack", h); }
    void DelOneTask(const HASH& h) override { Note("DelOneTask", h); }
    void RunAllTask() override { Note("RunAllTask"); }
    void PauseAllTask() override { Note("PauseAllTask"); }
    void RunOneTask(const HASH& h) override { Note("RunOneTask", h); }
    void PauseOneTask(const HASH& h) override { Note("PauseOneTask", h); }
    void PauseOtherTask(const HASH& h) override { Note("PauseOtherTask", h); }
};

class RecordingEvents : public ITaskEvents {
public:
    std::mutex m;
    std::vector<std::pair<int32_t, std::string>> events;
    void Push(int32_t id, int32_t, const char* text) override {
        std::lock_guard<std::mutex> g(m);
        // A null text is stored as an empty string, because building a std::string from a null
        // pointer is undefined. The second argument of Push is not kept.
        events.emplace_back(id, text ? text : "");
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(m);
        return events.size();
    }
};

class RecordingStore : public ITaskConfigStore {
public:
    std::mutex m;
    std::vector<TaskCfgRecord> rows;
    int addResult = 0, readResult = 0;
    std::vector<std::string> deleted, updated;
    int AddTask(const TaskCfgRecord& row) override {
        std::lock_guard<std::mutex> g(m);
        // A forced failure keeps no row, so a later GetAllTask does not show the task.
        if (addResult) return addResult;
        rows.push_back(row);
        return 0;
    }
    int GetAllTask(std::vector<TaskCfgRecord>& out) override {
        std::lock_guard<std::mutex> g(m);
        if (readResult) return readResult;
        out = rows;
        return 0;
    }
    int DeleteTask(const HASH& h) override {
        std::lock_guard<std::mutex> g(m);
        // Noted even when no row has this hash, and the result is 0 in that case as well.
        deleted.push_back(HashToHex(h));
        rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const TaskCfgRecord& r) { return r.hash == h; }),
                   rows.end());
        return 0;
    }
    int UpdateTask(const TaskCfgRecord& row) override {
        std::lock_guard<std::mutex> g(m);
        // Only the hash and type are logged; the stored rows keep their old values, so GetAllTask
        // does not reflect an update.
        updated.push_back(HashToHex(row.hash) + " " + std::to_string(row.type));
        return 0;
    }
};

// A task table over real tasks, doing what the storage classes ask of the task manager.
class TestManager : public ITaskManagerLink {
public:
    // Recursive because tasks are called with the lock held, for example Stop in ChangeTaskStatus
    // or Init in AddDownloadTask. A task that turns back to its manager on the same thread then
    // does not block itself.
    std::recursive_mutex m;
    std::map<HASH, AutoPtr<CTask>> tasks;
    std::map<HASH, uint64_t> playPos;
    std::vector<std::string> calls;
    // Geometry for hashes that have no task here (cache tests).
    struct Geometry {
        uint32_t pieceSize;
        uint64_t length;
    };
    std::map<HASH, Geometry> geometry;

    void Put(CTask* task) {  // takes the caller's reference
        std::lock_guard<std::recursive_mutex> g(m);
        tasks[task->GetHash()] = task;
    }
    uint32_t GetPieceSize(const HASH& h) override {
        std::lock_guard<std::recursive_mutex> g(m);
        auto it = tasks.find(h);
        // A task's own seed goes before the geometry map. A task that has no seed falls through to
        // the map, and a hash found in neither gives 0; GetTaskFileLength follows the same rule.
        if (it != tasks.end() && it->second->GetSeed()) return it->second->GetSeed()->GetPieceLength();
        auto g2 = geometry.find(h);
        return g2 == geometry.end() ? 0 : g2->second.pieceSize;
    }
    uint64_t GetTaskFileLength(const HASH& h) override {
        std::lock_guard<std::recursive_mutex> g(m);
        auto it = tasks.find(h);
        if (it != tasks.end() && it->second->GetSeed()) return it->second->GetSeed()->GetFileLength();
        auto g2 = geometry.find(h);
        return g2 == geometry.end() ? 0 : g2->second.length;
    }
    uint64_t GetPlayPos(const HASH& h) override {
        std::lock_guard<std::recursive_mutex> g(m);
        auto it = playPos.find(h);
        return it == playPos.end() ? 0 : it->second;
    }
    bool GetTask(const HASH& h, AutoPtr<CTask>& out) override {
        std::lock_guard<std::recursive_mutex> g(m);
        auto it = tasks.find(h);
        if (it == tasks.end()) return false;
        out = it->second;
        return true;
    }
    bool IsTaskExist(const HASH& h) override {
        std::lock_guard<std::recursive_mutex> g(m);
        return tasks.count(h) != 0;
    }
    int AddDownloadTask(const HASH& h, const std::string& path, int32_t type, const std::string& org,
                        const std::string& key, const std::string& ref, bool init, const TaskCfgRecord*) override {
        std::lock_guard<std::recursive_mutex> g(m);
        // Noted before any check, so calls that end in "already there" or a failed Init are
        // recorded as well.
        calls.push_back("AddDownloadTask " + HashToHex(h));
        if (tasks.count(h)) return 2;
        auto* task = new CDownLoadTask(h, path, type, org, key, ref);
        int r = task->Init(init);
        // A task that failed to initialise never enters the table. It is marked as stopped and its
        // creation reference is released here, as nobody else holds it. On success there is no
        // Release, because the table takes that reference over.
        if (r < 0) {
            task->SetStatus(CTask::STOP);
            task->Release();
            return r;
        }
        // Without init the task is entered as paused, and it takes a later ChangeTaskStatus to run
        // it.
        if (!init) task->SetStatus(CTask::PAUSE);
        tasks[h] = task;
        return r;
    }
    int ChangeTaskStatus(const HASH& h, uint8_t status) override {
        // Declared outside the locked block so that it is destroyed after the lock is released.
        // For a stopped task, whose table entry is erased inside the block, this reference keeps
        // the object alive until then.
        AutoPtr<CTask> task;
        {
            std::lock_guard<std::recursive_mutex> g(m);
            calls.push_back("ChangeTaskStatus " + HashToHex(h) + " " + std::to_string(status));
            auto it = tasks.find(h);
            // An unknown hash or a status outside 1 to 4 changes nothing, though the call is
            // already noted. Of the valid values 3 stops and removes the task, 2 pauses it, and 1
            // and 4 both run it.
            if (it == tasks.end() || status < 1 || status > 4) return -1;
            task = it->second;
            if (status == 3) {
                task->Stop();
                tasks.erase(it);
            } else if (status == 2) {
                task->Pause();
            } else {
                task->Run();
            }
        }
        return 0;
    }
    int64_t GetAllTaskSize() override {
        std::lock_guard<std::recursive_mutex> g(m);
        int64_t total = 0;
        for (auto& t : tasks) total += t.second->GetDiskUsage();
        return total;
    }
    void RunAllTask() override {
        std::lock_guard<std::recursive_mutex> g(m);
        // Recorded only. The tasks in the table keep their status, and PauseAllTask behaves the
        // same way.
        calls.push_back("RunAllTask");
    }
    void PauseAllTask() override {
        std::lock_guard<std::recursive_mutex> g(m);
        calls.push_back("PauseAllTask");
    }
};

// A temporary folder with the data folder "Data/" and the download folder "down/", and the doubles
// installed for the test's life.
class TaskWorld {
public:
    // Over a fresh temporary folder, or over `existing` (a child process of a test).
    explicit TaskWorld(const std::string& existing = "") {
        // Over an existing folder owned stays null, so the folder still belongs to whoever made
        // it, such as the parent process.
        if (existing.empty()) owned = std::make_unique<testsupport::TempDir>(false);
        root = existing.empty() ? owned->path() : existing;
        // The closing slash is part of the value: the Path methods of the doubles append the file
        // name directly to the data folder.
        data = root + "/Data/";
        down = root + "/down/";
        // The result is ignored because over an existing folder both directories may already be
        // there.
        mkdir(data.c_str(), 0700);
        mkdir(down.c_str(), 0700);
        TaskLinks::SetDataFolder(data);
        TaskLinks::SetDownloadFolder(down);
        TaskLinks::SetSpaceLimit(0);
        // The links are shared by the whole process and point at members of this object. Two
        // worlds at once would replace each other's doubles, and the first to be destroyed would
        // set the links of the other to null.
        TaskLinks::SetFiles(&files);
        TaskLinks::SetMsgPool(&pool);
        TaskLinks::SetEvents(&events);
        TaskLinks::SetConfigStore(&store);
        TaskLinks::SetManager(&manager);
        TaskLinks::SetDefaultTrackerUrl("http://127.0.0.1:8090");
        // No engine here: the probe an engine test left (its engine stopped) would stop seed builds.
        TaskLinks::SetRunningProbe(nullptr);
    }
    ~TaskWorld() {
        {
            std::lock_guard<std::recursive_mutex> g(manager.m);
            // Dropped first, while the links are still installed, so a task that is destroyed here
            // can still reach the pool, the store and its files.
            manager.tasks.clear();
        }
        TaskLinks::SetManager(nullptr);
        TaskLinks::SetConfigStore(nullptr);
        TaskLinks::SetEvents(nullptr);
        TaskLinks::SetMsgPool(nullptr);
        TaskLinks::SetFiles(nullptr);
        TaskLinks::SetSpaceLimit(0);
        TaskLinks::SetRunningProbe(nullptr);
    }
    // A content path in the download folder for a hash: "<down>/<hex>.vdata".
    std::string ContentPath(const HASH& h) const { return down + HashToHex(h) + ".vdata"; }
    std::string SeedPath(const std::string& name) const { return data + name + ".torrent"; }
    std::string MemPath(const std::string& name) const { return data + name + ".mem"; }

    // Declared first and therefore destroyed last, after the doubles that work with files in the
    // folder.
    std::unique_ptr<testsupport::TempDir> owned;
    std::string root, data, down;
    TestFiles files;
    RecordingPool pool;
    RecordingEvents events;
    RecordingStore store;
    TestManager manager;
};

}  // namespace tasktest

namespace tasktest {

// Writes a progress file in the doubles' form: `held` pieces set and their bytes counted.
inline void WriteProgressFile(const std::string& path, uint64_t length, uint32_t pieceSize,
                              const std::vector<uint32_t>& held) {
    uint64_t count = TaskLimits::PieceCountOf(length, pieceSize);
    std::vector<uint8_t> bits((count + 7) / 8, 0);
    uint64_t down = 0;
    // Each index may appear once and has to be below the piece count: a repeated one would add its
    // bytes twice, and one too large would write outside the bitfield.
    for (uint32_t i : held) {
        bits[i / 8] |= uint8_t(0x80 >> (i % 8));
        down += TaskLimits::PieceLengthOf(length, pieceSize, i);
    }
    // The same layout TestProgress::LoadLocked reads. Held pieces 0 and 2, for example, make the
    // first byte of the bitfield A0 hex.
    std::string bytes = "TPRG";
    bytes.append(reinterpret_cast<const char*>(&length), 8);
    bytes.append(reinterpret_cast<const char*>(&pieceSize), 4);
    bytes.append(reinterpret_cast<const char*>(&down), 8);
    bytes.append(bits.begin(), bits.end());
    WriteFile(path, bytes);
}

// Handed to WriteProgressFile as the held pieces, this describes a finished task.
inline std::vector<uint32_t> AllPieces(uint64_t length, uint32_t pieceSize) {
    std::vector<uint32_t> all;
    for (uint64_t i = 0; i < TaskLimits::PieceCountOf(length, pieceSize); ++i) all.push_back(uint32_t(i));
    return all;
}

// With the same length and seed number the file matches the digests SeedOfContent computes, so its
// pieces pass CheckPieceHash.
inline void WriteContentFile(const std::string& path, uint64_t length, uint32_t seed = 7) {
    std::vector<uint8_t> bytes = Content(0, length, seed);
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace tasktest

namespace tasktest {

// A download task whose data files and geometry a test sets up directly (as the task base does
// once a seed is known).
class TestTask : public CDownLoadTask {
public:
    using CDownLoadTask::CDownLoadTask;
    void AddFile(const std::string& path, int64_t size, bool finished = false) {
        AppendDataFile(new CTammFile(path, size, finished));
    }
    // The seed's geometry, a fresh progress and the request bits; no data file.
    void Prepare(const SeedInfo& info) {
        // The cast is not checked at run time. It holds only if the task got its seed from
        // TestFiles, so a TaskWorld has to be in place before the task is created.
        static_cast<TestSeed*>(GetSeed())->Set(info);
        // Must come before the request bits are allocated, because it sets the bitfield length
        // they are sized by. If a progress file with the same geometry is already on disk, Init
        // takes up its pieces, so a test can write one beforehand to start with part of the
        // content held.
        GetMem()->Init(info.length, info.pieceSize);
        AllocRequestBits(GetMem()->GetBitfieldLength());
    }
};

}  // namespace tasktest
