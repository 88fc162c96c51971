#pragma once
// Waiting for real loopback traffic on the main loop's manual clock: short real waits, with the
// clock stepped between them so that timers (chat pacing, animations) run as time passes.
#include <functional>

#include "platform/base/RunLoop.h"

namespace testsupport {

inline bool waitStepping(const std::function<bool()>& done, int rounds = 400, int stepMs = 20) {
    for (int i = 0; i < rounds; ++i) {
        if (base::RunLoop::main().runUntil(done, 25)) return true;
        base::RunLoop::main().advance(stepMs);
    }
    return done();
}

}  // namespace testsupport
