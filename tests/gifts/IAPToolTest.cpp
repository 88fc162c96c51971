// The purchase tool over the store stand-in and the stand-in service: the product table, the
// order and receipt requests on the wire, a purchase end to end, what is kept when a save
// fails, and the resubmission of stored receipts.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "app/net/UserTool.h"

#include "tests/gifts/WalletTestSupport.h"

namespace {

using wallettest::decodedParam;
using wallettest::tokenOf;

// Product ids end in the gold they buy, which is the price times 70: 6 gives 420 and 98 gives
// 6860. Neither id is the last table entry, 518 times 70, which one test below leaves out of the
// store's catalogue.
constexpr const char* k420 = "com.pelkora.korvelHD.420gold";
constexpr const char* k6860 = "com.pelkora.korvelHD.6860gold";

// Runs one purchase through the tool and records how it ended.
struct Purchase {
    // Endings are appended in the order they arrive, so comparing the whole vector with a single
    // entry also shows that no other ending came before it.
    std::vector<std::string> outcome;  // "notKept", "kept", "success", "error", "failure"
    std::vector<ext::TransactionState> updates;
    // The callbacks capture this, so the Purchase must stay at the same address until the tool has
    // finished with them. The tests keep it as a local declared before buy and wait for an outcome
    // before they leave.
    IAPTool::PurchaseEvents events() {
        IAPTool::PurchaseEvents e;
        e.update = [this](const ext::PurchaseTransaction& t) { updates.push_back(t.transactionState); };
        e.notKept = [this] { outcome.push_back("notKept"); };
        e.kept = [this] { outcome.push_back("kept"); };
        e.success = [this](const Json::Value&) { outcome.push_back("success"); };
        e.error = [this](const Json::Value&) { outcome.push_back("error"); };
        e.failure = [this](const NetError&) { outcome.push_back("failure"); };
        return e;
    }
};

}  // namespace

TEST(IAPToolProducts, SixFixedProductsAndIdentifierChecks) {
    Json::Value products = IAPTool::getProducts();
    ASSERT_EQ(products.size(), 6u);
    // Yuan prices in table order. Gold and id are both worked out from them, so a product whose id
    // and gold disagree fails here: 518 must give 36260 in both places.
    const int prices[] = {6, 12, 30, 50, 98, 518};
    for (Json::ArrayIndex i = 0; i < 6; ++i) {
        EXPECT_EQ(products[i]["price"].asInt(), prices[i]);
        EXPECT_EQ(products[i]["gold"].asInt(), prices[i] * 70);  // 70 gold a yuan
        EXPECT_EQ(products[i]["productId"].asString(),
                  "com.pelkora.korvelHD." + std::to_string(prices[i] * 70) + "gold");
    }
    products[0]["gold"] = 1;  // a new array each call
    EXPECT_EQ(IAPTool::getProducts()[0]["gold"].asInt(), 420);
    EXPECT_EQ(IAPTool::getProductesIDs().size(), 6u);
    // The match has to be on the whole id. "840" without "gold" is only a prefix of a real id and
    // "840goldx" only begins with one, so a prefix or substring comparison would wrongly accept
    // one of them.
    struct {
        std::string id;
        bool contained;
    } cases[] = {{"", false}, {"com.pelkora.korvelHD.840gold", true}, {"com.pelkora.korvelHD.840", false},
                 {"com.pelkora.korvelHD.840goldx", false}};
    for (const auto& c : cases) EXPECT_EQ(IAPTool::productesIDContainsID(c.id), c.contained) << c.id;
    // An unknown id gives a null value and unreadable text gives an empty optional, so callers
    // must test the result before they use it.
    EXPECT_TRUE(IAPTool::productEntry("nope").isNull());
    EXPECT_FALSE(IAPTool::toJSON("{broken").has_value());
    EXPECT_EQ((*IAPTool::toJSON("{\"a\":[1]}"))["a"][0].asInt(), 1);
}

TEST(IAPToolBinding, PaymentTagCarriesOrderAndBuyer) {
    auto tag = IAPTool::bindingTag({"KV1", "501"});
    auto back = IAPTool::parseBinding(tag);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->orderId, "KV1");
    EXPECT_EQ(back->uid, "501");
    // Text that is not JSON, a numeric order id and an array in place of an object each give no
    // binding at all, rather than one with blank fields.
    for (std::string bad : {"", "KV1", "{\"orderId\":\"\"}", "{\"orderId\":7}", "[]"}) {
        EXPECT_FALSE(IAPTool::parseBinding(bad).has_value()) << bad;
    }
}

TEST_F(WalletTest, ProductLookupWaitsForTheStoreAndSkipsInvalidIds) {
    // Other tests in this fixture look products up without calling initProducts first, so the
    // shared tool is reset here to bring back the state in which the store has not answered. The
    // catalogue must be in place before initProducts asks for it.
    IAPTool::sharedIAPTool().reset();
    ext::Purchase::shared().setCatalogue(wallettest::catalogue(5));  // the store lacks the last one
    IAPTool::sharedIAPTool().initProducts();
    EXPECT_FALSE(IAPTool::sharedIAPTool().getSKProductByProductId(k420).has_value());  // no answer yet
    ui::test::runUntilIdle();
    EXPECT_TRUE(IAPTool::sharedIAPTool().getSKProductByProductId(k420).has_value());
    // catalogue(5) stops before the sixth product, 518 times 70. The tool asks for it all the
    // same, and the store names it among the invalid ids instead of failing the whole request.
    EXPECT_FALSE(IAPTool::sharedIAPTool().getSKProductByProductId("com.pelkora.korvelHD.36260gold").has_value());
    EXPECT_EQ(IAPTool::sharedIAPTool().response->invalidProductIds,
              std::vector<std::string>{"com.pelkora.korvelHD.36260gold"});
    EXPECT_FALSE(IAPTool::sharedIAPTool().iap()->production);
}

TEST_F(WalletTest, OrderAndReceiptRequestsCarryScrambledPrettyJson) {
    signIn("501");
    auto& tool = IAPTool::sharedIAPTool();
    std::string orderId;
    // The error and failure callbacks are null, so a refused or lost order request shows up only
    // as the wait below running out.
    tool.getOrderId(*tool.getSKProductByProductId(k6860),
                    [&](const Json::Value& reply) { orderId = KXSafe::stringFor(reply["data"], "orderId"); }, nullptr,
                    nullptr);
    ASSERT_TRUE(waitFor([&] { return !orderId.empty(); }));
    auto order = api().lastRequest(IAPTool::kOrderPath);
    EXPECT_EQ(order.method, "POST");
    EXPECT_EQ(order.query["sid"], tokenOf("501"));  // in the query, not the form
    EXPECT_EQ(order.form().count("sid"), 0u);
    // The parameter is decoded by hand here because decodedParam returns parsed JSON, in which the
    // line breaks can no longer be seen.
    std::string text = *CommonFunc::dateDecode(order.form()["param"], KXAppConfig::shared().scramblerKey());
    EXPECT_NE(text.find('\n'), std::string::npos);  // pretty-printed
    Json::Value object = decodedParam(order);
    EXPECT_EQ(object["product"].asString(), k6860);
    EXPECT_EQ(object["payFrom"].asString(), "ipad");
    EXPECT_EQ(object["askid"].asString().size() >= 9, true);
    // Product, payFrom and askid are the whole object. A field added to the order request must be
    // added here too.
    EXPECT_EQ(object.size(), 3u);

    // A plain ASCII receipt: Base64 of its text is Base64 of its bytes.
    std::string receipt = "{\"transaction_id\":\"1\",\"product_id\":\"x\"}";
    // Either answer will do, because this part checks only what was sent. The product "x" is not
    // in the table, so the test does not depend on the service accepting the receipt.
    bool answered = false;
    tool.checkReceipt(orderId, {receipt.begin(), receipt.end()}, [&](const Json::Value&) { answered = true; },
                      [&](const Json::Value&) { answered = true; }, nullptr);
    ASSERT_TRUE(waitFor([&] { return answered; }));
    Json::Value notify = decodedParam(api().lastRequest(IAPTool::kNotifyPath));
    EXPECT_EQ(notify["orderId"].asString(), orderId);
    EXPECT_EQ(notify["receipt"].asString(), CommonFunc::base64Encode(receipt));
    EXPECT_TRUE(notify["askid"].isString());
}

TEST_F(WalletTest, PurchaseEndToEndCreditsTheBuyerOnceAndConfirmsTheRow) {
    signIn("501");
    auto& tool = IAPTool::sharedIAPTool();
    // The observer gets a name for each stage of the tool's work, which lets the test check the
    // order of steps that leave no other trace, such as saving before finishing.
    std::vector<std::string> steps;
    tool.stepObserver = [&](const std::string& s) { steps.push_back(s); };
    std::string orderId;
    tool.getOrderId(*tool.getSKProductByProductId(k420),
                    [&](const Json::Value& reply) { orderId = KXSafe::stringFor(reply["data"], "orderId"); }, nullptr,
                    nullptr);
    ASSERT_TRUE(waitFor([&] { return !orderId.empty(); }));
    Purchase p;
    ASSERT_TRUE(tool.buy(*tool.getSKProductByProductId(k420), orderId, "501", p.events()));
    ASSERT_TRUE(waitFor([&] { return !p.outcome.empty(); }));
    // "kept" is not reported on this path although the row was saved: a purchase that gets its
    // confirmation ends in "success" alone.
    EXPECT_EQ(p.outcome, std::vector<std::string>{"success"});
    EXPECT_EQ(p.updates, (std::vector<ext::TransactionState>{ext::TransactionState::Purchasing,
                                                             ext::TransactionState::Purchased}));
    // "saved" has to come before "finished". Once the store is told that a transaction is finished
    // it stops delivering it, so a crash between the two steps in the other order would lose a
    // paid receipt.
    EXPECT_EQ(steps, (std::vector<std::string>{"order", "payment", "purchased", "saved", "finished", "submitted",
                                               "answered", "confirmed"}));

    // The service credited the order once, for the store's transaction.
    auto charges = ext::Purchase::shared().charges();
    ASSERT_EQ(charges.size(), 1u);
    auto order = wallet().orderFor(orderId);
    // The credit count and the transaction id are read from the service's own record of the order,
    // so this does not rely on what the tool reported about itself.
    EXPECT_EQ(order.credits, 1);
    EXPECT_EQ(order.transactionId, charges[0].transactionIdentifier);
    EXPECT_TRUE(ext::Purchase::shared().transactions().empty());  // finished with the store

    // The row: the buyer, the receipt, confirmed; its file owner-only, named "data...".
    auto row = table().find(orderId);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->uid, "501");
    EXPECT_EQ(row->status, 1);
    EXPECT_EQ(row->receipt, charges[0].transactionReceipt);
    size_t files = 0;
    // Every entry in the folder is counted and checked, so a temporary file left behind by a save
    // would fail the test. rfind with position 0 matches only at the start of the name.
    for (auto& e : std::filesystem::directory_iterator(table().dataDir())) {
        ++files;
        EXPECT_EQ(e.path().filename().string().rfind("data", 0), 0u);
        EXPECT_EQ(wallettest::modeOf(e.path().string()), 0600);
    }
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(wallettest::modeOf(table().dataDir()), 0700);
    EXPECT_EQ(wallettest::modeOf(ext::Purchase::filePath()), 0600);

    // The balance the service now reports includes the gold and as many coins.
    Json::Value rich;
    UserTool::getUserRich([&](const Json::Value& reply) { rich = reply["data"]; }, nullptr, nullptr);
    // The value starts as null and becomes an object only when the reply arrives, so its type
    // serves as the signal that the answer is there.
    ASSERT_TRUE(waitFor([&] { return rich.isObject(); }));
    // The account starts with 350 gold and 1200 coins, so a purchase of 420 must give 770 and
    // 1620. A second credit would show as 1190 gold.
    EXPECT_EQ(rich["gold"]["count"].asInt64(), 350 + 420);
    EXPECT_EQ(rich["coin"]["count"].asInt64(), 1200 + 420);

    // Opening the page again later sends nothing for a confirmed row.
    tool.subimtFailedReceipt();
    // The count is read straight after the call: a row with status 1 is passed over before any
    // request is made, and the order's notify count stays at the one from the purchase.
    EXPECT_EQ(tool.submittingCount(), 0u);
    EXPECT_EQ(wallet().orderFor(orderId).notifies, 1);
}

TEST_F(WalletTest, NoPaymentStartsWithoutAnOrderId) {
    signIn("501");
    auto& tool = IAPTool::sharedIAPTool();
    Purchase p;
    EXPECT_FALSE(tool.buy(*tool.getSKProductByProductId(k420), "", "501", p.events()));
    // Running the loop until it is idle gives a payment that was queued after all the chance to
    // appear before the three checks below.
    ui::test::runUntilIdle();
    EXPECT_TRUE(ext::Purchase::shared().transactions().empty());
    EXPECT_TRUE(ext::Purchase::shared().charges().empty());
    EXPECT_TRUE(p.updates.empty());
}

TEST_F(WalletTest, ReceiptThatCannotBeSavedKeepsTheTransactionForTheNextStart) {
    signIn("501");
    // The receipt folder cannot be made: a file stands where it goes.
    const std::string dataDir = table().dataDir();
    // Only the parent folder is made. The last part of the path must stay free for the blocking
    // file.
    std::filesystem::create_directories(std::filesystem::path(dataDir).parent_path());
    ASSERT_TRUE(base::writeFileAtomic(dataDir, "in the way"));
    auto& tool = IAPTool::sharedIAPTool();
    std::vector<std::string> steps;
    tool.stepObserver = [&](const std::string& s) { steps.push_back(s); };
    Purchase p;
    // This order id was made up here and never issued by getOrderId. The service's refusal further
    // down, and so the unconfirmed row, depends on that.
    ASSERT_TRUE(tool.buy(*tool.getSKProductByProductId(k420), "KV-save", "501", p.events()));
    ASSERT_TRUE(waitFor([&] { return !p.outcome.empty(); }));
    EXPECT_EQ(p.outcome, std::vector<std::string>{"notKept"});
    // The transaction must not be finished while the receipt is not on disk, because the store's
    // queue then holds the only lasting copy of it.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "finished"), 0);
    auto queue = ext::Purchase::shared().transactions();
    ASSERT_EQ(queue.size(), 1u);  // the store still holds the paid transaction
    EXPECT_EQ(queue[0].transactionState, ext::TransactionState::Purchased);
    // An unsaved receipt is not submitted either: the save has to succeed before anything goes to
    // the service.
    EXPECT_EQ(api().requestCount(IAPTool::kNotifyPath), 0u);

    // Next start, with room on disk: delivered again, kept, finished, submitted. The service
    // refuses this unknown order, so the row stays unconfirmed for the next resubmission.
    std::filesystem::remove(dataDir);
    startTool();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(ext::Purchase::shared().transactions().empty());
    // startTool is not given the order id, so finding the row under it shows that the redelivered
    // transaction still carried its binding.
    auto row = table().find("KV-save");
    ASSERT_TRUE(row.has_value());
    // Status 0 marks a row that was submitted without being confirmed. It is resubmitted just like
    // -1, while 1 is final.
    EXPECT_EQ(row->status, 0);
    EXPECT_EQ(row->uid, "501");
    EXPECT_EQ(api().requestCount(IAPTool::kNotifyPath), 1u);
}

TEST_F(WalletTest, ResubmissionSendsOnlyTheSignedInBuyersUnconfirmedRows) {
    auto receipt = [](const std::string& t) {
        std::string r = "{\"transaction_id\":\"" + t + "\",\"product_id\":\"com.pelkora.korvelHD.420gold\"}";
        return std::vector<uint8_t>(r.begin(), r.end());
    };
    // Orders the service issued to 501 and 502, as rows left by earlier runs.
    std::map<std::string, std::string> orderOf;
    for (auto [uid, key] : std::vector<std::pair<std::string, std::string>>{
             {"501", "a"}, {"501", "b"}, {"501", "c"}, {"502", "d"}, {"", "e"}}) {
        // Each order is requested while its own buyer is signed in, so that the service ties it to
        // that account. The row without a recorded buyer gets an order of 501, which lets 501's
        // resubmission confirm it.
        signIn(uid.empty() ? "501" : uid);
        std::string id;
        IAPTool::sharedIAPTool().getOrderId(*IAPTool::sharedIAPTool().getSKProductByProductId(k420),
                                            [&](const Json::Value& r) { id = KXSafe::stringFor(r["data"], "orderId"); },
                                            nullptr, nullptr);
        ASSERT_TRUE(waitFor([&] { return !id.empty(); }));
        orderOf[key] = id;
    }
    // Signing out first makes the next resubmission run with nobody signed in while four rows are
    // still unconfirmed.
    signOut();
    // The five rows cover each case: -1 and 0 for 501 are due, 1 is already confirmed, one belongs
    // to 502, and one has no recorded buyer and goes out with whoever is signed in.
    ASSERT_TRUE(table().save({"501", orderOf["a"], receipt("ta"), -1}));
    ASSERT_TRUE(table().save({"501", orderOf["b"], receipt("tb"), 0}));
    ASSERT_TRUE(table().save({"501", orderOf["c"], receipt("tc"), 1}));
    ASSERT_TRUE(table().save({"502", orderOf["d"], receipt("td"), 0}));
    ASSERT_TRUE(table().save({"", orderOf["e"], receipt("te"), -1}));  // kept before buyers were recorded

    IAPTool::sharedIAPTool().subimtFailedReceipt();  // nobody signed in: nothing
    EXPECT_EQ(IAPTool::sharedIAPTool().submittingCount(), 0u);

    signIn("501");
    IAPTool::sharedIAPTool().subimtFailedReceipt();
    IAPTool::sharedIAPTool().subimtFailedReceipt();  // rows on their way are not sent twice
    // Three rows are on their way: a, b and e. Row c is confirmed and d belongs to 502. A second
    // round that sent them again would make six.
    EXPECT_EQ(IAPTool::sharedIAPTool().submittingCount(), 3u);
    ASSERT_TRUE(waitIdle());
    std::set<std::string> sent;
    for (const auto& r : api().requests(IAPTool::kNotifyPath)) {
        EXPECT_EQ(r.query.at("sid"), tokenOf("501"));
        // A set hides repeats, so duplicates are caught by the total at the end of the test: three
        // requests for 501 and one for 502 make 4.
        sent.insert(decodedParam(r)["orderId"].asString());
    }
    EXPECT_EQ(sent, (std::set<std::string>{orderOf["a"], orderOf["b"], orderOf["e"]}));
    EXPECT_EQ(table().find(orderOf["a"])->status, 1);
    EXPECT_EQ(table().find(orderOf["b"])->status, 1);
    EXPECT_EQ(table().find(orderOf["d"])->status, 0);  // 502's row waits for 502

    signIn("502");
    IAPTool::sharedIAPTool().subimtFailedReceipt();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(table().find(orderOf["d"])->status, 1);
    EXPECT_EQ(decodedParam(api().lastRequest(IAPTool::kNotifyPath))["orderId"].asString(), orderOf["d"]);
    EXPECT_EQ(api().requestCount(IAPTool::kNotifyPath), 4u);
}

TEST_F(WalletTest, FailedResubmissionKeepsTheRowAndALateFailureNeverUndoesAConfirmation) {
    signIn("501");
    std::string r = "{\"transaction_id\":\"t1\",\"product_id\":\"com.pelkora.korvelHD.420gold\"}";
    ASSERT_TRUE(table().save({"501", "KV-late", {r.begin(), r.end()}, -1}));
    // The first fault is an HTML page with status 502, which is no reply of the service at all.
    // The second is a proper reply with an error code. Both must leave the row at 0, and the
    // second round also shows that a row at 0 is sent again.
    for (auto fault : {0, 1}) {
        if (fault == 0) api().setRawReply(IAPTool::kNotifyPath, standin::Reply::text("<html>down</html>", 502));
        if (fault == 1) api().setError(IAPTool::kNotifyPath, 7, "收据无效");
        IAPTool::sharedIAPTool().subimtFailedReceipt();
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(table().find("KV-late")->status, 0) << fault;
    }
    // Confirmed, then a failed answer of an earlier attempt arrives: still confirmed.
    ASSERT_TRUE(table().setStatus("KV-late", 1));
    // The call returns true although the row does not change. Lowering a confirmed row counts as
    // handled, not as a failed write.
    ASSERT_TRUE(table().setStatus("KV-late", 0));
    EXPECT_EQ(table().find("KV-late")->status, 1);
}
