// The partner-game pack tool: replies of the chat server mapped to packs, checks and claims,
// the local progress over a pack list, and the server list from the stand-in API.
#include <gtest/gtest.h>

#include "gifts/KXPresentWebTool.h"
#include "tests/gifts/GiftTestSupport.h"

namespace {

// The tool under test is one shared object that outlives each test, so the fixture clears it in
// TearDown and the next test does not start with the last one's account or server list.
class PresentWebToolTest : public GiftTest {
protected:
    void TearDown() override {
        KXPresentWebTool::sharedKXPresentWebTool()->clearData();
        GiftTest::TearDown();
    }
    KXPresentWebTool& tool() { return *KXPresentWebTool::sharedKXPresentWebTool(); }
};

// The status is text, as the replies carry it. The watch time is left out because a state reply
// gives it as the key of the pack under "own".
Json::Value pack(const std::string& name, const std::string& status) {
    Json::Value p;
    p["name"] = name;
    p["status"] = status;
    return p;
}

TEST_F(PresentWebToolTest, StateReplyGivesPacksInWatchTimeOrder) {
    std::vector<KXPresentInfoPtr> got;
    int64_t watched = -1;
    tool().getListBlk = [&](const std::vector<KXPresentInfoPtr>& list, int64_t w) {
        got = list;
        watched = w;
    };
    Json::Value reply;
    reply["cmdid"] = "tvronlinetm";
    reply["onlinetm"] = 2000;
    reply["tvrinfo"]["account"] = "a1";
    // The keys have to be sorted as numbers. Json::Value keeps them in text order, 1800, 3600,
    // 600, 7200, which would put the 600 pack third instead of first.
    for (const char* key : {"1800", "600", "3600", "7200"}) reply["own"][key] = pack(std::string("礼包") + key, "0");
    tool().didRecievedTavernicaGiftState(reply);
    ASSERT_EQ(got.size(), 4u);
    const char* order[] = {"600", "1800", "3600", "7200"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i]->needTime, order[i]);
    EXPECT_EQ(watched, 2000);
    EXPECT_EQ(tool().tvrAccount->account, "a1");
    EXPECT_EQ(tool().tvrAccount->watchTime, 2000);

    tool().didRecievedTavernicaGiftState(Json::Value("junk"));  // no "own": an empty list, no account
    // The list still held four packs from the first reply, so an empty one proves that the
    // callback ran again with nothing in it.
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(tool().tvrAccount->account, "");
}

TEST_F(PresentWebToolTest, ChecksAndClaimsAnswerByTheirFields) {
    struct Check {
        Json::Value online, level;
        // Enough means online time at or above a level that is not 0: 1800 of 1800 passes, 1799
        // does not, and 5000 against level 0 is refused. Numbers sent as text count the same.
        bool enough;
    } checks[] = {{1800, 1800, true}, {1799, 1800, false}, {5000, 0, false}, {"1800", "1800", true}};
    for (const auto& c : checks) {
        // Starts at the opposite of the expected answer, so a callback that does not run fails the
        // check.
        bool answer = !c.enough;
        tool().checkTimeBlk = [&](bool enough) { answer = enough; };
        Json::Value reply;
        reply["onlinetm"] = c.online;
        reply["level"] = c.level;
        tool().didRecievedTavernicaGiftInfo(reply);
        EXPECT_EQ(answer, c.enough) << c.online.toStyledString() << c.level.toStyledString();
    }

    struct Claim {
        const char* name;
        // A missing code must not pass for success, although a null Json::Value converts to 0.
        // Hence the separate row beside 0 and "0".
        Json::Value code;  // null: no code in the reply
        bool ok;
    } claims[] = {{"zero", 0, true}, {"zero text", "0", true}, {"no code", Json::Value(), false}, {"refused", 3, false}};
    for (const auto& c : claims) {
        SCOPED_TRACE(c.name);
        bool ok = !c.ok;
        std::string message;
        tool().recieveBlk = [&](bool o, const std::string& m) {
            ok = o;
            message = m;
        };
        Json::Value reply;
        if (!c.code.isNull()) reply["code"] = c.code;
        reply["message"] = "已发放";
        tool().didRecievedTvrGetPresentResult(reply);
        EXPECT_EQ(ok, c.ok);
        // The server's message reaches the caller on success and on refusal alike.
        EXPECT_EQ(message, "已发放");
    }
}

TEST_F(PresentWebToolTest, LocalProgressStartsAtThePackBeingEarned) {
    std::vector<KXPresentInfoPtr> list;
    // The pack with status "1" is the one being earned, here at index 3. The two with status "0"
    // match the expected chance count of 2.
    for (const char* status : {"2", "0", "0", "1"}) list.push_back(KXPresentInfo::fromJson(pack("p", status)));
    list.back()->needTime = "7200";
    list[1]->needTime = "600";
    KXTvrLocalTimeInfo info(list, 5000);
    EXPECT_EQ(info.beganChance(), 2);
    EXPECT_EQ(info.beganIndex(), 3);
    // 7200 seconds needed less 5000 watched leaves 2200.
    EXPECT_EQ(info.beganTime(), 2200);
    EXPECT_EQ(info.leftTime, 2200);
    EXPECT_EQ(info.leftChance, 2);
    EXPECT_EQ(info.currentIndex, 3);
    info.setCurrentIndex(1);
    // A pack other than the one being earned shows its whole need time, 600, with nothing taken
    // off for the 5000 already watched.
    EXPECT_EQ(info.leftTime, 600);
    info.setCurrentIndex(9);  // past the end: unchanged
    EXPECT_EQ(info.leftTime, 600);
    info.setCurrentIndex(3);
    // Coming back gives 2200 again: the watched time is taken off once, not at each change of
    // index.
    EXPECT_EQ(info.leftTime, 2200);

    // Without the status "1" pack there is nothing being earned, so index and time fall back to 0
    // while the two chances remain.
    list.pop_back();
    KXTvrLocalTimeInfo none(list, 0);
    EXPECT_EQ(none.beganIndex(), 0);
    EXPECT_EQ(none.beganTime(), 0);
    EXPECT_EQ(none.beganChance(), 2);
}

TEST_F(PresentWebToolTest, ServerListIsSortedByMarkAndErrorsReachTheCaller) {
    standin();
    std::vector<std::string> names, marks;
    // A value the reply cannot give, so the empty message checked later must have come from the
    // callback.
    std::string message = "unset";
    bool called = false;
    KXPresentWebTool::getTavernicaAccountInfo(
        [&](const std::vector<std::string>* n, const std::vector<std::string>* m, const std::string& msg) {
            called = true;
            if (n) names = *n;
            if (m) marks = *m;
            message = msg;
        });
    ASSERT_TRUE(waitFor([&] { return called; }));
    // Sorted by value: as text, "10" would come before "2". The names have to move along with
    // their marks.
    EXPECT_EQ(marks, (std::vector<std::string>{"1", "2", "10"}));
    EXPECT_EQ(names, (std::vector<std::string>{"一区 龙腾", "二区 虎跃", "十区 凤鸣"}));
    EXPECT_EQ(message, "");
    EXPECT_EQ(tool().serverMarkArr, marks);
    EXPECT_EQ(tool().tvrAccount->account, "tvr_501");

    standin().api().setError(KXPresentWebTool::kServerListPath, 2, "活动已结束");
    // Must be reset before the second call, or the wait below would end at once on the first
    // call's answer.
    called = false;
    bool gotLists = true;
    KXPresentWebTool::getTavernicaAccountInfo(
        [&](const std::vector<std::string>* n, const std::vector<std::string>*, const std::string& msg) {
            called = true;
            // On an error the list pointer is null, so callers have to test it before reading.
            gotLists = n != nullptr;
            message = msg;
        });
    ASSERT_TRUE(waitFor([&] { return called; }));
    EXPECT_FALSE(gotLists);
    EXPECT_EQ(message, "活动已结束");
}

}  // namespace
