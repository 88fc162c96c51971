/*
 * Runs the three stores of the app, KXDBManager, KXSearchHistoryTool and KXReceiptTable, on real
 * files in a temporary folder. Many tests write through one object, let it go out of scope and
 * open a second one on the same path, so that what is read must have come from disk. Others look
 * past the classes at the folder itself, at file modes and at which files are left. The shared
 * managers find their place through KORVEL_HOME, which the fixture sets before each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include <sys/stat.h>

#include "app/store/KXDBManager.h"
#include "app/store/KXReceiptTable.h"
#include "app/store/KXSearchHistoryTool.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"

namespace {

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it must be an array and not a pointer
        // to a literal.
        char tmpl[] = "/tmp/korvel-store-XXXXXX";
        dir_ = mkdtemp(tmpl);
        setenv("KORVEL_HOME", dir_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

// Builds a service reply whose data part is the same for every code, so whether the cache takes it
// depends on the code alone.
Json::Value reply(int code) {
    Json::Value r;
    r["code"] = code;
    r["message"] = code ? "refused" : "ok";
    r["data"]["cnt"] = 3;
    return r;
}

TEST_F(StoreTest, DiskCacheKeepsOnlySuccessfulRepliesAndSurvivesReopen) {
    const std::string path = base::joinPath(dir_, "cache.sqlite");
    {
        // The inner scope closes this database before the same file is opened again.
        KXDBManager db(path);
        EXPECT_TRUE(db.putCache("api/static/live.hots/20-1.json", reply(0)));
        EXPECT_FALSE(db.putCache("api/static/live.hots/20-2.json", reply(3)));
        Json::Value noCode;
        noCode["data"] = 1;
        // A reply without a code is not taken for a success, and neither is a bare text.
        EXPECT_FALSE(db.putCache("api/x", noCode));
        EXPECT_FALSE(db.putCache("api/x", Json::Value("text")));
    }
    KXDBManager reopened(path);
    ASSERT_TRUE(reopened.getCache("api/static/live.hots/20-1.json").has_value());
    EXPECT_EQ((*reopened.getCache("api/static/live.hots/20-1.json"))["data"]["cnt"].asInt(), 3);
    EXPECT_FALSE(reopened.getCache("api/static/live.hots/20-2.json").has_value());
    EXPECT_FALSE(reopened.getCache("api/x").has_value());
    EXPECT_TRUE(reopened.clearCache());
    EXPECT_FALSE(reopened.getCache("api/static/live.hots/20-1.json").has_value());
}

TEST_F(StoreTest, SharedManagerFollowsTheDocumentsFolder) {
    KXDBManager& a = KXDBManager::sharedKXDBManager();
    // A match at position 0 means that the path begins with this test's folder.
    EXPECT_EQ(a.path().rfind(dir_, 0), 0u);
    a.putObject(KXDBManager::kUserTable, "otherConfig", Json::Value(1));
    EXPECT_TRUE(base::fileExists(a.path()));
}

TEST_F(StoreTest, TheDocumentsFolderAndItsDatabasesAreOwnerOnly) {
    // A documents folder not there yet, and the usual umask that leaves files world-readable.
    const std::string home = base::joinPath(dir_, "fresh/korvel");
    setenv("KORVEL_HOME", home.c_str(), 1);
    // Under 022 a plainly created file would end up as 0644, so owner-only modes must come from
    // the stores themselves.
    const mode_t saved = umask(022);
    KXDBManager& db = KXDBManager::sharedKXDBManager();
    db.putObject(KXDBManager::kUserTable, "otherConfig", Json::Value(1));
    KXReceiptRecord receipt;
    receipt.orderId = "o-1";
    KXReceiptTable::shared().save(receipt);
    // The umask belongs to the whole process, so it is put back before any check can end the test.
    umask(saved);
    namespace fs = std::filesystem;
    auto mode = [](const std::string& path) { return fs::status(path).permissions() & fs::perms::all; };
    // The -wal file holds recent writes of the database, so it needs the same protection.
    const std::string files[] = {db.path(), db.path() + "-wal", base::joinPath(home, "db/kx_models.sqlite")};
    for (const auto& file : files) {
        ASSERT_TRUE(base::fileExists(file)) << file;
        EXPECT_EQ(mode(file), fs::perms::owner_read | fs::perms::owner_write) << file;
    }
    for (const auto& folder : {home, base::joinPath(home, "KXIOSApp"), base::joinPath(home, "db")})
        EXPECT_EQ(mode(folder), fs::perms::owner_all) << folder;
}

TEST_F(StoreTest, LastDataCountsWholeCalendarDays) {
    KXDBManager db(base::joinPath(dir_, "marks.sqlite"));
    EXPECT_FALSE(db.lastData(true));  // no record
    std::tm t{};
    t.tm_year = 2016 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 1;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    // Noon on 1 March 2016: tm counts years from 1900 and months from 0, and -1 lets mktime work
    // out daylight saving.
    const std::time_t stored = mktime(&t);
    db.setNow([&] { return stored; });
    ASSERT_TRUE(db.putComment());
    ASSERT_TRUE(db.putGift());
    // A mark turns old after three full days, counted from its time of day and not from midnight.
    // At 3 * 86400 - 1 seconds it is 11:59:59 on 4 March and still counts as two days; one second
    // later it is three.
    struct Case {
        int64_t secondsLater;
        bool older;
    } cases[] = {
        {0, false}, {2 * 86400, false}, {3 * 86400 - 1, false}, {3 * 86400, true}, {30 * 86400, true},
    };
    for (const auto& c : cases) {
        db.setNow([&] { return stored + c.secondsLater; });
        EXPECT_EQ(db.lastData(true), c.older) << c.secondsLater;
        EXPECT_EQ(db.lastData(false), c.older) << c.secondsLater;
    }
    // A damaged time text reads as "no record".
    Json::Value bad;
    bad["time"] = "yesterday";
    // This replaces the mark that putComment stored, which was old enough to give true.
    db.putObject("comment_table", "comment_id", bad);
    EXPECT_FALSE(db.lastData(true));
    // The result is signed: a second time five days before the first gives -5.
    EXPECT_EQ(KXDBManager::calendarDaysBetween(stored + 5 * 86400, stored), -5);
}

TEST_F(StoreTest, SearchHistoryKeepsTenNewestFirstAcrossRestarts) {
    const std::string path = base::joinPath(base::joinPath(dir_, "KXIOSApp"), "KXSearchHistory.data");
    {
        KXSearchHistoryTool tool(path);
        EXPECT_TRUE(tool.historys().empty());
        // Twelve words go in and the limit of ten drops w0 and w1. Moving w5 to the front keeps
        // ten, the empty word is ignored, and deleting w11 leaves the nine expected below.
        for (int i = 0; i < 12; ++i) tool.saveHistoryWithWord("w" + std::to_string(i));
        tool.saveHistoryWithWord("w5");  // moves to the front, no duplicate
        tool.saveHistoryWithWord("");
        tool.deleteHistoryWithWord("w11");
        tool.deleteHistoryWithWord("not there");
    }
    KXSearchHistoryTool again(path);
    std::vector<std::string> expected = {"w5", "w10", "w9", "w8", "w7", "w6", "w4", "w3", "w2"};
    EXPECT_EQ(again.historys(), expected);
    again.clearHistorys();
    // A new object reads the file again, which shows that clearing reached the disk.
    EXPECT_TRUE(KXSearchHistoryTool(path).historys().empty());

    // A file that cannot be read as a history gives an empty list, not an error.
    ASSERT_TRUE(base::writeFileAtomic(path, "not an archive"));
    EXPECT_TRUE(KXSearchHistoryTool(path).historys().empty());
}

TEST_F(StoreTest, ReceiptTableSavesByOrderIdAndQueriesByTypedStatus) {
    const std::string dbPath = base::joinPath(base::joinPath(dir_, "db"), "kx_models.sqlite");
    const std::string dataDir = base::joinPath(base::joinPath(dir_, "dbdata"), "KXRechargeReceiptModel");
    {
        KXReceiptTable table(dbPath, dataDir);
        EXPECT_FALSE(table.save({"", "", {1}, -1}));  // no order id
        // The zero byte and 0xFF show that a receipt is kept as raw bytes and not cut short as
        // text.
        ASSERT_TRUE(table.save({"", "A1", {0x00, 0xFF, 'x'}, -1}));
        ASSERT_TRUE(table.save({"", "B2", {'r'}, 2}));
        ASSERT_TRUE(table.save({"", "C3", {'c'}, 1}));
        ASSERT_TRUE(table.save({"", "A1", {'n', 'e', 'w'}, 0}));  // replaces the row of A1
    }
    KXReceiptTable table(dbPath, dataDir);
    auto pending = table.search(KXReceiptFilter::statusIsNot(2));
    ASSERT_EQ(pending.size(), 2u);
    // A1 was saved first but comes after C3, because saving it again moved its row to the end.
    EXPECT_EQ(pending[0].orderId, "C3");
    EXPECT_EQ(pending[1].orderId, "A1");
    EXPECT_EQ(pending[1].receipt, (std::vector<uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(pending[1].status, 0);
    EXPECT_TRUE(pending[1].uid.empty());
    EXPECT_EQ(table.search(KXReceiptFilter::all()).size(), 3u);
    ASSERT_EQ(table.search(KXReceiptFilter::statusIs(2)).size(), 1u);
    // An order id that looks like SQL is only ever a bound value.
    ASSERT_TRUE(table.save({"", "x' OR '1'='1", {'q'}, 2}));
    // B2 and the new row. Run as SQL, the quoted text would not have been stored as an order id.
    EXPECT_EQ(table.search(KXReceiptFilter::statusIs(2)).size(), 2u);
    EXPECT_FALSE(table.find("nope").has_value());
    // One receipt file per row: replaced rows do not leave theirs behind.
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dataDir)) files += e.is_regular_file() ? 1 : 0;
    // Five saves succeeded but A1 was replaced once, so four rows and four files remain.
    EXPECT_EQ(files, 4u);
}

TEST_F(StoreTest, ReceiptFileNameCollisionNeverOverwritesAnotherRow) {
    KXReceiptTable table(base::joinPath(dir_, "r.sqlite"), base::joinPath(dir_, "data"));
    int calls = 0;  // the first two names drawn are the same
    // The first save takes 7, the second draws 7 again, finds it in use and goes on to 8.
    table.setRandom([&] { return static_cast<uint32_t>(calls++ < 2 ? 7 : 8); });
    ASSERT_TRUE(table.save({"", "one", {'1'}, -1}));
    ASSERT_TRUE(table.save({"", "two", {'2'}, -1}));
    EXPECT_EQ(table.find("one")->receipt, std::vector<uint8_t>{'1'});
    EXPECT_EQ(table.find("two")->receipt, std::vector<uint8_t>{'2'});
}

// Gives the nine permission bits, or -1 if the path cannot be read, which equals none of the modes
// expected here.
int modeOf(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

TEST_F(StoreTest, ReceiptConfirmationIsFinalAndPendingRowsAreTheBuyers) {
    KXReceiptTable table(base::joinPath(dir_, "r.sqlite"), base::joinPath(dir_, "data"));
    ASSERT_TRUE(table.save({"501", "A", {'a'}, -1}));
    ASSERT_TRUE(table.save({"501", "B", {'b'}, 0}));
    ASSERT_TRUE(table.save({"501", "C", {'c'}, 1}));
    ASSERT_TRUE(table.save({"502", "D", {'d'}, -1}));
    ASSERT_TRUE(table.save({"", "E", {'e'}, 0}));    // kept before buyers were recorded
    ASSERT_TRUE(table.save({"501", "F", {'f'}, 2}));  // never written by the app; never sent
    std::set<std::string> pending;
    for (const auto& r : table.search(KXReceiptFilter::unconfirmedFor("501"))) pending.insert(r.orderId);
    // C has status 1 and F status 2, so neither is pending, and D belongs to 502. E has no buyer
    // and is therefore offered to whoever asks.
    EXPECT_EQ(pending, (std::set<std::string>{"A", "B", "E"}));
    EXPECT_EQ(table.search(KXReceiptFilter::unconfirmedFor("x' OR '1'='1")).size(), 1u);  // only E

    // Status changes keep the receipt; a confirmed row never goes back.
    ASSERT_TRUE(table.setStatus("A", 0));
    EXPECT_EQ(table.find("A")->status, 0);
    ASSERT_TRUE(table.setStatus("A", 1));
    // Both calls return true although the row stays at 1, so the return value does not tell
    // whether the status changed.
    ASSERT_TRUE(table.setStatus("A", 0));
    ASSERT_TRUE(table.setStatus("A", -1));
    EXPECT_EQ(table.find("A")->status, 1);
    EXPECT_EQ(table.find("A")->receipt, std::vector<uint8_t>{'a'});
    EXPECT_FALSE(table.setStatus("", 1));
}

TEST_F(StoreTest, ReceiptFilesAreOwnerOnlyAndLeftoversGoAtTheNextOpen) {
    const std::string db = base::joinPath(dir_, "r.sqlite");
    const std::string data = base::joinPath(dir_, "data");
    std::string kept;
    {
        KXReceiptTable table(db, data);
        ASSERT_TRUE(table.save({"501", "A", {'a'}, -1}));
        ASSERT_TRUE(table.save({"501", "A", {'n'}, 0}));  // supersedes the first file
    }
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(data)) {
        ++files;
        // With a single file in the folder, this ends up as the name of the live receipt, which
        // the cleanup below must spare.
        kept = e.path().filename().string();
        EXPECT_EQ(modeOf(e.path().string()), 0600);
    }
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(modeOf(data), 0700);

    // What a save cut short leaves behind: a claimed name, a temporary file. Not ours: kept.
    for (const char* name : {"data123", "data4567.tmp", "notes.txt", "database"}) {
        ASSERT_TRUE(base::writeFileAtomic(base::joinPath(data, name), "x"));
    }
    // Opening the table does the cleanup, so the stray files have to be in place before this line.
    KXReceiptTable reopened(db, data);
    EXPECT_EQ(reopened.find("A")->receipt, std::vector<uint8_t>{'n'});
    std::set<std::string> left;
    for (auto& e : std::filesystem::directory_iterator(data)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{kept, "notes.txt", "database"}));
}

}  // namespace
