#include "shell/MainController.h"

#include <algorithm>

#include "shell/KXBaseViewController.h"
#include "shell/KXShellPopup.h"
#include "app/ui/KXNotifications.h"
#include "shell/KXShellNotifications.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace {
const char* const kDockImages[KXShellPages::kTabCount] = {"dock_home", "dock_live", "dock_games", "dock_fun",
                                                          "dock_mine"};
constexpr double kDockButtonHeight = 90;
constexpr double kDockIconTitleGap = 4;

// A dock tab: the picture above the title, the pair centred in the button.
class DockButton : public ui::Button {
public:
    explicit DockButton(const ui::Rect& frame) : ui::Button(frame) {}

    ui::Rect imageRectForContentRect(const ui::Rect& content) const override {
        ui::Size image = imageSize(), title = titleSize();
        double top = content.y() + (content.height() - stackHeight(image, title)) / 2;
        return ui::Rect{content.x() + (content.width() - image.width) / 2, top, image.width, image.height}.inset(
            imageEdgeInsets);
    }
    ui::Rect titleRectForContentRect(const ui::Rect& content) const override {
        ui::Size image = imageSize(), title = titleSize();
        double top = content.y() + (content.height() - stackHeight(image, title)) / 2;
        if (image.height > 0) top += image.height + kDockIconTitleGap;
        double w = std::min(title.width, content.width());
        return ui::Rect{content.x() + (content.width() - w) / 2, top, w, title.height}.inset(titleEdgeInsets);
    }

private:
    ui::Size imageSize() const {
        auto img = currentImage();
        return img ? img->size() : ui::Size{};
    }
    ui::Size titleSize() const { return titleLabel()->text().empty() ? ui::Size{} : titleLabel()->sizeThatFits({}); }
    static double stackHeight(const ui::Size& image, const ui::Size& title) {
        double gap = image.height > 0 && title.height > 0 ? kDockIconTitleGap : 0;
        return image.height + gap + title.height;
    }
};
}  // namespace

MainController::MainController() = default;

MainController::~MainController() { base::NotificationCenter::defaultCenter().removeObserver(this); }

void MainController::loadView() {
    auto& screen = ui::Screen::main();
    double w = screen.longSide(), h = screen.shortSide();
    setView(ui::View::create({0, 0, w, h}));
    dock_ = ui::View::create({0, 0, kDockWidth, h});
    dock_->setBackgroundColor(ui::Color::rgb(34, 38, 46));
    dock_->setIdentifier("dock");
    view()->addSubview(dock_);
    container_ = ui::View::create({kDockWidth, 0, w - kDockWidth, h});
    container_->setIdentifier("tabContainer");
    view()->addSubview(container_);
}

void MainController::viewDidLoad() {
    for (const char* name : kDockImages) ui::Image::registerSize(name, {kDockIconSize, kDockIconSize});
    ui::Image::registerSize("dock_setting", {kDockSettingIconSize, kDockSettingIconSize});
    for (int i = 0; i < KXShellPages::kTabCount; ++i) {
        auto button = std::make_shared<DockButton>(ui::Rect{0, 40 + i * kDockButtonHeight, kDockWidth, kDockButtonHeight});
        button->setImage(ui::Image::named(kDockImages[i]));
        button->setTitle(KXShellPages::tabTitle(i));
        button->setIdentifier(std::string("dock.") + std::to_string(i));
        button->addTarget(ui::TouchUpInside, [this, i] { selectTab(i); });
        dock_->addSubview(button);
        dockButtons_[i] = button;
    }
    settingButton_ = ui::Button::create(ui::Rect{0, dock_->bounds().height() - 80, kDockWidth, 60});
    settingButton_->setImage(ui::Image::named("dock_setting"));
    settingButton_->setIdentifier("dock.setting");
    settingButton_->addTarget(ui::TouchUpInside, [this] { dockSettingClick(); });
    dock_->addSubview(settingButton_);
    addTabs();
}

void MainController::addTabs() {
    auto self = std::static_pointer_cast<MainController>(shared_from_this());
    for (int i = 0; i < KXShellPages::kTabCount; ++i) {
        auto page = KXShellPages::shared().makeTab(i, self);
        auto nav = std::make_shared<ui::NavigationController>(page);
        nav->setNavigationBarHidden(true);
        tabs_[i] = nav;
        addChildViewController(nav);
    }
    addSearchPart();
    selectTab(KXShellPages::kHome);
}

void MainController::addSearchPart() {
    auto& screen = ui::Screen::main();
    popup_ = KXPopupView::create(
        {kDockWidth, kPopupTop, screen.longSide() - kDockWidth, screen.shortSide() - kPopupTop});
    popup_->setIdentifier("searchPopup");
    popup_->delegate = std::dynamic_pointer_cast<KXPopupViewDelegate>(shared_from_this());
    view()->addSubview(popup_);
    history_ = KXShellPages::shared().makeSearchHistory();
    addChildViewController(history_);
    auto content = popup_->contentView();
    history_->view()->setFrame({0, 0, content->bounds().width(), content->bounds().height()});
    history_->view()->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    content->addSubview(history_->view());
    base::NotificationCenter::defaultCenter().addObserver(
        kNotificationPopViewShow, [this](const base::Notification&) { showPopup(); }, this);
    // Base pages open rooms themselves; a tab page of another module gets the same here.
    base::NotificationCenter::defaultCenter().addObserver(
        KX_NOTIFICATION_ENTERROOM,
        [this](const base::Notification& n) {
            auto page = currentPage();
            if (!page || dynamic_cast<KXBaseViewController*>(page.get())) return;
            Json::Value info = n.userInfo;
            if (auto* object = std::any_cast<Json::Value>(&n.object)) info = *object;
            KXBaseViewController::openRoom(*page, info);
        },
        this);
}

const std::shared_ptr<ui::NavigationController>& MainController::tabController(int index) const {
    static const std::shared_ptr<ui::NavigationController> none;
    return index >= 0 && index < KXShellPages::kTabCount ? tabs_[index] : none;
}

std::shared_ptr<ui::ViewController> MainController::currentPage() const {
    auto& nav = tabController(selected_);
    return nav ? nav->topViewController() : nullptr;
}

void MainController::selectTab(int index) {
    if (index < 0 || index >= KXShellPages::kTabCount || index == selected_ || !tabs_[index]) return;
    if (popup_ && popup_->isShowing()) popup_->hideWithAnimation();
    bool visible = isAppeared();
    auto old = tabController(selected_);
    auto next = tabs_[index];
    if (old) {
        if (visible) old->beginAppearanceTransition(false, false);
        old->view()->removeFromSuperview();
        if (visible) old->endAppearanceTransition();
        dockButtons_[selected_]->setSelected(false);
    }
    next->view()->setFrame(container_->bounds());
    if (visible) next->beginAppearanceTransition(true, false);
    container_->addSubview(next->view());
    if (visible) next->endAppearanceTransition();
    selected_ = index;
    dockButtons_[index]->setSelected(true);
}

void MainController::showPopup() {
    if (!popup_ || popup_->isShowing()) return;
    view()->bringSubviewToFront(popup_);
    popup_->showWithAnimation();
    markHistoryButton(true);
}

void MainController::popupViewDidHide(KXPopupView&) { markHistoryButton(false); }

void MainController::markHistoryButton(bool selected) {
    if (auto marked = markedButton_.lock()) marked->setSelected(false);
    markedButton_.reset();
    if (!selected) return;
    auto* page = dynamic_cast<KXBaseViewController*>(currentPage().get());
    if (page && page->historyButton()) {
        page->historyButton()->setSelected(true);
        markedButton_ = page->historyButton();
    }
}

void MainController::dockSettingClick() {
    KXShellPopup::present(KXShellPages::shared().makeSettings(), 4, shared_from_this());
}
