/*
 * Checks INI reading and writing, first as pure text functions and then through files. An edit
 * takes the whole text and returns a new one; the disk functions and CIniFile apply the same rules
 * to a path. The two directions differ on letter case: the writer finds an existing key in any
 * case, while the reader wants the exact spelling. Several cases depend on that difference.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "p2p/core/base/IniFile.h"
#include "tests/support/TempDir.h"

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, and opening it replaces any older
// content.
void writeAll(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A replaced line is rewritten in the caller's spelling without the old spaces: "LogLevel = 3"
// becomes "loglevel=0". The section header keeps its own spelling. A new key goes at the end of
// its section, after the blank line.
TEST(IniEdit, ReplacesInsertsOrAppends) {
    const std::string file = "[GLOBALINFO]\nstarttime=1\nLogLevel = 3\n\n[TERMINAL]\nUserID=ab\n";
    const struct {
        const char* what;
        const char* section;
        const char* key;
        const char* value;
        std::string expected;
    } cases[] = {
        {"key in another case replaced in place", "globalinfo", "loglevel", "0",
         "[GLOBALINFO]\nstarttime=1\nloglevel=0\n\n[TERMINAL]\nUserID=ab\n"},
        {"new key goes before the next section", "GLOBALINFO", "outdebuginfo", "2",
         "[GLOBALINFO]\nstarttime=1\nLogLevel = 3\n\noutdebuginfo=2\n[TERMINAL]\nUserID=ab\n"},
        {"new key in the last section goes at the end", "TERMINAL", "Other", "x",
         "[GLOBALINFO]\nstarttime=1\nLogLevel = 3\n\n[TERMINAL]\nUserID=ab\nOther=x\n"},
        {"missing section appended", "NEW", "k", "v",
         "[GLOBALINFO]\nstarttime=1\nLogLevel = 3\n\n[TERMINAL]\nUserID=ab\n[NEW]\nk=v\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IniApplyWrite(file, c.section, c.key, c.value), c.expected) << c.what;
    }
    // A file without its last line end must not have the new header joined to its last line.
    EXPECT_EQ(IniApplyWrite("[A]\nx=1", "B", "y", "2"), "[A]\nx=1\n[B]\ny=2\n");
    // Here too the missing line end is added first, or the result would hold "x=1y=2".
    EXPECT_EQ(IniApplyWrite("[A]\nx=1", "A", "y", "2"), "[A]\nx=1\ny=2\n");
    // The writer treats "//" as a comment; a commented-out key is not the key.
    EXPECT_EQ(IniApplyWrite("[A]\n//x=1\n", "A", "x", "2"), "[A]\n//x=1\nx=2\n");
}

// The value ends at a second equals sign, so "a=b" reads as "a". Spaces, tabs, line ends and a
// trailing ";" or "," are trimmed away.
TEST(IniRead, TrimsValuesAndComparesExactly) {
    const std::string file =
        "  [Sec]\r\n"
        "\tname =  value ;,\t\r\n"
        "eq=a=b\n"
        "empty=\n"
        "no equals line\n"
        "[Next]\n"
        "later=1\n";
    const struct {
        const char* section;
        const char* key;
        bool found;
        const char* value;
    } cases[] = {
        {"Sec", "name", true, "value"},
        {"Sec", "eq", true, "a"},
        {"Sec", "empty", true, ""},
        {"Sec", "later", false, ""},  // the next section ends the search
        {"sec", "name", false, ""},   // the reader is case-sensitive
        {"Next", "later", true, "1"},
        {"Missing", "name", false, ""},
    };
    for (const auto& c : cases) {
        std::string value;
        EXPECT_EQ(IniFindValue(file, c.section, c.key, &value), c.found) << c.section << "/" << c.key;
        // Rows that expect no match hold only a filler value, so it is not compared.
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.key;
        }
    }
}

TEST(IniFile, ReadsAndWritesOnDisk) {
    testsupport::TempDir dir(false);
    const std::string path = dir.file("NxNetCfg.ini");
    char buffer[64] = "untouched";
    // With no file the buffer is not even given the default "d". This differs from a missing key
    // in an existing file, checked further down.
    EXPECT_EQ(TammGetPrivateProfileString("GLOBALINFO", "loglevel", "d", buffer, sizeof buffer, path.c_str()), 0);
    EXPECT_STREQ(buffer, "untouched");
    // A missing file gives the caller's default, not 0.
    EXPECT_EQ(TammGetPrivateProfileInt("GLOBALINFO", "outdebuginfo", 2, path.c_str()), 2);

    CIniFile ini(path.c_str());
    // The first write also creates the file.
    ASSERT_TRUE(ini.WriteString("GLOBALINFO", "starttime", "1700000000"));
    ASSERT_TRUE(ini.WriteString("GLOBALINFO", "loglevel", "0"));
    ASSERT_TRUE(ini.WriteString("TERMINAL", "UserID", "00FF"));
    // Matches the loglevel line written above and replaces it, taking over the new spelling. From
    // here the exact-case reader finds the key only as LOGLEVEL.
    ASSERT_TRUE(ini.WriteString("GLOBALINFO", "LOGLEVEL", "4"));
    EXPECT_EQ(readAll(path), "[GLOBALINFO]\nstarttime=1700000000\nLOGLEVEL=4\n[TERMINAL]\nUserID=00FF\n");
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask 077 covers the rights of group and others, and none may be set.
    EXPECT_EQ(st.st_mode & 077, 0u);  // it holds the peer id

    EXPECT_EQ(ini.GetInt("GLOBALINFO", "LOGLEVEL", -1), 4);
    EXPECT_EQ(ini.GetInt("GLOBALINFO", "missing", 7), 7);
    EXPECT_EQ(ini.GetString("TERMINAL", "UserID", buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "00FF");
    // A size of 3 leaves room for two characters and the terminator; the result is the number
    // copied, not the full length.
    EXPECT_EQ(ini.GetString("TERMINAL", "UserID", buffer, 3), 2);  // cut to the buffer
    EXPECT_STREQ(buffer, "00");
    // The file exists and the key does not, so the default is copied, yet the result is still 0
    // and not the length of the default.
    EXPECT_EQ(TammGetPrivateProfileString("TERMINAL", "nokey", "dflt", buffer, sizeof buffer, path.c_str()), 0);
    EXPECT_STREQ(buffer, "dflt");

    writeAll(path, "[A]\nv=-1\nblank=\n");
    EXPECT_EQ(TammGetPrivateProfileInt("A", "v", 5, path.c_str()), -1);
    // A key with an empty value counts as found and reads as 0. The default 5 is for a missing key
    // or file.
    EXPECT_EQ(TammGetPrivateProfileInt("A", "blank", 5, path.c_str()), 0);
}

TEST(IniFile, RefusesLineBreaksAndUnwritableFolders) {
    testsupport::TempDir dir(false);
    const std::string path = dir.file("cfg.ini");
    writeAll(path, "[A]\nx=1\n");
    // Written as it is, this value would become three lines and add a section B. It is refused
    // with 0, and a carriage return in the section name is refused in the same way.
    EXPECT_EQ(TammWritePrivateProfileString("A", "x", "2\n[B]\ny=3", path.c_str()), 0);
    EXPECT_EQ(TammWritePrivateProfileString("A\r", "x", "2", path.c_str()), 0);
    EXPECT_EQ(readAll(path), "[A]\nx=1\n");
    // The writer does not create missing folders.
    EXPECT_EQ(TammWritePrivateProfileString("A", "x", "2", dir.file("no/such/cfg.ini").c_str()), 0);

    CIniFile empty;
    empty.SetPath(nullptr);
    // A null path is kept as an empty string, so Path() can still be compared and printed.
    EXPECT_EQ(empty.Path(), "");
}

TEST(IniTrim, RemovesCharactersOfTheSet) {
    char text[] = " \t[name] \r\n";
    // Trimming works in place and stops at the first character outside the set, so the "]" and the
    // spaces after the name stay for the right trim.
    TammTrimLeft(text, " \t[");
    EXPECT_STREQ(text, "name] \r\n");
    TammTrimRight(text, " ]\r\n");
    EXPECT_STREQ(text, "name");
    char all[] = "   ";
    // When every character is in the set, the trim has to stop at the start of the buffer and
    // leave an empty string.
    TammTrimRight(all, " ");
    EXPECT_STREQ(all, "");
}

}  // namespace
