#pragma once
// The hub of the engine's network layer. Its timer side (Rountine, CommonRountine and
// CommonRountineEx) releases the rate-limited sends, takes the HTTP agent's results, turns queued
// channel requests into CDN downloads and runs the speed, refresh, tracker, retry and channel
// timers; its peer side (TrackRountine, P2pRountine and P2pTudpRoutine) hands tracker replies and
// framed peer and live messages to their handlers. It also keeps which task or channel each peer
// connection belongs to, the track table and the engine's traffic totals.
// Lock order: the process-wide peer-message lock, then the hash-to-keys table, then the
// key-to-hash table; every other lock of the pool is a leaf.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Key.h"
#include "p2p/core/base/Lock.h"
#include "p2p/core/live/ChannelLinks.h"
#include "p2p/core/live/HttpAgent.h"
#include "p2p/core/live/LivePeerHandler.h"
#include "p2p/core/live/MsgLiveHandle.h"
#include "p2p/core/net/DataPool.h"
#include "p2p/core/net/MsgLimitLayer.h"
#include "p2p/core/net/NetServiceLinks.h"
#include "p2p/core/net/SpeedCounter.h"
#include "p2p/core/peers/PeerLinks.h"
#include "p2p/core/tasks/TaskAgentData.h"
#include "p2p/core/tasks/TaskMgrLinks.h"

class CChannelMgrInterface;
class CDispatchMgrInterface;

// One entry of the track table: a tracker to ask for peers of a task or channel.
struct TrackInfo {
    KEY key;                  // the BitTorrent tracker connection once opened
    HASH hash;
    char url[56] = {};        // zero-terminated
    uint64_t lastRequest = 0; // ms; 0 = never
    int32_t type = 0;         // 1 vendor tracker of a task, 2 BitTorrent tracker of a task, 3 vendor tracker of a channel
    uint8_t answered = 0;     // 1 after an answer, or while peers are plentiful
    uint8_t retries = 0;      // requests still allowed while unanswered
    uint64_t lastAnnounce = 0;   // ms of the last BitTorrent announce sent; 0 = never
    uint32_t minIntervalMs = 0;  // the least time the BitTorrent tracker asks between announces
    // Same HASH, URL text and type.
    bool operator==(const TrackInfo& other) const;
};

// A peer waiting to be connected.
struct PendingPeer {
    HASH hash;
    uint8_t idTail[12] = {};
    uint32_t ip = 0;       // network order
    uint16_t port = 0;     // network order
    uint8_t versionClass = 0;
    uint8_t skip = 0;      // not 0: dropped without connecting
    int32_t sourceFlag = 0;
};

// A connection whose piece requests are asked again 5000 ms after `time`.
struct TimeoutKey {
    KEY key;
    uint8_t kind = 0;  // 1 task connection, 2 live connection
    uint64_t time = 0;
};

// The message ids the pool builds.
constexpr uint8_t kPeerMsgHave = 4;
constexpr uint8_t kPeerMsgReqTimeout = 11;
constexpr uint8_t kLiveMsgReqTimeout = 205;
constexpr uint16_t kTrackerCmdShare = 0x0304;
constexpr uint16_t kTrackerCmdUnshare = 0x0305;
constexpr uint16_t kTrackerCmdGetPeers = 0x0306;
constexpr uint32_t kTrackerHashMsgSize = 48;

// The engine's first and second state numbers: start-up sets both to 0 and nothing changes them.
extern std::atomic<int32_t> g_iFirstState;
extern std::atomic<int32_t> g_iSecondState;

// The parts the pool works with. Null agent, channels, dispatch, limits and tasks mean the
// engine's singletons; a missing peer-side part means the pool does without it (nothing is sent
// to a tracker, messages only it could handle are dropped).
struct MsgPoolLinks {
    CHttpAgentInterface* agent = nullptr;
    CChannelMgrInterface* channels = nullptr;
    CDispatchMgrInterface* dispatch = nullptr;
    CMsgLimitLayer* limits = nullptr;
    ITrackerAgent* tracker = nullptr;
    ITrackHandle* trackHandle = nullptr;
    IPeerWireHandler* peerWire = nullptr;
    ILivePeerHandler* livePeers = nullptr;
    ITaskMgr* tasks = nullptr;
    IMinerTracker* miner = nullptr;
    ITaskAgentData* taskAgent = nullptr;  // null: the engine's task side
    ILanSearch* lan = nullptr;
    IUpnpClient* upnp = nullptr;
};

class CMsgPoolInterface : public IChannelMsgPool, public ITrackPool {
public:
    // Created on first use together with the rate-limit layer, whose rate source it is;
    // FreeInstance stops and deletes both.
    static CMsgPoolInterface* Instance();
    static void FreeInstance();
    ~CMsgPoolInterface() override = default;

    // true: the timer side; false: the peer side. Each side starts once. 0.
    virtual int Start(bool timerSide) = 0;
    // Ends every thread the pool started and waits for them. 0.
    virtual int Stop() = 0;
    virtual IPeerWireHandler* GetMsgHandle() = 0;

    // The connection tables: a KEY belongs to at most one HASH.
    void DelKeyHash(const KEY& key) override = 0;
    // Unbinds the KEY and closes its connection.
    virtual void CloseKey(const KEY& key) = 0;
    virtual bool IsKeyExist(const KEY& key) = 0;
    virtual bool GetHashByKey(const KEY& key, HASH& out) = 0;
    // The bound HASH; all zero for an unbound KEY.
    virtual HASH GetKeyHash(const KEY& key) = 0;
    // false (logged) when the KEY is bound already.
    bool InsertKeyHash(const KEY& key, const HASH& hash) override = 0;
    virtual bool GetTrackUrlByKey(const KEY& key, char out[56]) = 0;

    // Task-wide actions.
    virtual void PauseOneTask(const HASH& hash) = 0;
    virtual void PauseOtherTask(const HASH& hash) = 0;
    virtual void RunOneTask(const HASH& hash) = 0;
    void DelOneTask(const HASH& hash) override = 0;
    virtual void PauseAllTask() = 0;
    virtual void RunAllTask() = 0;
    virtual void StopAllKeys() = 0;
    virtual void CloseAllChannel() = 0;

    // Traffic: n bytes moved (a negative n, from an expiring window record, lowers the window).
    virtual void AddDownBytes(int32_t n) = 0;
    virtual void AddUpBytes(int32_t n) = 0;
    virtual bool IsUpLimit(const HASH& hash) = 0;
    virtual bool IsDownLimit(const HASH& hash) = 0;
    virtual bool HasUpLimit() = 0;
    virtual bool HasDownLimit() = 0;
    virtual bool IsUpWaiting() = 0;
    virtual bool IsDownWaiting() = 0;
    // Bytes per second over the last 10 seconds.
    virtual uint32_t CalcDownSpeed() = 0;
    virtual uint32_t CalcUpSpeed() = 0;
    virtual uint64_t GetTotalDownBytes() = 0;
    virtual uint64_t GetTotalUpBytes() = 0;
    virtual void UpdateDownPacing(int32_t n) = 0;
    virtual bool IsUpLimitSet() = 0;
    virtual bool IsDownLimitSet() = 0;
    virtual uint32_t GetUpLimit() = 0;
    virtual uint32_t GetDownLimit() = 0;

    // Tracks and tracker messages.
    bool SetTrackAnswered(const HASH& hash, const char* url, int32_t type) override = 0;
    void ShareTask(const HASH& hash) override = 0;
    virtual void UnshareTask(const HASH& hash) = 0;
    void ActiveAllTrack() override = 0;

    // Ready-made peer messages.
    virtual void SendHaveToPeers(const HASH& hash, uint32_t index) = 0;
    virtual void SendReqTimeout(const LimitMsg& entry, const KEY& key, const uint8_t* request) = 0;
    virtual void SendLiveReqTimeout(const LimitMsg& entry, const KEY& key, const uint8_t* request) = 0;

    virtual void AddBtTrack(const HASH& hash, const char* url) = 0;
    virtual void AddOneTammDownLoad(const HASH& hash, bool isLoad, bool isBt, bool play) = 0;
    virtual void AddTliveTrack(const HASH& hash) = 0;
    virtual bool AddHash(const HASH& hash) = 0;
    virtual bool HasHash(const HASH& hash) = 0;
    virtual bool IsFirstState255() = 0;
    virtual bool IsSecondState145() = 0;
    virtual bool IsUploadPaused() = 0;
    virtual bool IsSecondState2() = 0;
    virtual void AddTimeoutKey(const KEY& key, uint8_t kind) = 0;
    virtual void RefreshNetworkNow() = 0;
    // The engine's network became ready: once the tracker has a login too, the tracker step
    // (which does nothing before) runs now rather than at its next second.
    virtual void NetworkReady() {}
    virtual void AddPendingPeer(const HASH& hash, const uint8_t idTail[12], uint32_t ip, uint16_t port,
                                uint8_t versionClass, uint8_t skip, int32_t sourceFlag) = 0;
    virtual void AddWaitPieceKey(const KEY& key) = 0;
    virtual void AddTammTrack(const HASH& hash) = 0;
    void CacheOneLiveHttpReq(const HASH& hash) override = 0;
    virtual void CloseOtherTaskKeys(const HASH& hash) = 0;
    virtual void UpdateUpPacing(int32_t n) = 0;
    virtual void DelTrack(const HASH& hash) = 0;
    virtual void AddTrack(const TrackInfo& track) = 0;
    virtual void ActiveOneTrack(const HASH& hash) = 0;
    virtual void RetryTimeoutKeys() = 0;
};

class CMsgPool : public CMsgPoolInterface, public IHttpAgentSink, public IRateLimitSource, public ISpeedOwner {
public:
    static constexpr int32_t kAgentBufferSize = 102400;
    static constexpr uint32_t kTrackerBufferSize = 1600;
    static constexpr uint32_t kMinerBufferSize = 4096;
    static constexpr uint32_t kRoutineMs = 30;
    static constexpr uint32_t kCommonMs = 200;
    static constexpr uint32_t kWaitMs = 1000;

    explicit CMsgPool(const MsgPoolLinks& links = MsgPoolLinks());
    ~CMsgPool() override;  // stops
    CMsgPool(const CMsgPool&) = delete;
    CMsgPool& operator=(const CMsgPool&) = delete;

    // Replaces the parts the pool works with; only while both sides are stopped.
    void SetLinks(const MsgPoolLinks& links);
    MsgPoolLinks GetLinks();
    // The parts in use; they change only while both sides are stopped.
    const MsgPoolLinks& Links() const { return m_links; }

    int Start(bool timerSide) override;
    int Stop() override;
    IPeerWireHandler* GetMsgHandle() override { return m_links.peerWire; }
    // The live CDN side, whose lock the live-peer handlers share; and those handlers' link
    // alone (only while both sides are stopped).
    CMsgLiveHandle* GetLiveHandle() { return &m_live; }
    void SetLivePeerHandler(ILivePeerHandler* handler) {
        CAutoLock guard(&m_lockStart);
        m_links.livePeers = handler;
    }

    void DelKeyHash(const KEY& key) override;
    void CloseKey(const KEY& key) override;
    bool IsKeyExist(const KEY& key) override;
    bool GetHashByKey(const KEY& key, HASH& out) override;
    HASH GetKeyHash(const KEY& key) override;
    bool InsertKeyHash(const KEY& key, const HASH& hash) override;
    bool GetTrackUrlByKey(const KEY& key, char out[56]) override;

    void PauseOneTask(const HASH& hash) override;
    void PauseOtherTask(const HASH& hash) override;
    void RunOneTask(const HASH& hash) override;
    void DelOneTask(const HASH& hash) override;
    void PauseAllTask() override;
    void RunAllTask() override;
    void StopAllKeys() override;
    void CloseAllChannel() override;

    void AddDownBytes(int32_t n) override;  // also the HTTP agent's sink
    void OnAgentRecord() override { WakeRoutine(); }
    // The agent's CDN bytes of a task, into its 10-second window (the key is zero: the CDN).
    void AddTaskDownloadBytes(const HASH& hash, const KEY& key, int32_t count) override;
    void AddUpBytes(int32_t n) override;
    bool IsUpLimit(const HASH& hash) override;
    bool IsDownLimit(const HASH& hash) override;
    bool HasUpLimit() override { return m_uUpLimit.load() != 0; }
    bool HasDownLimit() override { return m_uDownLimit.load() != 0; }
    bool IsUpWaiting() override;
    bool IsDownWaiting() override;
    uint32_t CalcDownSpeed() override;
    uint32_t CalcUpSpeed() override;
    uint64_t GetTotalDownBytes() override;
    uint64_t GetTotalUpBytes() override;
    void UpdateDownPacing(int32_t n) override;
    bool IsUpLimitSet() override { return m_uUpLimit.load() != 0; }
    bool IsDownLimitSet() override { return m_uDownLimit.load() != 0; }
    uint32_t GetUpLimit() override { return m_uUpLimit.load(); }  // also the rate-limit layer's source
    uint32_t GetDownLimit() override { return m_uDownLimit.load(); }
    void OnLimitMsgQueued() override { WakeRoutine(); }

    bool SetTrackAnswered(const HASH& hash, const char* url, int32_t type) override;
    void SetTrackMinInterval(const HASH& hash, const char* url, uint32_t seconds) override;
    void ShareTask(const HASH& hash) override;
    void UnshareTask(const HASH& hash) override;
    void ActiveAllTrack() override;
    void SendHaveToPeers(const HASH& hash, uint32_t index) override;
    void SendReqTimeout(const LimitMsg& entry, const KEY& key, const uint8_t* request) override;
    void SendLiveReqTimeout(const LimitMsg& entry, const KEY& key, const uint8_t* request) override;
    void AddBtTrack(const HASH& hash, const char* url) override;
    void AddOneTammDownLoad(const HASH& hash, bool isLoad, bool isBt, bool play) override;
    void AddTliveTrack(const HASH& hash) override;
    bool AddHash(const HASH& hash) override;
    bool HasHash(const HASH& hash) override;
    bool IsFirstState255() override { return g_iFirstState.load() == 255; }
    bool IsSecondState145() override { return g_iSecondState.load() == 145; }
    bool IsUploadPaused() override { return g_iFirstState.load() == 1; }
    bool IsSecondState2() override { return g_iSecondState.load() == 2; }
    void AddTimeoutKey(const KEY& key, uint8_t kind) override;
    void RefreshNetworkNow() override {
        m_refreshNow.store(true);
        WakeCommon();
    }
    void NetworkReady() override;
    void TrackerLoggedIn() override;
    void AddPendingPeer(const HASH& hash, const uint8_t idTail[12], uint32_t ip, uint16_t port, uint8_t versionClass,
                        uint8_t skip, int32_t sourceFlag) override;
    void AddWaitPieceKey(const KEY& key) override;
    void AddTammTrack(const HASH& hash) override;
    void CacheOneLiveHttpReq(const HASH& hash) override;
    void CloseOtherTaskKeys(const HASH& hash) override;
    void UpdateUpPacing(int32_t n) override;
    void DelTrack(const HASH& hash) override;
    void AddTrack(const TrackInfo& track) override;
    void ActiveOneTrack(const HASH& hash) override;
    void RetryTimeoutKeys() override;

    // ISpeedOwner: the 10-second window records of every transfer expire here too.
    void AddDownloadBytes(const HASH& hash, const KEY& key, int32_t count) override;
    void AddUploadBytes(const HASH& hash, const KEY& key, int32_t count) override;

    // The readers (the peer-side threads call them; tests call them directly).
    void ReadPeerMsg(const DataMsg& msg, int32_t length);
    void ReadLiveMsg(const DataMsg& msg);
    void ReadTrackerMsg(const uint8_t* reply, uint32_t length);
    void ReadAgentMsg(const uint8_t* msg, int32_t length);
    void DoDownLimitAction(const LimitMsg& entry);
    void DoUpLimitAction(const LimitMsg& entry);

    // The periodic steps (the timer threads call them; tests drive them with the manual tick).
    void OnCommonTimer();
    void OnCommonTimerEx();
    // Each timer thread sleeps until its next step is due (a miner step with nothing to do is
    // not due; `lanOnPace`: the LAN step is due on its pace, not when its sockets are readable):
    // ms from `now`, 0 when one is due already.
    uint64_t CommonDueIn(uint64_t now);
    uint64_t CommonExDueIn(uint64_t now, bool lanOnPace);
    void DoTrackRequests();
    void DoMinerReplies();
    void ConnectPendingPeers();
    void RetryWaitPieceKeys();
    // Takes one agent result and routes it; false when none was waiting.
    bool ReadOneAgentMsg(uint8_t* buffer);
    // Runs the CDN step of every queued channel.
    void RunLiveRequests();
    // Takes and handles every framed message waiting (one P2pRountine wake-up).
    void ReadFramedMessages(bool reliable);

    // For logs and tests.
    bool TimerSideRunning() const { return m_iTimerStopped.load() == 0; }
    bool PeerSideRunning() const { return m_iNetStopped.load() == 0; }
    uint32_t DownSpeed() const { return m_uDownSpeed.load(); }
    uint32_t UpSpeed() const { return m_uUpSpeed.load(); }
    size_t PendingLiveRequests();
    std::vector<TrackInfo> GetTracks();
    size_t GetBoundKeyCount();
    std::set<KEY> GetKeysOfHash(const HASH& hash);
    size_t GetPendingPeerCount();
    size_t GetWaitPieceKeyCount();
    size_t GetTimeoutKeyCount();
    uint64_t GetNextDownTime() const { return m_uNextDownTime.load(); }
    uint64_t GetNextUpTime() const { return m_uNextUpTime.load(); }
    // Nothing in the engine sets the pool-wide limits (KB/s); they stay 0. For tests of the pacing.
    void SetRateLimits(uint32_t upLimit, uint32_t downLimit);

    // The process-wide lock the peer-side threads hold around each message they handle.
    static CLock& PeerMessageLock();

private:
    static void* Rountine(void* self);
    static void* CommonRountine(void* self);
    static void* CommonRountineEx(void* self);
    static void* TrackRountine(void* self);
    static void* P2pRountine(void* self);
    static void* P2pTudpRoutine(void* self);
    void RunRoutine();
    void RunCommon();
    void RunCommonEx();
    int RunTrack();
    void RunP2p(bool reliable);
    // Sleeps up to `ms`, waking early when the side's flag is raised.
    // Sleeps `ms`, ending early when Stop sets `stopped` (Stop wakes every nap).
    void Nap(uint32_t ms, const std::atomic<uint32_t>& stopped);
    void NapCommon();
    void NapCommonEx();
    // Ends CommonRountine's nap: a step became due before its time (a miner query, a refresh).
    void WakeCommon();
    // CommonRountineEx's nap for `ms`, ending early on Stop or OneSecondStepNow.
    void NapEx(uint64_t ms);
    // The one-second step runs at the next pass, and its nap ends.
    void OneSecondStepNow();
    // Takes every waiting tracker reply; false when the peer side was stopped meanwhile.
    bool DrainTrackerReplies(uint8_t* buffer, bool logEach);

    void NetworkRefresh();
    void Relogin();
    void ReleaseDownRequest(const LimitMsg& entry);
    // Closes a connection whose messages nobody here can handle.
    void CloseUnhandled(const KEY& key);
    void RouteFramedMessage(const DataMsg& msg);
    bool SendOnKey(const KEY& key, const uint8_t* bytes, uint32_t length);
    void PostTrackerMsg(const uint8_t* msg, bool urgent);
    void BuildHashMsg(uint16_t command, const HASH& hash, uint8_t out[kTrackerHashMsgSize]);
    void AddTrackOfType(const HASH& hash, const char* url, int32_t type, uint8_t retries);
    static void Reactivate(TrackInfo& track);
    // One due BitTorrent track. The pass ends unless it was sent.
    enum BtRequest { kBtSent, kBtHostNotKnown, kBtEndPass };
    BtRequest RequestBtTracker(TrackInfo& track);

    CHttpAgentInterface* Agent();
    CChannelMgrInterface* Channels();
    CDispatchMgrInterface* Dispatch();
    CMsgLimitLayer* Limits();
    ITaskMgr* Tasks();

    MsgPoolLinks m_links;
    CMsgLiveHandle m_live;  // the live CDN side

    std::atomic<uint32_t> m_iNetStopped{1};
    std::atomic<uint32_t> m_iTimerStopped{1};
    // The routine's wake: an agent record or a queued live request ends its wait early.
    void WakeRoutine();
    std::mutex m_routineMutex;
    std::condition_variable m_routineCv;
    bool m_routineWake = false;
    void WakeNaps();
    std::mutex m_napMutex;
    std::condition_variable m_napCv;
    bool m_commonWake = false;
    int m_napFd = -1;  // eventfd: Stop ends a wait on the LAN sockets
    CLock m_lockStart;  // Start/Stop
    pthread_t m_hThread[4] = {};  // Rountine, TrackRountine, P2pRountine, CommonRountine
    bool m_threadStarted[4] = {false, false, false, false};

    CLock m_lockHashSet;
    std::set<HASH> m_setHash;
    CLock m_lockKeyHash;
    std::map<KEY, HASH> m_mapKeyHash;
    CLock m_lockHashKeys;
    std::map<HASH, std::set<KEY>> m_mapHashKeys;
    CLock m_lockTrack;
    std::list<TrackInfo> m_listTrack;
    CLock m_lockTimeoutKey;
    std::deque<TimeoutKey> m_dequeTimeoutKey;
    CLock m_lockLiveHttpReq;
    std::set<HASH> m_setLiveHttpReq;
    // Channels given a vendor track (and shared) and not unshared yet: a channel is deleted
    // before its DelOneTask, so the channel table can no longer say it was one.
    CLock m_lockLiveShared;
    std::set<HASH> m_setLiveShared;
    CLock m_lockPendingPeer;
    std::deque<PendingPeer> m_dequePendingPeer;
    CLock m_lockWaitPieceKey;
    std::map<KEY, uint64_t> m_mapWaitPieceKey;

    CLock m_lockDownBytes;  // the download window and total
    uint32_t m_uDownWindow = 0;
    uint64_t m_uTotalDown = 0;
    CLock m_lockUpBytes;
    uint32_t m_uUpWindow = 0;
    uint64_t m_uTotalUp = 0;
    std::atomic<uint32_t> m_uDownSpeed{0};
    std::atomic<uint32_t> m_uUpSpeed{0};

    // Pacing of the limit queues (only with a pool-wide limit).
    std::atomic<uint32_t> m_uUpLimit{0};
    std::atomic<uint32_t> m_uDownLimit{0};
    std::atomic<uint64_t> m_uNextDownTime{0};
    std::atomic<uint64_t> m_uNextUpTime{0};
    std::atomic<int64_t> m_uDownSpacing{0};
    std::atomic<int64_t> m_uUpSpacing{0};
    std::atomic<int32_t> m_iUpMsgSize{8205};
    std::atomic<int32_t> m_iDownMsgSize{8205};

    // Step stamps (ms); each belongs to the one timer thread that runs the step.
    uint64_t m_stampSpeed, m_stampSpeedLog, m_stampRefresh, m_stampCloud, m_stampMiner;
    uint64_t m_stampExLan = 0, m_stampExOneSecond = 0, m_stampExThreeSeconds = 0;
    std::atomic<bool> m_refreshNow{false};
    std::atomic<bool> m_oneSecondNow{false};  // the one-second step is due at the next pass
};
