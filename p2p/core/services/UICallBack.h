#pragma once
// The engine's one queue of events to the app: any engine thread pushes, one callback thread of
// the queue delivers in push order, outside the queue's lock, so the app may call the engine back.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "p2p/core/base/Lock.h"

// One engine event; also the callback's argument. `text` is owned by the queue and valid only
// during the callback.
struct UICallBackMsg {
    int32_t id;
    int32_t result;
    char* text;
};

// The app's event callback (stored by InitNxNet); runs on the callback thread.
typedef void (*NxNetEventCallback)(UICallBackMsg* msg);

class UICallBack {
public:
    // Created on first use, never freed.
    static UICallBack* Instance();

    // Starts the callback thread unless it is running; 1.
    int Start();
    // Ends delivery: clears the running flag and frees what is still queued; does not wait for
    // the thread (an event being delivered at that moment still completes). 1.
    int Stop();
    // Queues a copy of `text` (null stays null). Any thread; never waits on the app.
    void Push(int32_t id, int32_t result, const char* text);

    static void SetEventCallback(NxNetEventCallback callback);
    static NxNetEventCallback GetEventCallback();

    bool IsRunning();
    size_t QueuedCount();

    UICallBack(const UICallBack&) = delete;
    UICallBack& operator=(const UICallBack&) = delete;

private:
    UICallBack() = default;
    static void* Routine(void* arg);
    void Run(uint64_t generation);
    // Frees every queued record; call with m_lock held.
    void ClearQueueLocked();

    // Wakes the callback thread when a record comes, on Stop and on a new Start.
    void Wake();

    std::mutex m_wakeLock;  // guards m_wakeCount
    std::condition_variable m_wakeup;
    // Counts wakes rather than flagging one: a thread of an earlier generation waking beside the
    // new one must not take a wake that was meant for it.
    uint64_t m_wakeCount = 0;

    CLock m_lock;  // guards the fields below
    bool m_running = false;
    // Each Start begins a new generation; a thread left over from an earlier one ends at its next
    // look instead of delivering beside the new thread.
    uint64_t m_generation = 0;
    std::deque<UICallBackMsg> m_queue;
};
