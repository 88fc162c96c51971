#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/Files.h"
#include "tests/platform/base/TestDir.h"

namespace {

TEST(FilesTest, ResourcesAreFoundFromTheSourceTreeTheExecutableOrItsInstallPrefix) {
    TestDir root;
    namespace fs = std::filesystem;
    const std::string bin = root.file("prefix/bin"), share = root.file("prefix/share/korvel/chat/resources");
    fs::create_directories(bin);
    fs::create_directories(share);
    const char* saved = std::getenv("KORVEL_SOURCE_DIR");
    const std::string savedSource = saved ? saved : "";
    unsetenv("KORVEL_SOURCE_DIR");

    // Installed: <prefix>/bin/korvel finds <prefix>/share/korvel/<folder>, whatever the working folder.
    EXPECT_EQ(fs::path(base::resourceDirFrom(bin, "chat/resources")).lexically_normal(), fs::path(share));
    // A build tree: the folder beside the executable wins.
    fs::create_directories(bin + "/chat/resources");
    EXPECT_EQ(base::resourceDirFrom(bin, "chat/resources"), bin + "/chat/resources");
    // The source tree first, when it is named and holds the folder.
    setenv("KORVEL_SOURCE_DIR", root.path().c_str(), 1);
    fs::create_directories(root.file("chat/resources"));
    EXPECT_EQ(base::resourceDirFrom(bin, "chat/resources"), root.file("chat/resources"));
    // Nowhere: relative to the working folder, as it always was.
    EXPECT_EQ(base::resourceDirFrom(bin, "account/resources"), "account/resources");
    EXPECT_FALSE(base::executableDir().empty());

    if (saved)
        setenv("KORVEL_SOURCE_DIR", savedSource.c_str(), 1);
    else
        unsetenv("KORVEL_SOURCE_DIR");
}

}  // namespace
