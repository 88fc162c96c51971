#pragma once
// What the mine page needs of modules above this one: the two hosted pages of the browse
// module (subscriptions, watch history), the recharge and personal-information pages, and
// how a popup is shown. Unwired, the hosted and linked pages are plain placeholder pages and
// popups are the UI kit's popup over the mine page.
#include <functional>
#include <memory>
#include <string>

namespace ui {
class ViewController;
}
class KXMineController;

class KXMineHooks {
public:
    using HostedFactory = std::function<std::shared_ptr<ui::ViewController>(double height)>;
    using HistoryFactory =
        std::function<std::shared_ptr<ui::ViewController>(double height, std::weak_ptr<KXMineController> mine)>;
    using PageFactory = std::function<std::shared_ptr<ui::ViewController>()>;
    using PopupPresenter =
        std::function<void(std::shared_ptr<ui::ViewController> root, double cornerRadius, ui::ViewController& from)>;

    static KXMineHooks& shared();

    HostedFactory makeSubscriptions;
    HistoryFactory makeHistory;
    // The history page's edit mode and its clear-all (which asks before deleting).
    std::function<void(ui::ViewController& history, bool editing)> setHistoryEdit;
    std::function<void(ui::ViewController& history)> clearHistory;
    PageFactory makeRecharge, makeUserInfo;
    PopupPresenter presentPopup;
    // Whether someone is signed in (the global state's); unwired, what the account pages set last.
    std::function<bool()> isLoginProvider;
    bool isLogin() const;

    // The factories' results, or a placeholder page titled `title` when unwired or null.
    std::shared_ptr<ui::ViewController> subscriptions(double height) const;
    std::shared_ptr<ui::ViewController> history(double height, std::weak_ptr<KXMineController> mine) const;
    std::shared_ptr<ui::ViewController> recharge() const;
    std::shared_ptr<ui::ViewController> userInfo() const;
    void present(std::shared_ptr<ui::ViewController> root, double cornerRadius, ui::ViewController& from) const;

    void reset() { *this = KXMineHooks(); }

    // A blank popup-sized page with a title, for pages that are not wired.
    static std::shared_ptr<ui::ViewController> placeholder(const std::string& title);
};
