#include "room/KXPlayerView.h"

#include "Network/Barrage/BarrageTool.h"
#include "app/ui/CommonFunc.h"
#include "chat/KXChatEnvironment.h"
#include "chat/KXFullChatBar.h"
#include "chat/KXHotWordsView.h"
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
    addchatBar();
    addHotwordView();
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
            if (text.empty()) {
                CommonFunc::showMessage(kEmptyTextMessage, self);
                return;
            }
            KXChatEnvironment::chatClient().sendMsgCommand(text, false);
            self->endEditing(true);
        });
    bar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    addSubview(bar);
    chatBar = bar;
}

void KXPlayerView::addHotwordView() {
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
