/*
 * Holds the installed tracker pointer and the single connection manager, which Instance creates
 * whenever none exists, also after FreeInstance.
 */
#include "p2p/core/net/TudpInterface.h"

#include <atomic>
#include <mutex>

#include "p2p/core/net/ConnectMgr.h"

namespace {
std::atomic<ITudpTracker*> g_tracker{nullptr};
std::mutex g_instanceMutex;
CTudpInterface* g_instance = nullptr;
}  // namespace

void SetTudpTracker(ITudpTracker* tracker) { g_tracker.store(tracker); }
ITudpTracker* GetTudpTracker() { return g_tracker.load(); }

CTudpInterface* CTudpInterface::Instance() {
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    if (!g_instance) g_instance = new CConnectMgr();
    return g_instance;
}

void CTudpInterface::FreeInstance() {
    CTudpInterface* manager;
    {
        // Just the detaching runs under the lock: Stop joins a thread, which could otherwise block
        // in Instance and never end.
        std::lock_guard<std::mutex> guard(g_instanceMutex);
        manager = g_instance;
        g_instance = nullptr;
    }
    if (manager) manager->Stop();
    delete manager;
}
