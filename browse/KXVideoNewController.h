#pragma once
// The newest videos ("最新视频"), reaching up under the tab bar on a clear background.
#include "browse/KXVideoGridController.h"

class KXVideoNewController : public KXVideoGridController {
public:
    explicit KXVideoNewController(double topBarH = 44);

protected:
    void requestPage(int64_t page, bool useCache, KXSuccessBlock success, KXErrorBlock error,
                     KXFailureBlock failure) override;
};
