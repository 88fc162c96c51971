#pragma once
// The single manager of the reliable-UDP connections: the table by KEY, passive opens for
// incoming SYNs (capped), the 100 ms timer thread, and the NAT rules for reaching a peer
// (direct connect, a punch datagram, a relay request through the tracker).
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "p2p/core/base/Lock.h"
#include "p2p/core/base/RefCountedObject.h"
#include "p2p/core/net/Connection.h"
#include "p2p/core/net/TudpInterface.h"

constexpr int kTudpTimerMs = 100;
// Between timer passes the thread wakes this often to resend packets reported missing, so that a
// lost resend costs a few milliseconds and not a whole pass.
constexpr int kTudpRepairTickMs = 5;
constexpr uint16_t kTrackerRelayPort = 80;
// Datagrams of one socket burst after which held bytes go out anyway.
constexpr int kTudpBurstFlush = 64;
constexpr int kRelayRequestSize = 68;
constexpr uint16_t kRelayRequestCommand = 0x0311;
// Bounds on passive opens, so that SYNs from anybody cannot grow the table or make the engine
// answer at their rate (a spoofed source would receive the SYN-ACKs).
constexpr size_t kTudpMaxHalfOpen = 128;
constexpr size_t kTudpMaxHalfOpenPerIp = 8;
constexpr double kTudpSynAckPerSecond = 64;
constexpr double kTudpSynAckBurst = 64;
// Sources that have shown before that they receive (a known source) keep room of their own: a
// flood from addresses never seen must not shut them out.
constexpr size_t kTudpHalfOpenReserve = 32;        // half-open slots only known sources get
constexpr size_t kTudpMaxHalfOpenPerUnknownIp = 2;
constexpr double kTudpSynAckReserve = 16;          // global SYN-ACK tokens only known sources get
constexpr double kTudpSynAckPerIpPerSecond = 1;    // per source address (known: four times)
constexpr double kTudpSynAckPerIpBurst = 4;
constexpr size_t kTudpMaxSynAckSources = 4096;     // per-source budgets kept at most
constexpr size_t kTudpMaxKnownSources = 4096;
// Connections at most, from one source address (passive opens) and in all.
constexpr size_t kTudpMaxConnectionsPerIp = 32;
constexpr size_t kTudpMaxConnections = 1024;

// How ConnectPeer reaches a peer, from the device's NAT type and the peer's.
enum TudpConnectPlan {
    TUDP_PLAN_NONE,            // nothing sent
    TUDP_PLAN_RELAY,           // relay request through the tracker client only
    TUDP_PLAN_DIRECT,          // SYN to the peer
    TUDP_PLAN_PUNCH_RELAY,     // the punch byte to the peer, then the relay request
    TUDP_PLAN_RELAY_DIRECT,    // relay request, then SYN
    TUDP_PLAN_TRACKER_DIRECT,  // relay request twice straight to the tracker's port 80, then SYN
};
TudpConnectPlan ChooseConnectPlan(bool loggedIn, int ownNatType, uint8_t peerNatType);
// The 68-byte relay request (command 0x0311, sequence 0), all fields big-endian.
void BuildRelayRequest(uint8_t out[kRelayRequestSize], const uint8_t* ownPeerId, const uint8_t* peerId,
                       const HASH& hash);

class CConnectMgr : public CTudpInterface, private ITudpLink {
public:
    // Fragments go to `fragments` (the reliable-UDP queue when null).
    explicit CConnectMgr(CFragmentPool* fragments = nullptr);
    ~CConnectMgr() override;
    CConnectMgr(const CConnectMgr&) = delete;
    CConnectMgr& operator=(const CConnectMgr&) = delete;

    int Start() override;
    int Stop() override;
    bool Connect(const KEY& key) override;
    bool Close(const KEY& key) override;
    void OnUdpData(const KEY& key, const uint8_t* data, int length) override;
    void OnUdpDataInBurst(const KEY& key, const uint8_t* data, int length) override;
    void OnUdpRunInBurst(const KEY& key, UdpRun& run) override;
    void OnUdpBurstEnd() override;
    int Send(const KEY& key, const uint8_t* data, int length) override;
    bool GetFragment(Fragment& fragment, uint32_t& capacity) override;
    bool TakeFragment(Fragment& fragment) override;
    bool WaitFragment(pthread_cond_t** cond, pthread_mutex_t** mutex) override;
    bool ConnectPeer(int descriptor, uint32_t ip, uint16_t port, uint8_t peerNatType, const uint8_t* peerId,
                     const HASH& hash) override;

    // Under the lock, a counted reference to the key's connection.
    bool FindConnection(const KEY& key, AutoPtr<CConnection>& holder);
    // A whole SYN datagram (seq 0, ack 0), checked before anything is read from it.
    static bool IsSyn(const uint8_t* data, int length);
    void SendRelayRequest(const uint8_t* peerId, const HASH& hash);
    void SendRelayRequestDirect(const uint8_t* peerId, const HASH& hash, int descriptor);

    // One timer pass over every connection (the timer thread's step).
    void RunTimers();
    // The short step between passes (resends of packets reported missing only).
    void RunRepairs();
    // Running without the timer thread: tests run the passes themselves.
    int StartWithoutTimer();
    size_t GetConnectionCount();
    size_t GetHalfOpenCount();
    // True for an address that showed before that it receives our packets.
    bool IsKnownSource(uint32_t ip);
    // Packets of the key's connection waiting for an acknowledgement; -1 without a connection.
    int GetPendingPackets(const KEY& key);

    // Sees every datagram before it leaves (descriptor, ip, port in network order); false drops
    // it. For tests and benchmarks that watch or lose traffic; null removes it.
    using SendFilter = std::function<bool(int descriptor, uint32_t ip, uint16_t port, const uint8_t* data, int length)>;
    void SetSendFilter(SendFilter filter);

private:
    static void* TimeOutProc(void* self);
    void TimerLoop();
    void SendTo(int descriptor, uint32_t ip, uint16_t port, const uint8_t* data, int length, bool held = false);
    void Receive(const KEY& key, const uint8_t* data, int length, bool inBurst);
    void FlushHeld();
    bool MayOpenPassive(const KEY& key);
    void RefillSynAckTokens();
    // A SYN-ACK for `ip` within its own budget and the global one; `take` spends it.
    bool SynAckToken(uint32_t ip, bool take);

    void SendDatagram(const KEY& key, const uint8_t* data, int length) override;
    void SendHeldDatagram(const KEY& key, const uint8_t* data, int length) override;
    bool PushFragment(const Fragment& fragment) override;
    void FlushSends() override;
    bool AllowSynAck(const KEY& key) override;
    void OnProven(const KEY& key) override;

    std::map<KEY, CConnection*> m_connections;
    CLock m_lock;
    pthread_t m_thread{};
    bool m_threadStarted = false;
    std::atomic<bool> m_running{false};
    CFragmentPool* m_fragments;

    std::vector<KEY> m_held;  // connections holding bytes until the socket's burst ends (m_lock)
    int m_burstCount = 0;     // datagrams since the held bytes last went out
    std::mutex m_wakeMutex;  // lets Stop end the timer's sleep at once
    std::condition_variable m_wake;
    std::atomic<bool> m_added{false};  // a connection came while the timer thread idled
    void WakeTimer();

    double m_synAckTokens;  // under m_lock
    uint64_t m_synAckRefill;
    struct Bucket {
        double tokens;
        uint64_t refill;
    };
    std::map<uint32_t, Bucket> m_sourceTokens;  // under m_lock
    std::map<uint32_t, uint64_t> m_known;       // source address -> when last proven (m_lock)

    std::atomic<bool> m_hasFilter{false};
    std::mutex m_filterMutex;
    SendFilter m_filter;
};
