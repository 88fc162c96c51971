#pragma once
// The engine's reliable-UDP connections as the rest of the engine reaches them: the dispatchers
// open, close and send and read the fragments; reliable-UDP sockets and the tracker client hand
// in datagrams; the network facade creates, starts, stops and frees the single manager.
#include <pthread.h>

#include <cstdint>

#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Key.h"
#include "p2p/core/net/FragmentPool.h"
#include "p2p/core/net/NetworkInterface.h"

// What the connection manager needs of the tracker client; the peers side implements it and
// installs it with SetTudpTracker. Without one the device counts as not logged in.
class ITudpTracker {
public:
    virtual ~ITudpTracker() = default;
    virtual bool IsLogin() = 0;
    // A copy of the engine's own 20-byte peer id (another thread may replace it meanwhile).
    virtual void GetPeerId(uint8_t out[20]) = 0;
    // The tracker's IPv4 address and UDP port, network order.
    virtual uint32_t GetTrackerIp() = 0;
    virtual uint16_t GetTrackerPort() = 0;
    // Queues a tracker message (big-endian u16 length first); the caller keeps its buffer.
    virtual void PostMsg(const uint8_t* message, bool urgent) = 0;
};
void SetTudpTracker(ITudpTracker* tracker);
ITudpTracker* GetTudpTracker();

class CTudpInterface : public IReliableUdp {
public:
    ~CTudpInterface() override = default;

    // The single connection manager, created on first use.
    static CTudpInterface* Instance();
    // Stops (joins its thread) and deletes it.
    static void FreeInstance();

    // 1.
    int Start() override = 0;
    // The result of joining the timer thread.
    int Stop() override = 0;
    // True when a new connection was started (a SYN left).
    virtual bool Connect(const KEY& key) = 0;
    // True when the key had a connection; it sends an RST and pushes no fragment.
    bool Close(const KEY& key) override = 0;
    void OnUdpData(const KEY& key, const uint8_t* data, int length) override = 0;
    // The connection's Send result; -1 without a connection.
    int Send(const KEY& key, const uint8_t* data, int length) override = 0;
    virtual bool GetFragment(Fragment& fragment, uint32_t& capacity) = 0;
    // The oldest fragment with its block, which becomes the caller's (no copy).
    virtual bool TakeFragment(Fragment& fragment) = 0;
    virtual bool WaitFragment(pthread_cond_t** cond, pthread_mutex_t** mutex) = 0;
    // Reaches a peer by the NAT rules: true when a direct connect was started.
    bool ConnectPeer(int descriptor, uint32_t ip, uint16_t port, uint8_t peerNatType, const uint8_t* peerId,
                     const HASH& hash) override = 0;
};
