// The progress file: its byte layout, the record (CMem) over it, files that do not agree with
// the task set aside and rebuilt from the data file, and round trips with builder-written seeds.
#include <gtest/gtest.h>

#include "TaskFilesSupport.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/tasks/BuildSeed.h"
#include "p2p/core/tasks/CMem.h"
#include "p2p/core/tasks/CSeed.h"
#include "p2p/core/tasks/ProgressFile.h"

using namespace taskfiles;

namespace {
std::string Le64(uint64_t v) {
    std::string out;
    for (int i = 0; i < 8; ++i) out += char(uint8_t(v >> (8 * i)));
    return out;
}
}  // namespace

TEST(ProgressFileTest, ByteLayoutOfARecord) {
    DataFolder data;
    CMem mem("AB");
    ASSERT_TRUE(mem.Init(1000000, 16384));  // 62 pieces, 8 bitfield bytes
    EXPECT_EQ(mem.GetBitfieldLength(), 8u);
    EXPECT_EQ(Read(data("AB.mem")).size(), 32u);
    EXPECT_TRUE(mem.SetPiece(0));
    EXPECT_FALSE(mem.SetPiece(0));
    EXPECT_TRUE(mem.SetPiece(61));
    EXPECT_FALSE(mem.SetPiece(62));
    mem.SetDownLength(16384);
    mem.SetDownLength(1000000 - 61 * 16384);
    ASSERT_EQ(mem.Flush(), 0);
    const std::string expected = Le64(1000000) + std::string("\x80\0\0\0\0\0\0\x04", 8) +
                                 Le64(16384 + 1000000 - 61 * 16384) + Le64(0);
    EXPECT_EQ(Read(data("AB.mem")), expected);
    EXPECT_EQ(mem.GetFilesizeFromMemfile(), 1000000u);
}

TEST(ProgressFileTest, ReloadsWhatItWroteAndKeepsTheReservedField) {
    DataFolder data;
    const uint64_t length = 5 * 16384 + 10;  // 6 pieces
    {
        CMem mem("X");
        ASSERT_TRUE(mem.Init(length, 16384));
        mem.SetPiece(2);
        mem.SetDownLength(16384);
        mem.SetPiece(5);
        mem.SetDownLength(10);
        ASSERT_EQ(mem.Flush(), 0);
    }
    // A reserved value another engine wrote is carried through.
    std::string bytes = Read(data("X.mem"));
    bytes.replace(bytes.size() - 8, 8, Le64(0x1122334455667788ull));
    Write(data("X.mem"), bytes);
    CMem mem("X");
    ASSERT_TRUE(mem.Init(length, 16384));
    EXPECT_FALSE(mem.WasSetAside());
    EXPECT_TRUE(mem.HasPiece(2));
    EXPECT_TRUE(mem.HasPiece(5));
    EXPECT_FALSE(mem.HasPiece(1));
    EXPECT_EQ(mem.GetDownLength(), 16394);
    EXPECT_EQ(mem.GetContinueLen(2 * 16384 + 100), 16384 - 100);
    EXPECT_EQ(mem.GetContinueLen(16384), 0);
    EXPECT_EQ(mem.GetContinueLen(5 * 16384 + 3), 7);
    EXPECT_EQ(mem.GetContinueLen(int64_t(length)), 0);
    EXPECT_EQ(mem.GetContinueLen(-1), 0);
    ASSERT_EQ(mem.Flush(), 0);
    EXPECT_EQ(Read(data("X.mem")), bytes);
    EXPECT_EQ(mem.GetFilesizeFromMemfile(), length);  // GetPieceSize(length) is 16 KiB
    EXPECT_FALSE(mem.IsFinished());
}

TEST(ProgressFileTest, FullRecordInMemoryOnly) {
    DataFolder data;
    CMem mem("F");
    mem.InitFinished(11 * 1024, 1024);
    EXPECT_EQ(mem.GetBitField(), (std::vector<uint8_t>{0xFF, 0xE0}));
    EXPECT_TRUE(mem.IsFinished());
    EXPECT_EQ(mem.Flush(), 0);
    EXPECT_FALSE(Exists(data("F.mem")));
}

// Files that do not agree with the task's geometry: set aside, and only pieces the data file
// proves come back.
TEST(ProgressFileTest, DamagedFilesAreSetAsideAndRebuiltFromTheData) {
    DataFolder data;
    // The content and its seed, written by the builder.
    const std::string content = Bytes(4 * 16384 + 500);
    Write(data("clip.mp4"), content);
    ASSERT_EQ(BuildSeedFile(data("clip.mp4"), "clip.mp4", data("S"), "", "t", "", ""), 0);
    CSeed seed("S");
    ASSERT_TRUE(seed.Load());
    const uint64_t L = seed.GetFileLength();
    const uint32_t Z = seed.GetPieceLength();
    ASSERT_EQ(ProgressBitfieldLength(L, Z), 1u);

    // The data file on disk holds pieces 0 and 3 only (the others are zero).
    std::string partial(content.size(), '\0');
    partial.replace(0, 16384, content.substr(0, 16384));
    partial.replace(3 * 16384, 16384, content.substr(3 * 16384, 16384));
    Write(data("clip.mp4.!mv"), partial);

    Progress good;
    good.fileSize = int64_t(L);
    good.bitfield = {0x90};
    good.downloaded = 2 * 16384;
    struct Case {
        std::string bytes;
        const char* what;
    } cases[] = {
        {FormatProgressFile(good).substr(0, 20), "short"},
        {FormatProgressFile(good) + "x", "long"},
        {"", "empty"},
        {[&] { Progress p = good; p.fileSize += 1; return FormatProgressFile(p); }(), "other length"},
        {[&] { Progress p = good; p.bitfield = {0x94}; p.downloaded += 16384; return FormatProgressFile(p); }(),
         "bit past the last piece"},
        {[&] { Progress p = good; p.bitfield = {0xF8}; return FormatProgressFile(p); }(), "bits without bytes"},
        {[&] { Progress p = good; p.downloaded = int64_t(L); return FormatProgressFile(p); }(), "finished with holes"},
        {[&] { Progress p = good; p.downloaded = -16384; return FormatProgressFile(p); }(), "negative count"},
    };
    for (const Case& c : cases) {
        Write(data("S.mem"), c.bytes);
        unlink(data("S.mem.bad").c_str());
        CMem mem("S");
        mem.SetPieceCheck(DataFilePieceCheck(data("clip.mp4"), &seed));
        ASSERT_TRUE(mem.Init(L, Z)) << c.what;
        EXPECT_TRUE(mem.WasSetAside()) << c.what;
        EXPECT_EQ(Read(data("S.mem.bad")), c.bytes) << c.what;
        EXPECT_EQ(mem.GetBitField(), std::vector<uint8_t>{0x90}) << c.what;
        EXPECT_EQ(mem.GetDownLength(), 2 * 16384) << c.what;
        EXPECT_FALSE(mem.IsFinished()) << c.what;
        // The rebuilt record is on disk and loads as it is.
        std::optional<Progress> back = ReadProgressFile(data("S.mem"), L, Z);
        ASSERT_TRUE(back) << c.what;
        EXPECT_EQ(back->bitfield, std::vector<uint8_t>{0x90});
    }
    // The file that agrees loads untouched.
    Write(data("S.mem"), FormatProgressFile(good));
    unlink(data("S.mem.bad").c_str());
    CMem mem("S");
    ASSERT_TRUE(mem.Init(L, Z));
    EXPECT_FALSE(mem.WasSetAside());
    EXPECT_FALSE(Exists(data("S.mem.bad")));
}

TEST(ProgressFileTest, RoundTripWithBuilderSeeds) {
    DataFolder data;
    for (size_t size : {size_t(1), size_t(8 * 16384), size_t(9 * 16384), size_t(3u << 20) + 7}) {
        const std::string content = Bytes(size, uint32_t(size));
        Write(data("m.avi"), content);
        ASSERT_EQ(BuildSeedFile(data("m.avi"), "m.avi", data("m"), "", "t", "", ""), 0);
        CSeed seed("m");
        ASSERT_TRUE(seed.Load());
        const uint64_t L = seed.GetFileLength();
        const uint32_t Z = seed.GetPieceLength();
        EXPECT_EQ(Z, GetPieceSize(int64_t(size)));
        const uint32_t P = uint32_t(seed.GetPieceCount());
        unlink(data("m.mem").c_str());
        {
            CMem mem("m");
            ASSERT_TRUE(mem.Init(L, Z));
            for (uint32_t i = 0; i < P; i += 2) {
                ASSERT_TRUE(mem.SetPiece(i));
                mem.SetDownLength(ProgressPieceLength(L, Z, i));
            }
            ASSERT_EQ(mem.Flush(), 0);
        }
        EXPECT_EQ(Read(data("m.mem")).size(), size_t(ProgressBitfieldLength(L, Z)) + 24);
        std::optional<Progress> p = ReadProgressFile(data("m.mem"), L, Z);
        ASSERT_TRUE(p) << size;
        for (uint32_t i = 0; i < P; ++i) EXPECT_EQ(bool(p->bitfield[i / 8] & (0x80 >> (i % 8))), i % 2 == 0);
        CMem mem("m");
        ASSERT_TRUE(mem.Init(L, Z));
        EXPECT_FALSE(mem.WasSetAside());
        EXPECT_EQ(mem.IsFinished(), P == 1);
        EXPECT_EQ(mem.GetFilesizeFromMemfile(), L);
    }
}

TEST(ProgressFileTest, UnusableGeometryAndMissingRecord) {
    DataFolder data;
    CMem mem("G");
    EXPECT_FALSE(mem.Init(0, 16384));
    EXPECT_FALSE(mem.Init(100, 0));
    EXPECT_FALSE(mem.Init(uint64_t(1) << 40, 1024));  // more than 2^20 pieces
    EXPECT_FALSE(mem.HasPiece(0));
    EXPECT_FALSE(mem.SetPiece(0));
    EXPECT_EQ(mem.Flush(), 0);
    EXPECT_FALSE(Exists(data("G.mem")));
    ASSERT_TRUE(mem.Init(1, 16384));
    EXPECT_EQ(Read(data("G.mem")), Le64(1) + std::string(1, '\0') + Le64(0) + Le64(0));
    EXPECT_FALSE(mem.IsFinished());
    mem.DeleteMemFile();
    EXPECT_FALSE(Exists(data("G.mem")));
    EXPECT_FALSE(mem.HasPiece(0));
}
