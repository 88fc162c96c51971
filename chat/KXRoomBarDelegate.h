#pragma once
// The room page as the room chat bar's owner.
class KXRoomBarDelegate {
public:
    virtual ~KXRoomBarDelegate() = default;
    // The small-gift button: open the gift panel.
    virtual void barGiftBtnClicked() {}
};
