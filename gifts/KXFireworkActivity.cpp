/*
 * Connects the chat list's firework interface to the concrete views: after installFireworkStage
 * has run, the installed object creates a new strip or show on each request and looks up tier
 * names through the model.
 */
#include "gifts/KXFireworkActivity.h"

#include "gifts/KXFireWorkModel.h"
#include "gifts/KXFireworkView.h"
#include "gifts/KXWaitFireworkView.h"

std::shared_ptr<KXFireworkQueue> KXFireworkActivity::makeQueue(const ui::Rect& frame) {
    return KXWaitFireworkView::create(frame);
}

std::shared_ptr<KXFireworkShow> KXFireworkActivity::makeShow(const ui::Rect& frame) {
    return KXFireworkView::create(frame);
}

std::string KXFireworkActivity::fireworkName(int64_t pos) { return KXFireWorkModel::getFireworkName(pos); }

namespace gifts {
void installFireworkStage() { KXFireworkStage::install(std::make_shared<KXFireworkActivity>()); }
}  // namespace gifts
