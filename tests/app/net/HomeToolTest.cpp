#include "app/net/HomeTool.h"
#include "app/store/KXDBManager.h"
#include "tests/app/net/NetTestSupport.h"

namespace {

TEST_F(NetTest, CachedLoaderReadsCacheOnlyWhenAskedAndStoresSuccesses) {
    const std::string path = "api/static/live.index/recommend-new.json";
    Outcome first;
    HomeTool::loadAppIndex(first.success(), first.errorBlock(), first.failure(), true);  // empty cache: network
    ASSERT_TRUE(waitFor([&] { return first.total() == 1; }));
    EXPECT_EQ(first.successes, 1);
    EXPECT_EQ(api().requestCount(path), 1u);
    ASSERT_TRUE(KXDBManager::sharedKXDBManager().getCache(path).has_value());

    Outcome cached;
    HomeTool::loadAppIndex(cached.success(), cached.errorBlock(), cached.failure(), true);
    EXPECT_EQ(cached.successes, 1);  // at once, before returning
    EXPECT_EQ(cached.reply, first.reply);
    // The count is still 1, so the second answer came from the store.
    EXPECT_EQ(api().requestCount(path), 1u);

    Outcome refresh;  // pull-to-refresh: past the cache
    HomeTool::loadAppIndex(refresh.success(), refresh.errorBlock(), refresh.failure(), false);
    // Nothing has run yet: with the flag false the stored reply is not handed out first, and the
    // network answers later on the loop.
    EXPECT_EQ(refresh.total(), 0);
    ASSERT_TRUE(waitFor([&] { return refresh.total() == 1; }));
    EXPECT_EQ(api().requestCount(path), 2u);
}

TEST_F(NetTest, ErrorReplyIsNeverCachedAndPagesHaveTheirOwnPaths) {
    const std::string page2 = "api/static/live.hots/20-2.json";
    api().setError(page2, 7, "列表维护中");
    Outcome refused;
    HomeTool::loadLiveList(20, 2, refused.success(), refused.errorBlock(), refused.failure(), true);
    ASSERT_TRUE(waitFor([&] { return refused.total() == 1; }));
    EXPECT_EQ(refused.errors, 1);
    EXPECT_FALSE(KXDBManager::sharedKXDBManager().getCache(page2).has_value());

    // The service goes back to its normal reply for this page, so the same call can now succeed.
    api().clearReply(page2);
    Outcome again;
    HomeTool::loadLiveList(20, 2, again.success(), again.errorBlock(), again.failure(), true);
    EXPECT_EQ(again.total(), 0);  // went to the network, not to a stored error
    ASSERT_TRUE(waitFor([&] { return again.total() == 1; }));
    EXPECT_EQ(again.successes, 1);
    EXPECT_EQ(api().requestCount(page2), 2u);
    // Size and page are both part of the key: storing 20-2 leaves 20-1 empty.
    EXPECT_FALSE(KXDBManager::sharedKXDBManager().getCache("api/static/live.hots/20-1.json").has_value());

    Outcome category;
    // Category 13, size 20 and page 1 become 13/20-1.json.
    HomeTool::loadLiveListWithCategory("13", 20, 1, category.success(), category.errorBlock(), category.failure(), false);
    ASSERT_TRUE(waitFor([&] { return category.total() == 1; }));
    EXPECT_EQ(api().requestCount("api/static/game.lives/13/20-1.json"), 1u);
    EXPECT_EQ(category.reply["data"]["cnt"].asInt(), 3);
}

TEST_F(NetTest, SearchSendsItsParametersAndReturnsTheRequest) {
    Outcome found;
    KXRequest request = HomeTool::searchByKeywords("", true, 1, 20, found.success(), found.errorBlock(), found.failure());
    EXPECT_TRUE(request.isValid());
    Outcome videos;
    HomeTool::searchVideoByKeywords("五杀", 2, 10, videos.success(), videos.errorBlock(), videos.failure());
    ASSERT_TRUE(waitFor([&] { return found.total() == 1 && videos.total() == 1; }));
    auto reqs = api().requests("api/touch/search");
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].query["t"], "anchor");
    // Presence is checked first, because reading a missing key with [] would give an empty string
    // as well.
    ASSERT_EQ(reqs[0].query.count("q"), 1u);
    EXPECT_EQ(reqs[0].query["q"], "");
    EXPECT_EQ(reqs[0].query["page"], "1");
    EXPECT_EQ(reqs[0].query["nums"], "20");
    EXPECT_EQ(reqs[1].query["t"], "video");
    EXPECT_EQ(reqs[1].query["q"], "五杀");
    EXPECT_FALSE(KXDBManager::sharedKXDBManager().getCache("api/touch/search").has_value());
}

}  // namespace
