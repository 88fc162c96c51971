/*
 * Forwards socket calls to the thread manager, reads to the fragment queues and reliable-UDP calls
 * to whichever manager is installed. The installed manager is guarded by a shared mutex:
 * deliveries and connection calls hold it shared for their whole duration, and a swap takes it
 * exclusively. Instance builds the parts, Start and Stop run them, and FreeInstance tears them
 * down, users before what they use. The rest keeps the device's local address and NAT type in two
 * atomics and wraps a few POSIX socket calls.
 */
#include "p2p/core/net/NetworkInterface.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "p2p/core/base/NXGetIP.h"
#include "p2p/core/net/ThreadMgr.h"
#include "p2p/core/net/TudpInterface.h"
#include "p2p/core/net/UdpBatch.h"
#include "p2p/core/base/tamm_log.h"

std::atomic<int> g_NATtype{7};
std::atomic<uint32_t> g_uLocalIp{0};

namespace {
std::mutex g_instanceMutex;
CNetworkInterface* g_instance = nullptr;

// Readers deliver datagrams; the writer swaps the manager only once no delivery is running.
std::shared_mutex g_reliableMutex;
IReliableUdp* g_reliable = nullptr;
// Remembered apart from g_reliable so that FreeInstance clears the installed pointer only when it
// is this one.
IReliableUdp* g_ownReliable = nullptr;  // the manager Instance made

std::atomic<INatTypeTest*> g_natTest{nullptr};

// Exists because the base constructor is protected; it adds no state.
class Facade : public CNetworkInterface {};

// Copies the pointer and drops the lock before Start or Stop uses it. Those calls therefore do not
// hold off a swap, and the manager must not be freed while they run.
IReliableUdp* reliable() {
    std::shared_lock<std::shared_mutex> guard(g_reliableMutex);
    return g_reliable;
}
}  // namespace

CNetworkInterface* CNetworkInterface::Instance() {
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    if (!g_instance) {
        g_instance = new Facade();
        CThreadMgr::Instance();
        CFragmentPool::Instance();
        CFragmentPool::TudpInstance();
        std::unique_lock<std::shared_mutex> reliableGuard(g_reliableMutex);
        g_ownReliable = CTudpInterface::Instance();
        // A manager installed through SetReliableUdp before the first Instance call stays in use;
        // the engine's own is still created and remembered.
        if (!g_reliable) g_reliable = g_ownReliable;
    }
    return g_instance;
}

void CNetworkInterface::FreeInstance() {
    CNetworkInterface* facade;
    {
        std::lock_guard<std::mutex> guard(g_instanceMutex);
        facade = g_instance;
        g_instance = nullptr;
    }
    delete facade;
    // The thread manager goes first, ending the socket threads that deliver datagrams. The
    // exclusive lock below then waits for any remaining call into the manager before the manager
    // is deleted, and the fragment queues go last because both sides fill them.
    CThreadMgr::FreeInstance();
    {
        std::unique_lock<std::shared_mutex> guard(g_reliableMutex);
        if (g_reliable == g_ownReliable) g_reliable = nullptr;
        g_ownReliable = nullptr;
    }
    CTudpInterface::FreeInstance();
    CFragmentPool::FreeInstance();
    // The next start reads the device's address afresh, never a stale one from this run.
    g_uLocalIp.store(0);
}

// The queues start before the manager that puts fragments into one of them. Only the manager's
// result is returned, 0 when there is none.
int CNetworkInterface::Start() {
    CFragmentPool::Instance()->Start();
    CFragmentPool::TudpInstance()->Start();
    IReliableUdp* manager = reliable();
    return manager ? manager->Start() : 0;
}

void CNetworkInterface::Stop() {
    // The reliable-UDP manager first: its timer sends on the sockets' descriptors, which must not
    // be closed (and their numbers reused) under it.
    if (IReliableUdp* manager = reliable()) manager->Stop();
    CThreadMgr::Instance()->Stop();
    CFragmentPool::Instance()->Stop();
    CFragmentPool::TudpInstance()->Stop();
}

int CNetworkInterface::CreateTcpSock(uint32_t ip, uint16_t port) { return CThreadMgr::Instance()->CreateTcpSock(ip, port); }

int CNetworkInterface::CreateUdpSock(uint32_t ip, uint16_t port, bool reliableMode) {
    return CThreadMgr::Instance()->CreateUdpSock(ip, port, reliableMode);
}

int CNetworkInterface::CreateTcpListenSock(uint16_t port) { return CThreadMgr::Instance()->CreateTcpListenSock(port); }

int CNetworkInterface::CreateUdpListenSock(uint16_t port, bool reliableMode) {
    return CThreadMgr::Instance()->CreateUdpListenSock(port, reliableMode);
}

bool CNetworkInterface::AddSock(int descriptor) { return CThreadMgr::Instance()->AddSock(descriptor); }

bool CNetworkInterface::AddListenSock(int descriptor) { return CThreadMgr::Instance()->AddListenSock(descriptor); }

// For sockets placed with AddSock or AddListenSock. CloseSocket below closes the bare descriptor
// and tells the thread manager nothing.
bool CNetworkInterface::CloseSock(int descriptor) { return CThreadMgr::Instance()->RemoveSock(descriptor); }

int CNetworkInterface::SendData(int descriptor, const uint8_t* data, int length) {
    return CThreadMgr::Instance()->SendData(descriptor, data, length);
}

bool CNetworkInterface::GetSendBacklog(int descriptor, SendBacklog& out) {
    return CThreadMgr::Instance()->GetSendBacklog(descriptor, out);
}

bool CNetworkInterface::GetFragment(Fragment& fragment, uint32_t& capacity) {
    if (!CFragmentPool::Instance()->GetFragment(fragment, capacity)) return false;
    // A TCP socket waiting for room in the queue reads again.
    if (fragment.kind == FRAGMENT_DATA) CThreadMgr::Instance()->FragmentTaken(fragment.key, fragment.length);
    return true;
}

bool CNetworkInterface::WaitFragment(pthread_cond_t** cond, pthread_mutex_t** mutex) {
    return CFragmentPool::Instance()->GetEvent(cond, mutex);
}

// Once this returns, no delivery or connection call is still inside the previous manager. It must
// not be called from within such a call, which would wait for its own shared lock. Ownership stays
// with the caller.
void CNetworkInterface::SetReliableUdp(IReliableUdp* manager) {
    std::unique_lock<std::shared_mutex> guard(g_reliableMutex);
    g_reliable = manager;
}

bool CNetworkInterface::DeliverReliableUdp(const KEY& key, const uint8_t* data, int length, bool inBurst) {
    // Shared holders do not exclude one another: several threads can be inside the manager at
    // once, so it has to guard its own state.
    std::shared_lock<std::shared_mutex> guard(g_reliableMutex);
    if (!g_reliable) return false;
    if (inBurst) {
        g_reliable->OnUdpDataInBurst(key, data, length);
    } else {
        g_reliable->OnUdpData(key, data, length);
    }
    return true;
}

bool CNetworkInterface::DeliverReliableUdpRun(const KEY& key, UdpRun& run) {
    std::shared_lock<std::shared_mutex> guard(g_reliableMutex);
    if (!g_reliable) return false;
    g_reliable->OnUdpRunInBurst(key, run);
    return true;
}

void IReliableUdp::OnUdpRunInBurst(const KEY& key, UdpRun& run) {
    // One buffer serves the whole run and is overwritten by the next Assemble, so an
    // OnUdpDataInBurst that keeps bytes must copy them.
    uint8_t datagram[UdpRun::kHead + UdpRun::kBody];
    for (int i = 0; i < run.count; ++i) OnUdpDataInBurst(key, datagram, run.Assemble(i, datagram));
}

bool CNetworkInterface::TudpConnectPeer(int descriptor, uint32_t ip, uint16_t port, uint8_t peerNatType,
                                        const uint8_t* peerId20, const HASH& hash) {
    std::shared_lock<std::shared_mutex> guard(g_reliableMutex);
    return g_reliable && g_reliable->ConnectPeer(descriptor, ip, port, peerNatType, peerId20, hash);
}

bool CNetworkInterface::TudpClose(const KEY& key) {
    std::shared_lock<std::shared_mutex> guard(g_reliableMutex);
    return g_reliable && g_reliable->Close(key);
}

int CNetworkInterface::TudpSend(const KEY& key, const uint8_t* data, int length) {
    std::shared_lock<std::shared_mutex> guard(g_reliableMutex);
    return g_reliable ? g_reliable->Send(key, data, length) : -1;
}

bool CNetworkInterface::GetTudpFragment(Fragment& fragment, uint32_t& capacity) {
    return CFragmentPool::TudpInstance()->GetFragment(fragment, capacity);
}

// Takes the lock anew after the burst's deliveries, so a manager swapped in between can see an end
// without having seen the burst.
void CNetworkInterface::EndReliableUdpBurst() {
    std::shared_lock<std::shared_mutex> guard(g_reliableMutex);
    if (g_reliable) g_reliable->OnUdpBurstEnd();
}

bool IsPrivateIp(uint32_t ip) {
    const uint32_t h = ntohl(ip);
    const uint32_t a = h >> 24, b = (h >> 16) & 0xFF;
    if (a == 0 || a == 10 || a == 127) return true;
    if (a == 192 && b == 168) return true;
    if (a == 172 && b >= 16 && b <= 31) return true;
    if (a == 169 && b == 254) return true;
    return false;
}

uint32_t StoreLocalIp(const std::string& text) {
    in_addr addr{};
    // inet_pton returns 1 only for a complete dotted address, so empty or malformed text leaves
    // the last stored value alone. s_addr is already in network order.
    if (inet_pton(AF_INET, text.c_str(), &addr) == 1) g_uLocalIp = addr.s_addr;
    return g_uLocalIp;
}

uint32_t GetLocalIp() {
    NXGetIP reader;
    std::string text = reader.getDeviceIPAdress();
    uint32_t ip = StoreLocalIp(text);
    // Logs the text as read, which differs from the returned address when the text did not parse.
    TammWriteLog(0, "GetLocalIp %s\n", text.c_str());
    return ip;
}

void SetNatTypeTest(INatTypeTest* test) { g_natTest = test; }
INatTypeTest* GetNatTypeTest() { return g_natTest.load(); }

int GetNatType() {
    INatTypeTest* test = g_natTest.load();
    // The mask turns a failed or absent test, -1, into 7. The second server's answer is final even
    // if worse: 6 from the primary and a failure from the secondary store 7.
    int type = (test ? test->NatTest(0) : -1) & 7;
    if (type > 5) type = (test ? test->NatTest(1) : -1) & 7;
    g_NATtype = type;
    return type;
}

// POSIX sockets need no library start-up.
int SocketStartup() { return 0; }

// errno belongs to the calling thread and later calls may overwrite it, so read it right after the
// failure.
int GetSocketError() { return errno; }

int CloseSocket(int descriptor) { return ::close(descriptor); }

int SetNonBlocking(int descriptor) {
    // F_SETFL replaces the status flags as a whole, so the current ones are read first and kept.
    int flags = fcntl(descriptor, F_GETFL, 0);
    if (flags == -1) return -1;
    return fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == -1 ? -1 : 0;
}
