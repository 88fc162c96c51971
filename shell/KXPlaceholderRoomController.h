#pragma once
// The room page until the room module provides its own: it records the room as the open
// one, answers in-place switches and clears the room when it leaves.
#include "shell/KXBaseViewController.h"
#include "room/KXRoomPage.h"

class KXPlaceholderRoomController : public KXBaseViewController, public KXRoomPage {
public:
    explicit KXPlaceholderRoomController(const KXRoomConfig& config);
    void reloadPlayItem(const KXRoomConfig& config) override;
    // Leaves the room: clears it from the global state and dismisses the page.
    void leaveRoom();
    const KXRoomConfig& config() const { return config_; }
    int reloadCount() const { return reloads_; }

private:
    KXRoomConfig config_;
    int reloads_ = 0;
};
