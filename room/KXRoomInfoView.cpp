/*
 * Shows a room's title, anchor and viewer count beside a follow button that mirrors the shared
 * chat client. setRoomInfo and setOnline fill the labels; once built, the button changes only in
 * refresh, which reads the client's state. A tap sends a follow or unfollow request, and its
 * completion updates the client first and then calls refresh.
 */
#include "room/KXRoomInfoView.h"

#include "Network/Barrage/BarrageTool.h"
#include "app/net/UserTool.h"
#include "chat/KXChatEnvironment.h"
#include "room/KXPlayerTool.h"

// build uses shared_from_this for the button's weak capture, so it runs once the shared_ptr
// exists.
std::shared_ptr<KXRoomInfoView> KXRoomInfoView::create(const ui::Rect& frame) {
    auto view = std::make_shared<KXRoomInfoView>(frame);
    view->build();
    return view;
}

void KXRoomInfoView::build() {
    setBackgroundColor(ui::Color::whiteColor());
    const double w = bounds().width(), h = bounds().height();
    // The texts leave 200 points free on the right: at width 400 the title gets 200, anchor and
    // viewer count 100 each, and the button spans 310 to 390.
    titleLabel = ui::Label::create({10, 4, w - 200, h / 2});
    titleLabel->setFont(ui::Font::system(15));
    titleLabel->setTextColor(ui::Color::black());
    addSubview(titleLabel);
    anchorLabel = ui::Label::create({10, h / 2, (w - 200) / 2, h / 2 - 4});
    anchorLabel->setFont(ui::Font::system(12));
    anchorLabel->setTextColor(ui::Color::gray());
    addSubview(anchorLabel);
    onlineLabel = ui::Label::create({10 + (w - 200) / 2, h / 2, (w - 200) / 2, h / 2 - 4});
    onlineLabel->setFont(ui::Font::system(12));
    onlineLabel->setTextColor(ui::Color::gray());
    addSubview(onlineLabel);
    followButton = ui::Button::create(ui::Rect{w - 90, (h - 30) / 2, 80, 30});
    followButton->setTitle(kFollowTitle);
    followButton->setTitleColor(ui::Color::whiteColor());
    followButton->setBackgroundColor(ui::Color::rgb(13, 162, 245));
    followButton->layer().cornerRadius = 4;
    std::weak_ptr<KXRoomInfoView> weak = std::static_pointer_cast<KXRoomInfoView>(shared_from_this());
    followButton->addTarget(ui::TouchUpInside, [weak] {
        if (auto self = weak.lock()) self->followClicked();
    });
    addSubview(followButton);
}

void KXRoomInfoView::setRoomInfo(const KXRoomInfo& info) {
    titleLabel->setText(info.title);
    anchorLabel->setText(info.nickname);
    // atoll turns empty or non-numeric text into 0 instead of failing.
    setOnline(std::atoll(info.online.c_str()));
}

void KXRoomInfoView::setOnline(int64_t count) { onlineLabel->setText(KXPlayerTool::getOnlinePeople(count) + "人在看"); }

void KXRoomInfoView::refresh() {
    auto& chat = KXChatEnvironment::chatClient();
    followButton->setTitle(chat.isFollowed ? kFollowedTitle : kFollowTitle);
    followButton->setEnabled(chat.connectState == BarrageTool::StateLoggedIn && !chat.anchorUid.empty());
    (void)chat.userFansLevel;
}

void KXRoomInfoView::followClicked() {
    auto& chat = KXChatEnvironment::chatClient();
    // Repeats the conditions of refresh, since the connection may have changed after the button
    // was last enabled and this method can also be called directly.
    if (chat.connectState != BarrageTool::StateLoggedIn || chat.anchorUid.empty()) return;
    // Fixed before the request, so the completion applies what was asked for, whatever isFollowed
    // holds by then.
    const bool follow = !chat.isFollowed;
    std::weak_ptr<KXRoomInfoView> weak = std::static_pointer_cast<KXRoomInfoView>(shared_from_this());
    auto done = [weak, follow](const Json::Value&) {
        // The client is updated even if the view is gone; only the button's refresh needs it
        // alive.
        KXChatEnvironment::chatClient().setIsFollowed(follow);
        if (auto self = weak.lock()) self->refresh();
    };
    if (follow) {
        UserTool::followUser(chat.anchorUid, done, {}, {});
    } else {
        UserTool::unfollowUser(chat.anchorUid, done, {}, {});
    }
}
