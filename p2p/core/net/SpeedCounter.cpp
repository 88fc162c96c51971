#include "p2p/core/net/SpeedCounter.h"

#include <algorithm>
#include <mutex>

#include "p2p/core/base/thread.h"

namespace {
std::mutex g_instanceMutex;
CSpeedCounter* g_instance = nullptr;

// Recursive: an owner's counter update may add a record, which purges, which calls owners again.
CLock& ownersLock() {
    static CLock lock;
    return lock;
}
std::vector<ISpeedOwner*>& owners() {
    static std::vector<ISpeedOwner*> list;
    return list;
}
}  // namespace

CSpeedCounter* CSpeedCounter::Instance() {
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    if (!g_instance) g_instance = new CSpeedCounter();
    return g_instance;
}

void CSpeedCounter::FreeInstance() {
    CSpeedCounter* counter;
    {
        std::lock_guard<std::mutex> guard(g_instanceMutex);
        counter = g_instance;
        g_instance = nullptr;
    }
    delete counter;
}

void CSpeedCounter::AddRecord(const HASH* hash, const KEY* key, int32_t bytes, SpeedExpiryFunc expiry) {
    SpeedRecord record;
    if (hash) record.hash = *hash;
    if (key) record.key = *key;
    record.bytes = bytes;
    record.expiry = expiry;
    {
        CAutoLock guard(&m_lock);
        record.time = TammGetTickCount();
        m_records.push_back(record);
    }
    Purge();
}

void CSpeedCounter::Purge() {
    std::vector<SpeedRecord> expired;
    {
        CAutoLock guard(&m_lock);
        const uint64_t now = TammGetTickCount();
        size_t n = 0;
        while (n < m_records.size() && now - m_records[n].time >= kSpeedWindowMs) ++n;
        if (n == 0) return;
        expired.assign(m_records.begin(), m_records.begin() + static_cast<std::ptrdiff_t>(n));
        m_records.erase(m_records.begin(), m_records.begin() + static_cast<std::ptrdiff_t>(n));
    }
    for (const SpeedRecord& r : expired) {
        if (r.expiry) r.expiry(r);
    }
}

void CSpeedCounter::DelRecordsByHash(const HASH& hash, SpeedExpiryFunc expiry) {
    CAutoLock guard(&m_lock);
    for (size_t i = 0; i < m_records.size();) {
        if (m_records[i].hash == hash && m_records[i].expiry == expiry) {
            SpeedRecord r = m_records[i];
            m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(i));
            if (r.expiry) r.expiry(r);
        } else {
            ++i;
        }
    }
}

size_t CSpeedCounter::GetCount() {
    CAutoLock guard(&m_lock);
    return m_records.size();
}

void CSpeedCounter::AddOwner(ISpeedOwner* owner) {
    if (!owner) return;
    CAutoLock guard(&ownersLock());
    auto& list = owners();
    if (std::find(list.begin(), list.end(), owner) == list.end()) list.push_back(owner);
}

void CSpeedCounter::RemoveOwner(ISpeedOwner* owner) {
    CAutoLock guard(&ownersLock());
    auto& list = owners();
    list.erase(std::remove(list.begin(), list.end(), owner), list.end());
}

void CSpeedCounter::DownloadExpiry(const SpeedRecord& record) {
    CAutoLock guard(&ownersLock());
    for (ISpeedOwner* o : std::vector<ISpeedOwner*>(owners())) o->AddDownloadBytes(record.hash, record.key, -record.bytes);
}

void CSpeedCounter::UploadExpiry(const SpeedRecord& record) {
    CAutoLock guard(&ownersLock());
    for (ISpeedOwner* o : std::vector<ISpeedOwner*>(owners())) o->AddUploadBytes(record.hash, record.key, -record.bytes);
}

void CSpeedCounter::PushExpiry(const SpeedRecord& record) {
    CAutoLock guard(&ownersLock());
    for (ISpeedOwner* o : std::vector<ISpeedOwner*>(owners())) o->AddPushBytes(-record.bytes);
}
