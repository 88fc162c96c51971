/*
 * Stacks the overlay's layers and wires their actions. The gesture layer goes in first, so the
 * buttons, chat bar, hot-word panel and gift panel added after it lie above it. The handlers hold
 * the view weakly, and self() needs a shared owner, so build runs from initWithFrame once the
 * object is constructed. The gift button and a tap on the picture both close the keyboard and hot
 * words through gestureViewTapSpace, unless an open gift panel takes the tap.
 */
#include "room/KXPlayerView.h"

#include "Network/Barrage/BarrageTool.h"
#include "app/ui/CommonFunc.h"
#include "chat/KXChatEnvironment.h"
#include "chat/KXFullChatBar.h"
#include "chat/KXHotWordsView.h"
#include "app/ui/KXNotifications.h"
#include "gifts/KXGiftHooks.h"
#include "gifts/KXPlayerFullGiftView.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Screen.h"
#include "room/KXPlayerNotifications.h"

std::shared_ptr<KXPlayerView> KXPlayerView::initWithFrame(const ui::Rect& frame) {
    auto view = std::make_shared<KXPlayerView>(frame);
    view->build();
    return view;
}

void KXPlayerView::build() {
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    const auto b = bounds();
    gestureView = KXGestureView::initWithFrame({0, 0, b.width(), b.height()}, std::weak_ptr<KXGestureDelegate>(self()));
    gestureView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    addSubview(gestureView);

    fullButton = ui::Button::create(ui::Rect{b.width() - 44, b.height() - 44, 40, 40});
    fullButton->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleTopMargin);
    fullButton->setImage(ui::Image::named("btn_player_full"));
    fullButton->setIdentifier("fullButton");
    std::weak_ptr<KXPlayerView> weak = self();
    fullButton->addTarget(ui::TouchUpInside, [weak] {
        if (auto self = weak.lock()) self->fullScreenClicked();
    });
    addSubview(fullButton);

    // On a view 320 wide this spans x 232 to 272 and fullButton 276 to 316, which leaves 4 between
    // them and 4 to the edge.
    giftButton = ui::Button::create(ui::Rect{b.width() - 88, b.height() - 44, 40, 40});
    giftButton->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleTopMargin);
    giftButton->setImage(ui::Image::named("btn_player_gift"));
    giftButton->setIdentifier("giftButton");
    giftButton->setTag(kGiftButtonTag);
    giftButton->addTarget(ui::TouchUpInside, [weak] {
        if (auto self = weak.lock()) self->giftButtonClicked();
    });
    addSubview(giftButton);
    addchatBar();
    addHotwordView();
    addGiftView();
}

void KXPlayerView::addGiftView() {
    const auto b = bounds();
    // Rests just below the view; opening lifts its upper part into the picture.
    giftView = KXPlayerFullGiftView::create({0, b.height(), b.width(), KXPlayerFullGiftView::kHeight}, self());
    giftView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    giftView->setBackgroundColor(ui::Color::rgb(16, 16, 16));
    giftView->setHidden(true);
    addSubview(giftView);
}

void KXPlayerView::giftButtonClicked() {
    // The sign-in check comes first, so for a signed-out user the keyboard and the hot words stay
    // as they were.
    if (!KXGiftHooks::shared().signedIn()) {
        base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_NEED_LOGIN);
        return;
    }
    gestureViewTapSpace();
    // Subviews added after the panel would otherwise cover it.
    bringSubviewToFront(giftView);
    giftView->openPanel();
}

void KXPlayerView::gestureTap() {
    // A visible gift panel takes the whole tap; the chat keyboard and the hot words are left alone
    // this time.
    if (giftView && !giftView->isHidden()) {
        giftView->handleTapOutside();
        return;
    }
    gestureViewTapSpace();
}

void KXPlayerView::fullScreenClicked() {
    base::NotificationCenter::defaultCenter().post(kKXPlayerFullNotification);
}

void KXPlayerView::addchatBar() {
    const auto b = bounds();
    std::weak_ptr<KXPlayerView> weak = self();
    auto bar = KXFullChatBar::initWithFrameSendMsgHanle(
        {0, b.height() - kChatBarHeight, b.width(), kChatBarHeight}, [weak](const std::string& text) {
            auto self = weak.lock();
            if (!self) return;
            // An empty text only shows the message: the early return sends nothing and skips
            // endEditing, so the user can go on typing.
            if (text.empty()) {
                CommonFunc::showMessage(kEmptyTextMessage, self);
                return;
            }
            KXChatEnvironment::chatClient().sendMsgCommand(text, false);
            self->endEditing(true);
        });
    bar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    addSubview(bar);
    // chatBar is a weak pointer and the view tree keeps the bar alive, so lock it and test the
    // result before use.
    chatBar = bar;
}

void KXPlayerView::addHotwordView() {
    // Starts wholly left of the view, from x -150 to 0, and takes its height from the screen's
    // short side, not from this view's bounds.
    auto hot = KXHotWordsView::create({-kHotWordsWidth, 0, kHotWordsWidth, ui::Screen::main().shortSide()});
    hot->setHidden(true);
    std::weak_ptr<KXPlayerView> weak = self();
    hot->setClickCellBlk([weak] {
        if (auto self = weak.lock()) self->gestureViewTapSpace();
    });
    addSubview(hot);
    hotwordView = hot;
}

void KXPlayerView::gestureViewTapSpace() {
    endEditing(true);
    if (auto hot = hotwordView.lock()) hot->setHidden(true);
}
