#pragma once
// The 10-second transfer window: an owner adds moved bytes to its own counters and records the
// transfer here; 10 s later the record's expiry callback takes the same bytes off again, so each
// counter holds the last 10 s of traffic (speed = counter / 10 bytes per second).
#include <cstdint>
#include <vector>

#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Key.h"
#include "p2p/core/base/Lock.h"

constexpr uint64_t kSpeedWindowMs = 10000;

struct SpeedRecord;
typedef void (*SpeedExpiryFunc)(const SpeedRecord& record);

struct SpeedRecord {
    HASH hash;        // task or channel; zero when none was given
    KEY key;          // peer connection; zero for the CDN / HTTP source or none
    int32_t bytes = 0;
    uint64_t time = 0;  // TammGetTickCount when recorded
    SpeedExpiryFunc expiry = nullptr;
};

// An owner of 10-second counters (message pool, task manager, channel manager, local HTTP
// server). The expiry callbacks below call every registered owner with the negated count; an
// owner ignores a HASH it does not hold.
class ISpeedOwner {
public:
    virtual ~ISpeedOwner() = default;
    virtual void AddDownloadBytes(const HASH& /*hash*/, const KEY& /*key*/, int32_t /*count*/) {}
    virtual void AddUploadBytes(const HASH& /*hash*/, const KEY& /*key*/, int32_t /*count*/) {}
    virtual void AddPushBytes(int32_t /*count*/) {}
};

class CSpeedCounter {
public:
    CSpeedCounter() = default;
    virtual ~CSpeedCounter() = default;  // records left are dropped without callbacks
    CSpeedCounter(const CSpeedCounter&) = delete;
    CSpeedCounter& operator=(const CSpeedCounter&) = delete;

    static CSpeedCounter* Instance();
    static void FreeInstance();

    // Records one transfer (the caller has counted it already), then purges.
    void AddRecord(const HASH* hash, const KEY* key, int32_t bytes, SpeedExpiryFunc expiry);
    // Fires, outside the lock, the callbacks of every record 10 s old or older.
    void Purge();
    // Fires at once (under the lock) and removes every record of this HASH with this callback.
    void DelRecordsByHash(const HASH& hash, SpeedExpiryFunc expiry);
    size_t GetCount();

    // Registry of owners. An owner registers before its first transfer and unregisters before
    // it is freed, never while holding its own lock.
    static void AddOwner(ISpeedOwner* owner);
    static void RemoveOwner(ISpeedOwner* owner);

    // The three expiry callbacks: received bytes, sent peer bytes, bytes pushed to the player.
    static void DownloadExpiry(const SpeedRecord& record);
    static void UploadExpiry(const SpeedRecord& record);
    static void PushExpiry(const SpeedRecord& record);

private:
    CLock m_lock;
    std::vector<SpeedRecord> m_records;  // in time order
};
