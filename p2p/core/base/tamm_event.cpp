#include "p2p/core/base/tamm_event.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "p2p/core/base/tamm_log.h"

namespace {

// Deadlines run on the monotonic clock so that a wall-clock change moves no time-out.
int initCond(pthread_cond_t* cond) {
    pthread_condattr_t attr;
    int rc = pthread_condattr_init(&attr);
    if (rc != 0) return rc;
    rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (rc == 0) rc = pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
    return rc;
}

int initBoth(ThreadEvent* event) {
    int rc = initCond(&event->cond);
    if (rc != 0) {
        printf("%s(%d)-%s: pthread_cond_init() failed %d: %s\n", __FILE__, __LINE__,
               "TammCreateThreadEvent", rc, strerror(rc));
        return -1;
    }
    rc = pthread_mutex_init(&event->mutex, nullptr);
    if (rc != 0) {
        printf("%s(%d)-%s: pthread_mutex_init() failed %d: %s\n", __FILE__, __LINE__,
               "TammCreateThreadEvent", rc, strerror(rc));
        pthread_cond_destroy(&event->cond);
        return -1;
    }
    return 0;
}

}  // namespace

int TammCreateThreadEvent(ThreadEvent* event) {
    if (!event) return -1;
    return initBoth(event);
}

int TammResetThreadEvent(ThreadEvent* event) {
    if (!event) return -1;
    int rc = pthread_cond_destroy(&event->cond);
    if (rc != 0) {
        printf("%s(%d)-%s: event reset failed %d: %s\n", __FILE__, __LINE__, "TammResetThreadEvent", rc,
               strerror(rc));
        return -1;
    }
    rc = pthread_mutex_destroy(&event->mutex);
    if (rc != 0) {
        printf("%s(%d)-%s: lock reset failed %d: %s\n", __FILE__, __LINE__, "TammResetThreadEvent", rc,
               strerror(rc));
    }
    return initBoth(event);
}

int TammDestroyThreadEvent(ThreadEvent* event) {
    if (!event) return 0;
    pthread_cond_destroy(&event->cond);
    pthread_mutex_destroy(&event->mutex);
    return 0;
}

int TammCopyThreadEvent(ThreadEvent* event, pthread_cond_t** cond, pthread_mutex_t** mutex) {
    if (!event || !cond) return -1;
    *cond = &event->cond;
    if (mutex) *mutex = &event->mutex;
    return 0;
}

int TammWaitSingleThreadEvent(ThreadEvent* event, unsigned int timeoutMs) {
    if (!event) return -1;
    int rc;
    pthread_mutex_lock(&event->mutex);
    if (timeoutMs == 0) {
        rc = pthread_cond_wait(&event->cond, &event->mutex);
    } else {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        rc = pthread_cond_timedwait(&event->cond, &event->mutex, &deadline);
    }
    pthread_mutex_unlock(&event->mutex);
    if (rc == 0) return 0;
    if (rc == ETIMEDOUT) return TAMM_WAIT_TIMEOUT;
    TammWriteLog(1, "%s(%d)-%s: TammWaitSingleThreadEvent failed %s, errno %d, res %d\n", __FILE__, __LINE__,
                 "TammWaitSingleThreadEvent", strerror(rc), errno, rc);
    return -1;
}

int TammSetThreadEvent(ThreadEvent* event) {
    if (!event) return -1;
    int rc = pthread_mutex_lock(&event->mutex);
    if (rc == 0) {
        rc = pthread_cond_signal(&event->cond);
        pthread_mutex_unlock(&event->mutex);
    }
    if (rc != 0) {
        TammWriteLog(1, "%s(%d)-%s: TammSetThreadEvent failed %s\n", __FILE__, __LINE__, "TammSetThreadEvent",
                     strerror(rc));
        return -1;
    }
    return 0;
}
