/*
 * Checks the file helpers on real files: making folders at any depth, removing trees, moving,
 * measuring and listing. Each test works in its own temporary folder and looks at the disk
 * afterwards, because the return value alone does not show what was changed. Failure cases also
 * check that what was there before is still there.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "p2p/core/base/tamm_file.h"
#include "tests/support/TempDir.h"

namespace {

// A path that cannot be read counts as no folder. stat follows links, so a link to a folder counts
// as one.
bool isDir(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The stream is a temporary that closes at the end of the statement, so the content is written
// before the next call looks at the file.
void writeFile(const std::string& path, const std::string& content) { std::ofstream(path) << content; }

TEST(TammMkdir, CreatesEveryLevel) {
    testsupport::TempDir dir(false);
    const std::string root = dir.path();
    EXPECT_EQ(TammMkdir((root + "/a/b/c").c_str()), 0);
    EXPECT_TRUE(isDir(root + "/a/b/c"));
    EXPECT_EQ(TammMkdir((root + "/x/y/").c_str()), 0);
    EXPECT_TRUE(isDir(root + "/x/y"));
    // The last level already there: -1, a hint callers may ignore.
    EXPECT_EQ(TammMkdir((root + "/a/b/c").c_str()), -1);
    EXPECT_EQ(TammMkdir((root + "/x/y/").c_str()), -1);

    // A name of 300 characters is longer than the usual limit of 255, so the call must fail, and
    // no folder with a name cut to 200 may appear.
    std::string tooLong = root + "/" + std::string(300, 'n');
    EXPECT_EQ(TammMkdir(tooLong.c_str()), -1);
    EXPECT_FALSE(exists(root + "/" + std::string(200, 'n')));

    EXPECT_EQ(TammMkdir((root + "/private/log").c_str(), 0700), 0);
    struct stat st{};
    ASSERT_EQ(stat((root + "/private/log").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(TammRemoveFile, RemovesFilesAndWholeTrees) {
    testsupport::TempDir dir(false);
    const std::string tree = dir.file("tree");
    ASSERT_EQ(TammMkdir((tree + "/sub/deeper").c_str()), 0);
    writeFile(tree + "/f1", "1");
    writeFile(tree + "/sub/f2", "2");
    writeFile(tree + "/sub/deeper/f3", "3");
    // The link points to the folder that contains the tree. Following it would delete the parent,
    // which the isDir check below would show.
    ASSERT_EQ(symlink(dir.path().c_str(), (tree + "/link").c_str()), 0);  // removed, not followed

    EXPECT_EQ(TammRemoveFile(tree.c_str()), 0);
    EXPECT_FALSE(exists(tree));
    EXPECT_TRUE(isDir(dir.path()));

    writeFile(dir.file("plain"), "x");
    EXPECT_EQ(TammRemoveFile(dir.file("plain").c_str()), 0);
    EXPECT_EQ(TammRemoveFile(dir.file("missing").c_str()), -1);
    EXPECT_EQ(TammRemoveDir(dir.file("missing").c_str()), -1);
}

// The source may go only after the copy has worked, so both the good and the failed moves look at
// the source or the target afterwards.
TEST(TammMoveFile, CopiesThenRemovesTheSource) {
    testsupport::TempDir dir(false);
    writeFile(dir.file("empty"), "");
    EXPECT_EQ(TammMoveFile(dir.file("empty").c_str(), dir.file("moved").c_str()), 0);
    EXPECT_FALSE(exists(dir.file("empty")));
    EXPECT_TRUE(exists(dir.file("moved")));

    std::string big(10000, 'q');
    writeFile(dir.file("big"), big);
    writeFile(dir.file("target"), "old");
    EXPECT_EQ(TammMoveFile(dir.file("big").c_str(), dir.file("target").c_str()), 0);
    std::ifstream in(dir.file("target"));
    // The extra parentheses keep this from being read as a function declaration.
    std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Comparing the whole text also shows that nothing of the old target is left.
    EXPECT_EQ(read, big);

    EXPECT_EQ(TammMoveFile(dir.file("nothing").c_str(), dir.file("x").c_str()), -1);
    writeFile(dir.file("src"), "s");
    EXPECT_EQ(TammMoveFile(dir.file("src").c_str(), dir.file("no/such/folder").c_str()), -1);
    // The target folder does not exist, so the copy fails and the source has to survive.
    EXPECT_TRUE(exists(dir.file("src")));
}

TEST(FileUtilities, LengthAndTempPath) {
    testsupport::TempDir dir(false);
    writeFile(dir.file("five"), "12345");
    int fd = open(dir.file("five").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(TammFileLength(fd), 5);
    close(fd);
    // A bad descriptor gives 0, the same as an empty file; a caller cannot tell them apart by the
    // result.
    EXPECT_EQ(TammFileLength(-1), 0);

    char buffer[256] = "unchanged";
    // Five bytes are too few, so the result is 0 and the buffer is not touched.
    EXPECT_EQ(TammGetTempPath(5, buffer), 0);
    EXPECT_STREQ(buffer, "unchanged");
    int length = TammGetTempPath(sizeof buffer, buffer);
    ASSERT_GT(length, 0);
    // The path ends in a slash, so a file name can be added directly. The returned length leaves
    // out the terminator.
    EXPECT_EQ(buffer[length - 1], '/');
    EXPECT_EQ(static_cast<size_t>(length), strlen(buffer));
}

TEST(GetFolderFiles, ListsDepthFirstWithTheTag) {
    testsupport::TempDir dir(false);
    std::string folder = dir.file("d");
    ASSERT_EQ(TammMkdir((folder + "/sub").c_str()), 0);
    ASSERT_EQ(TammMkdir((folder + "/lost+found").c_str()), 0);
    writeFile(folder + "/f1", "");
    writeFile(folder + "/sub/f2", "");
    writeFile(folder + "/lost+found/skipped", "");

    std::vector<std::string> files;
    // The listing adds a slash to the string it is given, so it gets a copy and folder stays
    // usable for the expected names.
    std::string arg = folder;
    ASSERT_EQ(GetFolderFiles(arg, files, "7"), 0);
    EXPECT_EQ(arg, folder + "/");
    // Folder entries come in no fixed order, so they are sorted before comparing.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{folder + "/f1|7", folder + "/sub/f2|7"}));

    std::vector<std::string> plain;
    // This time arg already ends in a slash, and the expected names show that no second one is
    // added. An empty tag also leaves out the "|".
    ASSERT_EQ(GetFolderFiles(arg, plain, ""), 0);
    std::sort(plain.begin(), plain.end());
    EXPECT_EQ(plain, (std::vector<std::string>{folder + "/f1", folder + "/sub/f2"}));

    std::vector<std::string> none = {"kept"};
    std::string missing = dir.file("nope");
    EXPECT_EQ(GetFolderFiles(missing, none, "7"), -1);
    // On failure the entries already in the caller's list stay.
    EXPECT_EQ(none, std::vector<std::string>{"kept"});
}

}  // namespace
