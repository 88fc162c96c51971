/*
 * Puts static functions over one engine object and one process-wide Facade record. NXInitHaldorNet
 * creates the engine and ClearNxNet frees it, each holding apiMutex alone; the channel functions
 * share that lock and return kNotUp when there is no engine. Events come back through
 * HaldorNetEventCallback to a weakly held delegate. NXSetPlayerCurrentPlaytimeCB starts a thread
 * that logs the player's time; channel and application state calls pause or resume it, and
 * ClearNxNet joins it.
 */
#include "p2p/core/api/HaldorNet.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "p2p/core/api/NxNet.h"
#include "p2p/core/base/tamm_file.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/live/Channel.h"
#include "p2p/core/live/ChannelMgr.h"

namespace {

// The player-time timer: an engine thread that ticks every 2 s unless paused.
struct PlaytimeTimer {
    // Guards stop and paused. ticks is atomic because PlaytimeTicks reads it without this lock.
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool paused = false;
    pthread_t thread{};
    std::atomic<uint64_t> ticks{0};
};

struct Facade {
    // Where both are needed, apiMutex is taken before this one. A timer's own mutex is not held
    // together with this one: the code copies the timer pointer out, releases this lock and then
    // locks the timer.
    std::mutex mutex;  // guards every field; never held across an engine or delegate call
    bool exists = false;
    std::weak_ptr<HaldorNetDelegate> delegate;
    std::function<double()> playtime;
    HaldorNet::Post post;  // where the timer's ticks run
    CNxNet* net = nullptr;
    std::shared_ptr<PlaytimeTimer> timer;
    // Start and stop hold it alone; channel calls share it, so the engine object cannot go
    // away under one.
    std::shared_mutex apiMutex;
};

Facade& F() {
    static Facade* facade = new Facade();  // outlives every engine thread
    return *facade;
}

// The pointer outlives the lock taken here, so a caller that uses it must hold apiMutex; EngineUp
// only compares it with null.
CNxNet* Net() {
    std::lock_guard<std::mutex> guard(F().mutex);
    return F().net;
}

void Tick() {
    std::function<double()> block;
    {
        std::lock_guard<std::mutex> guard(F().mutex);
        if (!F().net) return;
        // Copied so that the block runs without the lock and can itself call functions that take
        // it.
        block = F().playtime;
    }
    if (block) TammWriteLog(0, "GetPlayerCurrentPlaytime = %.2f\n", block());
}

void* TimerRoutine(void* arg) {
    // A plain pointer is enough, because ClearNxNet holds a shared_ptr to the timer until
    // StopTimer has joined this thread.
    auto* timer = static_cast<PlaytimeTimer*>(arg);
    std::unique_lock<std::mutex> lock(timer->mutex);
    while (!timer->stop) {
        timer->wake.wait_for(lock, std::chrono::milliseconds(HaldorNet::kPlaytimeIntervalMs));
        if (timer->stop) break;
        if (timer->paused) continue;
        lock.unlock();
        timer->ticks.fetch_add(1);
        HaldorNet::Post post;
        {
            std::lock_guard<std::mutex> guard(F().mutex);
            post = F().post;
        }
        // The tick looks at the facade again where it runs: the engine may be gone by then.
        if (post)
            post(&Tick);
        else
            Tick();
        // Stop may be set while the lock is released for the tick, when the notify finds no
        // waiter. The loop condition reads it under the lock again, so the thread ends without
        // another wait.
        lock.lock();
    }
    return nullptr;
}

// One flag serves both the channel and the application state, so the latest call wins. The thread
// is not woken; it reads the flag after its current wait. Without a timer the request is not
// remembered, and a timer created later starts unpaused.
void SetTimerPaused(bool paused) {
    std::shared_ptr<PlaytimeTimer> timer;
    {
        std::lock_guard<std::mutex> guard(F().mutex);
        timer = F().timer;
    }
    if (!timer) return;
    std::lock_guard<std::mutex> guard(timer->mutex);
    timer->paused = paused;
}

void StopTimer(const std::shared_ptr<PlaytimeTimer>& timer) {
    if (!timer) return;
    {
        // The lock is released before the join, since the thread needs it to return from its wait
        // and see stop.
        std::lock_guard<std::mutex> guard(timer->mutex);
        timer->stop = true;
    }
    timer->wake.notify_all();
    TammJoinThread(timer->thread, nullptr);
}

void HaldorNetEventCallback(UICallBackMsg* msg) {
    if (!msg || msg->id == 4) return;
    std::shared_ptr<HaldorNetDelegate> delegate;
    {
        std::lock_guard<std::mutex> guard(F().mutex);
        // The locked pointer keeps the delegate alive through the call, which is made after the
        // mutex is released.
        delegate = F().delegate.lock();
    }
    if (!delegate) return;
    std::optional<std::string> text;
    // A null text stays distinct from an empty one: it reaches the delegate as nullopt.
    if (msg->text) text = std::string(msg->text);
    delegate->callback(msg->id, msg->result, text);
}

}  // namespace

// A variable that is set but empty counts as missing. With only HOME=/home/u, the folder lies
// under /home/u/.local/share; without either variable it lies under /tmp.
std::string HaldorNet::DocumentsFolder() {
    const char* home = getenv("KORVEL_HOME");
    if (home && *home) return home;
    const char* user = getenv("HOME");
    return std::string(user && *user ? user : "/tmp") + "/.local/share/korvel";
}

// With the engine already up, a second call only replaces the delegate and returns 0. exists is
// set before the engine starts and stays set if that fails, so a playtime block is accepted even
// then, while channel calls return kNotUp.
int HaldorNet::NXInitHaldorNet(std::weak_ptr<HaldorNetDelegate> delegate) {
    std::unique_lock<std::shared_mutex> api(F().apiMutex);
    {
        std::lock_guard<std::mutex> guard(F().mutex);
        F().exists = true;
        F().delegate = std::move(delegate);
        if (F().net) return 0;
    }
    std::string docs = DocumentsFolder();
    // The engine's folders below inherit no protection from a documents folder it would make
    // with their mode: the folder is the user's own.
    TammMkdir(docs.c_str(), 0700);
    // para holds plain pointers into these strings, so they must live until InitNxNet returns.
    std::string config = docs + "/config/", cache = docs + "/cache/";
    NxNetInitPara para;
    para.configFolder = config.c_str();
    para.cacheFolder = cache.c_str();
    para.spaceLimitMB = kSpaceLimitMB;
    para.callback = &HaldorNetEventCallback;
    CNxNet* net = nullptr;
    // Called without the facade mutex, because HaldorNetEventCallback takes it for an event raised
    // during the start.
    int result = InitNxNet(&para, &net);
    TammWriteLog(0, "%s point = %p\n", "HaldorNet::InitHaldorNet", static_cast<void*>(net));
    if (result == 0) {
        std::lock_guard<std::mutex> guard(F().mutex);
        F().net = net;
    }
    return result;
}

void HaldorNet::ClearNxNet() {
    std::unique_lock<std::shared_mutex> api(F().apiMutex);
    CNxNet* net = nullptr;
    std::shared_ptr<PlaytimeTimer> timer;
    {
        // The fields are emptied in one step before the join. A tick that runs afterwards finds no
        // engine and returns, and the join happens outside this lock because the timer thread
        // takes it too.
        std::lock_guard<std::mutex> guard(F().mutex);
        net = F().net;
        F().net = nullptr;
        timer = std::move(F().timer);
        F().timer.reset();
        F().exists = false;
        F().delegate.reset();
        F().playtime = nullptr;
        F().post = nullptr;
    }
    TammWriteLog(0, "%s point = %p\n", "HaldorNet::ClearNxNet", static_cast<void*>(net));
    StopTimer(timer);
    // A start that failed left the engine's parts up; stopping them is harmless either way.
    FreeNxNet(net);
}

int HaldorNet::NXGetPrivateVersion(std::string& out) {
    std::shared_lock<std::shared_mutex> api(F().apiMutex);
    CNxNet* net = Net();
    if (!net) return kNotUp;
    char buffer[500] = {};
    int result = net->GetVersion(buffer);
    out = buffer;
    return result;
}

int HaldorNet::NXEnableLog(bool enabled) {
    TammEnableLog(enabled);
    return 0;
}

int HaldorNet::NXCreateChannel(const std::string& url, std::string& playUrl) {
    std::shared_lock<std::shared_mutex> api(F().apiMutex);
    CNxNet* net = Net();
    if (!net) return kNotUp;
    char buffer[kNxPlayUrlBufferSize] = {};
    int result = net->CreateChannel(url.c_str(), buffer);
    // On failure playUrl keeps its old value and the timer its state.
    if (result == 0) {
        playUrl = buffer;
        SetTimerPaused(false);
    }
    return result;
}

int HaldorNet::NXCloseChannel() {
    std::shared_lock<std::shared_mutex> api(F().apiMutex);
    CNxNet* net = Net();
    if (!net) return kNotUp;
    SetTimerPaused(true);
    return net->CloseChannel();
}

// The engine pointer is only tested here; the channel is looked up through the manager by the
// current hash. out is filled only when that succeeds, and -12 means no such channel was found.
int HaldorNet::NXGetChannelTotals(ChannelTotals& out) {
    std::shared_lock<std::shared_mutex> api(F().apiMutex);
    if (!Net()) return kNotUp;
    AutoPtr<CChannel> channel;
    CChannelMgrInterface* channels = CChannelMgrInterface::Instance();
    if (!channels || !channels->FindChannel(CurrentChannelHash(), channel)) return -12;
    out.url = channel->GetUrl();
    out.cdnBytes = channel->GetTotalCdnBytes();
    out.peerBytes = channel->GetTotalPeerBytes();
    out.sentBytes = channel->GetTotalSentBytes();
    out.peers = channel->GetPeerCount();
    return 0;
}

int HaldorNet::NXPauseChannel() {
    std::shared_lock<std::shared_mutex> api(F().apiMutex);
    CNxNet* net = Net();
    if (!net) return kNotUp;
    SetTimerPaused(true);
    return net->PauseChannel();
}

int HaldorNet::NXResumeChannel() {
    std::shared_lock<std::shared_mutex> api(F().apiMutex);
    CNxNet* net = Net();
    if (!net) return kNotUp;
    SetTimerPaused(false);
    return net->ResumeChannel();
}

int HaldorNet::NXNotifyChannelPlayed() {
    std::shared_lock<std::shared_mutex> api(F().apiMutex);
    CNxNet* net = Net();
    return net ? net->NotifyChannelPlayed() : kNotUp;
}

int HaldorNet::NXNotifyChannelBuffering() {
    std::shared_lock<std::shared_mutex> api(F().apiMutex);
    CNxNet* net = Net();
    return net ? net->NotifyChannelBuffering() : kNotUp;
}

// Later calls swap the block and post under the running timer, which reads both afresh for each
// tick. If the thread cannot be created, timer stays empty and the next call tries again.
int HaldorNet::NXSetPlayerCurrentPlaytimeCB(std::function<double()> block, Post post) {
    std::lock_guard<std::mutex> guard(F().mutex);
    if (!F().exists) return kNotUp;
    F().playtime = std::move(block);
    F().post = std::move(post);
    if (!F().timer) {
        auto timer = std::make_shared<PlaytimeTimer>();
        if (TammCreateThread(&timer->thread, &TimerRoutine, timer.get()) == 0) F().timer = timer;
    }
    return 0;
}

void HaldorNet::NXApplicationDidEnterBackground() {
    TammWriteLog(0, "NXApplicaitonDidEnterBacground\n");
    SetTimerPaused(true);
}

void HaldorNet::NXApplicationDidBecomeActive() {
    TammWriteLog(0, "NXApplicaitonDidBecomeActive\n");
    SetTimerPaused(false);
}

bool HaldorNet::PlaytimeTimerValid() {
    std::lock_guard<std::mutex> guard(F().mutex);
    return F().timer != nullptr;
}

bool HaldorNet::PlaytimeTimerPaused() {
    std::shared_ptr<PlaytimeTimer> timer;
    {
        std::lock_guard<std::mutex> guard(F().mutex);
        timer = F().timer;
    }
    // No timer counts as not paused; PlaytimeTimerValid tells the two cases apart.
    if (!timer) return false;
    std::lock_guard<std::mutex> guard(timer->mutex);
    return timer->paused;
}

// The count belongs to the timer, so it is 0 without one and starts over when a new timer follows
// ClearNxNet.
uint64_t HaldorNet::PlaytimeTicks() {
    std::lock_guard<std::mutex> guard(F().mutex);
    return F().timer ? F().timer->ticks.load() : 0;
}

bool HaldorNet::EngineUp() { return Net() != nullptr; }
