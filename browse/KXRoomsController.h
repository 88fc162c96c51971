#pragma once
// A rooms tab: every live room by heat, 20 to a page, with a pull-up footer; its tiles open
// nothing. Nothing in the app opens it.
#include "browse/KXRoomGridController.h"

class KXRoomsController : public KXRoomGridController {
public:
    static constexpr int64_t kPageNum = 20;
    KXRoomsController();

protected:
    void requestPage(int64_t page, bool useCache, KXSuccessBlock success, KXErrorBlock error,
                     KXFailureBlock failure) override;
};
