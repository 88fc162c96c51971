#include "browse/KXBrowseHooks.h"

KXBrowseHooks& KXBrowseHooks::shared() {
    static KXBrowseHooks hooks;
    return hooks;
}
