// fuzz-deps: p2p_core
// A download task's HTTP writes and reads with any start, length, piece index and offset, for
// a geometry taken from the input (the shared HTTP and shared playlist kinds): every byte read
// back is the content's own, from disk or from the saved fragments.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzInput.h"
#include "p2p/core/tasks/BuildSeed.h"
#include "p2p/core/tasks/CDownLoadTask.h"
#include "p2p/core/tasks/M3u8SavedRanges.h"
#include "p2p/core/tasks/TaskFiles.h"
#include "p2p/core/tasks/TaskLimits.h"
#include "p2p/core/tasks/TaskLinks.h"

namespace {
// Each byte depends on its absolute offset alone, so writes in any order and overlap agree, and a
// read is checked by recomputing. Offset 1 gives 0x9E3779B1 >> 13, whose low byte is 0xBB.
uint8_t ByteAt(uint64_t offset) { return uint8_t((offset * 0x9E3779B1u) >> 13); }


// A seed with a geometry but no piece hashes: CheckPieceHash refuses each piece, so none can pass
// a hash check here. The entry point sets length and pieceSize directly once the task exists.
class MemSeed : public ITaskSeed {
public:
    uint64_t length = 0;
    uint32_t pieceSize = 0;
    bool IsExist() override { return false; }
    bool Load() override { return false; }
    void Clear() override {}
    void DeleteSeedFile() override {}
    std::string GetSeedName() override { return "fuzz"; }
    uint64_t GetFileLength() override { return length; }
    uint32_t GetPieceLength() override { return pieceSize; }
    int32_t GetPieceCount() override { return int32_t(TaskLimits::PieceCountOf(length, pieceSize)); }
    std::vector<uint8_t> GetPieceHashes() override { return {}; }
    bool CheckPieceHash(uint32_t, const uint8_t*) override { return false; }
    void SetFileLength(uint64_t l) override { length = l; }
    std::vector<uint8_t> GetInfoData() override { return {}; }
    std::string GetAnnounce() override { return ""; }
    uint32_t GetFileCount() override { return 0; }
    std::string GetFilePathAt(uint32_t) override { return ""; }
    int64_t GetFileLengthAt(uint32_t) override { return -1; }
};

// Keeps two separate records: which pieces are held, and how many bytes have come down. SetPiece
// does not touch the byte tally, and SetDownLength does not mark a piece.
class MemProgress : public ITaskProgress {
public:
    std::vector<bool> held;
    uint64_t length = 0, down = 0;
    bool IsExist() override { return false; }
    // Sizes the piece flags and clears them, but leaves the byte tally as it was.
    bool Init(uint64_t l, uint32_t p) override {
        length = l;
        held.assign(TaskLimits::PieceCountOf(l, p), false);
        return true;
    }
    void InitFinished(uint64_t, uint32_t) override {}
    void DeleteMemFile() override {}
    // The test for down > 0 keeps a task whose length is still 0 from counting as finished before
    // anything has arrived.
    bool IsFinished() override { return down > 0 && down >= length; }
    bool HasPiece(uint32_t i) override { return i < held.size() && held[i]; }
    // Returns true only when the piece goes from missing to held; a repeat or an index past the
    // end returns false and changes nothing.
    bool SetPiece(uint32_t i) override {
        if (i >= held.size() || held[i]) return false;
        held[i] = true;
        return true;
    }
    // Adds to the tally rather than replacing it: calls with 100 and then 50 leave 150.
    void SetDownLength(uint64_t bytes) override { down += bytes; }
    int64_t GetDownLength() override { return int64_t(down); }
    int Flush() override { return 0; }
    uint64_t GetFilesizeFromMemfile() override { return 0; }
    // Rounds up to whole bytes, so 9 pieces need 2 bytes.
    uint32_t GetBitfieldLength() override { return uint32_t((held.size() + 7) / 8); }
};

class MemPlaylist : public ITaskPlaylist {
public:
    M3u8SavedRanges ranges;
    bool IsExist() override { return false; }
    bool Load() override { return false; }
    void Clear() override {}
    void DeleteFile() override {}
    bool IsComplete() override { return false; }
    // Hands out a reference to the member, so saved fragments persist between the task's calls and
    // live as long as this object.
    M3u8SavedRanges& SavedRanges() override { return ranges; }
};

// Makes a new in-memory object on each call and touches no disk. The casts to MemSeed in the entry
// point rely on CreateSeed returning exactly that type.
class MemFiles : public ITaskFiles {
public:
    std::unique_ptr<ITaskSeed> CreateSeed(const std::string&) override { return std::make_unique<MemSeed>(); }
    std::unique_ptr<ITaskProgress> CreateProgress(const std::string&) override {
        return std::make_unique<MemProgress>();
    }
    std::unique_ptr<ITaskPlaylist> CreatePlaylist(const std::string&, const std::string&, const HASH&) override {
        return std::make_unique<MemPlaylist>();
    }
    int BuildSeedFile(const std::string&, const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&, const std::string&) override {
        return -1;
    }
};

class NoEvents : public ITaskEvents {
public:
    void Push(int32_t, int32_t, const char*) override {}
};

// The folder is made on the first call and reused for the life of the process. mkdtemp rewrites
// the pattern in place, hence a local array and not a literal. If it fails, /tmp itself is used;
// the closing slash lets callers append a file name directly.
const std::string& Folder() {
    static std::string folder = [] {
        char pattern[] = "/tmp/korvel-fuzz-task-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp") + "/";
    }();
    return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MemFiles files;
    static NoEvents events;
    // The links are set before the task is constructed, and they point to static objects, which
    // outlive it.
    TaskLinks::SetFiles(&files);
    TaskLinks::SetEvents(&events);
    TaskLinks::SetDataFolder(Folder());
    if (size < 6) return 0;
    // This byte is looked at but not consumed, so it also feeds the length taken next.
    const int32_t type = (data[0] & 1) ? 15 : 13;
    // The length falls in 1 to 4194304 and the piece size below in 1 to 1048576, so neither is 0,
    // and a piece may be larger than the whole content.
    const uint64_t length = fuzzinput::Take(data, size, 3) % (1u << 22) + 1;
    const uint32_t pieceSize = uint32_t(fuzzinput::Take(data, size, 3) % (1u << 20)) + 1;
    if (TaskLimits::PieceCountOf(length, pieceSize) == 0) return 0;
    const std::string path = Folder() + "content";
    // Both names are removed so that bytes written for an earlier input, under another geometry,
    // cannot be read back in this one.
    unlink(path.c_str());
    unlink((path + ".!mv").c_str());
    {
        HASH hash;
        AutoPtr<CDownLoadTask> task(new CDownLoadTask(hash, path, type, "", "", ""));
        // The seed gets its geometry before Init sizes the progress from the same two numbers, so
        // both report the same piece count.
        static_cast<MemSeed*>(task->GetSeed())->length = length;
        static_cast<MemSeed*>(task->GetSeed())->pieceSize = pieceSize;
        task->GetMem()->Init(length, pieceSize);
        std::vector<uint8_t> buffer(1 << 20);
        // Sixteen operations bound the time for one input, as each may write or read nearly 1 MiB.
        for (int ops = 0; size > 0 && ops < 16; ++ops) {
            const bool read = data[0] & 1;
            const bool peer = data[0] & 2;
            ++data;
            --size;
            const uint64_t a = fuzzinput::Take(data, size, 3);
            // Stays below 1 << 20, the size of buffer, so a read of b bytes always fits.
            const uint32_t b = uint32_t(fuzzinput::Take(data, size, 3) % (1u << 20));
            if (!read) {
                std::vector<uint8_t> bytes(b);
                for (uint32_t i = 0; i < b; ++i) bytes[i] = ByteAt(a + i);
                // The start can reach 16777215 while the content ends at 4194304 or sooner, so
                // writes that cross or lie past the end are tried.
                task->WriteHttpData(bytes.data(), a, b);
                continue;
            }
            // Adding 2 lets the index go past the last piece: with 3 pieces it runs from 0 to 4.
            const uint32_t index = uint32_t(a % (TaskLimits::PieceCountOf(length, pieceSize) + 2));
            const uint32_t offset = uint32_t(fuzzinput::Take(data, size, 2));
            // Cleared before each read; otherwise correct bytes left from an earlier read could
            // hide one that reports more than it wrote.
            std::fill(buffer.begin(), buffer.end(), 0);
            int n = task->ReadData(buffer.data(), b, index, offset, peer);
            if (n > int(b)) abort();
            // Widened before multiplying so the product cannot wrap at 32 bits. Index 2 with
            // pieces of 1000 bytes and offset 5 is position 2005. A negative n skips the check
            // loop below.
            const uint64_t pos = uint64_t(index) * pieceSize + offset;
            for (int i = 0; i < n; ++i)
                if (buffer[size_t(i)] != ByteAt(pos + uint64_t(i))) abort();
        }
    }
    // Comes after the inner block has closed, so the local reference to the task is already gone.
    JoinSeedBuilds();
    return 0;
}
