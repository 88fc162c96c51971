// Firework records from the chat server's commands, the tier names and each tier's effect.
#include <gtest/gtest.h>

#include <json/json.h>

#include "gifts/KXFireWorkConfig.h"
#include "gifts/KXFireWorkModel.h"
#include "gifts/KXFireWorkResult.h"
#include "tests/support/JsonText.h"

namespace {
using testsupport::jsonText;
}  // namespace

// Checks the data side of fireworks without a view, a clock or a service. A firework record is
// read from a command packet, crosses to the chat list's KXFireworkInfo and comes back, while an
// award goes from KXFireWorkResult to KXFireworkAward. The later tests pin the tier names and the
// effect settings that decide how long a show plays. No state is shared, so each test stands
// alone.
TEST(FireworkModel, ReadsTheCommandsTopLevelKeys) {
    struct Case {
        const char* json;
        const char* uid;
        const char* roomid;
        const char* name;
        const char* owner;
        int64_t lefttime, pos;
    } cases[] = {
        {R"({"cmdid":"firebro","uid":"77","roomid":"5","name":"阿强","ownername":"主播","lefttime":300,"pos":3})",
         "77", "5", "阿强", "主播", 300, 3},
        // The server's mixed typing: numbers as text and text as numbers.
        {R"({"uid":77,"roomid":5,"name":"a","ownername":"b","lefttime":"60","pos":"9"})", "77", "5", "a", "b", 60, 9},
        // Missing and unreadable fields stay empty.
        {R"({"uid":"1","lefttime":"soon","pos":[2]})", "1", "", "", "", 0, 0},
        {R"([1,2])", "", "", "", "", 0, 0},
    };
    // Even an array gives a record, just an empty one, so the pointer check holds for every row.
    // The JSON is added to each message to tell which row failed.
    for (const auto& c : cases) {
        auto m = KXFireWorkModel::fromJson(jsonText(c.json));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->uid, c.uid) << c.json;
        EXPECT_EQ(m->roomid, c.roomid) << c.json;
        EXPECT_EQ(m->name, c.name) << c.json;
        EXPECT_EQ(m->ownername, c.owner) << c.json;
        EXPECT_EQ(m->lefttime, c.lefttime) << c.json;
        EXPECT_EQ(m->pos, c.pos) << c.json;
    }
}

TEST(FireworkModel, CrossesToTheChatListAndBack) {
    auto packet = jsonText(R"({"uid":"77","roomid":"5","name":"阿强","ownername":"主播","lefttime":12,"pos":4})");
    auto m = KXFireWorkModel::fromInfo(KXFireworkInfo::fromPacket(packet));
    EXPECT_EQ(m->ownername, "主播");
    EXPECT_EQ(m->lefttime, 12);
    KXFireworkInfo info = m->toInfo();
    EXPECT_EQ(info.uid, "77");
    EXPECT_EQ(info.name, "阿强");
    EXPECT_EQ(info.pos, 4);
    // Reads the room after a second crossing, so toInfo has to carry enough for fromInfo to
    // restore it.
    EXPECT_EQ(KXFireWorkModel::fromInfo(info)->roomid, "5");

    // A firework the chat list made up without a packet keeps its own fields.
    KXFireworkInfo bare;
    // Only these three fields are set and no packet is involved, so fromInfo must take them from
    // the struct itself.
    bare.uid = "8";
    bare.name = "n";
    bare.pos = 7;
    auto fromBare = KXFireWorkModel::fromInfo(bare);
    EXPECT_EQ(fromBare->uid, "8");
    EXPECT_EQ(fromBare->pos, 7);
}

TEST(FireworkModel, ResultReadsTheAwardData) {
    // gold is text and uid a number here, the reverse of the types they are read into.
    auto r = KXFireWorkResult::fromJson(jsonText(R"({"gold":"500","coin":0,"uid":77,"pos":3})"));
    EXPECT_EQ(r.gold, 500);
    EXPECT_EQ(r.coin, 0);
    EXPECT_EQ(r.uid, "77");
    EXPECT_EQ(r.pos, 3);
    KXFireworkAward a = r.toAward();
    EXPECT_EQ(a.uid, "77");
    EXPECT_EQ(a.gold, 500);
    // A value that is not an object gives zeros and an empty uid instead of failing.
    auto none = KXFireWorkResult::fromJson(Json::Value("x"));
    EXPECT_EQ(none.gold, 0);
    EXPECT_TRUE(none.uid.empty());
}

TEST(FireworkModel, TierNames) {
    // Tier 0 has a name of its own, while 1 and the values outside 0 to 9 give an empty one. An
    // empty name is therefore a normal answer that callers have to expect.
    const std::pair<int64_t, const char*> names[] = {
        {0, "未知"}, {1, ""},   {2, "白银"}, {3, "黄金"},  {4, "白金"},   {5, "钻石"},
        {6, "大师"}, {7, "王者"}, {8, "神"},   {9, "创世神"}, {10, ""}, {-1, ""},
    };
    for (const auto& [pos, name] : names) EXPECT_EQ(KXFireWorkModel::getFireworkName(pos), name) << pos;
}

TEST(FireworkConfig, EachTierHasItsPicturesCountAndInterval) {
    struct Case {
        int64_t pos;
        std::vector<std::string> pictures;
        int64_t totalCount;
        double interval;
        bool rocket;
        double endsAfter;  // seconds from the first tick
    };
    // Six pictures a tick, not four: the third and fourth are launched again. That makes 120 / 6 =
    // 20 ticks.
    const std::vector<std::string> p5 = {"firework_effect_5_1", "firework_effect_5_2", "firework_effect_5_3",
                                         "firework_effect_5_4", "firework_effect_5_3", "firework_effect_5_4"};
    // Gives eight names, numbers 1 to 4 and then 1 to 4 again, so these tiers launch eight
    // pictures a tick.
    auto twice = [](const std::string& stem) {
        std::vector<std::string> v;
        for (int round = 0; round < 2; ++round)
            for (int i = 1; i <= 4; ++i) v.push_back(stem + std::to_string(i));
        return v;
    };
    // Tiers 8 and 9 reuse the pictures and interval of tier 7 and differ only in totalCount: 200 /
    // 8 = 25 ticks last 20 s, and 240 / 8 = 30 ticks last 24 s.
    const Case cases[] = {
        {2, {"firework_effect_2"}, 40, 0.2, false, 8},
        {3, {"firework_effect_3"}, 50, 0.3, false, 15},
        {4, {"firework_effect_2", "firework_effect_3", "firework_effect_2", "firework_effect_3"}, 80, 0.4, false, 8},
        {5, p5, 120, 0.6, false, 12},
        {6, twice("firework_effect_6_"), 160, 0.7, false, 14},
        {7, twice("firework_effect_7_"), 160, 0.8, true, 16},
        {8, twice("firework_effect_7_"), 200, 0.8, true, 20},
        {9, twice("firework_effect_7_"), 240, 0.8, true, 24},
    };
    for (const auto& c : cases) {
        auto cfg = KXFireWorkConfig::forPos(c.pos);
        ASSERT_TRUE(cfg) << c.pos;
        EXPECT_EQ(cfg->config, c.pictures) << c.pos;
        EXPECT_EQ(cfg->totalCount, c.totalCount) << c.pos;
        EXPECT_DOUBLE_EQ(cfg->fireInterval, c.interval) << c.pos;
        EXPECT_EQ(KXFireWorkConfig::isRocket(c.pos), c.rocket) << c.pos;
        // totalCount counts pictures, not ticks, so the length follows from the pictures launched
        // per tick. For tier 4 this is 80 / 4 = 20 ticks of 0.4 s, or 8 s, the same as tier 2 with
        // 40 ticks of 0.2 s.
        const auto perTick = static_cast<int64_t>(cfg->config.size());
        EXPECT_NEAR(static_cast<double>(cfg->totalCount / perTick) * cfg->fireInterval, c.endsAfter, 1e-9) << c.pos;
    }
    // Tier 0 has a name but no effect, so a name does not mean that there is something to play.
    for (int64_t pos : {0, 1, 10, -1}) EXPECT_FALSE(KXFireWorkConfig::forPos(pos)) << pos;
}

TEST(FireworkConfig, ReadsItsDictionary) {
    // totalCount comes as text and is still read as a number.
    auto cfg = KXFireWorkConfig::fromJson(jsonText(R"({"config":["a","b"],"totalCount":"7","fireInterval":0.5})"));
    EXPECT_EQ(cfg.config, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(cfg.totalCount, 7);
    EXPECT_DOUBLE_EQ(cfg.fireInterval, 0.5);
    EXPECT_TRUE(cfg.playable());
    // Each of these two lacks one thing a show needs: here the list of pictures is empty, and
    // below the interval is absent. Either gap makes the settings unplayable.
    EXPECT_FALSE(KXFireWorkConfig::fromJson(jsonText(R"({"config":[],"totalCount":7,"fireInterval":0.5})")).playable());
    EXPECT_FALSE(KXFireWorkConfig::fromJson(jsonText(R"({"config":["a"],"totalCount":7})")).playable());
}
