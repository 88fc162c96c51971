/*
 * Holds the one process-wide hook set, created on first use.
 */
#include "room/KXRoomHooks.h"

KXRoomHooks& KXRoomHooks::shared() {
    static KXRoomHooks hooks;
    return hooks;
}
