#pragma once
// A task's traffic: the 10-second windows behind its speeds, totals, the heartbeat counters, and
// the pacing of peer messages under a download or upload limit. Times are engine milliseconds
// (TammGetTickCount, monotonic). Counters are atomics: additions from the pool's threads, the
// agent's thread and the window's expiry are never lost.
#include <atomic>
#include <cstdint>

#include "p2p/core/base/Lock.h"

class TaskTraffic {
public:
    // Where received bytes came from.
    enum Source { kCdn, kMiner, kOtherPeer };
    static constexpr uint32_t kMessageSize = 8205;  // a block with its message header
    static constexpr uint64_t kHeartbeatMs = 60000;

    // `n` may be negative (the window's expiry): then only the window moves. `mode4` counts
    // the bytes toward the random-mode cap; `peerKnown` adds them to the peers' total.
    void AddDownload(int32_t n, Source source, bool mode4, bool peerKnown);
    void AddUpload(int32_t n);
    // Window ÷ 10, never below 0.
    uint32_t GetDownSpeed() const;
    uint32_t GetUpSpeed() const;

    // true when the limit changed.
    bool SetDownLimit(uint32_t limit);
    bool SetUpLimit(uint32_t limit);
    void PaceDownload(int32_t size);
    void PaceUpload(int32_t size);
    bool IsDownloadPaced() const;
    bool IsUploadPaced() const;
    bool HasDownLimit() const { return m_down.limit.load() != 0; }
    bool HasUpLimit() const { return m_up.limit.load() != 0; }
    uint64_t NextDownloadTime() const { return m_down.next.load(); }
    uint64_t NextUploadTime() const { return m_up.next.load(); }
    uint64_t DownloadInterval() const { return m_down.interval.load(); }

    uint64_t Mode4Bytes() const { return m_mode4.load(); }
    void ResetMode4Bytes() { m_mode4.store(0); }
    uint64_t ReceivedFromPeers() const { return m_fromPeers.load(); }
    uint64_t UploadedTotal() const { return m_upTotal.load(); }

    // The heartbeat counters taken and cleared when a heartbeat is due for a task in `state`
    // (1 running, 2 paused, 3 stopped); false when none is due. Resets the heartbeat time.
    struct Beat {
        uint32_t cdn = 0, miner = 0, other = 0, upload = 0;
        int32_t sequence = 0;
    };
    bool TakeHeartbeat(uint8_t state, Beat& out);

    TaskTraffic();

private:
    struct Pace {
        std::atomic<uint32_t> limit{0};
        std::atomic<uint32_t> size{kMessageSize};
        std::atomic<uint64_t> interval{0};
        std::atomic<uint64_t> next{0};
    };
    static bool SetLimit(Pace& p, uint32_t limit);
    void Charge(Pace& p, int32_t size);
    static bool Paced(const Pace& p);

    std::atomic<int64_t> m_downWindow{0};
    std::atomic<int64_t> m_upWindow{0};
    std::atomic<uint64_t> m_fromPeers{0}, m_upTotal{0}, m_mode4{0};
    std::atomic<uint32_t> m_cdn{0}, m_miner{0}, m_other{0}, m_uploaded{0};
    std::atomic<int32_t> m_sequence{0};
    std::atomic<uint64_t> m_lastBeat{0};
    Pace m_down, m_up;
    CLock m_paceLock;  // a charge reads and moves the schedule as one step
};
