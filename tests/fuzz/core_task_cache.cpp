// fuzz-deps: p2p_core
// The in-memory cache under stores, reads and segment copies of any start, length and index,
// for a task geometry taken from the input: the total stays within the ceiling, and every byte
// read back is the content's own (a miss is never data).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/fuzz/FuzzInput.h"
#include "p2p/core/base/SHA1.h"
#include "p2p/core/tasks/CCacheDataInMem.h"
#include "p2p/core/tasks/TaskLinks.h"

namespace {
// The content is a pure function of the absolute offset, so a read can be checked without keeping
// what was stored, and overlapping stores agree on their common bytes. Offset 1 gives 2654435761
// >> 11, whose low byte is 239.
uint8_t ByteAt(uint64_t offset) { return uint8_t((offset * 2654435761u) >> 11); }

// One repeated byte marks a whole segment, so a read can be checked at any position inside it. The
// factor 37 is odd, so the indexes -63 to 63 used below give different bytes, and none of them
// gives 0.
uint8_t SegmentByte(int32_t index) { return uint8_t(index * 37 + 1); }


// Knows a single task, the one whose hash equals the hash field; other hashes get a size of 0 or a
// refusal. The entry point rewrites the fields between cache calls, so the geometry is looked up
// live.
class Geometry : public ITaskManagerLink {
public:
    HASH hash;
    uint32_t pieceSize = 0;
    uint64_t length = 0, play = 0;
    uint32_t GetPieceSize(const HASH& h) override { return h == hash ? pieceSize : 0; }
    uint64_t GetTaskFileLength(const HASH& h) override { return h == hash ? length : 0; }
    uint64_t GetPlayPos(const HASH& h) override { return h == hash ? play : 0; }
    bool GetTask(const HASH&, AutoPtr<CTask>&) override { return false; }
    bool IsTaskExist(const HASH& h) override { return h == hash; }
    int AddDownloadTask(const HASH&, const std::string&, int32_t, const std::string&, const std::string&,
                        const std::string&, bool, const TaskCfgRecord*) override {
        return -1;
    }
    int ChangeTaskStatus(const HASH&, uint8_t) override { return -1; }
    int64_t GetAllTaskSize() override { return 0; }
    void RunAllTask() override {}
    void PauseAllTask() override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Geometry geometry;
    TaskLinks::SetManager(&geometry);
    CSHA1::HashBuffer("fuzz", 4, geometry.hash.data);
    // Adding 1 keeps the piece size from being 0, while the file length on the next line may be 0.
    geometry.pieceSize = uint32_t(fuzzinput::Take(data, size, 2)) + 1;
    geometry.length = fuzzinput::Take(data, size, 3);
    const int64_t ceiling = 1 << 16;
    CCacheDataInMem cache(ceiling, 1 << 12);
    std::vector<uint8_t> buffer(1 << 17);
    while (size > 0) {
        const uint8_t op = data[0] % 5;
        ++data;
        --size;
        // The cast through int32_t makes half of the starts negative: 0xFFFFFFFF becomes -1.
        const int64_t start = int64_t(int32_t(fuzzinput::Take(data, size, 4)));
        // The longest value, 131071, is about twice the ceiling of 65536, so stores too big for
        // the cache are tried, yet a read of that length still fits the buffer.
        const int32_t length = int32_t(fuzzinput::Take(data, size, 3) % (1 << 17));
        switch (op) {
            case 0: {
                std::vector<uint8_t> bytes(size_t(length > 0 ? length : 0));
                // A negative start wraps in uint64_t; the check in case 1 wraps the same way, so
                // both sides name the same byte.
                for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = ByteAt(uint64_t(start) + i);
                cache.CacheData(geometry.hash, bytes.data(), start, length);
                break;
            }
            case 1: {
                int32_t n = cache.ReadCacheData(geometry.hash, buffer.data(), start, length);
                if (n < 0 || n > length) abort();
                for (int32_t i = 0; i < n; ++i)
                    if (buffer[size_t(i)] != ByteAt(uint64_t(start) + uint64_t(i))) abort();
                // The run reported from this start must cover at least what was just read from it.
                if (n > 0 && cache.GetCacheContinueLen(geometry.hash, start) < n) abort();
                break;
            }
            case 2: {
                // The remainder keeps the sign of start, so -65 gives index -1 and negative
                // indexes are tried too.
                const int32_t index = int32_t(start % 64);
                std::vector<uint8_t> segment(size_t(length > 0 ? length : 0), SegmentByte(index));
                cache.CacheHlsTsData(geometry.hash, segment.data(), length, index, int32_t(length % 64));
                break;
            }
            case 3: {
                int32_t index = int32_t(start % 64);
                int32_t n = cache.ReadHlsTsData(geometry.hash, buffer.data(), uint32_t(length), 1 << 16, index);
                if (n < 0 || n > cache.GetHlsTsSize(geometry.hash, index)) abort();
                for (int32_t i = 0; i < n; ++i)
                    if (buffer[size_t(i)] != SegmentByte(index)) abort();
                break;
            }
            default:
                // The negation is done in 64 bits, so even the lowest 32-bit start, -2147483648,
                // has a positive counterpart.
                geometry.play = uint64_t(start < 0 ? -start : start);
                break;
        }
        if (cache.GetTotal() < 0 || cache.GetTotal() > ceiling) abort();
    }
    TaskLinks::SetManager(nullptr);
    return 0;
}
