#pragma once
// Bringing the core engine up and down. Start-up has a fast half on the caller's thread
// (globals, folders, the INI file, the callback thread, the singletons, the local HTTP server,
// the HTTP agent and the message pool's timer side) and a slow half on a thread of its own (the
// device address, NAT type, tracker login, statistics senders, sampling decision and cloud
// configuration); the UPnP mapping of the listen port runs beside the login on a third.
// Shutdown stops and frees everything in a fixed, logged order.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "p2p/core/base/Lock.h"
#include "p2p/core/services/UICallBack.h"

// Engine-wide values written at start-up (and by InitNxNet) and read across the engine.
extern std::atomic<bool> g_bEngineRunning;
extern std::atomic<bool> g_bNetworkReady;
extern std::atomic<uint16_t> g_listenPort;
extern std::atomic<uint16_t> g_httpPort;
extern std::atomic<uint32_t> g_uHostIP;  // network order

// Folders and limits stored by InitNxNet; set before StartEngine and read-only while it runs.
struct EngineRoots {
    std::string configRoot;  // ends in '/'
    std::string cacheRoot;   // ends in '/'
    uint64_t spaceLimitBytes = 0;
};
EngineRoots GetEngineRoots();
void SetEngineRoots(const EngineRoots& roots);
// Set by InitApp::InitPaths: config root + "Data/", and the INI file's path.
std::string GetTorrentPath();
std::string GetIniPath();
uint64_t GetEngineStartTime();  // seconds since 1970

// A random port 4096..8191.
uint16_t EngineRandomPort();

class CInitApp {
public:
    CInitApp() = default;
    CInitApp(const CInitApp&) = delete;
    CInitApp& operator=(const CInitApp&) = delete;

    // 0, or -2 when the local HTTP server did not start.
    int Init();
    void Close();
    bool NetworkFinished();

    // Reads and completes the INI file at `path` (start time, peer id, log level and mode).
    static void LoadConfig(const std::string& path);

private:
    static void* NonBlockInitRoutine(void* self);
    // The start-up's UPnP mapping of the listen port, beside the tracker login.
    static void* UpnpRoutine(void* self);
    void NonBlockInit();
    bool InitGlobals();
    bool InitPaths();
    // Opens and places the TCP listen socket for peers, trying the ports start-up chooses in
    // turn; false when none could be bound (the last port tried stays in g_listenPort).
    bool InitListenPort();
    // false when the engine is stopping (the start-up thread then ends).
    bool Running() const { return g_bEngineRunning.load(); }

    CLock m_lock;
    std::atomic<bool> m_networkFinished{false};
    pthread_t m_nonBlockThread{};
    bool m_nonBlockStarted = false;  // caller's thread only
    pthread_t m_upnpThread{};
    bool m_upnpStarted = false;      // written by the start-up thread, read once it is joined
    bool m_started = false;          // Init got as far as starting the servers
};

// 0, -1 (signal set-up failed) or -2 (local HTTP server).
int StartEngine();
// 0.
int StopEngine();
