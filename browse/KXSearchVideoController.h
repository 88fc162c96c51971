#pragma once
// The videos found for the keyword: the live-room grid with 20 a page and a loading footer;
// the tiles show the play count; a search without keyword is refused with an alert; taps do
// nothing.
#include "browse/KXSearchLiveController.h"

class KXSearchVideoController : public KXSearchLiveController {
public:
    KXSearchVideoController();
};
