#pragma once
// What the gift panels ask of the app's global state, wired by the shell at start-up: the
// current user (for balances) and whether it is signed in. Unwired, nobody is signed in.
#include <functional>
#include <memory>

#include "account/KXUser.h"

struct KXGiftHooks {
    static KXGiftHooks& shared();

    std::function<std::shared_ptr<KXUser>()> user;
    std::function<bool()> isLogin;

    // Shorthands that tolerate unwired hooks.
    std::shared_ptr<KXUser> currentUser() const { return user ? user() : nullptr; }
    bool signedIn() const { return isLogin && isLogin(); }

    void reset() { *this = KXGiftHooks(); }
};
