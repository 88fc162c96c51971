/*
 * Checks the engine log: where lines go, which levels pass, how lines begin, and how secrets in
 * URLs are hidden. The logger is one process-wide object set by switch, mode, level and root
 * folder, so the tests share a fixture that resets all of them. A test sets the mode, writes, and
 * then reads captured stdout or the files in the log folder.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "p2p/core/base/tamm_log.h"
#include "tests/support/TempDir.h"

namespace {

// The folder must end in a slash, as names are joined to it directly. A folder that cannot be
// opened gives an empty list, just as an empty one does.
std::vector<std::string> logFiles(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(folder + e->d_name);
        closedir(d);
    }
    return names;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test leaves the process-wide logger as it found it: off, level 0, mode 2, no root.
class EngineLog : public ::testing::Test {
protected:
    void SetUp() override { TammSetIniRoot(dir.path()); }
    // The log is closed while its folder still exists: dir is a member and is removed only after
    // TearDown. The root is cleared so that later lines do not aim at the removed folder.
    void TearDown() override {
        TammCloseLog();
        TammEnableLog(false);
        TammSetLogLevel(0);
        TammSetLogMode(2);
        TammSetIniRoot("");
    }
    std::string logFolder() const { return dir.path() + "/log/"; }
    testsupport::TempDir dir{false};
};

TEST_F(EngineLog, OffWritesNothingAnywhere) {
    testing::internal::CaptureStdout();
    for (int level = 0; level <= 5; ++level) TammWriteLog(level, "line %d\n", level);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(logFiles(logFolder()).empty());
    struct stat st{};
    // An empty file list would also fit an empty folder, so this checks that the folder itself was
    // not made.
    EXPECT_NE(stat(logFolder().c_str(), &st), 0);
}

TEST_F(EngineLog, ModesLevelsAndTheFile) {
    TammEnableLog(true);
    // Mode 1 writes to stdout only; mode 3, used further down, writes to the file only.
    TammSetLogMode(1);
    testing::internal::CaptureStdout();
    TammWriteLog(4, "to stdout %s\n", "only");
    std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(out.rfind("ERROR1 ", 0), 0u) << out;
    EXPECT_NE(out.find("to stdout only\n"), std::string::npos);
    EXPECT_TRUE(logFiles(logFolder()).empty());

    TammSetLogMode(3);
    // With a minimum of 2 the level 1 line is dropped, while levels 3 and 9 pass.
    TammSetLogLevel(2);
    testing::internal::CaptureStdout();
    TammWriteLog(1, "below the minimum\n");
    TammWriteLog(3, "to the file %d\n", 3);
    TammWriteLog(9, "no word\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Closed before reading, so that no line is still waiting in a buffer.
    TammCloseLog();
    auto files = logFiles(logFolder());
    ASSERT_EQ(files.size(), 1u);
    std::string text = readAll(files[0]);
    EXPECT_EQ(text.find("below the minimum"), std::string::npos);
    EXPECT_EQ(text.rfind("SERIOUS ", 0), 0u) << text;
    EXPECT_NE(text.find("to the file 3\n"), std::string::npos);
    // Position just after the second line, where the level 9 line begins. Without a level word its
    // first character is a digit of the time.
    size_t third = text.find("to the file 3\n") + strlen("to the file 3\n");
    EXPECT_TRUE(isdigit(static_cast<unsigned char>(text[third]))) << text;  // no word outside 0..5
    EXPECT_NE(text.find("no word\n", third), std::string::npos);

    struct stat st{};
    ASSERT_EQ(stat(logFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    // "YYYY-MM-DD-hh-mm-ss.txt"
    std::string name = files[0].substr(logFolder().size());
    // The time has 19 characters and ".txt" has 4, together 23.
    EXPECT_EQ(name.size(), 23u) << name;
}

TEST_F(EngineLog, PercentSignsPrintAsTheyAreAndSecretsAreMasked) {
    TammEnableLog(true);
    TammSetLogMode(1);
    testing::internal::CaptureStdout();
    // The URL is an argument and not the format. If the finished text went through printf again,
    // %20b and %d would be taken as conversions.
    TammWriteLog(0, "url %s\n", "http://cdn/live/a%20b.flv?wsSecret=abc123&wsTime=5f&token=t0k&k=v&n=%d");
    std::string out = testing::internal::GetCapturedStdout();
    // wsSecret, token and k lose their values, while wsTime and n keep theirs.
    EXPECT_NE(out.find("http://cdn/live/a%20b.flv?wsSecret=***&wsTime=5f&token=***&k=***&n=%d\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("abc123"), std::string::npos);
}

// Folders cannot be created under /proc. The failure is logged itself, so a lock held across that
// call or an endless retry would show up as a hang.
TEST_F(EngineLog, AnUnusableLogFolderNeitherHangsNorWrites) {
    TammSetIniRoot("/proc/korvel-no-such-root/");
    TammEnableLog(true);
    TammSetLogMode(3);
    TammWriteLog(0, "first\n");  // the folder creation fails and logs in turn
    TammWriteLog(0, "second\n");
    EXPECT_TRUE(logFiles("/proc/korvel-no-such-root/log/").empty());
}

// A parameter counts only after "?" or "&" and with "=". Its value ends at "&", a space or a
// quote, and an empty value gets no stars.
TEST(LogMask, MasksOnlySecretLookingParameters) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"GET /a?sign=1&uid=2 HTTP/1.1", "GET /a?sign=***&uid=2 HTTP/1.1"},
        {"x?auth_key=1-2-3\"", "x?auth_key=***\""},
        {"?sid=abc&ssid=def&name=n", "?sid=***&ssid=***&name=n"},
        {"no query key=value", "no query key=value"},
        {"?token=", "?token="},
        {"a?b&c", "a?b&c"},
    };
    for (const auto& c : cases) {
        // Masking changes the string in place and the table is const, so it works on a copy.
        std::string text = c.in;
        TammMaskSecrets(text);
        EXPECT_EQ(text, c.out);
    }
}

TEST(LogTime, FormsAndWords) {
    char buffer[32] = "x";
    TammFormatLocalTime(buffer, 0);
    // Form 0 ends in a space, ready for the message to follow. Form 1 has no trailing space and a
    // "-" between date and time, as the log file names do.
    EXPECT_EQ(strlen(buffer), 20u);
    EXPECT_EQ(buffer[19], ' ');
    TammFormatLocalTime(buffer, 1);
    EXPECT_EQ(strlen(buffer), 19u);
    EXPECT_EQ(buffer[10], '-');
    strcpy(buffer, "kept");
    TammFormatLocalTime(buffer, 2);
    // An unknown form leaves the buffer alone, whereas an unknown level below empties it.
    EXPECT_STREQ(buffer, "kept");
    TammLogLevelWord(5, buffer);
    EXPECT_STREQ(buffer, "INEED ");
    TammLogLevelWord(-1, buffer);
    EXPECT_STREQ(buffer, "");
}

}  // namespace
