/*
 * Holds the one process-wide set of hooks, built on first use.
 */
#include "gifts/KXGiftHooks.h"

KXGiftHooks& KXGiftHooks::shared() {
    static KXGiftHooks hooks;
    return hooks;
}
