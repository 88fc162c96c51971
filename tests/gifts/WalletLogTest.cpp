// The recharge and gift-use log records, the recharge log row, and the two log pages: their
// requests, paging to the end, and what a refusal shows.
#include "gifts/KXGiftUseLogCell.h"
#include "gifts/KXGiftUseLogModel.h"
#include "gifts/KXLogDate.h"
#include "gifts/KXRechargeLogCell.h"
#include "gifts/KXRechargeLogModel.h"
#include "gifts/KXWalletLogController.h"
#include "platform/base/Json.h"
#include "platform/ui/Screen.h"
#include "tests/gifts/WalletTestSupport.h"
#include "tests/support/JsonText.h"

namespace {

using testsupport::jsonText;

// Builds one charge row as the service would hold it. The order id carries i, so a test can tell
// rows apart, while the day is 1 + i % 28 and so stays between 01 and 28: i = 27 gives 2016-05-28,
// i = 28 wraps to 2016-05-01, i = 44 gives 2016-05-17.
Json::Value chargeEntry(int i) {
    Json::Value e;
    e["amount"] = 420;
    e["totalFee"] = "6";
    e["status"] = 2;
    e["orderId"] = "KV" + std::to_string(i);
    char when[32];
    std::snprintf(when, sizeof when, "2016-05-%02d 10:00:00", 1 + i % 28);
    e["dateline"] = when;
    return e;
}

}  // namespace

TEST(WalletLogRecords, FieldsReadTheirOwnKeysAndDatesAreStrict) {
    // The types are deliberately crossed: amount and status arrive as text but are read as
    // integers, while uid and totalFee arrive as numbers but are read as strings.
    auto r = KXRechargeLogModel::fromJson(jsonText(
        R"({"amount":"420","channel":1,"dateline":"2016-05-01 20:15:00","uid":501,"orderId":"KV1",)"
        R"("tradeNo":"T1","note":"n","totalFee":6,"status":"2"})"));
    EXPECT_EQ(r.amount, 420);
    EXPECT_EQ(r.uid, "501");
    EXPECT_EQ(r.totalFee, "6");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.stringYearMonthDay(), "2016-05-01");
    EXPECT_EQ(r.stringTime(), "20:15:00");

    // Digits as text give the same integers as numbers.
    for (const char* text : {R"({"count":"10","uid":"501"})", R"({"count":10,"uid":501})"}) {
        auto g = KXGiftUseLogModel::initWithDict(jsonText(text));
        EXPECT_EQ(g.count, 10) << text;
        EXPECT_EQ(g.uid, 501) << text;
    }
    // One bad half spoils the whole dateline: both readers must refuse it, so the 24:00:00 row
    // yields no day either, although its day is valid. The two February rows differ only in the
    // year, 2016 being a leap year and 2015 not. The last row fails on a single trailing space.
    struct {
        const char* dateline;
        bool has;
    } dates[] = {{"", false},
                 {"2016-05-01 20:15:00", true},
                 {"2016-02-29 00:00:00", true},
                 {"2015-02-29 00:00:00", false},
                 {"2016-13-01 00:00:00", false},
                 {"2016-05-01 24:00:00", false},
                 {"2016-05-01T20:15:00", false},
                 {"2016-05-01 20:15", false},
                 {"2016-05-01 20:15:00 ", false}};
    for (const auto& d : dates) {
        EXPECT_EQ(KXLogDate::yearMonthDay(d.dateline).has_value(), d.has) << d.dateline;
        EXPECT_EQ(KXLogDate::time(d.dateline).has_value(), d.has) << d.dateline;
    }
    // The 7 and the "x" are not objects and are skipped without ending the list, so four elements
    // give two records. On the next line an object where an array is expected gives an empty list.
    EXPECT_TRUE(KXRechargeLogModel::listFromJson(jsonText(R"([{"amount":1}, 7, "x", {"amount":2}])")).size() == 2);
    EXPECT_TRUE(KXGiftUseLogModel::listFromJson(jsonText(R"({"count":1})")).empty());
}

TEST(WalletLogRecords, RechargeRowShowsPaymentStatusAndTime) {
    base::RunLoop::resetMain(std::make_shared<base::ManualClock>(0));
    ui::test::resetWorld();
    auto made = std::make_shared<KXRechargeLogCell>();
    auto& cell = *made;
    EXPECT_EQ(KXRechargeLogCell::getCellHeight(), 70);
    EXPECT_EQ(cell.goldLabel->text(), "金币");
    const double L = ui::Screen::main().longSide();
    EXPECT_EQ(cell.statusLabel->frame().x(), L - 95);

    cell.setRecharge(KXRechargeLogModel::fromJson(
        jsonText(R"({"amount":420,"totalFee":"6","status":2,"dateline":"2016-05-01 20:15:00","orderId":"KV1"})")));
    EXPECT_EQ(cell.goldLabel->attributedText()->string(), "支付 ￥6 购买420金币");
    const auto& runs = cell.goldLabel->attributedText()->runs();
    // The payment line is one string in three coloured runs; the middle one is blue and the first
    // black.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_TRUE(runs[1].color == ui::Color::rgb(0, 159, 249));
    EXPECT_TRUE(runs[0].color == ui::Color::black());
    EXPECT_EQ(cell.statusLabel->text(), "充值成功");
    EXPECT_TRUE(cell.statusLabel->textColor() == ui::Color::rgb(0, 244, 0));
    // The row shows hours and minutes only; the seconds of 20:15:00 are dropped.
    EXPECT_EQ(cell.timeLabel->text(), "20:15");
    EXPECT_EQ(cell.orderIdLabel->text(), "KV1");

    struct {
        int status;
        const char* text;
    } outcomes[] = {{-1, "查询失败"}, {0, "充值失败"}, {1, "发货失败"}};
    // The same cell is filled again and again, as a table reuses its rows, so each pass must
    // replace what the previous record left. The success colour has to turn red, and the 20:15
    // from the first record has to be cleared.
    for (const auto& o : outcomes) {
        KXRechargeLogModel m;
        m.status = o.status;
        cell.setRecharge(m);
        EXPECT_EQ(cell.statusLabel->text(), o.text);
        EXPECT_TRUE(cell.statusLabel->textColor() == ui::Color::rgb(244, 0, 0));
        EXPECT_EQ(cell.timeLabel->text(), "");  // an empty dateline has no time
    }
    // Status 9 matches no known outcome, so the label keeps the text of the last record set. The
    // expected text therefore depends on status 1 being the final entry in the table above.
    KXRechargeLogModel unknown;
    unknown.status = 9;
    cell.setRecharge(unknown);
    EXPECT_EQ(cell.statusLabel->text(), "发货失败");  // left as it was

    auto giftMade = std::make_shared<KXGiftUseLogCell>();
    auto& gift = *giftMade;
    gift.setGiftUse(KXGiftUseLogModel::initWithDict(
        jsonText(R"({"name":"火箭","count":"3","nickname":"主播","dateline":"2016-05-01 21:00:00"})")));
    // The count came as the text "3". Unlike the recharge row, the gift row keeps the day in its
    // time label.
    EXPECT_EQ(gift.giftLabel->text(), "火箭 ×3");
    EXPECT_EQ(gift.nicknameLabel->text(), "送给主播");
    EXPECT_EQ(gift.timeLabel->text(), "2016-05-01 21:00");
    ui::test::resetWorld();
}

TEST_F(WalletTest, RechargeLogPagesToTheEndWithTheUsersRequests) {
    signIn("501");
    // With 20 entries to a page, 45 entries make pages of 20, 20 and 5, so the last one is short.
    for (int i = 0; i < 45; ++i) wallet().addChargeEntry(wallettest::tokenOf("501"), chargeEntry(i));
    auto page = KXRechargeLogController::create();
    page->stime = "2016-05-01";
    page->etime = "2016-05-31";
    open(page);
    EXPECT_EQ(page->title(), "充值记录");
    ASSERT_TRUE(waitFor([&] { return page->entries.size() == 20; }));
    EXPECT_EQ(page->totalCount, 45);
    EXPECT_FALSE(page->isAllLoad);
    auto first = api().lastRequest("api/user/log.charge");
    EXPECT_EQ(first.method, "POST");
    auto form = first.params();
    EXPECT_EQ(form["nums"], "20");
    EXPECT_EQ(form["start"], "0");
    EXPECT_EQ(form["sid"], wallettest::tokenOf("501"));
    EXPECT_EQ(form["stime"], "2016-05-01");
    EXPECT_EQ(form["etime"], "2016-05-31");
    // Newest first, as the service sends them.
    EXPECT_EQ(page->entries[0]["orderId"].asString(), "KV44");

    // The second call comes while the first request is still in flight and must send nothing. The
    // request count of 3 further down confirms it.
    page->loadMoreData();
    page->loadMoreData();  // one page at a time
    ASSERT_TRUE(waitFor([&] { return page->entries.size() == 40; }));
    EXPECT_EQ(api().lastRequest("api/user/log.charge").params()["start"], "20");
    // The third page brings the list to 45, which equals totalCount, and that ends the paging
    // without a request for an empty page.
    page->loadMoreData();
    ASSERT_TRUE(waitFor([&] { return page->isAllLoad; }));
    EXPECT_EQ(page->entries.size(), 45u);
    EXPECT_EQ(api().lastRequest("api/user/log.charge").params()["start"], "40");
    EXPECT_EQ(page->footer->state(), ui::RefreshState::NoMoreData);
    page->loadMoreData();  // nothing more to ask for
    // Settling first gives a wrongly sent fourth request time to be counted; the three expected
    // ones started at 0, 20 and 40.
    settleAll();
    EXPECT_EQ(api().requestCount("api/user/log.charge"), 3u);
    ASSERT_EQ(page->tableView->numberOfRows(0), 45);
    auto row = std::dynamic_pointer_cast<KXRechargeLogCell>(page->tableView->cellForRow({0, 0}));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->orderIdLabel->text(), "KV44");

    // A refresh starts again from page 0 and replaces the list.
    page->loadNewData();
    // The list held 45 entries, so a size of 20 can only mean it was replaced; appending would
    // have given 65.
    ASSERT_TRUE(waitFor([&] { return page->entries.size() == 20; }));
    EXPECT_EQ(api().lastRequest("api/user/log.charge").params()["start"], "0");
}

TEST_F(WalletTest, GiftUseLogStopsOnAnEmptyPageAndShowsRefusals) {
    signIn("502");
    for (int i = 0; i < 3; ++i) {
        Json::Value e;
        e["name"] = "鲜花";
        e["count"] = std::to_string(i + 1);
        e["dateline"] = "2016-05-02 22:10:30";
        wallet().addGiftUseEntry(wallettest::tokenOf("502"), e);
    }
    // A service that claims more entries than it has: an empty page ends the list.
    api().setHandler("api/user/log.giftuse", [this](const standin::Request& r) {
        // The real reply is kept and only its total is raised to 100. After the first page the
        // list has 3 of 100, so the count cannot end the paging; the empty second page has to.
        standin::Reply reply = wallet().giftUseLog(r);
        Json::Value body;
        base::parseJson(reply.body, body);
        body["data"]["cnt"] = 100;
        return standin::Reply::json(body);
    });
    auto page = KXGiftUseLogController::create();
    open(page);
    EXPECT_EQ(page->title(), "送礼记录");
    ASSERT_TRUE(waitFor([&] { return page->entries.size() == 3; }));
    EXPECT_FALSE(page->isAllLoad);
    page->loadMoreData();
    ASSERT_TRUE(waitFor([&] { return page->isAllLoad; }));
    EXPECT_EQ(page->entries.size(), 3u);
    auto row = std::dynamic_pointer_cast<KXGiftUseLogCell>(page->tableView->cellForRow({0, 0}));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->giftLabel->text(), "鲜花 ×3");

    // A refresh still goes out after isAllLoad was set. The service's own message is what the
    // overlay must show.
    api().setError("api/user/log.giftuse", 2, "记录查询失败");
    page->loadNewData();
    ASSERT_TRUE(waitFor([&] { return !page->isLoading(); }));
    settleAll();
    EXPECT_EQ(overlayTexts().back(), "记录查询失败");
    // This reply is not JSON and carries no message to pass on, so the overlay falls back to the
    // general network text.
    api().setRawReply("api/user/log.giftuse", standin::Reply::text("<html>down</html>", 502));
    page->loadNewData();
    settleAll();
    EXPECT_EQ(overlayTexts().back(), "请检查网络");
    EXPECT_EQ(page->entries.size(), 3u);  // what was shown stays
}
