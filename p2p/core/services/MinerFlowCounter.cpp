/*
 * Adds up received bytes per miner id and turns them into batches of records for the statistics
 * sender. AddBytes and Report share the map under m_lock, so bytes arriving during a report wait
 * and count towards the next one.
 */
#include "p2p/core/services/MinerFlowCounter.h"

#include <ctime>

#include <json/value.h>

#include "p2p/core/services/TammJsonStatistic.h"
#include "p2p/core/services/TammStc.h"

CMinerFlowCounter& CMinerFlowCounter::Instance() {
    static CMinerFlowCounter instance;
    return instance;
}

CMinerFlowCounter::CMinerFlowCounter(CTammJsonStatistic* sender) : m_sender(sender) {}

// Looked up at use rather than in the constructor, so creating the counter does not create the
// engine's sender.
CTammJsonStatistic* CMinerFlowCounter::Sender() { return m_sender ? m_sender : &CTammJsonStatistic::Instance(); }

void CMinerFlowCounter::AddMiner(uint32_t id) {
    CAutoLock guard(&m_lock);
    m_counts.emplace(id, 0u);
}

void CMinerFlowCounter::AddBytes(uint32_t id, int32_t bytes) {
    CAutoLock guard(&m_lock);
    m_counts[id] += static_cast<uint32_t>(bytes);
}

uint32_t CMinerFlowCounter::GetBytes(uint32_t id) {
    CAutoLock guard(&m_lock);
    auto it = m_counts.find(id);
    return it == m_counts.end() ? 0 : it->second;
}

void CMinerFlowCounter::Report() {
    CTammJsonStatistic* sender = Sender();
    CAutoLock guard(&m_lock);
    if (m_counts.empty()) return;
    uint32_t now = static_cast<uint32_t>(time(nullptr));
    int count = 0;
    CTammStc* report = CTammStc::Create();
    for (auto& [id, bytes] : m_counts) {
        // Idle miners stay in the map but take no place in a report.
        if (bytes == 0) continue;
        Json::Value record(Json::objectValue);
        record["129"] = Json::UInt(id);
        record["169"] = Json::UInt(bytes >> 10);
        record["196"] = Json::UInt(now);
        report->AddRecord(record);
        bytes = 0;
        // With 85 active miners the reports hold 40, 40 and 5 records.
        if (++count == kRecordsPerReport) {
            sender->AddStc(report);  // our lock, then the sender's queue lock: never the reverse
            report = CTammStc::Create();
            count = 0;
        }
    }
    // The count is 0 when no miner had bytes or the last report was exactly full; the empty report
    // left over is freed, not queued.
    if (count != 0)
        sender->AddStc(report);
    else
        delete report;
}
