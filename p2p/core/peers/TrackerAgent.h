#pragma once
// The engine's client of the vendor tracker: one UDP socket, the send queue (every request is
// resent until its reply or its bound), the login and heartbeat results, and the queue of
// other replies that the message pool's tracker thread drains. It acts only on datagrams from
// the current tracker's address and port, and on a reply only when it answers a waiting request
// of its command and sequence (a share's or get-peers' also of its hash); stun notifies, the
// tracker's own calls, are the exception. It is also what the reliable-UDP manager asks of the tracker (ITudpTracker:
// the relay requests of NAT traversal go through its queue).
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "p2p/core/base/tamm_event.h"
#include "p2p/core/net/TudpInterface.h"
#include "p2p/core/peers/PeerLinks.h"
#include "p2p/core/peers/TrackerQueue.h"
#include "p2p/core/peers/TrackerRelayLink.h"

// What Run needs of the engine; addresses and ports in network order unless named host order.
struct TrackerAgentConfig {
    uint32_t localIp = 0;           // the device's address; Run fails on 0
    uint16_t localPortHost = 0;     // the peer listen port, host order (the login carries it)
    uint8_t natType = 0;
    // The NAT type and device address a login carries when it is made; null: natType, localIp.
    // The engine's changes (a UPnP mapping, a new NAT test, a new address) then reach the tracker
    // with the next login.
    std::function<uint8_t()> natTypeNow;
    std::function<uint32_t()> localIpNow;
    // A login accepted while the NAT type reads blocked or unknown (above 5) runs natRetest; a
    // result below 6 (the test also updates what natTypeNow reads) runs refreshLocalIp and logs
    // in again, so the tracker records the peer as reachable. Null: no retest.
    std::function<int()> natRetest;
    std::function<void()> refreshLocalIp;
    // The tracker's address resolved again (with its fallback) after two minutes without a reply
    // over UDP; null: the address stays.
    std::function<uint32_t()> resolveTracker;
    uint32_t bindIp = 0;            // address the UDP socket binds
    uint32_t trackerIp = 0;
    uint16_t trackerPortHost = 80;
    int version = 121;
    uint64_t heartBeatMs = 40000;   // a heartbeat is due this long after the last answer
    // The UDP routine's wait when nothing comes and nothing is queued (the receive wait and the
    // pause after it in one); its rules run once a pass.
    int udpPassMs = 300;
};

class CTrackerAgent : public ITrackerAgent, public ITudpTracker {
public:
    // The process-wide agent (made on first use); FreeInstance stops and deletes it.
    static CTrackerAgent* Instance();
    static void FreeInstance();

    CTrackerAgent();
    ~CTrackerAgent() override;
    CTrackerAgent(const CTrackerAgent&) = delete;
    CTrackerAgent& operator=(const CTrackerAgent&) = delete;

    // Starts the agent with the stored peer id (null: a new one is made). False when already
    // running is not an error (true), or when there is no local address or socket.
    bool Run(const TrackerAgentConfig& config, const uint8_t* storedId);
    // Logs out (when logged in), ends the thread, closes the socket.
    void Stop();

    // ITrackerAgent and ITudpTracker
    void GetPeerId(uint8_t out[20]) override;
    bool IsLogin() override { return m_loggedIn.load(); }
    uint32_t GetTrackerIp() override { return m_trackerIp.load(); }
    uint16_t GetTrackerPort() override { return m_trackerPort.load(); }
    void Login() override;
    void PostMsg(const uint8_t* msg, bool urgent) override;
    bool PopMsg(uint8_t* buffer, uint32_t& size) override;
    int WaitMsg(unsigned int timeoutMs) override;

    uint32_t GetPublicIp() override { return m_publicIp.load(); }
    bool IsAgentMode() { return m_agentMode.load(); }
    int GetUdpSocket() override { return m_socket.load(); }
    uint16_t GetBoundPortHost() { return m_boundPort.load(); }
    void SendStunRequest(const HASH& hash, const uint8_t peerId[20]);
    // Replies dropped because they came from elsewhere or answered nothing (for tests).
    int IgnoredReplies() { return m_ignored.load(); }

    // The TCP relay of agent mode (null: none); set while stopped, outlives the agent's run.
    void SetRelay(ITrackerRelay* relay) { m_relay = relay; }
    bool IsRunning() { return m_running.load(); }
    CTrackerQueue& Queue() { return m_queue; }
    // A tracker message that came through the relay; true when it answered a waiting request.
    // Agent mode stays on: only UDP ends it.
    bool OnRelayMessage(const uint8_t* msg, uint32_t length);

private:
    static void* UdpRoutine(void* self);
    void RunUdp();
    // Ends the UDP routine's wait: a message was queued (it goes at once, not after the wait) or
    // Stop.
    void WakeUdp();
    bool InitUdpSocket();
    void OnDatagram(const uint8_t* data, uint32_t length, uint32_t fromIp, uint16_t fromPort);
    // A tracker message from UDP or the relay: its waiting request matched (the command answered,
    // 0 when none) and the message handled or queued for the reply thread.
    uint16_t HandleTrackerMsg(const uint8_t* msg, uint32_t length);
    void OnLoginResult(const uint8_t* msg, uint32_t length);
    void OnHeartBeatResult(const uint8_t* msg, uint32_t length);
    void PushReply(const uint8_t* msg, uint32_t length, bool signal);
    void SendHeartBeat();
    void SendTo(const std::vector<uint8_t>& msg);

    TrackerAgentConfig m_config;  // set by Run before the thread starts, then read-only
    CTrackerQueue m_queue;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_loggedIn{false};
    std::atomic<bool> m_agentMode{false};
    std::atomic<uint32_t> m_publicIp{0};
    std::atomic<uint32_t> m_trackerIp{0};
    std::atomic<uint16_t> m_trackerPort{0};  // network order
    std::atomic<uint64_t> m_heartBeatBase{0};
    std::atomic<uint64_t> m_lastReply{0};
    std::atomic<uint64_t> m_resolveMark{0};  // last matched reply over UDP, or last re-resolve
    std::atomic<int> m_socket{-1};
    int m_wakeFd = -1;  // eventfd beside the socket in the UDP routine's wait
    std::atomic<uint16_t> m_boundPort{0};
    std::atomic<int> m_ignored{0};
    pthread_t m_thread{};
    bool m_threadStarted = false;
    pthread_t m_idThread{};
    bool m_idThreadStarted = false;

    ITrackerRelay* m_relay = nullptr;

    std::mutex m_replyLock;
    std::deque<std::vector<uint8_t>> m_replies;
    CThreadEvent m_replyEvent;
};
