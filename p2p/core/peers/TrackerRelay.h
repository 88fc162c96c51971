#pragma once
// The tracker agent's TCP relay: when the tracker's UDP replies stop (agent mode) the same
// tracker messages go over TCP to a relay agent, which returns the replies on the stream. The
// relay agents come from "agent.ini" (the one that last served a login, then the list the
// vendor's "/app_agent.cfg" gives); every two minutes without a reply the next one is tried.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "p2p/core/peers/TrackerRelayLink.h"

namespace relay {

constexpr size_t kBufferBytes = 8000;
// A tracker message is at least its length, command and sequence.
constexpr size_t kMinFrame = 8;

struct Agent {
    uint32_t ip = 0;    // network order
    uint16_t port = 0;  // network order
};
// The numbered "ip%d"/"port%d" pairs of [AGENTLIST] from 0 up to the first gap.
std::vector<Agent> ReadAgentList(const std::string& iniPath, const std::function<bool()>& keepGoing);
// The remembered agent ("ip"/"port"); false when there is none.
bool ReadRememberedAgent(const std::string& iniPath, Agent& out);
// Hands every whole message at the buffer's start to `take` and moves what is left to the front;
// false when the next message declares a length no tracker message can have (the stream is
// then beyond repair).
bool TakeFrames(uint8_t* buffer, size_t& have, const std::function<void(const uint8_t*, uint32_t)>& take);

}  // namespace relay

class CTrackerRelay : public ITrackerRelay {
public:
    static constexpr uint64_t kSwitchMs = 120000;
    static constexpr int kConnectMs = 8000;
    // A refused or failed connect is tried again after a pause that doubles from the first to
    // the last, back to none once one connects, the agent is switched or the work is done.
    static constexpr uint64_t kRetryFirstMs = 200;
    static constexpr uint64_t kRetryLastMs = 60000;

    explicit CTrackerRelay(std::string iniPath) : m_iniPath(std::move(iniPath)) {}
    ~CTrackerRelay() override { Stop(); }
    CTrackerRelay(const CTrackerRelay&) = delete;
    CTrackerRelay& operator=(const CTrackerRelay&) = delete;

    void Start(CTrackerAgent& agent) override;
    void Stop() override;
    void OnAgentLogin() override;
    void Wake() override;

    relay::Agent Current() const { return relay::Agent{m_ip.load(), m_port.load()}; }
    size_t ListSize() const { return m_listSize.load(); }

private:
    static void* Routine(void* self);
    void Run();
    void LoadAgents();
    void ResolveAgentHost(const char* logLine);
    bool Connect();
    void CloseSocket();
    bool SendStep();
    // The pause of a pass without a connection: outside agent mode nothing but the agent switch
    // is due until Wake.
    void Pause();

    std::string m_iniPath;
    CTrackerAgent* m_agent = nullptr;
    pthread_t m_thread{};
    bool m_started = false;
    std::atomic<uint32_t> m_ip{0};
    std::atomic<uint16_t> m_port{0};
    std::atomic<size_t> m_listSize{0};
    int m_socket = -1;
    uint8_t m_buffer[relay::kBufferBytes] = {};
    size_t m_have = 0;
    std::vector<relay::Agent> m_list;
    size_t m_index = 0;
    uint64_t m_switchTime = 0;
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCv;
    bool m_woken = false;
    uint64_t m_retryMs = 0;
    uint64_t m_nextConnect = 0;
};
