#pragma once
// Wait-with-time-out events. An event keeps no state: a set that finds no waiter is not
// remembered, so every engine wait uses a time-out.
#include <pthread.h>

// Result of a wait that timed out (the engine's documented value).
constexpr int TAMM_WAIT_TIMEOUT = 60;

struct ThreadEvent {
    pthread_cond_t cond;
    pthread_mutex_t mutex;  // the event's own, not recursive
};

int TammCreateThreadEvent(ThreadEvent* event);
int TammResetThreadEvent(ThreadEvent* event);
int TammDestroyThreadEvent(ThreadEvent* event);
// Hands out the event's two pointers; -1 when `cond` or the event is null.
int TammCopyThreadEvent(ThreadEvent* event, pthread_cond_t** cond, pthread_mutex_t** mutex);
// timeoutMs 0 waits without a deadline. 0 signalled, TAMM_WAIT_TIMEOUT, or -1.
int TammWaitSingleThreadEvent(ThreadEvent* event, unsigned int timeoutMs);
// Signals one waiter. 0 or -1.
int TammSetThreadEvent(ThreadEvent* event);

// An event that creates and destroys itself.
class CThreadEvent {
public:
    CThreadEvent() { TammCreateThreadEvent(&m_event); }
    ~CThreadEvent() { TammDestroyThreadEvent(&m_event); }
    CThreadEvent(const CThreadEvent&) = delete;
    CThreadEvent& operator=(const CThreadEvent&) = delete;
    int Wait(unsigned int timeoutMs) { return TammWaitSingleThreadEvent(&m_event, timeoutMs); }
    int Set() { return TammSetThreadEvent(&m_event); }
    ThreadEvent* Get() { return &m_event; }

private:
    ThreadEvent m_event;
};
