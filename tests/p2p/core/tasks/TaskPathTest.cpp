// Names from outside checked before they touch the disk, and whole-file replacement that leaves
// the old file or the new one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TaskTestSupport.h"
#include "p2p/core/tasks/TaskFileReplace.h"
#include "p2p/core/tasks/TaskPath.h"

using namespace tasktest;

namespace {

TEST(TaskPathTest, RelativeNamesTable) {
    struct Case {
        // A std::string and not a char pointer, so the row built with length 3 keeps the NUL in
        // its middle. Read as a C string it would shrink to "a" and test nothing.
        std::string name;
        bool safe;
    } cases[] = {
        {"movie.mp4", true},
        {"sub/part 2.ts", true},
        {"a/b/c", true},
        {"名字.mp4", true},
        {"...", true},
        {"", false},
        {"/etc/passwd", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/./b", false},
        {"a//b", false},
        {"a/", false},
        {"a\\b", false},
        {"..\\x", false},
        {std::string("a\0b", 3), false},
        {"line\nbreak", false},
        {"del\x7f", false},
        {std::string(256, 'n'), false},
    };
    for (const Case& c : cases) EXPECT_EQ(TaskPath::IsSafeRelative(c.name), c.safe) << c.name;
    // A slash is fine in a relative path, as "a/b/c" in the table shows, but not in a single name.
    // The 255 bytes accepted below and the 256 refused in the table mark the two sides of the
    // length limit.
    EXPECT_FALSE(TaskPath::IsSafeName("a/b"));
    EXPECT_TRUE(TaskPath::IsSafeName(std::string(255, 'n')));
}

TEST(TaskPathTest, JoinStaysInsideAndRefusesLinks) {
    testsupport::TempDir dir(false);
    const std::string root = dir.path() + "/task";
    mkdir(root.c_str(), 0700);
    mkdir((root + "/sub").c_str(), 0700);
    // One link stands in the middle of a joined path and the other, below, at its end, so both
    // positions are tried.
    ASSERT_EQ(symlink("/", (root + "/out").c_str()), 0);
    ASSERT_EQ(symlink("/etc/passwd", (root + "/sub/pw").c_str()), 0);
    std::string out = "untouched";
    // Neither "new" nor "file" exists yet: missing parts do not make a join fail.
    EXPECT_TRUE(TaskPath::JoinInside(root, "sub/new/file", out));
    EXPECT_EQ(out, root + "/sub/new/file");
    EXPECT_TRUE(TaskPath::JoinInside(root + "/", "file", out));
    EXPECT_EQ(out, root + "/file");
    out = "untouched";
    EXPECT_FALSE(TaskPath::JoinInside(root, "out/etc/passwd", out));
    EXPECT_FALSE(TaskPath::JoinInside(root, "sub/pw", out));
    // By its text this path leads back into the root, yet the ".." alone is enough to refuse it.
    // The check after it shows that no refused join wrote to the output string.
    EXPECT_FALSE(TaskPath::JoinInside(root, "../task/file", out));
    EXPECT_EQ(out, "untouched");
}

TEST(TaskPathTest, ReplaceLeavesTheOldFileOrTheNewOne) {
    testsupport::TempDir dir(false);
    const std::string path = dir.path() + "/seed.torrent";
    EXPECT_EQ(TaskFileReplace::Write(path, "first"), 0);
    EXPECT_EQ(ReadFile(path), "first");
    EXPECT_EQ(TaskFileReplace::Write(path, "second, longer"), 0);
    EXPECT_EQ(ReadFile(path), "second, longer");
    // A replacement that cannot complete leaves the target alone and no temporary file.
    const std::string folder = dir.path() + "/taken";
    mkdir(folder.c_str(), 0700);
    WriteFile(folder + "/inside", "x");
    // The target is a folder with a file in it, which a plain file cannot replace.
    EXPECT_EQ(TaskFileReplace::Write(folder, "over a folder"), -1);
    EXPECT_EQ(ReadFile(folder + "/inside"), "x");
    EXPECT_EQ(TaskFileReplace::Write(dir.path() + "/missing/seed", "y"), -1);
    std::vector<std::string> left;
    std::string d = dir.path();
    GetFolderFiles(d, left, "");
    for (const std::string& f : left) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
}

}  // namespace
