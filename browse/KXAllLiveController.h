#pragma once
// The live tab: every live room by heat, 40 to a page, loaded ahead nine tiles before the end.
#include "browse/KXRoomGridController.h"

class KXAllLiveController : public KXRoomGridController {
public:
    static constexpr int64_t kPageNum = 40;
    KXAllLiveController();

protected:
    void requestPage(int64_t page, bool useCache, KXSuccessBlock success, KXErrorBlock error,
                     KXFailureBlock failure) override;
};
