// The in-memory cache of task data: which bytes of a store become cached pieces, reads that stop
// at a gap, the contiguous run, segments, and eviction under a hard byte bound (scaled down here:
// a ceiling of 64 pieces and a bite of 8).
#include <gtest/gtest.h>

#include "TaskTestSupport.h"
#include "p2p/core/tasks/CCacheDataInMem.h"

using namespace tasktest;

namespace {

constexpr uint32_t P = 1024;

class CacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        TaskLinks::SetManager(&manager);
        a = HashOf("task a");
        b = HashOf("task b");
        manager.geometry[a] = {P, 100 * P + 300};  // 101 pieces, the last of 300 bytes
        manager.geometry[b] = {P, 100 * P};
    }
    void TearDown() override { TaskLinks::SetManager(nullptr); }

    bool Store(const HASH& h, int64_t start, int32_t length) {
        std::vector<uint8_t> bytes = Content(uint64_t(start), uint32_t(length));
        return cache.CacheData(h, bytes.data(), start, length);
    }
    std::vector<int32_t> Cached(const HASH& h) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i <= 100; ++i)
            if (cache.HasCachePiece(h, i)) out.push_back(i);
        return out;
    }
    static std::vector<int32_t> Range(int32_t first, int32_t last) {
        std::vector<int32_t> out;
        for (int32_t i = first; i <= last; ++i) out.push_back(i);
        return out;
    }

    TestManager manager;
    CCacheDataInMem cache{64 * P, 8 * P};
    HASH a, b;
};

TEST_F(CacheTest, StoresOnlyWholePiecesAndTheLastPieceAtTheEnd) {
    EXPECT_FALSE(Store(HashOf("unknown"), 0, 4096));
    EXPECT_EQ(cache.GetTotal(), 0);
    EXPECT_FALSE(cache.HasCacheByHash(HashOf("unknown")));

    // 100 bytes into piece 0, covering pieces 1 and 2 and half of 3: pieces 1 and 2.
    EXPECT_TRUE(Store(a, 100, int32_t(3 * P + 400)));
    EXPECT_EQ(Cached(a), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(cache.GetTotal(), 2 * P);
    // Inside one piece: nothing, and still true.
    EXPECT_TRUE(Store(a, 5 * P + 10, 500));
    // Reaching the content's end: the short last piece under index 100.
    EXPECT_TRUE(Store(a, 99 * P, int32_t(P + 300)));
    EXPECT_EQ(Cached(a), (std::vector<int32_t>{1, 2, 99, 100}));
    EXPECT_EQ(cache.GetTotal(), 3 * P + 300);
    // Past the content's end nothing more is taken.
    EXPECT_TRUE(Store(a, 100 * P, 5000));
    EXPECT_EQ(cache.GetTotal(), 3 * P + 300);
    // An index already cached keeps its first copy.
    std::vector<uint8_t> other(P, 0xEE);
    EXPECT_TRUE(cache.CacheData(a, other.data(), P, int32_t(P)));
    uint8_t byte = 0;
    ASSERT_EQ(cache.ReadCacheData(a, &byte, P, 1), 1);
    EXPECT_EQ(byte, ContentByte(P));
    // Unusable arguments store nothing.
    EXPECT_FALSE(cache.CacheData(a, nullptr, 0, int32_t(P)));
    EXPECT_FALSE(Store(a, -int64_t(P), int32_t(2 * P)));
    EXPECT_EQ(cache.GetTotal(), 3 * P + 300);
}

TEST_F(CacheTest, ReadsStopAtTheFirstGap) {
    ASSERT_TRUE(Store(a, 0, int32_t(2 * P)));
    ASSERT_TRUE(Store(a, 3 * P, int32_t(P)));
    ASSERT_TRUE(Store(a, 100 * P, 300));
    std::vector<uint8_t> buffer(5 * P, 0);
    EXPECT_EQ(cache.ReadCacheData(a, buffer.data(), 2 * P, int32_t(P)), 0);  // first piece missing
    EXPECT_EQ(cache.ReadCacheData(a, buffer.data(), 10, int32_t(4 * P)), int32_t(2 * P - 10));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 2 * P - 10), Content(10, 2 * P - 10));
    EXPECT_EQ(cache.ReadCacheData(a, buffer.data(), 100 * P + 100, int32_t(P)), 200);
    EXPECT_EQ(cache.ReadCacheData(a, buffer.data(), 100 * P + 300, int32_t(P)), 0);
    EXPECT_EQ(cache.ReadCacheData(b, buffer.data(), 0, int32_t(P)), 0);
    EXPECT_EQ(cache.ReadCacheData(a, nullptr, 0, int32_t(P)), 0);
}

TEST_F(CacheTest, ContiguousRunCountsOnlyHeldBytes) {
    ASSERT_TRUE(Store(a, 97 * P, int32_t(3 * P + 300)));  // pieces 97..100
    EXPECT_EQ(cache.GetCacheContinueLen(a, 97 * P + 24), int64_t(3 * P - 24 + 300));
    EXPECT_EQ(cache.GetCacheContinueLen(a, 100 * P + 100), 200);
    EXPECT_EQ(cache.GetCacheContinueLen(a, 96 * P), 0);
    EXPECT_EQ(cache.GetCacheContinueLen(b, 0), 0);
}

TEST_F(CacheTest, DeleteByHashDropsBothTables) {
    ASSERT_TRUE(Store(a, 0, int32_t(2 * P)));
    std::vector<uint8_t> segment(500, 1);
    ASSERT_TRUE(cache.CacheHlsTsData(a, segment.data(), 500, 3, 0));
    ASSERT_TRUE(Store(b, 0, int32_t(P)));
    cache.DeleteCacheByHash(a);
    EXPECT_FALSE(cache.HasCacheByHash(a));
    EXPECT_FALSE(cache.HasHlsTsData(a, 3));
    EXPECT_TRUE(cache.HasCachePiece(b, 0));
    EXPECT_EQ(cache.GetTotal(), P);
    cache.DeleteCacheByHash(HashOf("nothing cached"));
    EXPECT_EQ(cache.GetTotal(), P);
}

TEST_F(CacheTest, PieceStoreEvictsSegmentsAndOtherTasksThenBehindThenAheadFarthestFirst) {
    std::vector<uint8_t> segment(4 * P, 2);
    ASSERT_TRUE(cache.CacheHlsTsData(b, segment.data(), int32_t(segment.size()), 0, 0));
    ASSERT_TRUE(Store(b, 0, int32_t(20 * P)));
    manager.playPos[a] = 30 * P + 5;  // play index 30
    ASSERT_TRUE(Store(a, 20 * P, int32_t(40 * P)));  // pieces 20..59
    EXPECT_EQ(cache.GetTotal(), 64 * P);
    // No room for more: every segment and the other task's pieces go, the task's own stay.
    ASSERT_TRUE(Store(a, 60 * P, int32_t(4 * P)));
    EXPECT_FALSE(cache.HasHlsTsData(b, 0));
    EXPECT_FALSE(cache.HasCacheByHash(b));
    EXPECT_EQ(Cached(a), Range(20, 63));
    EXPECT_EQ(cache.GetTotal(), 44 * P);
    // Then the task's own pieces behind its play index, lowest first, a bite of just over 8.
    ASSERT_TRUE(Store(a, 64 * P, int32_t(22 * P)));
    EXPECT_EQ(Cached(a), Range(29, 85));
    EXPECT_EQ(cache.GetTotal(), 57 * P);
    // Nothing behind: ahead of the play index, farthest first; the play piece stays.
    manager.playPos[a] = 29 * P;
    ASSERT_TRUE(Store(a, 0, int32_t(12 * P)));
    std::vector<int32_t> expect = Range(0, 11);
    for (int32_t i : Range(29, 76)) expect.push_back(i);
    EXPECT_EQ(Cached(a), expect);
    EXPECT_EQ(cache.GetTotal(), 60 * P);
}

TEST_F(CacheTest, TheBoundHoldsAndTheStoreTakesWhatFits) {
    manager.playPos[a] = 0;
    // One store larger than the whole cache.
    ASSERT_TRUE(Store(a, 0, int32_t(100 * P)));
    EXPECT_EQ(cache.GetTotal(), 64 * P);
    EXPECT_EQ(Cached(a), Range(0, 63));
    // The play piece is never evicted by its own task; what does not fit is not stored.
    manager.playPos[a] = 63 * P;
    ASSERT_TRUE(Store(a, 64 * P, int32_t(P)));
    EXPECT_TRUE(cache.HasCachePiece(a, 63));
    EXPECT_LE(cache.GetTotal(), 64 * P);
}

TEST_F(CacheTest, SegmentsHitMissAndEvict) {
    std::vector<uint8_t> seg = Content(0, 3000);
    ASSERT_TRUE(cache.CacheHlsTsData(a, seg.data(), 3000, 5, 0));
    EXPECT_TRUE(cache.HasHlsTsData(a, 5));
    EXPECT_EQ(cache.GetTotal(), 3000);
    // An index already cached keeps the first copy and the total.
    std::vector<uint8_t> other(100, 7);
    EXPECT_TRUE(cache.CacheHlsTsData(a, other.data(), 100, 5, 0));
    EXPECT_EQ(cache.GetHlsTsSize(a, 5), 3000);
    EXPECT_EQ(cache.GetTotal(), 3000);
    std::vector<uint8_t> buffer(4000, 0);
    EXPECT_EQ(cache.ReadHlsTsData(a, buffer.data(), 1000, 4000, 5), 2000);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 2000), Content(1000, 2000));
    EXPECT_EQ(cache.ReadHlsTsData(a, buffer.data(), 3000, 10, 5), 0);
    EXPECT_EQ(cache.ReadHlsTsData(a, buffer.data(), 0, 10, 6), 0);
    EXPECT_EQ(cache.GetHlsTsSize(a, 6), 0);
    EXPECT_FALSE(cache.CacheHlsTsData(a, nullptr, 10, 7, 0));

    // Eviction: the piece table, other tasks' segments, then behind the playing index, then
    // ahead farthest first; never the playing segment.
    cache.DeleteCacheByHash(a);
    ASSERT_TRUE(Store(b, 0, int32_t(4 * P)));
    std::vector<uint8_t> unit(4 * P, 1);
    for (int32_t i = 0; i < 15; ++i) ASSERT_TRUE(cache.CacheHlsTsData(a, unit.data(), int32_t(unit.size()), i, 6));
    EXPECT_EQ(cache.GetTotal(), 64 * P);
    ASSERT_TRUE(cache.CacheHlsTsData(a, unit.data(), int32_t(unit.size()), 15, 6));
    EXPECT_FALSE(cache.HasCacheByHash(b));
    ASSERT_TRUE(cache.CacheHlsTsData(a, unit.data(), int32_t(unit.size()), 16, 6));
    // Behind first, lowest first, until just over 8 pieces went: segments 0, 1 and 2.
    EXPECT_FALSE(cache.HasHlsTsData(a, 0));
    EXPECT_FALSE(cache.HasHlsTsData(a, 2));
    EXPECT_TRUE(cache.HasHlsTsData(a, 3));
    for (int32_t i = 17; i < 20; ++i) ASSERT_TRUE(cache.CacheHlsTsData(a, unit.data(), int32_t(unit.size()), i, 6));
    for (int32_t i = 0; i < 6; ++i) EXPECT_FALSE(cache.HasHlsTsData(a, i)) << i;
    // Nothing left behind: the farthest ahead go (21, 20, 19), the playing segment stays.
    for (int32_t i = 20; i < 23; ++i) ASSERT_TRUE(cache.CacheHlsTsData(a, unit.data(), int32_t(unit.size()), i, 6));
    for (int32_t i = 6; i <= 18; ++i) EXPECT_TRUE(cache.HasHlsTsData(a, i)) << i;
    for (int32_t i = 19; i <= 21; ++i) EXPECT_FALSE(cache.HasHlsTsData(a, i)) << i;
    EXPECT_TRUE(cache.HasHlsTsData(a, 22));
    EXPECT_LE(cache.GetTotal(), 64 * P);
}

}  // namespace
