#pragma once
// The hottest videos of the week ("最热视频"), under the tab bar on white.
#include "browse/KXVideoGridController.h"

class KXVideoHotController : public KXVideoGridController {
public:
    explicit KXVideoHotController(double topBarH = 44);

protected:
    void requestPage(int64_t page, bool useCache, KXSuccessBlock success, KXErrorBlock error,
                     KXFailureBlock failure) override;
};
