#pragma once
// The rooms of one game, 40 to a page, under a back bar with the game's title; always asks
// the server, and shows the empty state when the game has no live room.
#include <memory>

#include "browse/KXGameItem.h"
#include "browse/KXRoomGridController.h"

class KXCategoryController : public KXRoomGridController {
public:
    static constexpr int64_t kPageNum = 40;
    KXCategoryController();
    // Set by the opener before the page loads; only its ID is read.
    std::shared_ptr<KXGameItem> gameItem;

protected:
    void requestPage(int64_t page, bool useCache, KXSuccessBlock success, KXErrorBlock error,
                     KXFailureBlock failure) override;
};
