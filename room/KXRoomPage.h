#pragma once
// What the shell asks of an open room page: switch to another room in place.
#include "room/KXRoomConfig.h"

class KXRoomPage {
public:
    virtual ~KXRoomPage() = default;
    virtual void reloadPlayItem(const KXRoomConfig& config) = 0;
};
