#include "p2p/core/base/thread.h"

#include <cerrno>
#include <ctime>
#include <atomic>
#include <new>

#include <sys/time.h>

#include "p2p/core/base/tamm_log.h"

namespace {

struct ThreadStart {
    TammThreadFunc func;
    void* arg;
};

// No exception may leave an engine thread.
void* threadTrampoline(void* p) {
    ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    try {
        return start.func(start.arg);
    } catch (...) {
        TammWriteLog(4, "engine thread ended by an exception\n");
        return nullptr;
    }
}

uint64_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

std::atomic<TammTickSource> g_tickSource{nullptr};
std::atomic<uint64_t> g_manualTick{0};

uint64_t manualTick() { return g_manualTick.load(); }

}  // namespace

int TammCreateThread(pthread_t* handle, TammThreadFunc func, void* arg) {
    if (!func) return -1;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        TammWriteLog(4, "pthread_attr_init error\n");
        return -1;
    }
    auto* start = new (std::nothrow) ThreadStart{func, arg};
    int result = -1;
    pthread_t tid{};
    if (start) {
        int rc = pthread_create(&tid, &attr, threadTrampoline, start);
        if (rc != 0) {
            TammWriteLog(4, "TammCreateThread return %d, error: %d\n", rc, rc);
            delete start;
        } else {
            if (handle) *handle = tid;
            result = 0;
        }
    }
    if (pthread_attr_destroy(&attr) != 0) TammWriteLog(4, "pthread_attr_destroy error\n");
    return result;
}

int TammJoinThread(pthread_t handle, void** exitValue) {
    if (!handle) return 0;
    return pthread_join(handle, exitValue) == 0 ? 0 : -1;
}

int TammJoinThreads(int count, pthread_t* handles) {
    if (!handles) return 0;
    int result = 0;
    for (int i = 0; i < count; ++i) {
        if (TammJoinThread(handles[i], nullptr) != 0) result = -1;
    }
    return result;
}

int TammSleep(uint32_t ms) {
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
    return 0;
}

uint64_t TammGetTickCount() {
    TammTickSource source = g_tickSource.load();
    return source ? source() : monotonicMs();
}

int TammGetTimeUs(uint64_t* us) {
    if (!us) return -1;
    timeval tv{};
    if (gettimeofday(&tv, nullptr) != 0) return -1;
    *us = static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
    return 0;
}

void TammSetTickSource(TammTickSource source) { g_tickSource.store(source); }

void TammUseManualTick(uint64_t startMs) {
    g_manualTick.store(startMs);
    g_tickSource.store(manualTick);
}

void TammAdvanceManualTick(uint64_t ms) { g_manualTick.fetch_add(ms); }

int TammMutexInit(pthread_mutex_t* mutex) {
    if (!mutex) return -1;
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return -1;
    int rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0) rc = pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return rc == 0 ? 0 : -1;
}

int TammMutexDestroy(pthread_mutex_t* mutex) {
    if (!mutex) return -1;
    return pthread_mutex_destroy(mutex) == 0 ? 0 : -1;
}

int TammMutexLock(pthread_mutex_t* mutex) {
    if (!mutex) return -1;
    return pthread_mutex_lock(mutex) == 0 ? 0 : -1;
}

int TammMutexUnlock(pthread_mutex_t* mutex) {
    if (!mutex) return -1;
    return pthread_mutex_unlock(mutex) == 0 ? 0 : -1;
}
