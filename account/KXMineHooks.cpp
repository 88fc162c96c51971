/*
 * Gives the account page its neighbours through one shared set of replaceable functions. Each page
 * getter tries its factory first and falls back to a titled blank page when the factory is unset
 * or returns null, so callers get a page either way. Presenting a popup and asking for the sign-in
 * state follow the same pattern with their own defaults.
 */
#include "account/KXMineHooks.h"

#include "account/KXAccountEnvironment.h"

#include "platform/ui/Label.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/ViewController.h"

namespace {
class PlaceholderPage : public ui::ViewController {
public:
    explicit PlaceholderPage(std::string name) : name_(std::move(name)) {
        setTitle(name_);
        // Set in the constructor, so the size is known before the view is loaded.
        contentSizeInPopup = {450, 450};
    }
    void viewDidLoad() override {
        view()->setBackgroundColor(ui::Color::whiteColor());
        auto label = ui::Label::create({0, 0, 450, 40});
        label->setText(name_);
        view()->addSubview(label);
    }

private:
    std::string name_;
};
}  // namespace

KXMineHooks& KXMineHooks::shared() {
    // Made on the first call and kept until the program ends; a function set on it affects later
    // calls from everywhere.
    static KXMineHooks hooks;
    return hooks;
}

std::shared_ptr<ui::ViewController> KXMineHooks::placeholder(const std::string& title) {
    return std::make_shared<PlaceholderPage>(title);
}

std::shared_ptr<ui::ViewController> KXMineHooks::subscriptions(double height) const {
    if (makeSubscriptions) {
        if (auto page = makeSubscriptions(height)) return page;
    }
    return placeholder("我的订阅");
}

// The mine page owns the history page as a child, so the way back is weak; a strong pointer would
// keep both alive forever.
std::shared_ptr<ui::ViewController> KXMineHooks::history(double height, std::weak_ptr<KXMineController> mine) const {
    if (makeHistory) {
        if (auto page = makeHistory(height, std::move(mine))) return page;
    }
    return placeholder("观看历史");
}

std::shared_ptr<ui::ViewController> KXMineHooks::recharge() const {
    if (makeRecharge) {
        if (auto page = makeRecharge()) return page;
    }
    return placeholder("充值");
}

std::shared_ptr<ui::ViewController> KXMineHooks::userInfo() const {
    if (makeUserInfo) {
        if (auto page = makeUserInfo()) return page;
    }
    return placeholder("个人信息");
}

void KXMineHooks::present(std::shared_ptr<ui::ViewController> root, double cornerRadius, ui::ViewController& from) const {
    if (presentPopup) {
        // A wired presenter takes over completely, including the corner radius. root is moved away
        // here, so the default below must not run.
        presentPopup(std::move(root), cornerRadius, from);
        return;
    }
    auto popup = ui::PopupController::create(std::move(root));
    popup->setCornerRadius(cornerRadius);
    // `from` has to be owned by a shared_ptr, or shared_from_this() throws.
    popup->presentInViewController(from.shared_from_this());
}

bool KXMineHooks::isLogin() const { return isLoginProvider ? isLoginProvider() : KXAccountEnvironment::isLogin(); }
