/*
 * Draws the account header in one of two states, signed out or signed in, and passes taps on the
 * avatar and the recharge button to a weakly held delegate. create() builds the subviews and then
 * subscribes to avatar and balance notifications. updateUI() redraws everything from the current
 * user, while updateUserRich() fetches the balances, stores them in that user and rewrites one
 * line. Callbacks that can outlive the view check a weak pointer before they touch it.
 */
#include "account/KXMeHeaderView.h"

#include <random>

#include "account/KXAccountEnvironment.h"
#include "account/KXMineHooks.h"
#include "account/KXUserLevelTool.h"
#include "account/KXUserRich.h"
#include "app/net/HttpTool.h"
#include "app/net/UserTool.h"
#include "app/ui/KXNotifications.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace {
const ui::Color kWhite = ui::Color::whiteColor();

// Inline picture at its own size, centred vertically on a line of the given font size.
void appendCentredPicture(ui::AttributedString& text, const ui::ImagePtr& image, double fontSize) {
    // A user without a level has no badge; nothing is appended then.
    if (!image) return;
    ui::Size size = image->size();
    // Capitals are taken as 0.7 of the font size. At size 16 that is 11.2, so a picture 20 high
    // gets y = (11.2 - 20) / 2 = -4.4 and sticks out equally above and below the capitals.
    double capHeight = fontSize * 0.7;
    text.appendAttachment(image, {0, (capHeight - size.height) / 2, size.width, size.height});
}
}  // namespace

std::shared_ptr<KXMeHeaderView> KXMeHeaderView::create(const ui::Rect& frame) {
    auto view = std::make_shared<KXMeHeaderView>(frame);
    view->setupSubviews();
    auto& center = base::NotificationCenter::defaultCenter();
    std::weak_ptr<KXMeHeaderView> weak = view;
    // Must stay equal to kNotificationUpdateAvator in KXLoginController.h, the name used for a
    // replaced QQ avatar.
    center.addObserver(
        "updateAvator",
        [weak](const base::Notification& n) {
            if (auto self = weak.lock()) self->updateAvator(n);
        },
        view.get());
    center.addObserver(
        KX_NOTI_RICH_CHANGE,
        [weak](const base::Notification&) {
            if (auto self = weak.lock()) self->updateUserRich();
        },
        view.get());
    return view;
}

// The content band is 45% of the height given here. setupSubviews() derives the avatar and text
// positions from it, so it has to be set first.
KXMeHeaderView::KXMeHeaderView(const ui::Rect& frame) : ui::View(frame), contentViewH_(0.45 * frame.size.height) {}

KXMeHeaderView::~KXMeHeaderView() {
    *alive_ = false;
    // `this` is the key both observers were registered under in create(), so one call removes the
    // two.
    base::NotificationCenter::defaultCenter().removeObserver(this);
}

void KXMeHeaderView::setupSubviews() {
    const ui::Rect b = bounds();
    backgroundView = ui::ImageView::create(b);
    backgroundView->setImage(ui::Image::named("mycenter_bg"));
    backgroundView->setUserInteractionEnabled(true);
    addSubview(backgroundView);

    // Content band: centred, full width.
    const double bandY = (b.size.height - contentViewH_) / 2;
    // With a header 200 high the band is 90 high from y = 55, and the avatar is 85.5 square at y =
    // 57.25.
    const double side = 0.95 * contentViewH_;
    const double iconY = bandY + (contentViewH_ - side) / 2;
    userIcon = ui::ImageView::create({30, iconY, side, side});
    userIcon->layer().cornerRadius = side / 2;
    userIcon->layer().borderWidth = 1;
    userIcon->layer().borderColor = kWhite;
    // The radius of half the side makes a circle only if the picture is clipped to it.
    userIcon->setClipsToBounds(true);
    userIcon->setUserInteractionEnabled(true);
    // The handlers capture a raw `this`, and the public avatar and button pointers can keep them
    // alive longer than the header. alive_ is a member, so the weak copy expires with the header
    // and a late tap does nothing.
    std::weak_ptr<bool> alive = alive_;
    auto tap = std::make_shared<ui::TapGestureRecognizer>([this, alive](ui::GestureRecognizer&) {
        if (!alive.expired()) userIconClicked();
    });
    userIcon->addGestureRecognizer(tap);
    addSubview(userIcon);

    const double textX = 30 + side + 15;
    nicknameLabel = ui::Label::create({textX, iconY, 300, 40});
    nicknameLabel->setTextColor(kWhite);
    addSubview(nicknameLabel);
    // The bottom of this label lines up with the bottom of the avatar, as the top of the nickname
    // does with its top.
    goldLabel = ui::Label::create({textX, iconY + side - 40, 300, 40});
    goldLabel->setTextColor(kWhite);
    addSubview(goldLabel);

    rechargeBtn = ui::Button::create(ui::Rect{b.size.width - 30 - 80, bandY + (contentViewH_ - 44) / 2, 80, 44});
    rechargeBtn->layer().cornerRadius = 22;
    rechargeBtn->layer().borderWidth = 1;
    rechargeBtn->layer().borderColor = kWhite;
    rechargeBtn->setBackgroundColor(ui::Color::clear());
    rechargeBtn->setTitle("充值");
    rechargeBtn->setTitleColor(kWhite);
    rechargeBtn->setHidden(true);
    rechargeBtn->addTarget(ui::TouchUpInside, [this, alive] {
        if (!alive.expired()) goRecharge();
    });
    addSubview(rechargeBtn);

    // Covered by the background picture; random so a missing picture is still visible.
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> channel(0, 254);
    setBackgroundColor(ui::Color::rgb(channel(random), channel(random), channel(random)));
    // Comes last because it writes to the labels, avatar and button made above.
    defaultInfo();
}

ui::AttributedString KXMeHeaderView::createAttrStringWithImgName(const std::string& imgName, const std::string& title,
                                                                 const std::string& content) {
    ui::AttributedString text;
    // "ic_goldcoin", "金币" and "12" give the coin picture followed by " 金币：12".
    appendCentredPicture(text, ui::Image::named(imgName), 16);
    text.append(" " + title + "：" + content, ui::Font::system(16), kWhite);
    return text;
}

ui::AttributedString KXMeHeaderView::createAttrStringWithTitle(const std::string& title, const ui::ImagePtr& image) {
    ui::AttributedString text(title, ui::Font::system(22), kWhite);
    text.append("   ", ui::Font::system(22), kWhite);
    appendCentredPicture(text, image, 22);
    return text;
}

ui::AttributedString KXMeHeaderView::balanceLine(const std::string& gold, const std::string& coin) {
    auto line = createAttrStringWithImgName("ic_goldcoin", "金币", gold);
    line.append("       ", ui::Font::system(16), kWhite);
    line.append(createAttrStringWithImgName("ic_korvelcoin", "柯维币", coin));
    return line;
}

void KXMeHeaderView::defaultInfo() {
    rechargeBtn->setHidden(true);
    // Dashes tell an unknown balance from a real balance of 0.
    goldLabel->setAttributedText(balanceLine("--", "--"));
    userIcon->setImage(ui::Image::named("default_avatar"));
    nicknameLabel->setAttributedText(createAttrStringWithTitle("未登录", nullptr));
}

void KXMeHeaderView::updateUI(bool isLogin) {
    auto user = KXAccountEnvironment::user();
    // A caller may report a sign-in while no user is stored; the header then shows the signed-out
    // state.
    if (!isLogin || !user) {
        defaultInfo();
        return;
    }
    rechargeBtn->setHidden(false);
    ui::ImagePtr badge;
    if (user->slevel) {
        badge = ui::Image::named(KXUserLevelTool::getSLevelImgWithPos(Json::Int64(user->slevel->pos),
                                                                     Json::Int64(user->slevel->level),
                                                                     Json::Int64(user->slevel->type)));
    }
    nicknameLabel->setAttributedText(createAttrStringWithTitle(user->nickname, badge));
    // Balances not loaded yet, or missing from the user, are shown as 0.
    long gold = user->rich && user->rich->gold ? long(user->rich->gold->count) : 0;
    long coin = user->rich && user->rich->coin ? long(user->rich->coin->count) : 0;
    goldLabel->setAttributedText(balanceLine(std::to_string(gold), std::to_string(coin)));
    loadAvatar(user->avatarIcon());
}

void KXMeHeaderView::loadAvatar(const std::string& url) {
    auto placeholder = ui::Image::named("default_avatar");
    // The download holds the image view weakly, so it neither keeps the view alive nor needs the
    // header. A null result shows the default avatar.
    std::weak_ptr<ui::ImageView> icon = userIcon;
    HttpTool::downloadImage(url, placeholder, [icon, placeholder](std::shared_ptr<ui::Image> image, bool) {
        if (auto view = icon.lock()) view->setImage(image ? image : placeholder);
    });
}

void KXMeHeaderView::updateUserRich() {
    std::weak_ptr<bool> alive = alive_;
    UserTool::getUserRich(
        [this, alive](const Json::Value& reply) {
            // Indexing a JSON value that is not an object by key is an error in jsoncpp, so the
            // type is tested before "data" is read. A reply without usable balances leaves the old
            // line standing.
            if (alive.expired() || !reply.isObject()) return;
            auto rich = KXUserRich::fromJson(reply["data"]);
            if (!rich) return;
            // Stored in the shared user too, so that the next updateUI() shows the same numbers
            // and not the earlier ones.
            if (auto user = KXAccountEnvironment::user()) user->rich = rich;
            long gold = rich && rich->gold ? long(rich->gold->count) : 0;
            long coin = rich && rich->coin ? long(rich->coin->count) : 0;
            goldLabel->setAttributedText(balanceLine(std::to_string(gold), std::to_string(coin)));
        },
        nullptr, nullptr);
}

void KXMeHeaderView::updateAvator(const base::Notification& notification) {
    const Json::Value& info = notification.userInfo;
    // A notification without a string address changes nothing.
    if (!info.isObject() || !info["avator"].isString()) return;
    loadAvatar(info["avator"].asString());
}

void KXMeHeaderView::userIconClicked() {
    // Called whether or not someone is signed in; the delegate chooses the page to open.
    if (auto d = delegate.lock()) d->meHeaderViewNaviToLogin(*this);
}

void KXMeHeaderView::goRecharge() {
    if (auto d = delegate.lock()) d->meHeaderViewNaviToRecharge(*this);
}
