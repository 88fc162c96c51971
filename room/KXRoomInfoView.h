#pragma once
// The room's information bar above the player: room title, anchor, viewer count and the
// follow button, which follows the chat client's isFollowed and changes it after a follow or
// an unfollow. Following needs the chat login (the client knows the anchor then).
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "room/KXRoomInfo.h"

class KXRoomInfoView : public ui::View {
public:
    static constexpr const char* kFollowTitle = "关注";
    static constexpr const char* kFollowedTitle = "已关注";

    static std::shared_ptr<KXRoomInfoView> create(const ui::Rect& frame);
    explicit KXRoomInfoView(const ui::Rect& frame) : ui::View(frame) {}
    std::string className() const override { return "KXRoomInfoView"; }

    void setRoomInfo(const KXRoomInfo& info);
    void setOnline(int64_t count);
    // Reads the chat client's follow state, fans level and connection.
    void refresh();
    void followClicked();

    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Label> anchorLabel;
    std::shared_ptr<ui::Label> onlineLabel;
    std::shared_ptr<ui::Button> followButton;

private:
    void build();
};
