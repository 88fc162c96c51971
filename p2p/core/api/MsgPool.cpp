// The pool object, its six threads and the two timer passes.
#include "p2p/core/api/MsgPool.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "p2p/core/api/InitApp.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/net/FragmentPool.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/peers/DispatchMgr.h"
#include "p2p/core/services/CloudCfg.h"
#include "p2p/core/services/MinerFlowCounter.h"
#include "p2p/core/tasks/CTaskMgr.h"

std::atomic<int32_t> g_iFirstState{0};
std::atomic<int32_t> g_iSecondState{0};

namespace {
std::mutex g_poolMutex;
CMsgPool* g_pool = nullptr;

// Slots of m_hThread that Stop joins. The pool's other two threads have none: RunCommon and RunP2p
// each create one and join it before they return.
enum ThreadSlot { kRoutineThread, kTrackThread, kP2pThread, kCommonThread };

constexpr uint64_t kSpeedMs = 1000;
constexpr uint64_t kSpeedLogMs = 5000;
constexpr uint64_t kRefreshMs = 300000;
constexpr uint64_t kCloudMs = 3600000;
constexpr uint64_t kMinerMs = 200;
constexpr uint64_t kLanMs = 200;
constexpr uint64_t kOneSecondMs = 1000;
constexpr uint64_t kThreeSecondsMs = 3000;

bool InvalidHostIp(uint32_t ip) { return ip == 0 || ip == htonl(0x7F000001u) || ip == htonl(0x0A090801u); }
}  // namespace

// The first call builds the pool and registers it with the limit layer while holding the mutex, so
// a constructor reached from here must not call Instance() itself. RunRoutine relies on that
// registration to sleep without a time limit.
CMsgPoolInterface* CMsgPoolInterface::Instance() {
    std::lock_guard<std::mutex> guard(g_poolMutex);
    if (!g_pool) {
        g_pool = new CMsgPool();
        CMsgLimitLayer::Instance()->SetRateLimitSource(g_pool);
        CMsgLimitLayer::Instance()->SetTaskThrottle(CTaskMgr::Instance());
    }
    return g_pool;
}

// The pointer is taken out under the mutex and the pool deleted outside it, because the destructor
// may join threads. The limit layer forgets the pool and the task manager first, so it is left
// with no dangling pointer. A call without a pool does nothing.
void CMsgPoolInterface::FreeInstance() {
    CMsgPool* pool = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_poolMutex);
        pool = g_pool;
        g_pool = nullptr;
    }
    if (!pool) return;
    CMsgLimitLayer::Instance()->SetRateLimitSource(nullptr);
    CMsgLimitLayer::Instance()->SetTaskThrottle(nullptr);
    delete pool;
    CMsgLimitLayer::FreeInstance();
}

// One lock for the whole process: both peer-message threads take it, so messages from plain and
// reliable transport are handled one at a time.
CLock& CMsgPool::PeerMessageLock() {
    static CLock lock;
    return lock;
}

CMsgPool::CMsgPool(const MsgPoolLinks& links) : m_links(links), m_live(links.agent, links.channels) {
    uint64_t now = TammGetTickCount();
    m_stampSpeed = m_stampSpeedLog = m_stampRefresh = m_stampCloud = m_stampMiner = now;
    // Non-blocking, so draining an empty counter cannot hang. If creation fails, the descriptor is
    // negative and NapCommonEx falls back to the condition variable.
    m_napFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    CSpeedCounter::AddOwner(this);
    if (m_links.limits) {
        m_links.limits->SetRateLimitSource(this);
        m_links.limits->SetTaskThrottle(Tasks());
    }
}

CMsgPool::~CMsgPool() {
    // First, since the routines use what is released below; m_napFd closes last because Stop
    // writes to it through WakeNaps.
    Stop();
    CSpeedCounter::RemoveOwner(this);
    if (m_links.limits) {
        m_links.limits->SetRateLimitSource(nullptr);
        m_links.limits->SetTaskThrottle(nullptr);
    }
    if (m_napFd >= 0) close(m_napFd);
}

// The routines read m_links without this lock, so links belong in place before Start, which is the
// order Init keeps.
void CMsgPool::SetLinks(const MsgPoolLinks& links) {
    CAutoLock guard(&m_lockStart);
    MsgPoolLinks next = links;
    // The CDN side keeps the agent and channels it was made with.
    next.agent = m_links.agent;
    next.channels = m_links.channels;
    m_links = next;
    Limits()->SetTaskThrottle(Tasks());
}

MsgPoolLinks CMsgPool::GetLinks() {
    CAutoLock guard(&m_lockStart);
    return m_links;
}

// Agent, channels, dispatch, limits and tasks fall back to the process singletons when no link is
// given. Tracker, LAN, UPnP and miner have no fallback: with a null link their steps are skipped.
CHttpAgentInterface* CMsgPool::Agent() { return m_links.agent ? m_links.agent : CHttpAgentInterface::Instance(); }
CChannelMgrInterface* CMsgPool::Channels() {
    return m_links.channels ? m_links.channels : CChannelMgrInterface::Instance();
}
CDispatchMgrInterface* CMsgPool::Dispatch() {
    return m_links.dispatch ? m_links.dispatch : CDispatchMgrInterface::Instance();
}
CMsgLimitLayer* CMsgPool::Limits() { return m_links.limits ? m_links.limits : CMsgLimitLayer::Instance(); }
ITaskMgr* CMsgPool::Tasks() { return m_links.tasks ? m_links.tasks : CTaskMgr::Instance(); }

int CMsgPool::Start(bool timerSide) {
    CAutoLock guard(&m_lockStart);
    if (timerSide) {
        if (m_iTimerStopped.load() == 0) return 0;
        // Cleared before the threads are created; a routine that still saw 1 would leave its loop
        // at once. The early return while it is 0 makes a second Start a no-op.
        m_iTimerStopped.store(0);
        ChannelLinks::SetMsgPool(this);
        if (auto* agent = dynamic_cast<CHttpAgent*>(Agent())) agent->SetSink(this);
        m_threadStarted[kRoutineThread] = TammCreateThread(&m_hThread[kRoutineThread], &CMsgPool::Rountine, this) == 0;
        m_threadStarted[kCommonThread] =
            TammCreateThread(&m_hThread[kCommonThread], &CMsgPool::CommonRountine, this) == 0;
        return 0;
    }
    if (m_iNetStopped.load() == 0) return 0;
    m_iNetStopped.store(0);
    m_threadStarted[kTrackThread] = TammCreateThread(&m_hThread[kTrackThread], &CMsgPool::TrackRountine, this) == 0;
    m_threadStarted[kP2pThread] = TammCreateThread(&m_hThread[kP2pThread], &CMsgPool::P2pRountine, this) == 0;
    if (m_links.lan) m_links.lan->Start();
    ActiveAllTrack();
    return 0;
}

int CMsgPool::Stop() {
    // Held through the joins below, so a routine must not take this lock: it would wait for Stop
    // while Stop waits for it.
    CAutoLock guard(&m_lockStart);
    m_iTimerStopped.store(1);
    WakeRoutine();
    // exchange tells whether the network side was running, so the final report and the LAN close
    // happen once even though the destructor calls Stop again.
    const bool netWasRunning = m_iNetStopped.exchange(1) == 0;
    WakeNaps();
    if (netWasRunning) {
        CMinerFlowCounter::Instance().Report();
        if (m_links.lan) m_links.lan->Close();
    }
    // Every thread this pool started is joined, whichever side ran, so the pool is never freed
    // under a pass in progress.
    for (int i = 0; i < 4; ++i) {
        if (m_threadStarted[i]) TammJoinThread(m_hThread[i], nullptr);
        m_threadStarted[i] = false;
    }
    if (ChannelLinks::MsgPool() == this) ChannelLinks::SetMsgPool(nullptr);
    // The pool's destructor stops it again after the engine freed the agent: no new one then.
    CHttpAgentInterface* current = m_links.agent ? m_links.agent : CHttpAgentInterface::Existing();
    if (auto* agent = dynamic_cast<CHttpAgent*>(current)) agent->SetSink(nullptr);
    return 0;
}

void CMsgPool::Nap(uint32_t ms, const std::atomic<uint32_t>& stopped) {
    std::unique_lock<std::mutex> lock(m_napMutex);
    m_napCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopped.load() != 0; });
}

// The empty lock scope closes a gap: a thread that has tested its stop flag but is not yet asleep
// still holds m_napMutex, so the notify cannot fall between the two. The eventfd write wakes
// NapCommonEx when it sits in poll, which the condition variable cannot do.
void CMsgPool::WakeNaps() {
    { std::lock_guard<std::mutex> guard(m_napMutex); }
    m_napCv.notify_all();
    if (m_napFd >= 0) {
        const uint64_t one = 1;
        ssize_t n = write(m_napFd, &one, sizeof one);
        (void)n;
    }
}

void CMsgPool::WakeCommon() {
    {
        std::lock_guard<std::mutex> guard(m_napMutex);
        m_commonWake = true;
    }
    m_napCv.notify_all();
}

namespace {
// Ms from `now` until a step of `interval` last run at `stamp` is due; `strict`: due only once
// more than the interval has passed. A clock set back makes the elapsed time huge: due at once.
uint64_t DueIn(uint64_t now, uint64_t stamp, uint64_t interval, bool strict) {
    // The two forms mirror the timer passes, which test some steps with > and others with >=. With
    // interval 200 and 200 ms elapsed the plain form gives 0 and the strict one 1; a mismatch
    // would wake a pass that finds nothing due and loops without sleeping.
    const uint64_t elapsed = now - stamp;
    const uint64_t need = strict ? interval + 1 : interval;
    return elapsed >= need ? 0 : need - elapsed;
}
}  // namespace

// Has to list the same steps, intervals and strictness as OnCommonTimer. The miner step counts
// only while the miner has work, so an idle pool sleeps up to a second instead of 200 ms.
uint64_t CMsgPool::CommonDueIn(uint64_t now) {
    if (m_refreshNow.load()) return 0;
    uint64_t due = DueIn(now, m_stampSpeed, kSpeedMs, false);
    due = std::min(due, DueIn(now, m_stampSpeedLog, kSpeedLogMs, false));
    due = std::min(due, DueIn(now, m_stampRefresh, kRefreshMs, true));
    due = std::min(due, DueIn(now, m_stampCloud, kCloudMs, false));
    if (m_links.miner && !m_links.miner->Idle()) due = std::min(due, DueIn(now, m_stampMiner, kMinerMs, false));
    return due;
}

// The counterpart for OnCommonTimerEx. `lanOnPace` is set when the LAN side reports a negative
// descriptor count; its step then has to be run by time.
uint64_t CMsgPool::CommonExDueIn(uint64_t now, bool lanOnPace) {
    if (m_oneSecondNow.load()) return 0;
    uint64_t due = std::min(DueIn(now, m_stampExOneSecond, kOneSecondMs, true),
                            DueIn(now, m_stampExThreeSeconds, kThreeSecondsMs, true));
    if (lanOnPace) due = std::min(due, DueIn(now, m_stampExLan, kLanMs, true));
    return due;
}

void CMsgPool::NapCommon() {
    // Never past one pass's length of a whole second: the speed step is due every second anyway.
    const uint64_t ms = std::min<uint64_t>(CommonDueIn(TammGetTickCount()), kSpeedMs);
    std::unique_lock<std::mutex> lock(m_napMutex);
    if (ms > 0)
        m_napCv.wait_for(lock, std::chrono::milliseconds(ms),
                         [&] { return m_commonWake || m_iTimerStopped.load() != 0; });
    m_commonWake = false;
}

void CMsgPool::NetworkReady() {
    // Before a login the tracker answers a request "not known", and the track then waits two
    // minutes: the login's own call brings the step forward then.
    if (!m_links.tracker || m_links.tracker->IsLogin()) OneSecondStepNow();
}

// The other half of NetworkReady: whichever of login and readiness comes second brings the tracker
// step forward.
void CMsgPool::TrackerLoggedIn() {
    if (g_bNetworkReady.load()) OneSecondStepNow();
}

// The flag persists until OnCommonTimerEx takes it, so a call during a pass is not lost. Both
// wake-ups are sent because the thread may be in NapEx or in poll.
void CMsgPool::OneSecondStepNow() {
    {
        std::lock_guard<std::mutex> guard(m_napMutex);
        m_oneSecondNow.store(true);
    }
    m_napCv.notify_all();
    if (m_napFd >= 0) {
        const uint64_t one = 1;
        ssize_t n = write(m_napFd, &one, sizeof one);
        (void)n;
    }
}

void CMsgPool::NapEx(uint64_t ms) {
    std::unique_lock<std::mutex> lock(m_napMutex);
    m_napCv.wait_for(lock, std::chrono::milliseconds(ms),
                     [&] { return m_iTimerStopped.load() != 0 || m_oneSecondNow.load(); });
}

void CMsgPool::NapCommonEx() {
    int fds[4];
    const int lanFds = m_links.lan ? m_links.lan->ReadableFds(fds, 2) : 0;
    const uint64_t now = TammGetTickCount();
    // A negative count puts the LAN step on its 200 ms pace, 0 leaves only the timed steps, and a
    // positive count means its sockets can be polled together with m_napFd.
    const uint64_t ms = std::min<uint64_t>(CommonExDueIn(now, lanFds < 0), kOneSecondMs);
    if (lanFds <= 0 || m_napFd < 0) {
        if (ms > 0) NapEx(ms);
        return;
    }
    if (ms == 0) return;
    // The LAN step handles a datagram when one waits, at most once per its pace; otherwise only
    // the timed steps are due.
    pollfd p[3];
    for (int i = 0; i < lanFds; ++i) p[i] = {fds[i], POLLIN, 0};
    p[lanFds] = {m_napFd, POLLIN, 0};
    const int ready = poll(p, nfds_t(lanFds + 1), int(ms));
    if (ready <= 0) return;
    // The counter has to be read back to zero, or every later poll would return at once.
    if (p[lanFds].revents) {
        uint64_t value = 0;
        ssize_t n = read(m_napFd, &value, sizeof value);
        (void)n;
    }
    if (m_iTimerStopped.load() != 0) return;
    bool lanReady = false;
    for (int i = 0; i < lanFds; ++i) lanReady = lanReady || p[i].revents != 0;
    if (!lanReady) return;
    // A datagram left unread keeps poll returning at once, so the rest of the pace is slept
    // through. If the LAN step last ran 50 ms ago, 201 - 50 = 151 ms remain before the next pass
    // handles it.
    const uint64_t lanIn = DueIn(TammGetTickCount(), m_stampExLan, kLanMs, true);
    if (lanIn > 0) NapEx(std::min<uint64_t>(lanIn, kLanMs + 1));
}

size_t CMsgPool::PendingLiveRequests() {
    CAutoLock guard(&m_lockLiveHttpReq);
    return m_setLiveHttpReq.size();
}

void CMsgPool::CacheOneLiveHttpReq(const HASH& hash) {
    {
        CAutoLock guard(&m_lockLiveHttpReq);
        m_setLiveHttpReq.insert(hash);
    }
    TammWriteLog(0, "%s CacheOneLiveHttpReq\n", HashToHex(hash).c_str());
    WakeRoutine();
}

void CMsgPool::RunLiveRequests() {
    std::set<HASH> copy;
    {
        CAutoLock guard(&m_lockLiveHttpReq);
        if (m_setLiveHttpReq.empty()) return;
        // Swapped out so that HttpDownNextPiece runs without the lock. A hash queued meanwhile
        // waits for the next pass, which the wake flag brings on at once.
        copy.swap(m_setLiveHttpReq);
    }
    for (const HASH& hash : copy) m_live.HttpDownNextPiece(hash, 8, true);
}

bool CMsgPool::ReadOneAgentMsg(uint8_t* buffer) {
    // In: the buffer's capacity; out: the record's length. The used part is zeroed afterwards so
    // that no old bytes remain behind a shorter next record, and a length out of range clears the
    // whole buffer.
    int32_t length = kAgentBufferSize;
    if (!Agent()->GetMsg(buffer, &length)) return false;
    ReadAgentMsg(buffer, length);
    std::memset(buffer, 0, size_t(length > 0 && length <= kAgentBufferSize ? length : kAgentBufferSize));
    return true;
}

// --- threads ---------------------------------------------------------------------------------

void* CMsgPool::Rountine(void* self) {
    static_cast<CMsgPool*>(self)->RunRoutine();
    return nullptr;
}

// m_routineWake remembers a wake sent while RunRoutine is working and nobody waits on the
// condition variable; the routine then skips its next wait.
void CMsgPool::WakeRoutine() {
    {
        std::lock_guard<std::mutex> guard(m_routineMutex);
        m_routineWake = true;
    }
    m_routineCv.notify_one();
}

void CMsgPool::RunRoutine() {
    TammWriteLog(0, "Notice:Rountine run! tid %d\n", int(gettid()));
    std::vector<uint8_t> buffer(kAgentBufferSize);
    using Clock = std::chrono::steady_clock;
    const auto pass = std::chrono::milliseconds(kRoutineMs);
    Clock::time_point lastLimitPass{};
    while (m_iTimerStopped.load() == 0) {
        // The rate-limit queues keep their pace of one message each per 30 ms pass; agent
        // records and live requests are taken as soon as they come, all of them.
        if (Clock::now() - lastLimitPass >= pass) {
            lastLimitPass = Clock::now();
            LimitMsg entry;
            // A direction that is waiting leaves its message in the queue. A message taken out
            // belongs to this routine, which frees its data after the action.
            if (!IsDownWaiting() && Limits()->GetDownMsg(entry) == 0) {
                DoDownLimitAction(entry);
                delete[] entry.msg.data;
            }
            if (!IsUpWaiting() && Limits()->GetUpMsg(entry) == 0) {
                DoUpLimitAction(entry);
                delete[] entry.msg.data;
            }
        }
        while (m_iTimerStopped.load() == 0 && ReadOneAgentMsg(buffer.data())) {
        }
        RunLiveRequests();
        // With both rate-limit queues empty there is nothing to pace: a queued message, an agent
        // record, a live request and Stop each wake the routine (when the layer reports to this
        // pool); otherwise the next pass comes at the pace.
        CMsgLimitLayer* limits = Limits();
        const bool idle = limits->RateLimitSource() == this && limits->GetUpCount() == 0 && limits->GetDownCount() == 0;
        std::unique_lock<std::mutex> lock(m_routineMutex);
        auto woken = [&] { return m_routineWake || m_iTimerStopped.load() != 0; };
        if (!m_routineWake && m_iTimerStopped.load() == 0) {
            // The timed wait keeps the limit pace: after a pass at 0 ms, a record at 10 ms is
            // handled at once, but the queues are next served at 30 ms.
            if (idle)
                m_routineCv.wait(lock, woken);
            else
                m_routineCv.wait_until(lock, lastLimitPass + pass, woken);
        }
        m_routineWake = false;
    }
    TammWriteLog(0, "MsgPool Rountine exit!\n");
}

void* CMsgPool::CommonRountine(void* self) {
    static_cast<CMsgPool*>(self)->RunCommon();
    return nullptr;
}

void* CMsgPool::CommonRountineEx(void* self) {
    static_cast<CMsgPool*>(self)->RunCommonEx();
    return nullptr;
}

void CMsgPool::RunCommon() {
    TammWriteLog(0, "Notice:CommonRountine run! tid %d\n", int(gettid()));
    pthread_t ex{};
    bool exStarted = pthread_create(&ex, nullptr, &CMsgPool::CommonRountineEx, this) == 0;
    while (m_iTimerStopped.load() == 0) {
        OnCommonTimer();
        NapCommon();
    }
    TammWriteLog(0, "Notice:CommonRountine stop!\n");
    // Stop holds only the handle of this thread, so the Ex thread is joined here; otherwise it
    // could still be using a freed pool.
    if (exStarted) pthread_join(ex, nullptr);
}

void CMsgPool::RunCommonEx() {
    TammWriteLog(0, "Notice:CommonRountineEx run! tid %d\n", int(gettid()));
    while (m_iTimerStopped.load() == 0) {
        OnCommonTimerEx();
        NapCommonEx();
    }
    TammWriteLog(0, "Notice:CommonRountineEx stop!\n");
}

void* CMsgPool::TrackRountine(void* self) {
    static_cast<CMsgPool*>(self)->RunTrack();
    return nullptr;
}

// Returns false only when a stop was seen, which ends RunTrack. PopMsg takes the capacity and
// returns the length in `size`, hence the reset before the next call. A reply popped after the
// stop is dropped.
bool CMsgPool::DrainTrackerReplies(uint8_t* buffer, bool logEach) {
    ITrackerAgent* tracker = m_links.tracker;
    if (!tracker) return true;
    uint32_t size = kTrackerBufferSize;
    while (tracker->PopMsg(buffer, size)) {
        if (logEach) TammWriteLog(0, "process exist tracker msg\n");
        if (m_iNetStopped.load() != 0) return false;
        ReadTrackerMsg(buffer, std::min(size, kTrackerBufferSize));
        std::memset(buffer, 0, kTrackerBufferSize);
        size = kTrackerBufferSize;
    }
    return true;
}

int CMsgPool::RunTrack() {
    TammWriteLog(0, "Notice:TrackRountine run! tid %d\n", int(gettid()));
    std::vector<uint8_t> buffer(kTrackerBufferSize);
    if (!DrainTrackerReplies(buffer.data(), true)) return -1;
    while (m_iNetStopped.load() == 0) {
        // A reply queued just before the wait is not missed: the wait returns at once, and a
        // time-out drains too.
        if (m_links.tracker)
            m_links.tracker->WaitMsg(kWaitMs);
        else
            Nap(kWaitMs, m_iNetStopped);
        if (!DrainTrackerReplies(buffer.data(), false)) return -1;
    }
    TammWriteLog(0, "TrackRountine exit!\n");
    return 0;
}

void* CMsgPool::P2pRountine(void* self) {
    static_cast<CMsgPool*>(self)->RunP2p(false);
    return nullptr;
}

void* CMsgPool::P2pTudpRoutine(void* self) {
    static_cast<CMsgPool*>(self)->RunP2p(true);
    return nullptr;
}

void CMsgPool::RouteFramedMessage(const DataMsg& msg) {
    if (msg.family == DATAMSG_PEER_WIRE)
        ReadPeerMsg(msg, msg.length);
    else
        ReadLiveMsg(msg);
}

void CMsgPool::ReadFramedMessages(bool reliable) {
    CDispatchMgrInterface* dispatch = Dispatch();
    for (;;) {
        // Taken anew for each message, so neither the plain nor the reliable thread holds it for a
        // whole backlog. The call with null only reports whether a record is ready; the second
        // call hands over its data, which is freed here.
        CAutoLock guard(&PeerMessageLock());
        int32_t length = 0;
        bool ready = reliable ? dispatch->RecvTudpData(nullptr, &length) : dispatch->RecvData(nullptr, &length);
        if (!ready) {
            if (length == -1) continue;  // a bad record was dropped; look at the next one
            return;
        }
        DataMsg msg;
        if (!(reliable ? dispatch->RecvTudpData(&msg, &length) : dispatch->RecvData(&msg, &length))) return;
        RouteFramedMessage(msg);
        delete[] msg.data;
    }
}

void CMsgPool::RunP2p(bool reliable) {
    if (reliable) {
        TammWriteLog(3, "Notice:P2pTudpRoutine run! tid %d\n", int(gettid()));
    } else {
        TammWriteLog(3, "Notice:P2pRountine run! tid %d\n", int(gettid()));
    }
    pthread_t tudp{};
    bool tudpStarted = !reliable && pthread_create(&tudp, nullptr, &CMsgPool::P2pTudpRoutine, this) == 0;
    CFragmentPool* queue = reliable ? CFragmentPool::TudpInstance() : CFragmentPool::Instance();
    while (m_iNetStopped.load() == 0) {
        // Returns at once while fragments wait, so nothing pushed before the wait is missed.
        queue->Wait(kWaitMs);
        if (m_iNetStopped.load() != 0) break;
        ReadFramedMessages(reliable);
    }
    if (tudpStarted) pthread_join(tudp, nullptr);
    TammWriteLog(4, reliable ? "Notice:P2pTudpRountine ruin5!!\n" : "Notice:P2pRountine ruin5!!\n");
}

// --- timer passes -------------------------------------------------------------------------------

void CMsgPool::OnCommonTimer() {
    // One reading serves the whole pass. A slow step such as NetworkRefresh therefore does not
    // push the stamps forward; the intervals count from the start of the pass.
    uint64_t now = TammGetTickCount();
    if (now - m_stampSpeed >= kSpeedMs) {
        CalcDownSpeed();
        CalcUpSpeed();
        m_stampSpeed = now;
    }
    if (now - m_stampSpeedLog >= kSpeedLogMs) {
        TammWriteLog(0, "_____NOTICE:cur dspeed:%ukb,uspeed:%ukb!!!______\n", m_uDownSpeed.load() >> 10,
                     m_uUpSpeed.load() >> 10);
        m_stampSpeedLog = now;
    }
    // The exchange comes first so that a request made by flag is used up even when the five
    // minutes are also over; one refresh answers both.
    if (m_refreshNow.exchange(false) || now - m_stampRefresh > kRefreshMs) {
        NetworkRefresh();
        m_stampRefresh = now;
    }
    if (now - m_stampCloud >= kCloudMs) {
        // Keys 1101..1110 in 3 passes; the values change only when all were answered.
        CCloudCfg::Instance()->RefreshTimingValues();
        m_stampCloud = now;
    }
    if (now - m_stampMiner >= kMinerMs) {
        if (m_links.miner) m_links.miner->OnTimer();
        DoMinerReplies();
        m_stampMiner = now;
    }
}

void CMsgPool::Relogin() {
    if (m_links.tracker) m_links.tracker->Login();
}

// Behind a private address a successful mapping makes the host open, type 0; without one the NAT
// type is measured again. A public address counts as open as it is. These branches log in again
// only when the type changed, so a steady network causes no repeated logins from them.
void CMsgPool::NetworkRefresh() {
    g_uHostIP.store(GetLocalIp());
    const uint16_t port = g_listenPort.load();
    if (IsPrivateIp(g_uLocalIp.load())) {
        if (m_links.upnp && m_links.upnp->MapPorts(port, port) == 0) {
            if (g_NATtype.load() != 0) {
                g_NATtype.store(0);
                Relogin();
            }
        } else {
            int before = g_NATtype.load();
            GetNatType();
            if (g_NATtype.load() != before) Relogin();
        }
    } else if (g_NATtype.load() != 0) {
        g_NATtype.store(0);
        Relogin();
    }
    TammWriteLog(3, "Cur nattype:%d!!!\n", g_NATtype.load());
    // A second try at the device address when the first gave none or a refused one. UPnP is then
    // set up for the new address, and a login follows.
    if (InvalidHostIp(g_uHostIP.load())) {
        TammWriteLog(0, "g_uHostIP is not valid and update local ip %u\n", g_uHostIP.load());
        uint32_t ip = GetLocalIp();
        if (!InvalidHostIp(ip)) {
            g_uHostIP.store(ip);
            TammWriteLog(0, "local ip now is %u\n", ip);
            if (m_links.upnp) m_links.upnp->Init(ip, "nxnet", false);
            Relogin();
        }
    }
    CMinerFlowCounter::Instance().Report();
}

// Runs on a thread of its own, so a NetworkRefresh that waits on the gateway in OnCommonTimer does
// not hold up tracker requests, peer connections or the LAN step.
void CMsgPool::OnCommonTimerEx() {
    uint64_t now = TammGetTickCount();
    if (now - m_stampExLan > kLanMs) {
        if (m_links.lan) m_links.lan->OnTimer();
        m_stampExLan = now;
    }
    // The network's becoming ready brings the step forward once: until then the tracker requests
    // waited for it, and the channels and tasks that need peers now would wait a second more.
    if (m_oneSecondNow.exchange(false) || now - m_stampExOneSecond > kOneSecondMs) {
        DoTrackRequests();
        RetryTimeoutKeys();
        ConnectPendingPeers();
        RetryWaitPieceKeys();
        m_stampExOneSecond = now;
    }
    // Tasks and channels share this thread with the steps above, so a slow OnTimer delays the next
    // tracker and connection step.
    if (now - m_stampExThreeSeconds > kThreeSecondsMs) {
        CSpeedCounter::Instance()->Purge();
        Tasks()->OnTimer();
        Channels()->OnTimer();
        m_stampExThreeSeconds = now;
    }
}
