/*
 * Checks how a user is built from a JSON reply, read through its helpers, and split on saving
 * between the database and the keychain. One fixed reply feeds sampleUser, and the tests compare,
 * save or strip down the user it gives. The fixture points KORVEL_HOME at a new temporary
 * directory before a test and deletes it afterwards. The saving tests also read the raw files,
 * because a value that loads correctly does not show where it was kept.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "account/KXUser.h"
#include "account/KXUserStore.h"
#include "app/store/KXDBManager.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/ext/Keychain.h"

namespace {

// Number types are mixed: the coin count is text and the gold count a number, and enable is 1 in
// one and true in the other. The four secret fields all contain SECRET, so a single byte search
// finds whichever of them leaks.
const char* kReplyData = R"({
  "account":"kk01","avatar":"http://img/a.jpg","badNickname":"0","bindEmail":"k@x.io","bindMobile":"13800000000",
  "gender":1,"isAnchor":"1","istrust":2,"nickname":"小K","uid":10086,"uright":3,
  "token":"tok-SECRET-1234","password":"pw-SECRET-5678","accessToken":"qq-SECRET-aaaa","openId":"open-SECRET-bbbb",
  "slevel":{"pos":3,"level":12,"type":1,"name":"黄金","uid":"10086"},
  "exp":{"level":2,"nums":"15"},
  "rich":{"coin":{"count":"120","enable":1},"gold":{"count":35,"enable":true,"lock":false}},
  "lotteryInfo":{"chance":1,"totalChance":1,"lefttime":1500},
  "followLists":[{"id":"1","status":4},{"id":"2","status":"0"},{"id":"3"}],
  "recordLists":[{"id":"9","anchorAttr":{"hots":{"level":3}}},{"id":"8"}],
  "unknownKey":{"x":1}
})";

std::shared_ptr<KXUser> sampleUser() {
    Json::Value data;
    // EXPECT, not ASSERT: a gtest ASSERT returns without a value, which does not compile in a
    // function that returns one.
    EXPECT_TRUE(base::parseJson(kReplyData, data));
    return KXUser::fromJson(data);
}

// A file that cannot be opened reads as empty text, so a missing "-wal" or "-shm" file simply
// contains nothing to find.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class KXUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/korvel-user-XXXXXX";
        dir_ = mkdtemp(tmpl);
        setenv("KORVEL_HOME", dir_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(KXUserTest, MapsReplyWithTextNumbersAndNestedRecords) {
    auto u = sampleUser();
    ASSERT_TRUE(u);
    EXPECT_EQ(u->uid, "10086");
    EXPECT_EQ(u->nickname, "小K");
    EXPECT_TRUE(u->isAnchor);
    EXPECT_EQ(u->istrust, 2);
    ASSERT_TRUE(u->rich && u->rich->coin && u->rich->gold);
    EXPECT_EQ(u->rich->coin->count, 120);
    EXPECT_EQ(u->rich->gold->count, 35);
    EXPECT_EQ(u->exp->nums, 15);
    EXPECT_EQ(u->slevel->pos, 3);
    EXPECT_EQ(u->lotteryInfo->lefttime, 1500);
    EXPECT_EQ(u->avatarIcon(), "http://img/a.jpg-medium");
    EXPECT_TRUE(u->hasToken());

    Json::Value noToken;
    noToken["account"] = "a";
    auto anon = KXUser::fromJson(noToken);
    EXPECT_FALSE(anon->hasToken());
    EXPECT_FALSE(anon->rich);
    // Without an avatar the "-medium" suffix is not added either; the result is empty and not a
    // bare suffix.
    EXPECT_EQ(anon->avatarIcon(), "");
    // JSON that is not an object gives a null user, not a blank one.
    EXPECT_FALSE(KXUser::fromJson(Json::Value("x")));
}

TEST_F(KXUserTest, ListReaders) {
    auto u = sampleUser();
    auto on = u->getOnLiveFollowedRooms();
    auto off = u->getOffLiveFollowedRooms();
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0]["id"].asString(), "1");
    ASSERT_EQ(off.size(), 2u);  // a text status "0" and a missing one are both off the air
    EXPECT_EQ(off[0]["id"].asString(), "2");
    EXPECT_EQ(off[1]["id"].asString(), "3");
    ASSERT_TRUE(u->getWatchRoomHistory());
    EXPECT_EQ(u->getWatchRoomHistory()->size(), 2u);
    // The last watched room is the first entry of recordLists, id 9, not the one at the end.
    EXPECT_EQ((*u->getLastWatchRoom())["id"].asString(), "9");

    KXUser empty;
    EXPECT_TRUE(empty.getOnLiveFollowedRooms().empty());
    EXPECT_FALSE(empty.getWatchRoomHistory());
    empty.recordLists = Json::Value(Json::arrayValue);
    EXPECT_FALSE(empty.getWatchRoomHistory());  // empty history is nothing, not an empty list
    EXPECT_FALSE(empty.getLastWatchRoom());
}

TEST_F(KXUserTest, SaveRestoreKeepsSecretsInKeychainOnly) {
    auto u = sampleUser();
    KXDBManager& db = KXDBManager::sharedKXDBManager();
    ASSERT_TRUE(KXUserStore::save(*u));

    auto back = KXUserStore::load();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toJson(), u->toJson());  // the whole key-value form, secrets included

    // The database files hold none of the secrets; the keychain file is owner-only.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::string bytes = readAll(db.path() + suffix);
        EXPECT_EQ(bytes.find("SECRET"), std::string::npos) << suffix;
    }
    // ...while the rest of the user is there (so the bytes searched are the right ones).
    std::string all = readAll(db.path()) + readAll(db.path() + "-wal");
    EXPECT_NE(all.find("kk01"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(ext::Keychain::filePath().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(readAll(ext::Keychain::filePath()).find("tok-SECRET-1234"), std::string::npos);
}

TEST_F(KXUserTest, SignedOutUserDropsSecretsAndAnOldClearRowIsCleanedOnSave) {
    auto u = sampleUser();
    ASSERT_TRUE(KXUserStore::save(*u));
    KXUser signedOut;
    // Only the account is set, so the save has to erase the secrets stored a moment ago rather
    // than skip the empty fields.
    signedOut.account = u->account;
    ASSERT_TRUE(KXUserStore::save(signedOut));
    auto back = KXUserStore::load();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->account, "kk01");
    EXPECT_FALSE(back->hasToken());
    EXPECT_TRUE(back->password.empty());
    EXPECT_EQ(readAll(ext::Keychain::filePath()).find("SECRET"), std::string::npos);

    // A row written with the token in it still restores signed in...
    KXDBManager& db = KXDBManager::sharedKXDBManager();
    // Written straight to the table, bypassing KXUserStore. The keychain was emptied by the
    // signed-out save, so the token loaded next can only come from this row.
    ASSERT_TRUE(db.putObject(KXDBManager::kUserTable, "user", u->toJson()));
    back = KXUserStore::load();
    EXPECT_EQ(back->token, "tok-SECRET-1234");
    // ...and the next save moves it out of the table.
    ASSERT_TRUE(KXUserStore::save(*back));
    EXPECT_FALSE(db.getObject(KXDBManager::kUserTable, "user")->isMember("token"));
    // The row no longer has a token, so this one is read from the keychain.
    EXPECT_EQ(KXUserStore::load()->token, "tok-SECRET-1234");

    // The keychain still holds the token at this point; without the row there is no user all the
    // same.
    ASSERT_TRUE(db.removeObject(KXDBManager::kUserTable, "user"));
    EXPECT_FALSE(KXUserStore::load());  // nothing stored: no user
}

}  // namespace
