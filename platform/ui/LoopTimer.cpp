/*
 * Arms a single callback on the main loop and keeps its id with a weak token of that loop.
 */
#include "platform/ui/LoopTimer.h"

#include "platform/base/RunLoop.h"

namespace ui::detail {

void LoopTimer::start(int64_t delayMs, std::function<void()> fn) {
    cancel();
    auto& loop = base::RunLoop::main();
    loop_ = loop.lifeToken();
    id_ = loop.addTimerAfter(delayMs < 0 ? 0 : delayMs, std::move(fn), this);
}

void LoopTimer::cancel() {
    // An expired token means the loop that issued the id is gone.
    if (id_ && !loop_.expired()) base::RunLoop::main().cancelTimer(id_);
    id_ = 0;
    loop_.reset();
}

bool LoopTimer::isPending() const {
    return id_ && !loop_.expired() && base::RunLoop::main().hasTimer(id_);
}

}  // namespace ui::detail
