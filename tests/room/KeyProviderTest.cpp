/*
 * Runs the key provider's bundle handling on zip files written by the tests themselves: unpacking
 * a sound one, refusing whole bundles for one bad entry, and checking a local server for a newer
 * version. The writer stores entry names exactly as given, which allows paths that climb out of
 * the folder, and symlinks. The update test is one sequence on the shared provider, where each
 * step builds on the version left by the one before. It also shows that an installed bundle does
 * not change the derived key.
 */
#include <sys/stat.h>

#include <filesystem>

#include <zip.h>

#include "platform/base/Files.h"
#include "room/KXKeyProvider.h"
#include "tests/room/RoomTestSupport.h"
#include "tests/support/StandinFixture.h"

namespace {

namespace fs = std::filesystem;

// One entry of an archive. A name ending in a slash with no content is a folder, and for a symlink
// the content is the path it points to.
struct ZipEntry {
    std::string name;
    std::string content;
    bool symlink = false;
};

// Writes a zip with minizip; a symlink entry carries Unix mode S_IFLNK as zip tools write it.
bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    for (const auto& entry : entries) {
        zip_fileinfo info{};
        uLong versionMadeBy = 0;
        if (entry.symlink) {
            // The Unix file mode belongs in the upper 16 bits of the external attributes, hence
            // the shift.
            info.external_fa = static_cast<uLong>(S_IFLNK | 0777) << 16;
            // The high byte 3 says the entry was made on Unix and the low byte 20 stands for
            // version 2.0 of the format. Without the Unix mark a reader may ignore the mode, and
            // the entry would pass for a plain file.
            versionMadeBy = (3u << 8) | 20u;
        }
        if (zipOpenNewFileInZip4(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                 versionMadeBy, 0) != ZIP_OK) {
            // Closes the archive on this early way out too, so its handle does not leak.
            zipClose(zip, nullptr);
            return false;
        }
        zipWriteInFileInZip(zip, entry.content.data(), static_cast<unsigned>(entry.content.size()));
        zipCloseFileInZip(zip);
    }
    // Closing writes the central directory, without which the file is no readable zip, so its
    // result decides success.
    return zipClose(zip, nullptr) == ZIP_OK;
}

class KeyProviderTest : public RoomTest {};

TEST_F(KeyProviderTest, SafeBundleIsUnpackedInsideItsFolder) {
    const std::string zipPath = base::joinPath(home_.path(), "good.zip");
    ASSERT_TRUE(writeZip(zipPath, {{"impl/", ""}, {"impl/provider.js", "function f(){}"}, {"version.txt", "2"}}));
    // The parent folder "out" does not exist yet, so unpacking has to create the whole path.
    const std::string dest = base::joinPath(home_.path(), "out/2");
    std::string error;
    ASSERT_TRUE(KXKeyProvider::unpackBundle(zipPath, dest, &error)) << error;
    EXPECT_EQ(base::readFile(dest + "/impl/provider.js").value_or(""), "function f(){}");
    EXPECT_EQ(base::readFile(dest + "/version.txt").value_or(""), "2");
    EXPECT_FALSE(fs::exists(dest + ".staging"));
}

TEST_F(KeyProviderTest, HostileEntriesRefuseTheWholeBundle) {
    // Each inner list is one bundle with its bad entry last. In two of them a good entry comes
    // first, which shows that what was accepted earlier is not left behind.
    const std::vector<ZipEntry> hostile[] = {
        {{"ok.txt", "x"}, {"../escape.txt", "x"}},
        {{"/tmp/absolute.txt", "x"}},
        {{"a/../../escape.txt", "x"}},
        {{"a\\..\\escape.txt", "x"}},
        {{"C:escape.txt", "x"}},
        {{"ok.txt", "x"}, {"link", "/etc/passwd", true}},
        {{"a//b.txt", "x"}},
    };
    int index = 0;
    for (const auto& entries : hostile) {
        SCOPED_TRACE(entries.back().name);
        const std::string zipPath = base::joinPath(home_.path(), "bad" + std::to_string(index) + ".zip");
        ASSERT_TRUE(writeZip(zipPath, entries));
        // The index moves on only here, after the zip was named, so bad0.zip goes with bundle0.
        // Every case gets a folder of its own, and a leftover from one cannot hide in another.
        const std::string dest = base::joinPath(home_.path(), "bundle" + std::to_string(index++) + "/v/2");
        std::string error;
        EXPECT_FALSE(KXKeyProvider::unpackBundle(zipPath, dest, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(fs::exists(dest));
        EXPECT_FALSE(fs::exists(dest + ".staging"));
    }
    EXPECT_FALSE(fs::exists(base::joinPath(home_.path(), "escape.txt")));
    const std::string notZip = base::joinPath(home_.path(), "not.zip");
    // Begins with the two letters that open a zip signature, so a look at those alone would not be
    // enough to refuse it.
    ASSERT_TRUE(base::writeFileAtomic(notZip, "PK but not really"));
    // The error text is optional and left out here.
    EXPECT_FALSE(KXKeyProvider::unpackBundle(notZip, base::joinPath(home_.path(), "x")));
}

TEST_F(KeyProviderTest, NewerBundleIsDownloadedButSigningKeepsTheBuiltInKeys) {
    testsupport::StandinFixture standin;
    // The address has to be in the environment before the reload below for the configuration to
    // pick it up.
    setenv("KORVEL_API_BASE", standin.baseUrl().c_str(), 1);
    KXAppConfig::reload();
    auto& provider = KXKeyProvider::shared();
    // Kept for comparison after the update. The key comes from the part of the token after the
    // bar, here "b".
    const std::string keyBefore = provider.decyptToken("a|b", 1);
    EXPECT_EQ(keyBefore, KXKeyProvider::deriveKey(KXKeyProvider::kDefaultKeySecret, "b"));

    auto check = [&]() {
        // -1 means no answer yet. If the wait runs out it is returned as it is, and matches
        // neither 0 nor 1 in the checks below.
        int result = -1;
        provider.checkUpdate([&](bool installed) { result = installed ? 1 : 0; });
        base::RunLoop::main().runUntil([&] { return result >= 0; }, 5000);
        return result;
    };
    // Not newer than the built-in version: nothing is fetched.
    Json::Value version;
    version["version"] = 1;
    version["url"] = "api/static/keyprovider/bundle.zip";
    standin.api().setData("api/static/keyprovider.version.json", version);
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(standin.api().requestCount("api/static/keyprovider/bundle.zip"), 0u);

    // Newer, but hostile: refused, version unchanged.
    const std::string zipPath = base::joinPath(home_.path(), "b.zip");
    ASSERT_TRUE(writeZip(zipPath, {{"../../outside.js", "x"}}));
    standin.api().setRawReply("api/static/keyprovider/bundle.zip",
                              standin::Reply::bytes(*base::readFile(zipPath), "application/zip"));
    // Version 3 is offered from here on and only the bundle behind it changes. As the refused one
    // is not recorded, the next check tries version 3 again.
    version["version"] = 3;
    standin.api().setData("api/static/keyprovider.version.json", version);
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(provider.currentVersion(), KXKeyProvider::kBuiltInVersion);

    // Newer and sound: unpacked into its own folder and recorded; never loaded.
    ASSERT_TRUE(writeZip(zipPath, {{"impl/provider.js", "decyptToken()"}}));
    // The reply holds the bytes read at the time it was set, so rewriting the zip on disk is not
    // enough.
    standin.api().setRawReply("api/static/keyprovider/bundle.zip",
                              standin::Reply::bytes(*base::readFile(zipPath), "application/zip"));
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(provider.currentVersion(), 3);
    EXPECT_TRUE(fs::exists(KXKeyProvider::bundleRoot() + "/3/impl/provider.js"));
    EXPECT_EQ(provider.decyptToken("a|b", 1), keyBefore);
    // The server still offers 3, and 3 is not newer than 3.
    EXPECT_EQ(check(), 0);  // already current

    // The provider and the environment belong to the whole process, so both are put back for the
    // tests that follow.
    provider.reset();
    unsetenv("KORVEL_API_BASE");
}

}  // namespace
