#pragma once
// The hub of the engine's network layer: the timer-side threads that take the HTTP agent's
// results, turn queued channel requests into CDN downloads and run the speed, refresh and
// channel timers. The peer side (tracker replies, peer and reliable-UDP messages) starts with
// Start(false) once the tracker and dispatch manager exist; until then it holds only its flag.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <set>

#include "p2p/core/live/ChannelLinks.h"
#include "p2p/core/base/Hash.h"
#include "p2p/core/live/HttpAgent.h"
#include "p2p/core/base/Lock.h"
#include "p2p/core/live/MsgLiveHandle.h"

class CChannelMgrInterface;

// What the engine API and start-up ask of the pool.
class CMsgPoolInterface : public IChannelMsgPool {
public:
    // Created on first use; FreeInstance stops and deletes it.
    static CMsgPoolInterface* Instance();
    static void FreeInstance();
    ~CMsgPoolInterface() override = default;

    // true: the timer side; false: the peer side. 0.
    virtual int Start(bool timerSide) = 0;
    // Ends both sides; every thread the pool started has ended when it returns. 0.
    virtual int Stop() = 0;
    // The channel's track for the tracker table, and its first peer query.
    virtual void AddLiveTrack(const HASH& hash) = 0;
    virtual void QueryLivePeers(const HASH& hash) = 0;
    virtual bool HasLiveTrack(const HASH& hash) = 0;
};

class CMsgPool : public CMsgPoolInterface, public IHttpAgentSink {
public:
    static constexpr int32_t kAgentBufferSize = 102400;
    static constexpr uint32_t kRoutineMs = 30;
    static constexpr uint32_t kCommonMs = 200;

    // Null arguments mean the engine's agent and channel manager.
    explicit CMsgPool(CHttpAgentInterface* agent = nullptr, CChannelMgrInterface* channels = nullptr);
    ~CMsgPool() override;  // stops
    CMsgPool(const CMsgPool&) = delete;
    CMsgPool& operator=(const CMsgPool&) = delete;

    int Start(bool timerSide) override;
    int Stop() override;
    void AddLiveTrack(const HASH& hash) override;
    void QueryLivePeers(const HASH& hash) override;
    bool HasLiveTrack(const HASH& hash) override;

    // IChannelMsgPool.
    void CacheOneLiveHttpReq(const HASH& hash) override;
    void DelOneTask(const HASH& hash) override;

    // IHttpAgentSink: bytes the agent received, for the pool's download speed.
    void AddDownBytes(int32_t count) override;

    bool TimerSideRunning() const { return m_iTimerStopped.load() == 0; }
    bool PeerSideRunning() const { return m_iNetStopped.load() == 0; }
    uint32_t DownSpeed() const { return m_uDownSpeed.load(); }
    size_t PendingLiveRequests();

    // One pass of each timer (the threads call these; tests drive them with the manual tick).
    void OnCommonTimer();
    void OnCommonTimerEx();
    // Takes one agent result and routes it; false when none was waiting.
    bool ReadOneAgentMsg(uint8_t* buffer);
    // Runs the CDN step of every queued channel.
    void RunLiveRequests();

private:
    static void* Rountine(void* self);
    static void* CommonRountine(void* self);
    static void* CommonRountineEx(void* self);
    void RunRoutine();
    void RunCommon();
    void RunCommonEx();
    void CalcDownSpeed();
    void NetworkRefresh();

    CHttpAgentInterface* Agent();
    CChannelMgrInterface* Channels();

    std::atomic<uint32_t> m_iNetStopped{1};
    std::atomic<uint32_t> m_iTimerStopped{1};
    CLock m_lockStart;  // Start/Stop
    pthread_t m_routine{};
    pthread_t m_common{};
    bool m_routineStarted = false;
    bool m_commonStarted = false;

    CHttpAgentInterface* m_agent;
    CChannelMgrInterface* m_channels;
    CMsgLiveHandle m_live;

    CLock m_lockLiveHttpReq;
    std::set<HASH> m_setLiveHttpReq;
    CLock m_lockTrack;
    std::set<HASH> m_liveTracks;

    // Timer stamps (TammGetTickCount); only the CommonRountine / CommonRountineEx threads use them.
    uint64_t m_stampSpeed, m_stampSpeedLog, m_stampRefresh, m_stampCloud;
    uint64_t m_stampExOneSecond = 0, m_stampExThreeSeconds = 0;

    std::atomic<int64_t> m_downBytes{0};  // since the last speed step
    std::atomic<uint32_t> m_uDownSpeed{0};
    std::atomic<uint32_t> m_uUpSpeed{0};
};
