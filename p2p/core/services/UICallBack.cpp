#include "p2p/core/services/UICallBack.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/thread.h"

namespace {

std::atomic<NxNetEventCallback> g_eventCallback{nullptr};

struct RoutineStart {
    UICallBack* queue;
    uint64_t generation;
};

char* CopyText(const char* text) {
    if (!text) return nullptr;
    size_t length = strlen(text);
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy) memcpy(copy, text, length + 1);
    return copy;
}

}  // namespace

UICallBack* UICallBack::Instance() {
    static UICallBack* instance = new UICallBack();
    return instance;
}

void UICallBack::SetEventCallback(NxNetEventCallback callback) { g_eventCallback.store(callback); }

NxNetEventCallback UICallBack::GetEventCallback() { return g_eventCallback.load(); }

int UICallBack::Start() {
    CAutoLock guard(&m_lock);
    if (m_running) return 1;
    Wake();  // a thread of an earlier generation ends now rather than at its next look
    // The flag is set here rather than by the new thread, so two quick Starts make one thread.
    m_running = true;
    ++m_generation;
    auto* start = new RoutineStart{this, m_generation};
    pthread_t handle{};
    if (TammCreateThread(&handle, &UICallBack::Routine, start) != 0) {
        delete start;
        m_running = false;
        return 1;
    }
    // Nobody joins the callback thread: it ends on its own after Stop.
    pthread_detach(handle);
    return 1;
}

int UICallBack::Stop() {
    CAutoLock guard(&m_lock);
    if (m_running) m_running = false;
    ClearQueueLocked();
    Wake();
    return 1;
}

void UICallBack::Wake() {
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        ++m_wakeCount;
    }
    m_wakeup.notify_all();
}

void UICallBack::Push(int32_t id, int32_t result, const char* text) {
    UICallBackMsg msg{id, result, CopyText(text)};
    if (text && !msg.text) return;  // out of memory: the event is dropped rather than truncated
    {
        CAutoLock guard(&m_lock);
        m_queue.push_back(msg);
    }
    Wake();
}

bool UICallBack::IsRunning() {
    CAutoLock guard(&m_lock);
    return m_running;
}

size_t UICallBack::QueuedCount() {
    CAutoLock guard(&m_lock);
    return m_queue.size();
}

void UICallBack::ClearQueueLocked() {
    for (UICallBackMsg& msg : m_queue) free(msg.text);
    m_queue.clear();
}

void* UICallBack::Routine(void* arg) {
    auto* start = static_cast<RoutineStart*>(arg);
    UICallBack* self = start->queue;
    uint64_t generation = start->generation;
    delete start;
    TammWriteLog(0, "%s_%s tid = %u\n", "UICallBack", "Routine", static_cast<unsigned>(pthread_self()));
    self->Run(generation);
    return nullptr;
}

void UICallBack::Run(uint64_t generation) {
    for (;;) {
        UICallBackMsg msg{};
        bool empty = false;
        uint64_t seen;
        {
            // Read before the queue is looked at: a push after the look moves the count on.
            std::lock_guard<std::mutex> wake(m_wakeLock);
            seen = m_wakeCount;
        }
        {
            CAutoLock guard(&m_lock);
            if (!m_running || m_generation != generation) {
                if (m_generation == generation) ClearQueueLocked();
                return;
            }
            empty = m_queue.empty();
            if (!empty) {
                msg = m_queue.front();
                m_queue.pop_front();
            }
        }
        if (empty) {
            // Every push, Stop and Start wakes the thread, so an idle queue costs no wake-ups.
            std::unique_lock<std::mutex> wait(m_wakeLock);
            m_wakeup.wait(wait, [&] { return m_wakeCount != seen; });
            continue;
        }
        if (TammIsLogEnabled()) {
            // Stream URLs may carry signed parameters.
            std::string shown = msg.text ? msg.text : "null";
            TammMaskSecrets(shown);
            TammWriteLog(0, "CallBackToUI id = %d,result = %d,buf = %s\n", msg.id, msg.result, shown.c_str());
        }
        if (NxNetEventCallback callback = g_eventCallback.load()) callback(&msg);
        free(msg.text);
    }
}
