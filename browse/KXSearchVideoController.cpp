/*
 * Sets up the live-room list for videos; the kind "video" makes the inherited cellForItem show
 * plays.
 */
#include "browse/KXSearchVideoController.h"

namespace {
KXBaseSearchController::Options videoOptions() {
    KXBaseSearchController::Options o;
    o.kind = "video";
    o.pageSize = 20;
    o.footer = true;
    o.needsKeyword = true;
    return o;
}
}  // namespace

KXSearchVideoController::KXSearchVideoController() : KXSearchLiveController(videoOptions()) {}
