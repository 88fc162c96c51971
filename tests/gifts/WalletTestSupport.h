#pragma once
// One world per wallet test: a temporary documents folder (the receipt table and the store's
// queue live there), the manual clock, a clean UI kit with a window, the stand-in service's
// API and wallet on loopback, the store stand-in selling the six products, the purchase tool
// started as at launch, and a signed-in user as the shell's global state would hold it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account/KXUser.h"
#include "account/KXUserRich.h"
#include "app/net/KXNetWorkManager.h"
#include "app/store/KXReceiptTable.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXAppConfig.h"
#include "app/ui/KXNotifications.h"
#include "app/ui/KXSafe.h"
#include "gifts/IAPTool.h"
#include "gifts/KXGiftHooks.h"
#include "platform/base/Clock.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/ext/Purchase.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/PopupPageWorld.h"
#include "tools/standin/Wallet.h"

namespace wallettest {

// The store's view of the six products (title and display price are what the store shows).
inline std::vector<ext::PurchaseProduct> catalogue(size_t count = 6) {
    std::vector<ext::PurchaseProduct> products;
    for (const auto& entry : IAPTool::getProducts()) {
        if (products.size() == count) break;
        products.push_back({KXSafe::stringFor(entry, "productId"), KXSafe::stringFor(entry, "gold") + "金币",
                            KXSafe::stringFor(entry, "price") + ".00"});
    }
    return products;
}

inline std::string tokenOf(const std::string& uid) { return "standin-token-" + uid; }

inline std::shared_ptr<KXUser> makeUser(const std::string& uid) {
    auto user = std::make_shared<KXUser>();
    user->uid = uid;
    user->token = tokenOf(uid);
    user->nickname = "user" + uid;
    user->rich = std::make_shared<KXUserRich>();
    user->rich->gold = std::make_shared<KXGold>();
    user->rich->coin = std::make_shared<KXCoin>();
    return user;
}

// The "param" field of a wallet request, unscrambled and parsed (null when it is not one).
inline Json::Value decodedParam(const standin::Request& request) {
    auto params = request.params();
    if (!params.count("param")) return Json::Value();
    auto text = CommonFunc::dateDecode(params.at("param"), KXAppConfig::shared().scramblerKey());
    Json::Value value;
    if (!text || !base::parseJson(*text, value)) return Json::Value();
    return value;
}

inline int modeOf(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

}  // namespace wallettest

class WalletTest : public PopupPageTest {
protected:
    void SetUp() override {
        IAPTool::sharedIAPTool().reset();
        ext::Purchase::shared().reset();
        standin::Service::Options options;
        options.features = {"api", "wallet"};
        startWorld(options);

        KXGiftHooks::shared().user = [this] { return user_; };
        KXGiftHooks::shared().isLogin = [this] { return user_ && !user_->token.empty(); };
        KXNetWorkManager::setSessionProvider([this] { return user_ ? KXSession{user_->token, user_->uid} : KXSession{}; });

        showHome();

        ext::Purchase::shared().setCatalogue(wallettest::catalogue());
        startTool();
    }

    void TearDown() override {
        closePopup(3000);
        IAPTool::sharedIAPTool().reset();
        ext::Purchase::shared().reset();
        KXGiftHooks::shared().reset();
        stopWorld();
    }

    // The tool as a new launch makes it: observer set (the store delivers what it kept), the
    // product request answered.
    void startTool() {
        IAPTool::sharedIAPTool().reset();
        IAPTool::sharedIAPTool().initProducts();
        ui::test::runUntilIdle();
    }

    void signIn(const std::string& uid, bool notify = false) {
        user_ = wallettest::makeUser(uid);
        if (notify) base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_SIGN_IN);
    }
    void signOut() { user_.reset(); }

    standin::Api& api() { return standin_->api(); }
    standin::Wallet& wallet() { return *standin_->service().feature<standin::Wallet>("wallet"); }
    KXReceiptTable& table() { return KXReceiptTable::shared(); }

    bool waitFor(const std::function<bool()>& done, int ms = 5000) { return base::RunLoop::main().runUntil(done, ms); }
    // Until no receipt is being submitted and the replies have run.
    bool waitIdle() {
        bool ok = waitFor([] { return IAPTool::sharedIAPTool().submittingCount() == 0; });
        ui::test::runUntilIdle();
        return ok;
    }

    // Until nothing is left to happen: no request of the main client in flight, no receipt
    // being submitted, and the loop idle twice in a row.
    void settleAll() {
        auto quiet = [] {
            return KXNetWorkManager::defaultManager().pendingCount(KXNetWorkManager::kMainClient) == 0 &&
                   IAPTool::sharedIAPTool().submittingCount() == 0;
        };
        for (int calm = 0; calm < 2;) {
            ui::test::runUntilIdle();
            if (quiet()) {
                ++calm;
            } else {
                calm = 0;
                ASSERT_TRUE(waitFor(quiet));
            }
        }
    }

    static std::vector<std::string> alertMessages() {
        std::vector<std::string> out;
        for (const auto& a : ui::test::shownAlerts()) out.push_back(a->message);
        return out;
    }
    static std::vector<std::string> overlayTexts() {
        std::vector<std::string> out;
        for (const auto& o : ui::test::shownOverlays()) out.push_back(o->text());
        return out;
    }
    // Overlays still up over the view.
    static size_t overlaysUp(const std::shared_ptr<ui::View>& view) {
        size_t up = 0;
        for (const auto& o : ui::ProgressHUD::overlaysFor(view.get())) up += o->isShowing() ? 1 : 0;
        return up;
    }

    std::shared_ptr<KXUser> user_;
};
