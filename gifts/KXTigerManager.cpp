/*
 * Drives two lottery indicators from the signed-in user's lotteryInfo. The counts live in that
 * shared object and are changed in place, so the manager holds just the timer and the two blocks.
 * Starting draws the current state and, if a wait is left and chat is logged in, schedules a
 * repeating timer. Each tick then either takes a second off the wait or grants a chance. Once the
 * total of grants reaches 3, the timer is dropped.
 */
#include "gifts/KXTigerManager.h"

#include "Network/Barrage/BarrageTool.h"
#include "chat/KXChatEnvironment.h"
#include "gifts/KXGiftHooks.h"

std::shared_ptr<KXTigerManager> KXTigerManager::managerWithStateBlk(StateBlock state, CountBlock count) {
    auto manager = std::make_shared<KXTigerManager>();
    manager->st_handle = std::move(state);
    manager->cnt_handle = std::move(count);
    manager->startTigerTimer();
    return manager;
}

std::function<int64_t()>& KXTigerManager::connectStateSource() {
    static std::function<int64_t()> source;
    return source;
}

void KXTigerManager::setConnectStateSource(std::function<int64_t()> source) {
    connectStateSource() = std::move(source);
}

bool KXTigerManager::chatLoggedIn() {
    auto& source = connectStateSource();
    const int64_t state = source ? source() : KXChatEnvironment::chatClient().connectState;
    return state == BarrageTool::StateLoggedIn;
}

std::shared_ptr<KXLotteryInfo> KXTigerManager::info() const {
    auto user = KXGiftHooks::shared().currentUser();
    return user ? user->lotteryInfo : nullptr;
}

// Returns early while a timer is held, so a second call cannot start another. With chat logged out
// the wait is drawn but no timer starts, and it takes a later call to begin ticking.
void KXTigerManager::startTigerTimer() {
    if (tigerTimer || !st_handle || !cnt_handle) return;
    auto lottery = info();
    if (!KXGiftHooks::shared().signedIn() || !lottery) {
        st_handle(true, false);
        st_handle(true, true);
        return;
    }
    if (lottery->chance <= 0) st_handle(true, true);
    else cnt_handle(lottery->chance, true);
    if (lottery->lefttime >= 1) {
        st_handle(lottery->chance == 0, true);
        st_handle(false, false);
        cnt_handle(lottery->lefttime, false);
    }
    if (chatLoggedIn() && lottery->lefttime >= 1 && !tigerTimer) {
        // The manager owns the timer, so a strong capture here would keep both alive for good.
        std::weak_ptr<KXTigerManager> weak = shared_from_this();
        tigerTimer = base::Timer::scheduled(1.0, true, [weak](base::Timer&) {
            if (auto self = weak.lock()) self->tigerUpdate();
        });
    }
}

// A tick that finds the user signed out or chat logged out changes nothing, which pauses the
// countdown at its present value.
void KXTigerManager::tigerUpdate() {
    if (!st_handle || !cnt_handle || !KXGiftHooks::shared().signedIn() || !chatLoggedIn()) return;
    auto lottery = info();
    if (!lottery) return;
    // A wait of 1 is drawn as 0 on this tick, and the chance is granted on the next one.
    if (lottery->lefttime >= 1) {
        lottery->lefttime -= 1;
        cnt_handle(lottery->lefttime, false);
        return;
    }
    lottery->totalChance += 1;
    lottery->chance += 1;
    cnt_handle(lottery->chance, true);
    switch (lottery->totalChance) {
        case 1:
            lottery->lefttime = kSecondWait;
            cnt_handle(lottery->lefttime, false);
            break;
        case 2:
            lottery->lefttime = kThirdWait;
            cnt_handle(lottery->lefttime, false);
            break;
        case 0:
            cnt_handle(lottery->lefttime, false);
            break;
        default:
            lottery->lefttime = 0;
            st_handle(true, false);
            resetManager();
            break;
    }
}

void KXTigerManager::resetManager() {
    if (tigerTimer) tigerTimer->invalidate();
    tigerTimer.reset();
}
