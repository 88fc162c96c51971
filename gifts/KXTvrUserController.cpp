/*
 * Collects an account and a server, checks them locally, and then runs two requests in sequence:
 * the watch-time check and, if that passes, the claim. The server arrives from the picker through
 * a notification and is kept as a name and a mark, both of which a claim needs. Replies and button
 * presses reach the page through weak pointers, so closing it midway drops whatever is still
 * pending on the page's side. On success the account is stored in the shared pack tool before the
 * received page is pushed, because that page reads it while loading.
 */
#include "gifts/KXTvrUserController.h"

#include "account/KXAccountUI.h"
#include "app/ui/CommonFunc.h"
#include "gifts/KXPresentView.h"
#include "gifts/KXPresentWebTool.h"
#include "gifts/KXTvrReceiveController.h"
#include "gifts/KXTvrSelectController.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "platform/ui/PopupController.h"

namespace {
const ui::Color kBorderGrey = ui::Color::lightGray();
constexpr double kRowHeight = 40;
constexpr double kCaptionWidth = 80;

// Gives the text fields and the server button the same border, so that the button reads as a third
// field of the form.
void frameControl(ui::View& v) {
    v.layer().cornerRadius = 4;
    v.layer().borderWidth = 1;
    v.layer().borderColor = kBorderGrey;
}
}  // namespace

std::shared_ptr<KXTvrUserController> KXTvrUserController::create(const std::string& level, const std::string& game) {
    auto page = std::make_shared<KXTvrUserController>();
    page->level = level;
    page->gameName = game;
    return page;
}

// Returns null without a presenter. The size is set here as well as in viewDidLoad, so the popup
// already has it when it is created around the page.
std::shared_ptr<ui::PopupController> KXTvrUserController::presentFrom(
    const std::shared_ptr<ui::ViewController>& presenter, const std::string& level, const std::string& game) {
    if (!presenter) return nullptr;
    auto page = create(level, game);
    page->contentSizeInPopup = {kSide, kSide};
    auto popup = ui::PopupController::create(page);
    popup->setCornerRadius(4);
    popup->setNavigationBarHidden(true);
    popup->presentInViewController(presenter);
    return popup;
}

// The observer was registered under the raw this pointer, and the same pointer removes it. A weak
// pointer could not serve as the key here, since by now it no longer locks.
KXTvrUserController::~KXTvrUserController() { base::NotificationCenter::defaultCenter().removeObserver(this); }

// Needs the page to be owned by a shared_ptr already, so it cannot be used from the constructor;
// create() meets this, and the first use is in viewDidLoad.
std::weak_ptr<KXTvrUserController> KXTvrUserController::weakSelf() {
    return std::static_pointer_cast<KXTvrUserController>(shared_from_this());
}

void KXTvrUserController::viewDidLoad() {
    contentSizeInPopup = {kSide, kSide};
    if (auto* popup = popupController()) popup->setNavigationBarHidden(true);
    // The controls are built before the observer is added, so a server notification finds the
    // button whose title it changes.
    setupUI();
    auto weak = weakSelf();
    base::NotificationCenter::defaultCenter().addObserver(
        KXTvrSelectController::kSelectedNotification, [weak](const base::Notification& n) {
            if (auto self = weak.lock()) self->recieveSelectedServer(n.userInfo);
        }, this);
}

void KXTvrUserController::setupUI() {
    auto weak = weakSelf();
    containerView = ui::View::create({0, 0, kSide, kSide});
    containerView->setBackgroundColor(ui::Color::whiteColor());
    view()->addSubview(containerView);

    auto bar = ui::View::create({0, 0, kSide, 60});
    bar->setBackgroundColor(ui::Color::rgb(226, 226, 226));
    containerView->addSubview(bar);
    naviTitleLabel = ui::Label::create({0, 0, kSide - 60, 60});
    naviTitleLabel->setText("  领取" + (gameName.empty() ? std::string(KXPresentView::kDefaultGame) : gameName) + "礼物");
    bar->addSubview(naviTitleLabel);
    closeBtn = ui::Button::create(ui::Rect{kSide - 60, 0, 60, 60});
    closeBtn->setImage(ui::Image::named("ic_cancle"));
    closeBtn->setTintColor(ui::Color::black());
    closeBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto self = weak.lock()) self->back();
    });
    bar->addSubview(closeBtn);

    // With kSide 400 the fields start at x 85 and are 300 wide, which leaves a margin of 15 on the
    // right.
    const double fieldX = kCaptionWidth + 5, fieldW = kSide - 15 - fieldX;
    double y = bar->frame().maxY() + 15;
    // Adds the caption, returns the frame for the control beside it and moves y down by 55. The
    // three calls therefore give rows at 75, 130 and 185 and leave y at 240, so the order of the
    // calls is the order on screen.
    auto row = [&](const char* caption) {
        auto label = ui::Label::create({0, y, kCaptionWidth, kRowHeight});
        label->setText(caption);
        label->setTextAlignment(ui::TextAlignment::Center);
        containerView->addSubview(label);
        const ui::Rect frame{fieldX, y, fieldW, kRowHeight};
        y += kRowHeight + 15;
        return frame;
    };
    auto makeField = [&](const ui::Rect& frame) {
        auto field = ui::TextField::create(frame);
        // An empty view 20 wide, shown at all times, keeps the text clear of the rounded border.
        field->leftView = ui::View::create({0, 0, 20, kRowHeight});
        field->leftViewMode = ui::ViewMode::Always;
        field->clearButtonMode = ui::ViewMode::WhileEditing;
        frameControl(*field);
        containerView->addSubview(field);
        return field;
    };
    accountTF = makeField(row("账号"));
    com_accountTF = makeField(row("确认账号"));
    serverBtn = ui::Button::create(row("服务器"));
    serverBtn->setTitle(KXTvrSelectController::kNoServer);
    serverBtn->setTitleColor(ui::Color::black());
    serverBtn->titleLabel()->setFont(ui::Font::system(14));
    serverBtn->setBackgroundColor(ui::Color::rgb(205, 205, 205));
    frameControl(*serverBtn);
    serverBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto self = weak.lock()) self->selectServer();
    });
    containerView->addSubview(serverBtn);

    recieveBtn = KXAccountUI::makePrimaryButton("领取");
    // y has already moved past the last row, so the button sits at 250 and ends at 294.
    recieveBtn->setFrame({15, y + 10, kSide - 30, 44});
    recieveBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto self = weak.lock()) self->recievePresent();
    });
    containerView->addSubview(recieveBtn);
}

void KXTvrUserController::selectServer() {
    if (auto* popup = popupController()) popup->pushViewController(KXTvrSelectController::create(), true);
}

// Takes both values from the notification and replaces the earlier pick even when they are empty.
// A value that is missing or not a string becomes empty, which later stops the claim. An empty
// name also brings the prompt back as the button's title.
void KXTvrUserController::recieveSelectedServer(const Json::Value& info) {
    if (!info.isObject()) return;
    serverString = info.get("server", "").isString() ? info["server"].asString() : "";
    serverMark = info.get("server_mark", "").isString() ? info["server_mark"].asString() : "";
    if (serverBtn) serverBtn->setTitle(serverString.empty() ? KXTvrSelectController::kNoServer : serverString);
}

void KXTvrUserController::showMessage(const std::string& text) { CommonFunc::showMessage(text, containerView); }

// Tests run from the top of the form down and stop at the first failure, so one message shows at a
// time. Two empty fields give the "no account" message, not a mismatch or a pass.
void KXTvrUserController::recievePresent() {
    const std::string account = accountTF ? accountTF->text() : "";
    const std::string confirm = com_accountTF ? com_accountTF->text() : "";
    if (account.empty()) return showMessage(kNoAccount);
    if (confirm.empty()) return showMessage(kNoConfirm);
    if (account != confirm) return showMessage(kMismatch);
    // A claim names a pack and a server; without them nothing is sent.
    if (level.empty()) return showMessage(kNoLevel);
    // The picker sends the prompt text as the name when no row was chosen, so a name that is not
    // empty is no proof of a choice. The mark and the prompt text are tested too.
    if (serverMark.empty() || serverString.empty() || serverString == KXTvrSelectController::kNoServer)
        return showMessage(kNoServerChosen);
    auto weak = weakSelf();
    // The account is captured by value, so the claim uses the text that passed the comparison even
    // if the field is edited while the check runs.
    KXPresentWebTool::checkWatchTime(level, [weak, account](bool enough) {
        auto self = weak.lock();
        if (!self) return;
        if (!enough) {
            ui::AlertView::create("", kNotYet, "再等等", {"查看详情"})->show();
            return;
        }
        self->claim(account);
    });
}

// Sends the claim and handles its reply. A refusal leaves the page open with its fields untouched,
// so the user can change them and try again.
void KXTvrUserController::claim(const std::string& account) {
    auto weak = weakSelf();
    // Copies of what was sent: the page's fields can change before the reply, and the stored
    // account and the notification must describe the claim that was accepted.
    const std::string claimed = level, server = serverString;
    KXPresentWebTool::recievePresent(level, account, serverMark, serverString,
                                     [weak, account, claimed, server](bool ok, const std::string& message) {
        auto self = weak.lock();
        if (!self) return;
        if (!ok) {
            // The server says why; its text when it gives one.
            CommonFunc::showAlert(message.empty() ? kRefused : message);
            return;
        }
        auto tool = KXPresentWebTool::sharedKXPresentWebTool();
        // The record is created on the first accepted claim and updated in place by later ones.
        if (!tool->tvrAccount) tool->tvrAccount = std::make_shared<KXTvrUserInfo>();
        tool->tvrAccount->account = account;
        tool->tvrAccount->server_name = server;
        auto received = KXTvrReceiveController::create();
        received->gameName = self->gameName;
        // Without a popup the push is skipped, but the notification below still goes out, so its
        // observers learn of the claim either way.
        if (auto* popup = self->popupController()) popup->pushViewController(received, true);
        Json::Value info;
        info["level"] = claimed;
        base::NotificationCenter::defaultCenter().post(KXPresentView::kSucceedNotification, info);
    });
}

void KXTvrUserController::back() {
    if (auto* popup = popupController()) popup->dismiss();
}
