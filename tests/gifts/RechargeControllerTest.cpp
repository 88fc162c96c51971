// The recharge page and its success page: building on sign-in, the balance line, the product
// grid against the store's list, a purchase from the button to the success page, and how
// every way a purchase can end leaves the page.
#include <filesystem>

#include "gifts/KXRechargeCell.h"
#include "gifts/KXRechargeController.h"
#include "gifts/KXRechargeOKController.h"
#include "tests/gifts/WalletTestSupport.h"

namespace {

constexpr int k98 = 4;  // the tile of 98 yuan / 6860 gold

// Keeps the page of the running test and drives it as a user would, through the grid and the
// recharge button. The user, wallet, receipt table and popup come from WalletTest.
class RechargePageTest : public WalletTest {
protected:
    std::shared_ptr<KXRechargeController> openPage() {
        page = KXRechargeController::create();
        open(page);
        // Passing this time here means that the default selection cannot come after a test's own
        // choose() and replace it.
        base::RunLoop::main().advance(200);  // the default tile
        return page;
    }
    void choose(int item) { page->collectionView->selectItem(ui::IndexPath::forItem(item, 0), false); }
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // after a missed tap.
    void tapRecharge() { ASSERT_TRUE(ui::test::tap(page->rechargeBtn)); }
    // Until the purchase stops changing: the store's updates, the requests and their replies.
    void settle() { settleAll(); }
    std::string balanceText() const { return page->goldLabel->attributedText()->string(); }

    std::shared_ptr<KXRechargeController> page;
};

}  // namespace

TEST_F(RechargePageTest, SignedOutPageStaysEmptyUntilASignInBuildsItOnce) {
    openPage();
    EXPECT_EQ(page->title(), "充值");
    EXPECT_EQ(page->contentSizeInPopup.width, 450);
    EXPECT_FALSE(page->acountDetailBtn);
    // A signed-out page must not ask for a balance.
    EXPECT_EQ(api().requestCount("api/user/rich.get"), 0u);

    std::string r = "{\"transaction_id\":\"t\",\"product_id\":\"x\"}";
    // One receipt of user 501 left over at status 0, which is a row still waiting to be confirmed
    // by the server.
    ASSERT_TRUE(table().save({"501", "KV-old", {r.begin(), r.end()}, 0}));
    signIn("501", true);
    // The sign-in submits the row at once, while the page is built up to 200 ms later. Both checks
    // must therefore run before the clock moves.
    EXPECT_EQ(IAPTool::sharedIAPTool().submittingCount(), 1u);  // sent before the page is built
    EXPECT_FALSE(page->acountDetailBtn);
    base::RunLoop::main().advance(200);
    ASSERT_TRUE(page->acountDetailBtn);
    // Kept to compare after the second sign-in: a page built twice would hold a different button.
    auto built = page->acountDetailBtn;
    EXPECT_EQ(page->rechargeData.size(), 6u);
    EXPECT_EQ(page->collectionView->indexPathsForSelectedItems(),
              std::vector<ui::IndexPath>{ui::IndexPath::forItem(0, 0)});
    // Lets the first submission finish, so that the second sign-in starts one of its own.
    waitIdle();

    // Every sign-in while the page exists submits again; the page is not built twice.
    signIn("501", true);
    base::RunLoop::main().advance(200);
    waitIdle();
    EXPECT_EQ(page->acountDetailBtn, built);
    // One row and two sign-ins give two requests.
    EXPECT_EQ(api().requestCount(IAPTool::kNotifyPath), 2u);
}

TEST_F(RechargePageTest, BalanceLineShowsTheStoredCountThenTheServersAndTilesShowTheProducts) {
    signIn("501");
    user_->rich->gold->count = 12;
    // The reply has to come later than the 200 ms that openPage() lets pass. With 300 ms the
    // stored 12 is still on the line when it is first checked.
    api().setDelay("api/user/rich.get", 300);
    openPage();
    EXPECT_EQ(balanceText(), " 12 金币");
    // This wait ends at the first change of the text. Running until idle then lets the line settle
    // before its exact wording is compared.
    ASSERT_TRUE(waitFor([&] { return balanceText() != " 12 金币"; }));
    ui::test::runUntilIdle();
    EXPECT_EQ(balanceText(), "350金币");
    EXPECT_EQ(user_->rich->gold->count, 350);
    const auto& runs = page->goldLabel->attributedText()->runs();
    // Guards the index below, since size() - 2 on a shorter list would wrap around to a huge
    // unsigned number.
    ASSERT_GE(runs.size(), 2u);
    EXPECT_TRUE(runs[runs.size() - 2].color == ui::Color::rgb(0, 206, 25));

    // In braces the section comes first and the item second, the reverse of
    // IndexPath::forItem(item, section) in choose().
    auto tile = std::dynamic_pointer_cast<KXRechargeCell>(page->collectionView->cellForItem({0, k98}));
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->priceLabel->text(), "￥98");
    EXPECT_EQ(tile->goldLabel->text(), "6860金币");
    EXPECT_EQ(tile->productId(), "com.pelkora.korvelHD.6860gold");
    EXPECT_TRUE(tile->selectTip->isHidden());
    choose(k98);
    EXPECT_FALSE(tile->selectTip->isHidden());
    EXPECT_TRUE(tile->layer().borderColor == ui::Color::rgb(0, 206, 25));
    auto first = std::dynamic_pointer_cast<KXRechargeCell>(page->collectionView->cellForItem({0, 0}));
    EXPECT_TRUE(first->selectTip->isHidden());  // one tile at a time

    // A refused balance request says why; the line keeps its count.
    api().setDelay("api/user/rich.get", 0);
    api().setError("api/user/rich.get", 3, "余额查询失败");
    page->updateUserRich();
    // The overlay list can be empty while the request is still under way, so it is tested before
    // back() is called on it.
    ASSERT_TRUE(waitFor([&] { return !overlayTexts().empty() && overlayTexts().back() == "余额查询失败"; }));
    EXPECT_EQ(balanceText(), "350金币");

    // "账户明细" shows nothing and opens nothing.
    size_t alerts = ui::test::shownAlerts().size();
    ASSERT_TRUE(ui::test::tap(page->acountDetailBtn));
    ui::test::runUntilIdle();
    EXPECT_EQ(ui::test::shownAlerts().size(), alerts);
    EXPECT_EQ(popup_->viewControllers().size(), 1u);
}

TEST_F(RechargePageTest, ConfirmedPurchaseShowsTheSuccessPageAndTellsTheBalanceViews) {
    signIn("501");
    // Watching starts before the purchase so that its notification is not missed.
    auto riches = watch(KX_NOTI_RICH_CHANGE);
    openPage();
    choose(k98);
    // Drops what opening the page may have shown, because the list below is compared as a whole.
    ui::test::clearOverlays();
    tapRecharge();
    settle();
    // One text for each stage in order: order number, product information, payment, receipt check.
    // A stage that is skipped or repeated breaks the comparison.
    EXPECT_EQ(overlayTexts(), (std::vector<std::string>{"获取订单号..", "获取充值信息...", "正在进行充值...", "正在验证收据..."}));
    EXPECT_EQ(overlaysUp(page->view()), 0u);
    EXPECT_TRUE(ui::test::shownAlerts().empty());
    EXPECT_EQ(riches->size(), 1u);
    EXPECT_EQ(IAPTool::sharedIAPTool().orderId, wallet().orders().at(0).orderId);
    // Status 1 marks a receipt that the server has confirmed. The row is found by the same order
    // number that the wallet issued.
    EXPECT_EQ(table().find(IAPTool::sharedIAPTool().orderId)->status, 1);
    EXPECT_EQ(wallet().creditedGold(wallettest::tokenOf("501")), 6860);

    // The success page follows the confirmation after a delay of its own, which settle() need not
    // cover.
    base::RunLoop::main().advance(500);
    ASSERT_EQ(popup_->viewControllers().size(), 2u);
    auto ok = std::dynamic_pointer_cast<KXRechargeOKController>(popup_->topViewController());
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->title(), "充值成功");
    EXPECT_EQ(ok->accountLabel->text(), "user501");
    EXPECT_EQ(ok->goldLabel->text(), "6860金币");
    EXPECT_EQ(ok->coinLabel->text(), "6860柯维币");
}

TEST_F(RechargePageTest, SuccessPageOfAnEntryWithoutGoldShowsZero) {
    signIn("501");
    auto ok = KXRechargeOKController::create();
    // An object without a gold entry. It has to be set before view() is called, since the labels
    // are filled when the view is built.
    ok->dict = Json::Value(Json::objectValue);
    ok->view();
    EXPECT_EQ(ok->goldLabel->text(), "0金币");
    EXPECT_EQ(ok->coinLabel->text(), "0柯维币");
    EXPECT_EQ(ok->contentSizeInPopup.height, 450);
}

TEST_F(RechargePageTest, PageOutsideAPopupConfirmsWithoutASuccessPage) {
    signIn("501");
    auto riches = watch(KX_NOTI_RICH_CHANGE);
    page = KXRechargeController::create();
    // Presented directly, the page has no popup to push a success page onto. The purchase must
    // still be confirmed and announced, and the overlay removed.
    home_->presentViewController(page, false);
    base::RunLoop::main().advance(200);
    ASSERT_TRUE(page->rechargeBtn);
    // No tile is chosen here, so the default one is bought.
    tapRecharge();
    settle();
    EXPECT_EQ(riches->size(), 1u);
    EXPECT_EQ(table().search(KXReceiptFilter::statusIs(1)).size(), 1u);
    EXPECT_FALSE(page->presentedViewController());
    EXPECT_EQ(overlaysUp(page->view()), 0u);
}

TEST_F(RechargePageTest, StoreListOfFiveWarnsAtBuildAndRefusesOnlyTheMissingProduct) {
    // The tool is reset before the catalogue changes and started again afterwards, so that it
    // works from the shorter store list and not from the one it already had.
    IAPTool::sharedIAPTool().reset();
    ext::Purchase::shared().setCatalogue(wallettest::catalogue(5));
    startTool();
    signIn("501");
    openPage();
    EXPECT_EQ(alertMessages(), std::vector<std::string>{KXRechargeController::kNoProductList});
    // The grid comes from the page's own six products, not from the store's list, so the missing
    // one still has a tile.
    EXPECT_EQ(page->collectionView->numberOfItems(0), 6);
    choose(5);
    tapRecharge();
    ui::test::runUntilIdle();
    EXPECT_EQ(alertMessages().back(), KXRechargeController::kNoProduct);
    // The product is checked before anything is sent: a refusal here leaves no order on the
    // server.
    EXPECT_EQ(api().requestCount(IAPTool::kOrderPath), 0u);
    choose(0);
    tapRecharge();
    settle();
    EXPECT_EQ(table().search(KXReceiptFilter::statusIs(1)).size(), 1u);
    // Still the two earlier alerts, one at build and one for the missing product. The purchase
    // that went through added none.
    EXPECT_EQ(alertMessages().size(), 2u);
}

TEST_F(RechargePageTest, OrderRefusalsAndAnOrderWithoutIdStartNoPayment) {
    signIn("501");
    openPage();
    struct Case {
        // Run inside the loop, just before the tap, so that each reply is in place for its own
        // purchase. In turn: a refusal with the server's own text, a reply that is not JSON, and a
        // success without an order number. The last two share the general message.
        std::function<void()> script;
        std::string alert;
    } cases[] = {
        {[&] { api().setError(IAPTool::kOrderPath, 1, "下单太频繁"); }, "下单太频繁"},
        {[&] { api().setRawReply(IAPTool::kOrderPath, standin::Reply::text("<html>down</html>", 502)); },
         KXRechargeController::kOrderFailed},
        {[&] { api().setData(IAPTool::kOrderPath, Json::Value(Json::objectValue)); }, KXRechargeController::kOrderFailed},
    };
    for (const auto& c : cases) {
        c.script();
        tapRecharge();
        settle();
        EXPECT_EQ(alertMessages().back(), c.alert);
        EXPECT_EQ(overlaysUp(page->view()), 0u) << c.alert;
    }
    // No transaction and no charge: each of the three purchases stopped before the store was asked
    // for money.
    EXPECT_TRUE(ext::Purchase::shared().transactions().empty());
    EXPECT_TRUE(ext::Purchase::shared().charges().empty());
}

TEST_F(RechargePageTest, OverlayClearsInEveryWayAPurchaseEnds) {
    signIn("501");
    openPage();
    using O = ext::PaymentOutcome;
    struct Case {
        const char* name;
        std::function<void()> script;
        std::vector<std::string> alerts;  // shown by this purchase
    } cases[] = {
        {"failed", [] { ext::Purchase::shared().setNextOutcomes({O::Fail}); }, {KXRechargeController::kPaymentFailed}},
        {"cancelled", [] { ext::Purchase::shared().setNextOutcomes({O::Cancel}); }, {KXRechargeController::kPaymentFailed}},
        {"failed quietly", [] { ext::Purchase::shared().setNextOutcomes({O::FailWithoutError}); }, {}},
        {"error while purchasing", [] { ext::Purchase::shared().setNextOutcomes({O::ErrorWhilePurchasing}); },
         {"无法连接到 iTunes Store", KXRechargeController::kPaymentFailed}},
        {"restored", [] { ext::Purchase::shared().setNextOutcomes({O::Restore}); }, {}},
        {"deferred", [] { ext::Purchase::shared().setNextOutcomes({O::Defer}); }, {}},
        {"receipt refused", [&] { api().setError(IAPTool::kNotifyPath, 5, "收据无效"); }, {"收据无效"}},
        {"receipt unanswered",
         [&] { api().setRawReply(IAPTool::kNotifyPath, standin::Reply::text("<html>down</html>", 502)); },
         {KXRechargeController::kCheckFailed}},
        {"receipt not saved",
         [&] {
             // The receipt folder moved aside and a file in its place.
             std::filesystem::rename(table().dataDir(), table().dataDir() + ".aside");
             // With a plain file where the folder belongs, the receipt cannot be written. This
             // case has to stay last, because api().reset() does not undo it and later purchases
             // would fail in the same way.
             ASSERT_TRUE(base::writeFileAtomic(table().dataDir(), "in the way"));
         },
         {KXRechargeController::kReceiptNotSaved}},
    };
    for (const auto& c : cases) {
        // Takes away the reply set by the case before, so that each case meets only its own
        // trouble.
        api().reset();
        c.script();
        // The alerts pile up over the whole test, so a case is judged by what was added after this
        // count.
        size_t before = alertMessages().size();
        tapRecharge();
        settle();
        // Held in a variable because both iterators below must belong to the same list.
        auto all = alertMessages();
        std::vector<std::string> shown(all.begin() + static_cast<long>(before), all.end());
        EXPECT_EQ(shown, c.alerts) << c.name;
        EXPECT_EQ(overlaysUp(page->view()), 0u) << c.name;
        EXPECT_EQ(popup_->viewControllers().size(), 1u) << c.name;
    }
    // Only the deferred payment and the unsaved receipt are still with the store.
    auto queue = ext::Purchase::shared().transactions();
    // The indexes follow the order of the cases: the deferred payment came before the unsaved
    // receipt. The other seven must have left the queue.
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].transactionState, ext::TransactionState::Deferred);
    EXPECT_EQ(queue[1].transactionState, ext::TransactionState::Purchased);
    // The refused and the unanswered receipts wait at 0 for the next opening of the page.
    EXPECT_EQ(table().search(KXReceiptFilter::statusIs(0)).size(), 2u);

    // Next start with room on disk and a working service: the kept transaction is saved and
    // confirmed, the deferred one approved; opening the page submits the waiting rows.
    std::filesystem::remove(table().dataDir());
    // The file had to be removed first, since a directory cannot be renamed onto a plain file.
    std::filesystem::rename(table().dataDir() + ".aside", table().dataDir());
    api().reset();
    startTool();
    // Uses the identifier from the copy of the queue taken before the restart.
    ASSERT_TRUE(ext::Purchase::shared().approveDeferred(queue[0].transactionIdentifier));
    settle();
    auto again = KXRechargeController::create();
    popup_->pushViewController(again, false);
    settle();
    EXPECT_TRUE(ext::Purchase::shared().transactions().empty());
    EXPECT_EQ(table().search(KXReceiptFilter::statusIsNot(1)).size(), 0u);
    // Four rows: the refused, the unanswered, the unsaved and the deferred receipt. The failed,
    // cancelled and restored cases left none.
    EXPECT_EQ(table().search(KXReceiptFilter::all()).size(), 4u);
    // A receipt submitted more than once must not be credited twice. Orders whose payment failed
    // have no credit, hence at most one and not exactly one.
    for (const auto& order : wallet().orders()) EXPECT_LE(order.credits, 1);
}
