#pragma once
// Rate-limit queues: while uploads or downloads are limited, served blocks (upload) and block
// requests (download) wait here; the message pool's timer takes one of each per pass.
#include <atomic>
#include <cstdint>
#include <list>

#include "p2p/core/net/DataPool.h"
#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Lock.h"

// One waiting message; its bytes belong to the queue until taken, then to the taker.
struct LimitMsg {
    HASH hash;
    DataMsg msg;
    uint8_t kind = 0;   // 1 task peer wire, 2 live peer
    uint64_t time = 0;  // enqueue time, TammGetTickCount
};

// The message pool's own limits in bytes per second (0 = none).
class IRateLimitSource {
public:
    virtual ~IRateLimitSource() = default;
    virtual uint32_t GetUpLimit() = 0;
    virtual uint32_t GetDownLimit() = 0;
    // A message was queued (called after the queue's lock is released), so a taker that sleeps
    // while both queues are empty can wake.
    virtual void OnLimitMsgQueued() {}
};

// The task manager's per-task throttling (a HASH without a task is never throttled).
class ITaskThrottle {
public:
    virtual ~ITaskThrottle() = default;
    virtual bool IsUploadLimited(const HASH& hash) = 0;
    virtual bool IsDownloadLimited(const HASH& hash) = 0;
};

class CMsgLimitLayer {
public:
    CMsgLimitLayer() = default;
    // Frees the bytes of every message still queued.
    virtual ~CMsgLimitLayer();
    CMsgLimitLayer(const CMsgLimitLayer&) = delete;
    CMsgLimitLayer& operator=(const CMsgLimitLayer&) = delete;

    static CMsgLimitLayer* Instance();
    static void FreeInstance();

    // Both sources must outlive the layer (or be cleared with null first); without them there is
    // no limit and nothing is throttled.
    void SetRateLimitSource(IRateLimitSource* source);
    void SetTaskThrottle(ITaskThrottle* throttle);
    IRateLimitSource* RateLimitSource() const { return m_limits.load(); }

    // 0 and the oldest message whose task is not throttled now, or -1.
    virtual int GetUpMsg(LimitMsg& out);
    virtual int GetDownMsg(LimitMsg& out);
    // True when queued (the queue then owns the bytes). Refused when bounded, a limit U is set
    // and more than ceil(3U/16) messages wait.
    virtual bool AddMsgToUpQueue(const HASH& hash, const DataMsg& msg, uint8_t kind, bool bounded, bool atFront);
    // Refused (logged) when a limit D is set and more than ceil(4D/16) messages wait.
    virtual bool AddMsgToDownQueue(const HASH& hash, const DataMsg& msg, uint8_t kind, bool atFront);

    size_t GetUpCount();
    size_t GetDownCount();

    static uint32_t UpBound(uint32_t upLimit) { return static_cast<uint32_t>((3ull * upLimit + 15) / 16); }
    static uint32_t DownBound(uint32_t downLimit) { return static_cast<uint32_t>((4ull * downLimit + 15) / 16); }

private:
    CLock m_upLock;
    CLock m_downLock;
    std::list<LimitMsg> m_downQueue;
    std::list<LimitMsg> m_upQueue;
    // Read without a lock: the sources take their owners' locks, which may be held by an adder.
    std::atomic<IRateLimitSource*> m_limits{nullptr};
    std::atomic<ITaskThrottle*> m_throttle{nullptr};
};
