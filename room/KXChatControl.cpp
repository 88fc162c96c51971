#include "room/KXChatControl.h"

#include "platform/base/Dispatch.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Screen.h"
#include "room/KXPlayer.h"
#include "room/KXPlayerControls.h"

namespace {
void registerPictureSizes() {
    static const bool done = [] {
        if (ui::Image::named("bg_chatmode")->size().width <= 0)
            ui::Image::registerSize("bg_chatmode", {ui::Screen::main().longSide(), 64});
        if (ui::Image::named("movie_back_s.png")->size().width <= 0)
            ui::Image::registerSize("movie_back_s.png", {44, 40});
        return true;
    }();
    (void)done;
}
}  // namespace

KXChatControl::~KXChatControl() { base::cancelPreviousPerformRequests(this); }

std::shared_ptr<KXChatControl> KXChatControl::initWithParentView(const std::shared_ptr<KXPlayerControls>& parent,
                                                                 std::weak_ptr<KXChatControlDelegate> delegate) {
    auto control = std::make_shared<KXChatControl>();
    control->isShow = false;
    control->parentView = parent;
    control->controlDelegate = std::move(delegate);
    control->initUI();
    return control;
}

void KXChatControl::initUI() {
    registerPictureSizes();
    auto parent = parentView.lock();
    if (!parent) return;
    const double W = parent->bounds().width();
    const double L = ui::Screen::main().longSide();
    std::weak_ptr<KXChatControl> weak = weak_from_this();
    auto touchDelegate = std::static_pointer_cast<KXPlayerButtonDelegate>(shared_from_this());

    auto strip = ui::Image::named("bg_chatmode");
    bg = ui::ImageView::create({0, 0, L, strip->size().height});
    bg->setImage(strip);
    bg->setBackgroundColor(ui::Color::rgb(0, 159, 249));
    bg->setContentMode(ui::ContentMode::Center);
    parent->addSubview(bg);

    auto back = ui::Image::named("movie_back_s.png");
    backBtn = KXPlayerButton::create({0, 20, back->size().width, back->size().height});
    backBtn->setImage(back);
    backBtn->delegate = touchDelegate;
    backBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto s = weak.lock()) s->backBtnClick();
    });
    parent->addSubview(backBtn);

    liveBtn = KXPlayerButton::create({W - 70 - 10, bg->frame().maxY() - 25 - 10, 70, 25});
    liveBtn->setTitle("返回直播");
    liveBtn->setTitleColor(ui::Color::whiteColor());
    liveBtn->titleLabel()->setFont(ui::Font::system(14));
    liveBtn->setBackgroundColor(ui::Color::black().withAlpha(0.8));
    liveBtn->layer().cornerRadius = 3;
    liveBtn->setClipsToBounds(true);
    liveBtn->delegate = touchDelegate;
    liveBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto s = weak.lock()) s->liveBtnClick();
    });
    parent->addSubview(liveBtn);
}

ui::Size KXChatControl::getSize() const { return bg ? bg->frame().size : ui::Size{}; }

void KXChatControl::backBtnClick() {
    if (auto d = controlDelegate.lock()) d->chatBackClick();
}

void KXChatControl::liveBtnClick() {
    if (auto d = controlDelegate.lock()) d->chatGoLiveClick();
}

void KXChatControl::setSubviewShow(bool show, bool animate) {
    auto back = backBtn;
    auto change = [back, show] {
        if (back) back->setAlpha(show ? 1 : 0);
        KXPlayer::setStatusBarHidden(false, false);
    };
    if (animate) {
        ui::Animator::animate(kFadeSeconds, change);
    } else {
        change();
    }
}

void KXChatControl::scheduleHide() {
    std::weak_ptr<KXChatControl> weak = weak_from_this();
    base::performAfterDelay(this, kAutoHideSeconds, [weak] {
        if (auto s = weak.lock()) s->hideControl();
    });
}

void KXChatControl::willShow(bool show, bool isAnimate) {
    setSubviewShow(show, isAnimate);
    if (show) {
        base::cancelPreviousPerformRequests(this);
        scheduleHide();
    }
    isShow = show;
}

void KXChatControl::hideControl() {
    if (isShow) willShow(false, true);
}

void KXChatControl::gestureTap() {
    willShow(!isShow, true);
    if (isShow) {
        base::cancelPreviousPerformRequests(this);
        scheduleHide();
    }
}

void KXChatControl::controlStyleWillChange(int64_t style) {
    if (style == kChatStyle) return;
    for (const auto& view : {std::shared_ptr<ui::View>(bg), std::shared_ptr<ui::View>(backBtn),
                             std::shared_ptr<ui::View>(liveBtn)})
        if (view) view->setHidden(true);
}

void KXChatControl::controlStyleDidChange(int64_t style) {
    if (style != kChatStyle) return;
    for (const auto& view : {std::shared_ptr<ui::View>(bg), std::shared_ptr<ui::View>(backBtn),
                             std::shared_ptr<ui::View>(liveBtn)})
        if (view) view->setHidden(false);
    willShow(true, false);
}

void KXChatControl::playerButtonTouchedDown(KXPlayerButton&) { base::cancelPreviousPerformRequests(this); }
void KXChatControl::playerButtonTouchedUpInside(KXPlayerButton&) { scheduleHide(); }
void KXChatControl::playerButtonTouchedUpOutside(KXPlayerButton&) { scheduleHide(); }
void KXChatControl::playerButtonTouchCancelled(KXPlayerButton&) { scheduleHide(); }
