#pragma once
// The mine tab: who is signed in and with what balances, the way to the sign-in, personal
// information and recharge pages, and the subscriptions and watch-history pages below a
// two-tab bar (hosted as child 0 and child 1).
#include <memory>

#include "account/KXMeHeaderView.h"
#include "account/KXMineMiddleView.h"
#include "platform/ui/ViewController.h"

class KXMineController : public ui::ViewController, public KXMeHeaderViewDelegate, public KXMineMiddleDelegate {
public:
    static std::shared_ptr<KXMineController> create() { return std::make_shared<KXMineController>(); }
    // Titled as its tab.
    KXMineController() { setTitle("我的"); }
    ~KXMineController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Reloads the balances, then shows the signed-in header.
    void loginSuccceed();
    void logoutSuccceed();

    void meHeaderViewNaviToRecharge(KXMeHeaderView& header) override;
    void meHeaderViewNaviToLogin(KXMeHeaderView& header) override;
    void middleViewFrom(int from, int to) override;
    void middleViewEdit(bool editing) override;
    void middleViewClear() override;

    std::shared_ptr<KXMeHeaderView> headerView;
    std::shared_ptr<KXMineMiddleView> middleHeader;
    std::shared_ptr<ui::ViewController> historyController;

private:
    void setupUI();
    void addControllers();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
