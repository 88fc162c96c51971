// A task's data file on a real disk: its unfinished name, how it comes into existence, positioned
// writes and reads (past 4 GiB in a sparse file), failures reported by kind (a full disk through
// /dev/full), and the two removals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TaskTestSupport.h"
#include "p2p/core/tasks/CTammFile.h"

using namespace tasktest;

namespace {

class TammFileTest : public ::testing::Test {
protected:
    testsupport::TempDir dir{false};
    std::string Path(const std::string& name) { return dir.path() + "/" + name; }
};

TEST_F(TammFileTest, UnfinishedNameUntilRenamedToFinal) {
    CTammFile file(Path("a/b/c.mp4"), 10, false);
    EXPECT_EQ(file.GetPath(), Path("a/b/c.mp4.!mv"));
    ASSERT_EQ(file.Write(0, reinterpret_cast<const uint8_t*>("0123456789"), 10), 10);
    EXPECT_TRUE(Exists(Path("a/b/c.mp4.!mv")));
    EXPECT_TRUE(file.RenameToFinal());
    EXPECT_EQ(file.GetPath(), Path("a/b/c.mp4"));
    EXPECT_FALSE(Exists(Path("a/b/c.mp4.!mv")));
    EXPECT_EQ(ReadFile(Path("a/b/c.mp4")), "0123456789");
    // A finished file keeps its name.
    EXPECT_FALSE(file.RenameToFinal());
    EXPECT_EQ(file.GetPath(), Path("a/b/c.mp4"));
}

TEST_F(TammFileTest, FirstWriteMakesFoldersAndAOneByteFileThenLeavesAHole) {
    CTammFile file(Path("x/y/new.bin"), 5000, true);
    EXPECT_FALSE(file.IsExist());
    ASSERT_EQ(file.Write(1000, reinterpret_cast<const uint8_t*>("abc"), 3), 3);
    std::string bytes = ReadFile(Path("x/y/new.bin"));
    ASSERT_EQ(bytes.size(), 1003u);
    EXPECT_EQ(bytes[0], '0');
    EXPECT_EQ(bytes.substr(1, 999), std::string(999, '\0'));
    EXPECT_EQ(bytes.substr(1000), "abc");
    // The size given at construction is only reported back.
    EXPECT_EQ(file.GetFileSize(), 5000);
}

TEST_F(TammFileTest, ReopeningKeepsAPartialFile) {
    WriteFile(Path("part"), "existing content");
    CTammFile file(Path("part"), 100, true);
    ASSERT_EQ(file.Create(), 0);
    ASSERT_EQ(file.Write(0, reinterpret_cast<const uint8_t*>("E"), 1), 1);
    EXPECT_EQ(ReadFile(Path("part")), "Existing content");
}

TEST_F(TammFileTest, ReadsSeeWritesAtOnceAndWorkWhileClosed) {
    CTammFile file(Path("r"), 100, true);
    ASSERT_EQ(file.Write(0, reinterpret_cast<const uint8_t*>("hello"), 5), 5);
    uint8_t buffer[16] = {};
    EXPECT_EQ(file.Read(0, buffer, 5), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "hello");
    file.Close();
    EXPECT_EQ(file.Read(3, buffer, 16), 2);  // a read past the end returns what is there
    EXPECT_EQ(file.Read(100, buffer, 4), 0);
    CTammFile missing(Path("missing"), 10, true);
    EXPECT_EQ(missing.Read(0, buffer, 4), -1);
}

TEST_F(TammFileTest, EmptyWriteFailsAndTheNextWriteReopens) {
    CTammFile file(Path("z"), 100, true);
    uint8_t byte = 'q';
    EXPECT_EQ(file.Write(0, &byte, 0), -1);
    EXPECT_EQ(file.Write(2, &byte, 1), 1);
    EXPECT_EQ(ReadFile(Path("z")), std::string("0\0q", 3));
}

TEST_F(TammFileTest, FullDiskIsReportedAsNoSpace) {
    // A data file that leads to /dev/full: every write meets a device with no room.
    ASSERT_EQ(symlink("/dev/full", Path("full.bin").c_str()), 0);
    CTammFile file(Path("full.bin"), 1 << 20, true);
    std::vector<uint8_t> small(100, 1), large(1 << 16, 2);
    EXPECT_EQ(file.Write(0, small.data(), uint32_t(small.size())), -3);  // met at the flush
    EXPECT_EQ(file.Write(0, large.data(), uint32_t(large.size())), -3);  // met at the write
}

TEST_F(TammFileTest, OffsetsPastFourGiBInASparseFile) {
    CTammFile file(Path("big"), int64_t(6) << 30, false);
    const uint64_t far = (uint64_t(4) << 30) + 12345;
    std::vector<uint8_t> bytes = Content(far, 70000);
    ASSERT_EQ(file.Write(far, bytes.data(), uint32_t(bytes.size())), int(bytes.size()));
    std::vector<uint8_t> back(bytes.size());
    ASSERT_EQ(file.Read(far, back.data(), uint32_t(back.size())), int(back.size()));
    EXPECT_EQ(back, bytes);
    // Nothing landed at the offset the 32-bit remainder would name.
    uint8_t low[4] = {9, 9, 9, 9};
    EXPECT_EQ(file.Read(far & 0xFFFFFFFFu, low, 4), 4);
    EXPECT_EQ(low[0] | low[1] | low[2] | low[3], 0);
    // The hole holds no blocks.
    EXPECT_LT(file.GetDiskUsage(), int64_t(1) << 20);
}

TEST_F(TammFileTest, DeleteTempFileKeepsAFinishedFile) {
    CTammFile unfinished(Path("u"), 10, false), finished(Path("f"), 10, true);
    uint8_t byte = 1;
    ASSERT_EQ(unfinished.Write(0, &byte, 1), 1);
    ASSERT_EQ(finished.Write(0, &byte, 1), 1);
    unfinished.DeleteTempFile();
    finished.DeleteTempFile();
    EXPECT_FALSE(Exists(Path("u.!mv")));
    EXPECT_TRUE(Exists(Path("f")));
    finished.DeleteFile();
    EXPECT_FALSE(Exists(Path("f")));
}

}  // namespace
