#pragma once
// The lottery's chance countdown: a one-second timer that counts the signed-in user's
// lotteryInfo down while the chat connection is logged in, grants a chance at 0 and sets the
// next wait (1500 s after the first grant, 1800 s after the second, none after the third).
// Two blocks draw the indicators. Runs on the thread that starts it (the main one).
#include <cstdint>
#include <functional>
#include <memory>

#include "account/KXUserLotteryInfo.h"
#include "platform/base/Timer.h"

class KXTigerManager : public std::enable_shared_from_this<KXTigerManager> {
public:
    // hidden, which: which = true is the chance badge, false the countdown.
    using StateBlock = std::function<void(bool hidden, bool which)>;
    // number, which: which = true gives the chances, false the seconds left.
    using CountBlock = std::function<void(int64_t number, bool which)>;

    static constexpr int64_t kSecondWait = 1500;
    static constexpr int64_t kThirdWait = 1800;

    static std::shared_ptr<KXTigerManager> managerWithStateBlk(StateBlock state, CountBlock count);

    void startTigerTimer();
    void tigerUpdate();
    void resetManager();
    bool isTicking() const { return (bool)tigerTimer; }

    // Where the manager looks for the chat state; the shared chat client by default.
    static void setConnectStateSource(std::function<int64_t()> source);

    std::shared_ptr<base::Timer> tigerTimer;
    StateBlock st_handle;
    CountBlock cnt_handle;

private:
    static std::function<int64_t()>& connectStateSource();
    static bool chatLoggedIn();
    std::shared_ptr<KXLotteryInfo> info() const;
};
