// The task table over a real SQLite file in a temporary folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "p2p/core/base/tamm_string.h"
#include "p2p/core/tasks/CDbTaskConfig.h"
#include "support/TempDir.h"

namespace {

TaskCfgRecord Row(uint8_t seed, int64_t maketime) {
    TaskCfgRecord r;
    for (int i = 0; i < 20; ++i) r.hash.data[i] = uint8_t(seed + i);
    r.maketime = maketime;
    r.status = 2;
    r.type = 14;
    r.filepath = "a/O'Brien.vdata";
    r.metafile = "meta'file";
    r.bckeckkey = 1;
    r.refurl = "http://127.0.0.1/ref?x='1'";
    r.httporgurl = "http://127.0.0.1/o.m3u8";
    r.httpkeyurl = "http://127.0.0.1/k";
    r.copystatus = 0;
    return r;
}

TEST(DbTaskConfig, RowsAddUpdateDeleteAndReadBackWhole) {
    testsupport::TempDir dir;
    CDbTaskConfig db;
    ASSERT_EQ(SQLITE_OK, db.OpenDataBase(dir.file("task.db")));
    std::vector<TaskCfgRecord> rows;
    EXPECT_EQ(0, db.GetAllTask(rows));
    EXPECT_TRUE(rows.empty());

    // Quotes anywhere (not only the path) are data, never SQL; a time past 2038 stays positive.
    TaskCfgRecord a = Row(1, (int64_t(1) << 31) + 5), b = Row(50, 1000);
    b.httporgurl = "x'); drop table TaskCfg; --";
    ASSERT_EQ(SQLITE_OK, db.AddTask(a));
    ASSERT_EQ(SQLITE_OK, db.AddTask(b));

    TaskCfgRecord changed = a;
    changed.status = 1;
    changed.type = 12;
    changed.httporgurl = "http://127.0.0.1/new";
    changed.copyfullfile = 1;
    changed.copystatus = 3;
    changed.copypath = "/c/p";
    changed.filepath = "not updated";
    changed.maketime = 1;
    ASSERT_EQ(SQLITE_OK, db.UpdateTask(changed));
    EXPECT_EQ(SQLITE_OK, db.UpdateTask(Row(99, 1)));  // no row: nothing changes, still success

    rows.resize(1);  // rows already in the list stay
    ASSERT_EQ(0, db.GetAllTask(rows));
    ASSERT_EQ(3u, rows.size());
    const TaskCfgRecord& ra = rows[1].hash == a.hash ? rows[1] : rows[2];
    const TaskCfgRecord& rb = rows[1].hash == a.hash ? rows[2] : rows[1];
    EXPECT_EQ(a.maketime, ra.maketime);
    EXPECT_EQ("a/O'Brien.vdata", ra.filepath);
    EXPECT_EQ("meta'file", ra.metafile);
    EXPECT_EQ(1, ra.status);
    EXPECT_EQ(12, ra.type);
    EXPECT_EQ("http://127.0.0.1/new", ra.httporgurl);
    EXPECT_EQ(1, ra.copyfullfile);
    EXPECT_EQ(3, ra.copystatus);
    EXPECT_EQ("/c/p", ra.copypath);
    EXPECT_EQ(a.refurl, ra.refurl);
    EXPECT_EQ(a.httpkeyurl, ra.httpkeyurl);
    EXPECT_EQ(b.httporgurl, rb.httporgurl);

    ASSERT_EQ(SQLITE_OK, db.DeleteTask(a.hash));
    rows.clear();
    ASSERT_EQ(0, db.GetAllTask(rows));
    ASSERT_EQ(1u, rows.size());
    EXPECT_TRUE(rows[0].hash == b.hash);
}

TEST(DbTaskConfig, RowsOutliveTheConnectionAndClosedStoreRefuses) {
    testsupport::TempDir dir;
    {
        CDbTaskConfig db;
        ASSERT_EQ(SQLITE_OK, db.OpenDataBase(dir.file("task.db")));
        ASSERT_TRUE(db.BeginTransaction());
        ASSERT_EQ(SQLITE_OK, db.AddTask(Row(1, 10)));
        ASSERT_TRUE(db.CommitTransaction());
        EXPECT_EQ(SQLITE_CONSTRAINT, db.AddTask(Row(1, 10)) & 0xff);  // one row per hash
    }
    CDbTaskConfig db;
    std::vector<TaskCfgRecord> rows;
    EXPECT_EQ(SQLITE_MISUSE, db.GetAllTask(rows));
    EXPECT_EQ(SQLITE_MISUSE, db.AddTask(Row(2, 1)));
    EXPECT_FALSE(db.BeginTransaction());
    db.CloseDataBase();  // never opened: nothing happens
    ASSERT_EQ(SQLITE_OK, db.OpenDataBase(dir.file("task.db")));
    ASSERT_EQ(0, db.GetAllTask(rows));
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(10, rows[0].maketime);
    db.CloseDataBase();
    EXPECT_EQ(SQLITE_MISUSE, db.DeleteTask(rows[0].hash));
}

// The rows name files and referer, origin and key URLs: the file is the user's alone, also when
// the process's umask would let others read it, and one an earlier run left readable is
// tightened; its journal follows.
TEST(DbTaskConfig, TheFileIsTheUsersAlone) {
    testsupport::TempDir dir;
    auto mode = [](const std::string& path) {
        struct stat st{};
        return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    const mode_t before = umask(0);
    {
        CDbTaskConfig db;
        ASSERT_EQ(SQLITE_OK, db.OpenDataBase(dir.file("new.db")));
        EXPECT_EQ(0600, mode(dir.file("new.db")));
        ASSERT_TRUE(db.BeginTransaction());
        ASSERT_EQ(SQLITE_OK, db.AddTask(Row(1, 10)));
        const int journal = mode(dir.file("new.db-journal"));
        EXPECT_TRUE(journal == -1 || journal == 0600) << std::oct << journal;
        ASSERT_TRUE(db.CommitTransaction());
    }
    const int fd = open(dir.file("old.db").c_str(), O_CREAT | O_WRONLY, 0644);
    close(fd);
    {
        CDbTaskConfig db;
        ASSERT_EQ(SQLITE_OK, db.OpenDataBase(dir.file("old.db")));
        EXPECT_EQ(0600, mode(dir.file("old.db")));
    }
    umask(before);
}

}  // namespace
