#include "platform/ui/LayoutScheduler.h"

#include <memory>

#include "platform/base/RunLoop.h"
#include "platform/ui/Window.h"

namespace ui::detail {

namespace {
// Alive while a pass is queued; the queued block owns it, so a loop thrown away with the
// block still in it (tests reset the main loop) never leaves the scheduler stuck.
std::weak_ptr<int> gPending;
}  // namespace

void scheduleLayoutPass() {
    if (!gPending.expired()) return;
    auto token = std::make_shared<int>(0);
    gPending = token;
    base::RunLoop::main().post([token] {
        (void)token;
        gPending.reset();
        runLayoutPass();
    });
}

void runLayoutPass() {
    for (auto& w : Window::allWindows()) w->layoutIfNeeded();
}

}  // namespace ui::detail
