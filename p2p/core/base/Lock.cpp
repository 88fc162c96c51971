#include "p2p/core/base/Lock.h"

#include "p2p/core/base/thread.h"

CLock::CLock() { TammMutexInit(&m_mutex); }
CLock::~CLock() { TammMutexDestroy(&m_mutex); }
int CLock::Lock() { return TammMutexLock(&m_mutex); }
int CLock::Unlock() { return TammMutexUnlock(&m_mutex); }

CAutoLock::CAutoLock(CLock* lock) : m_lock(lock) {
    if (m_lock) m_lock->Lock();
}

CAutoLock::~CAutoLock() {
    if (m_lock) m_lock->Unlock();
}

CMutexGuard::CMutexGuard(pthread_mutex_t* mutex) : m_mutex(mutex), m_held(false) {}

CMutexGuard::~CMutexGuard() {
    if (m_held && m_mutex) pthread_mutex_unlock(m_mutex);
    m_mutex = nullptr;
    m_held = false;
}

int CMutexGuard::Lock() {
    if (!m_mutex || pthread_mutex_lock(m_mutex) != 0) return -1;
    m_held = true;
    return 0;
}
