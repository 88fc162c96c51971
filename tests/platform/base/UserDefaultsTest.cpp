/*
 * Checks that settings and archives survive on disk and that damaged files are recognised. Each
 * test works in its own TestDir and reopens the same path with a new object, so what it reads back
 * comes from the file and not from memory. The load state after opening tells apart a file that
 * was absent, readable or damaged.
 */
#include "platform/base/UserDefaults.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "platform/base/Files.h"
#include "platform/base/KeyedArchiver.h"
#include "TestDir.h"

using namespace base;

namespace {

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// caller opens it. Binary mode keeps them unchanged.
void writeRaw(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(UserDefaultsTest, ValuesSurviveAReopen) {
    TestDir dir;
    const std::string path = dir.file("defaults.json");
    {
        UserDefaults defaults(path);
        EXPECT_EQ(defaults.loadState(), UserDefaults::LoadState::Missing);
        Json::Value settings;
        settings["isOpen"] = true;
        settings["alpha"] = 0.8;
        EXPECT_TRUE(defaults.setObject("playerSettings", settings));
        EXPECT_TRUE(defaults.setObject("name", "张三"));
        EXPECT_TRUE(defaults.setObject("count", 7));
        EXPECT_TRUE(defaults.setObject("gone", 1));
        EXPECT_TRUE(defaults.removeObjectForKey("gone"));
    }
    UserDefaults reopened(path);
    EXPECT_EQ(reopened.loadState(), UserDefaults::LoadState::Loaded);
    EXPECT_TRUE(reopened.objectForKey("playerSettings")["isOpen"].asBool());
    EXPECT_EQ(reopened.stringForKey("name"), "张三");
    EXPECT_EQ(reopened.integerForKey("count"), 7);
    EXPECT_FALSE(reopened.contains("gone"));
    EXPECT_EQ(reopened.stringForKey("count"), "");  // wrong type reads as the empty default

    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask 077 covers the group and other permission bits: mode 0600 gives 0, while 0644 would
    // leave 044 and fail.
    EXPECT_EQ(st.st_mode & 077, 0u);  // settings may hold sign-in state: owner only
}

TEST(UserDefaultsTest, CrashLeftoversAreSetAsideNotTrusted) {
    TestDir dir;
    const std::string path = dir.file("defaults.json");
    {
        UserDefaults defaults(path);
        defaults.setObject("kept", "yes");
    }
    // A crash between writing the temp file and the rename: the complete old file wins.
    writeRaw(path + ".tmp", "{\"kept\":\"torn");
    {
        UserDefaults defaults(path);
        EXPECT_EQ(defaults.loadState(), UserDefaults::LoadState::Loaded);
        EXPECT_EQ(defaults.stringForKey("kept"), "yes");
        // Opening also clears the leftover away, without affecting the load state.
        EXPECT_FALSE(fileExists(path + ".tmp"));
    }
    // A damaged main file is reported, kept aside byte for byte, and the store starts empty.
    for (const std::string& garbage : {std::string("{\"kept\": \"ye"), std::string("\x00\xff\x13garbage", 10),
                                      std::string("[1,2,3]")}) {
        // Each round overwrites the file left by the one before and expects the .corrupt copy to
        // be replaced too. The second sample is built with an explicit length because it contains
        // a zero byte. The third is valid JSON but not an object, which counts as damage as well.
        writeRaw(path, garbage);
        UserDefaults defaults(path);
        EXPECT_EQ(defaults.loadState(), UserDefaults::LoadState::Corrupt);
        EXPECT_FALSE(defaults.contains("kept"));
        EXPECT_EQ(readFile(path + ".corrupt").value_or(""), garbage);
        EXPECT_TRUE(defaults.setObject("fresh", 1));
        // A second store reads the value while the first is still open, so setObject must have
        // written the file before returning, not on destruction.
        EXPECT_EQ(UserDefaults(path).integerForKey("fresh"), 1);
    }
}

TEST(UserDefaultsTest, StandardFollowsTheHomeFolder) {
    TestDir first(true);
    UserDefaults::standard().setObject("k", "first");
    EXPECT_EQ(UserDefaults::standard().path(), first.file("defaults.json"));
    // Creating this folder changes KORVEL_HOME, and the next standard() call must already use the
    // new path. Pointing the variable back at the first folder then finds its value again, so the
    // store cannot be fixed at first use.
    TestDir second(true);
    EXPECT_FALSE(UserDefaults::standard().contains("k"));
    ::setenv("KORVEL_HOME", first.path().c_str(), 1);
    EXPECT_EQ(UserDefaults::standard().stringForKey("k"), "first");
    ::unsetenv("KORVEL_HOME");
}

TEST(KeyedArchiverTest, RoundTripInANewFolderAndDamagedArchiveIsNone) {
    TestDir dir;
    // The subfolder does not exist in a fresh TestDir, so archiving has to create it.
    const std::string path = dir.file("KXIOSApp/KXSearchHistory.data");
    Json::Value history(Json::arrayValue);
    history.append("英雄联盟");
    history.append("a\"b");
    ASSERT_TRUE(KeyedArchiver::archiveRootObject(history, path));
    EXPECT_EQ(KeyedArchiver::unarchiveObjectWithFile(path).value_or(Json::Value()), history);
    EXPECT_FALSE(KeyedArchiver::unarchiveObjectWithFile(dir.file("missing")).has_value());
    // The file exists but is cut off; that has to read as no value, just as a missing file does.
    writeRaw(path, "[\"trunc");
    EXPECT_FALSE(KeyedArchiver::unarchiveObjectWithFile(path).has_value());
}

}  // namespace
