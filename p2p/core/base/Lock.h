#pragma once
// Engine locks: a recursive lock, its scoped guard, and a guard over a raw mutex.
#include <pthread.h>

// Recursive: an engine operation may call another that takes the same lock on the same thread.
class CLock {
public:
    CLock();
    ~CLock();
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;
    int Lock();
    int Unlock();

private:
    pthread_mutex_t m_mutex;
};

// Holds a CLock for its own lifetime.
class CAutoLock {
public:
    explicit CAutoLock(CLock* lock);
    ~CAutoLock();
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CLock* m_lock;
};

// Does not lock on construction; unlocks on destruction only what Lock() took.
class CMutexGuard {
public:
    explicit CMutexGuard(pthread_mutex_t* mutex);
    ~CMutexGuard();
    CMutexGuard(const CMutexGuard&) = delete;
    CMutexGuard& operator=(const CMutexGuard&) = delete;
    // 0, or -1 without a mutex or on failure.
    int Lock();

private:
    pthread_mutex_t* m_mutex;
    bool m_held;
};
