// The one pager behind every browse list: the page a load-more asks for, one at a time and
// never before page 1, the three end rules and the generation that drops stale replies.
#include <gtest/gtest.h>

#include "browse/KXPager.h"

namespace {

TEST(PagerTest, LoadMoreWaitsForPageOneAndRunsOneAtATime) {
    KXPager pager(40);
    uint64_t g = pager.restart();
    EXPECT_FALSE(pager.beginMore());  // a refresh in flight over old items: the next page is not known
    pager.firstPageArrived(100);
    EXPECT_EQ(pager.nextPage(), 2);
    ASSERT_TRUE(pager.beginMore());
    EXPECT_FALSE(pager.beginMore());  // the same page twice would duplicate its items
    EXPECT_TRUE(pager.endMore(g));
    pager.nextPageArrived();
    EXPECT_EQ(pager.nextPage(), 3);

    // A refresh while a load-more is out: its answer is stale and the list waits for page 1.
    ASSERT_TRUE(pager.beginMore());
    uint64_t older = pager.generation();
    uint64_t newer = pager.restart();
    EXPECT_FALSE(pager.endMore(older));
    EXPECT_FALSE(pager.isCurrent(older));
    EXPECT_TRUE(pager.isCurrent(newer));
    EXPECT_EQ(pager.nextPage(), 1);
    EXPECT_FALSE(pager.beginMore());
}

TEST(PagerTest, EndRules) {
    struct Case {
        KXPager::End end;
        int64_t total;
        bool afterFirst, afterSecond;
    } cases[] = {
        {KXPager::End::ByTotal, 40, true, true},
        {KXPager::End::ByTotal, 41, false, true},
        {KXPager::End::AfterFirstPage, 10, false, true},  // a short list costs one empty page more
        {KXPager::End::AfterFirstPage, 100, false, false},
    };
    for (const auto& c : cases) {
        KXPager pager(40, c.end);
        pager.restart();
        pager.firstPageArrived(c.total);
        EXPECT_EQ(pager.allLoaded(), c.afterFirst) << c.total;
        if (pager.beginMore()) {
            pager.endMore(pager.generation());
            pager.nextPageArrived();
        }
        EXPECT_EQ(pager.allLoaded(), c.afterSecond) << c.total;
        EXPECT_EQ(pager.beginMore(), !c.afterSecond);
    }
    // An empty page ends a list whose total promised more.
    KXPager lying(40);
    lying.restart();
    lying.firstPageArrived(1000);
    ASSERT_TRUE(lying.beginMore());
    lying.endMore(lying.generation());
    lying.nextPageArrived();
    lying.endReached();
    EXPECT_TRUE(lying.allLoaded());
    EXPECT_FALSE(lying.beginMore());
}

}  // namespace
