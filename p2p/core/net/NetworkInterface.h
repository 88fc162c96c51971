#pragma once
// The facade through which the engine opens, places, closes and writes sockets and reads the
// socket fragment queue; plus the private-address test, the device's local address and its NAT
// type. The reliable-UDP transport and the STUN test plug in through the two interfaces below.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "p2p/core/net/FragmentPool.h"
#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Key.h"
#include "p2p/core/net/Sock.h"

struct UdpRun;

// The reliable-UDP connection manager as the socket layer sees it.
class IReliableUdp {
public:
    virtual ~IReliableUdp() = default;
    virtual int Start() { return 0; }
    virtual int Stop() { return 0; }
    // One datagram that a reliable-UDP mode socket received; `key` is sender ip, port, socket.
    virtual void OnUdpData(const KEY& key, const uint8_t* data, int length) = 0;
    // What the dispatch manager asks of it. A connection's fragments go to the reliable-UDP
    // fragment queue (CFragmentPool::TudpInstance). The defaults answer as a manager that has
    // no connections.
    // Starts reaching the peer by the NAT rules from the local UDP socket `descriptor`; true when
    // a direct connect was started.
    virtual bool ConnectPeer(int /*descriptor*/, uint32_t /*ip*/, uint16_t /*port*/, uint8_t /*peerNatType*/,
                             const uint8_t* /*peerId20*/, const HASH& /*hash*/) {
        return false;
    }
    // true when the KEY had a connection (now closed, without a fragment).
    virtual bool Close(const KEY& /*key*/) { return false; }
    // Bytes accepted, -1 without a connected connection.
    virtual int Send(const KEY& /*key*/, const uint8_t* /*data*/, int /*length*/) { return -1; }
    // The same for one datagram of a burst that a socket thread reads in one go; OnUdpBurstEnd
    // follows when the socket has no more for now (what it received may wait until then).
    virtual void OnUdpDataInBurst(const KEY& key, const uint8_t* data, int length) { OnUdpData(key, data, length); }
    // The datagrams of one coalesced read from `key`, split after their headers; by default
    // each goes whole to OnUdpDataInBurst.
    virtual void OnUdpRunInBurst(const KEY& key, UdpRun& run);
    virtual void OnUdpBurstEnd() {}
};

// The STUN NAT-type test: runs it against the primary (0) or secondary (1) STUN server without a
// fixed local port; the NAT type 0..7, or -1 when the test failed.
class INatTypeTest {
public:
    virtual ~INatTypeTest() = default;
    virtual int NatTest(int server) = 0;
};

// The device's NAT type 0..7 (0 open, 1 full cone, 2 restricted, 3 port restricted, 4 symmetric,
// 5 symmetric firewall, 6 blocked, 7 unknown), written by GetNatType.
extern std::atomic<int> g_NATtype;
// The device's local IPv4 address in network order, written by GetLocalIp.
extern std::atomic<uint32_t> g_uLocalIp;

class CNetworkInterface {
public:
    virtual ~CNetworkInterface() = default;

    // Creates the facade, the thread manager, the reliable-UDP manager and both fragment queues
    // on first use.
    static CNetworkInterface* Instance();
    // Deletes the facade, the thread manager (stopping its threads), the reliable-UDP manager
    // (joining its timer) and both queues.
    static void FreeInstance();

    // Starts both fragment queues and the reliable-UDP manager; the last result.
    static int Start();
    static void Stop();

    static int CreateTcpSock(uint32_t ip, uint16_t port);
    static int CreateUdpSock(uint32_t ip, uint16_t port, bool reliable);
    static int CreateTcpListenSock(uint16_t port);
    static int CreateUdpListenSock(uint16_t port, bool reliable);
    static bool AddSock(int descriptor);
    static bool AddListenSock(int descriptor);
    static bool CloseSock(int descriptor);
    static int SendData(int descriptor, const uint8_t* data, int length);
    // What the socket was given to send and has not placed yet (false: no such TCP socket).
    static bool GetSendBacklog(int descriptor, SendBacklog& out);
    static bool GetFragment(Fragment& fragment, uint32_t& capacity);
    static bool WaitFragment(pthread_cond_t** cond, pthread_mutex_t** mutex);

    // The reliable-UDP manager (null: reliable datagrams are dropped); Instance installs the
    // engine's own. Set before the sockets open; cleared (and waited for) before it is freed.
    static void SetReliableUdp(IReliableUdp* manager);
    static bool DeliverReliableUdp(const KEY& key, const uint8_t* data, int length, bool inBurst = false);
    // A coalesced read's datagrams of one sender (in a burst).
    static bool DeliverReliableUdpRun(const KEY& key, UdpRun& run);
    static void EndReliableUdpBurst();
    // The reliable-UDP manager's connection calls; without a manager: false, false, -1.
    static bool TudpConnectPeer(int descriptor, uint32_t ip, uint16_t port, uint8_t peerNatType,
                                const uint8_t* peerId20, const HASH& hash);
    static bool TudpClose(const KEY& key);
    static int TudpSend(const KEY& key, const uint8_t* data, int length);
    // The reliable-UDP fragment queue, as GetFragment / WaitFragment are for the sockets'.
    static bool GetTudpFragment(Fragment& fragment, uint32_t& capacity);

protected:
    CNetworkInterface() = default;
};

// True for 0.x, 10.x, 127.x, 192.168.x, 172.16-31.x and 169.254.x (ip in network order).
bool IsPrivateIp(uint32_t ip);
// Reads the device's IPv4 address into g_uLocalIp and returns it. When no interface
// qualifies the stored address stays as it was (0 until one was found; FreeInstance clears it).
uint32_t GetLocalIp();
// GetLocalIp's store: the text's address, or the stored one when the text is none.
uint32_t StoreLocalIp(const std::string& text);
// Runs the NAT test (primary, then secondary when the primary gives 6 or 7) into g_NATtype.
int GetNatType();
void SetNatTypeTest(INatTypeTest* test);
INatTypeTest* GetNatTypeTest();
int SocketStartup();
int GetSocketError();
int CloseSocket(int descriptor);
int SetNonBlocking(int descriptor);
