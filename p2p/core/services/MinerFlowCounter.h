#pragma once
// Bytes received per miner user id, reported through the JSON statistics sender: one record per
// miner with a non-zero count, at most 40 records per report.
#include <cstdint>
#include <map>

#include "p2p/core/base/Lock.h"

class CTammJsonStatistic;

class CMinerFlowCounter {
public:
    static constexpr int kRecordsPerReport = 40;

    // The engine's counter, reporting to the engine's JSON sender.
    static CMinerFlowCounter& Instance();
    // Reports go to `sender` (null: the engine's sender).
    explicit CMinerFlowCounter(CTammJsonStatistic* sender = nullptr);
    virtual ~CMinerFlowCounter() = default;
    CMinerFlowCounter(const CMinerFlowCounter&) = delete;
    CMinerFlowCounter& operator=(const CMinerFlowCounter&) = delete;

    // Registers a miner with count 0; a known id keeps its count.
    void AddMiner(uint32_t id);
    // Adds `bytes` (modulo 2^32) to the miner's count, registering it when new.
    void AddBytes(uint32_t id, int32_t bytes);
    // Queues the reports and zeroes the counts reported. Takes this lock, then the sender's.
    void Report();

    // The count since the last report (0 for an unknown id).
    uint32_t GetBytes(uint32_t id);

private:
    CTammJsonStatistic* Sender();

    CTammJsonStatistic* m_sender;
    CLock m_lock;  // guards m_counts
    std::map<uint32_t, uint32_t> m_counts;
};
