#include "p2p/core/base/RefCountedObject.h"

int TammInterlockedIncrement(int64_t* counter) {
    if (counter) __atomic_add_fetch(counter, 1, __ATOMIC_SEQ_CST);
    return 0;
}

int TammInterlockedDecrement(int64_t* counter) {
    if (counter) __atomic_sub_fetch(counter, 1, __ATOMIC_SEQ_CST);
    return 0;
}
