/*
 * Starts and stops the engine around one CInitApp object, and keeps the process-wide values that
 * start-up fills in: running and ready flags, ports, the host address and folder paths.
 * StartEngine ignores SIGPIPE and calls Init, which creates the singletons, wires them through
 * link structures and hands the slow network work to a second thread. That thread tests
 * g_bEngineRunning between steps and finishes by raising g_bNetworkReady. Close clears both flags
 * and joins the start-up threads before it frees what they use. Folders have to be set with
 * SetEngineRoots before StartEngine, because InitPaths reads them once per start.
 */
#include "p2p/core/tasks/BuildSeed.h"
#include "p2p/core/tasks/TaskLinks.h"
#include "p2p/core/tasks/CDbTaskConfig.h"
#include "p2p/core/tasks/CTaskMgr.h"
#include "p2p/core/tasks/TaskFileFactory.h"
#include "p2p/core/api/TaskSideLinks.h"
#include "p2p/core/api/InitApp.h"

#include <arpa/inet.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/services/CloudCfg.h"
#include "p2p/core/net/DNSCache.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/live/HttpAgent.h"
#include "p2p/core/base/IniFile.h"
#include "p2p/core/api/LivePeerInstall.h"
#include "p2p/core/api/MsgPool.h"
#include "p2p/core/api/PeerWireInstall.h"
#include "p2p/core/api/TaskPeerSide.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/Scrambler.h"
#include "p2p/core/net/SpeedCounter.h"
#include "p2p/core/net/StunRandom.h"
#include "p2p/core/net/LanSearch.h"
#include "p2p/core/net/StunNatTest.h"
#include "p2p/core/net/Upnp.h"
#include "p2p/core/peers/MinerTracker.h"
#include "p2p/core/base/PeerId.h"
#include "p2p/core/net/TudpInterface.h"
#include "p2p/core/peers/TrackerAgent.h"
#include "p2p/core/peers/TrackerRelay.h"
#include "p2p/core/peers/Dispatch.h"
#include "p2p/core/peers/BtTrackDispatch.h"
#include "p2p/core/peers/DispatchMgr.h"
#include "p2p/core/peers/TrackHandle.h"
#include "p2p/core/peers/TrackerAgent.h"
#include "p2p/core/services/Statis_V2.h"
#include "p2p/core/services/TammJsonStatistic.h"
#include "p2p/core/live/httpserver.h"
#include "p2p/core/base/tamm_file.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/base/thread.h"

std::atomic<bool> g_bEngineRunning{false};
std::atomic<bool> g_bNetworkReady{true};
std::atomic<uint16_t> g_listenPort{0};
std::atomic<uint16_t> g_httpPort{0};
std::atomic<uint32_t> g_uHostIP{0};

namespace {
// Guards g_roots, g_torrentPath and g_iniPath, which the getters copy out under it. It is not
// recursive: calling a getter while holding it would deadlock.
std::mutex g_rootsMutex;
EngineRoots g_roots;
std::string g_torrentPath;
std::string g_iniPath;
std::atomic<uint64_t> g_startTime{0};

void ForgetDnsHost(const char* host) {
    if (host) CDNSCache::Instance()->DeleteHost(host);
}

// "host.example:8080" gives "host.example". Without a colon find returns npos, and substr(0, npos)
// is the whole string, so a bare host name passes unchanged.
std::string HostName(const std::string& hostPort) { return hostPort.substr(0, hostPort.find(':')); }

// The vendor tracker's reply handler the pool calls; made at each start, freed after the pool.
std::unique_ptr<CTrackHandle> g_trackHandle;

// The BitTorrent tracker dispatchers; they outlive the dispatch manager's use of them.
std::unique_ptr<CBtUdpTrackDispatch> g_btUdpTracker;
std::unique_ptr<CBtHttpTrackDispatch> g_btHttpTracker;

// The dispatch manager receives raw pointers to these two, so Close frees them after
// CDispatchMgrInterface::FreeInstance. The HTTP tracker gets a function for the listen port, not a
// number, because InitListenPort can still change g_listenPort after this runs.
void InstallBtTrackers() {
    auto* dispatch = dynamic_cast<CDispatchMgr*>(CDispatchMgrInterface::Instance());
    if (!dispatch) return;
    g_btUdpTracker = std::make_unique<CBtUdpTrackDispatch>(CDataPool::Instance());
    g_btHttpTracker = std::make_unique<CBtHttpTrackDispatch>(CDataPool::Instance(), [] { return g_listenPort.load(); });
    dispatch->SetTrackerDispatcher(PROTOCOL_BT_UDP_TRACKER, g_btUdpTracker.get());
    dispatch->SetTrackerDispatcher(PROTOCOL_BT_HTTP_TRACKER, g_btHttpTracker.get());
}

void InstallTracker() {
    CMsgPool* pool = static_cast<CMsgPool*>(CMsgPoolInterface::Instance());
    TrackHandleLinks handle;
    handle.tracker = CTrackerAgent::Instance();
    handle.pool = pool;
    handle.tasks = EngineTaskPeerSide();
    handle.hostIp = [] { return g_uHostIP.load(); };
    handle.listenPort = [] { return g_listenPort.load(); };
    handle.iniPath = [] { return GetIniPath(); };
    g_trackHandle = std::make_unique<CTrackHandle>(handle);
    // SetLinks replaces nearly the whole set, so the links are read, changed and written back;
    // starting from an empty MsgPoolLinks would drop what other install steps had put there.
    MsgPoolLinks links = pool->GetLinks();
    links.tracker = CTrackerAgent::Instance();
    links.trackHandle = g_trackHandle.get();
    pool->SetLinks(links);
    // NAT traversal asks the tracker for introductions through the agent's queue.
    SetTudpTracker(CTrackerAgent::Instance());
}

// Logs in once the device address, NAT type and listen port are known.
void RunTracker() {
    const CEngineSettings settings = CEngineSettings::Get();
    TrackerAgentConfig config;
    config.localIp = g_uHostIP.load();
    config.localPortHost = g_listenPort.load();
    config.natType = uint8_t(g_NATtype.load());
    // These callbacks read the globals at each call, while the plain values above are a snapshot:
    // the NAT type turns 0 when UpnpRoutine maps the port, and a later login can then report the
    // new one.
    config.natTypeNow = [] { return uint8_t(g_NATtype.load()); };
    config.localIpNow = [] { return g_uHostIP.load(); };
    config.natRetest = [] { return GetNatType(); };
    config.refreshLocalIp = [] {
        // A lookup that gives 0 keeps the last known address, so a short loss of the interface
        // does not wipe g_uHostIP.
        const uint32_t ip = GetLocalIp();
        if (ip != 0) g_uHostIP.store(ip);
    };
    config.bindIp = settings.peerListenIp;
    // Captures both strings by value because the agent may call this after the local settings copy
    // is gone. DNS is tried first; a result of 0 or INADDR_NONE falls back to the configured
    // dotted address, which inet_addr returns in network order.
    config.resolveTracker = [host = settings.vendorTrackerHost, fallback = settings.vendorTrackerFallbackAddress] {
        uint32_t ip = DnsParse(host.c_str());
        if (ip == 0 || ip == INADDR_NONE) ip = inet_addr(fallback.c_str());
        return ip;
    };
    config.trackerIp = config.resolveTracker();
    config.trackerPortHost = settings.vendorTrackerPort;
    config.version = ProtocolVersion;
    config.heartBeatMs = settings.vendorTrackerHeartBeatMs;
    uint8_t stored[20];
    // LoadConfig put this id in place from the INI file, or twenty zero bytes when none was saved.
    // A failed Run is only logged, and start-up goes on without the tracker.
    GetStoredPeerId(stored);
    if (!CTrackerAgent::Instance()->Run(config, stored)) TammWriteLog(4, "tracker agent did not start\n");
}

// Edge services: NAT test, UPnP, LAN search, miner tracker and the tracker's TCP relay.
CStunNatTest g_stunTest;
CTrackerRelay* g_trackerRelay = nullptr;

bool UsableHostIp(uint32_t ip) { return ip != 0 && ip != htonl(0x7F000001u) && ip != htonl(0x0A090801u); }

void InstallEdgeServices(const std::string& configRoot) {
    // A program that brings its own NAT test (korvel-engine on loopback, tests) keeps it.
    if (!GetNatTypeTest()) SetNatTypeTest(&g_stunTest);
    // The hooks look up singletons and globals at each call instead of keeping pointers. The two
    // that add peers also check the pool and its track handle, and drop the peer when either is
    // absent.
    LanSearchHooks hooks;
    hooks.hasTask = [](const HASH& h) { return CTaskMgr::Instance()->IsTaskExist(h); };
    hooks.hasChannel = [](const HASH& h) { return CChannelMgrInterface::Instance()->IsChannelExist(h); };
    hooks.peerId = [](uint8_t out[20]) { GetOwnPeerId(out); };
    hooks.localIp = [] { return g_uLocalIp.load(); };
    hooks.listenPort = [] { return g_listenPort.load(); };
    hooks.addTaskPeer = [](const HASH& h, const uint8_t tail[12], uint32_t ip, uint16_t port, int transport, int vc,
                           int source) {
        auto* pool = dynamic_cast<CMsgPool*>(CMsgPoolInterface::Instance());
        if (pool && pool->Links().trackHandle) pool->Links().trackHandle->AddOneTammPeer(h, tail, ip, port, transport, vc, source);
    };
    hooks.addLivePeer = [](const HASH& h, const uint8_t tail[12], uint32_t ip, uint16_t port, int transport, int vc) {
        auto* pool = dynamic_cast<CMsgPool*>(CMsgPoolInterface::Instance());
        if (pool && pool->Links().trackHandle) pool->Links().trackHandle->AddOneTlivePeer(h, tail, ip, port, transport, vc);
    };
    CLanSearch::Instance()->SetHooks(hooks);
    if (auto* pool = dynamic_cast<CMsgPool*>(CMsgPoolInterface::Instance())) {
        MsgPoolLinks links = pool->Links();
        links.lan = CLanSearch::Instance();
        links.upnp = CUpnp::Instance();
        links.miner = CMinerTracker::Instance();
        pool->SetLinks(links);
    }
    g_trackerRelay = new CTrackerRelay(configRoot + "agent.ini");
    CTrackerAgent::Instance()->SetRelay(g_trackerRelay);
}

void RemoveEdgeServices() {
    delete g_trackerRelay;
    g_trackerRelay = nullptr;
    CUpnp::Instance()->Close();
    CUpnp::FreeInstance();
    CLanSearch::FreeInstance();
    CMinerTracker::FreeInstance();
    if (GetNatTypeTest() == &g_stunTest) SetNatTypeTest(nullptr);
}
}  // namespace

EngineRoots GetEngineRoots() {
    std::lock_guard<std::mutex> guard(g_rootsMutex);
    return g_roots;
}

void SetEngineRoots(const EngineRoots& roots) {
    std::lock_guard<std::mutex> guard(g_rootsMutex);
    g_roots = roots;
}

std::string GetTorrentPath() {
    std::lock_guard<std::mutex> guard(g_rootsMutex);
    return g_torrentPath;
}

std::string GetIniPath() {
    std::lock_guard<std::mutex> guard(g_rootsMutex);
    return g_iniPath;
}

uint64_t GetEngineStartTime() { return g_startTime.load(); }

uint16_t EngineRandomPort() { return uint16_t(StunRandomLocalPort()); }

void CInitApp::LoadConfig(const std::string& path) {
    const char* ini = path.c_str();
    uint64_t now = uint64_t(time(nullptr));
    g_startTime.store(now);
    char text[32];
    snprintf(text, sizeof(text), "%u", unsigned(now));
    TammWritePrivateProfileString("GLOBALINFO", "starttime", text, ini);

    uint8_t stored[20] = {};
    // Forty hex digits and the terminator; they decode to the twenty scrambled bytes that
    // DecodeBuffer turns into the id. With no saved value `stored` keeps its zeros.
    char userId[41] = {};
    if (TammGetPrivateProfileString("TERMINAL", "UserID", "", userId, sizeof(userId), ini) > 0) {
        HASH id;
        HexToHash(userId, id);
        DecodeBuffer(id.data, stored, 20, CEngineSettings::Get().engineScramblerKey);
    }
    SetStoredPeerId(stored);

    int level = TammGetPrivateProfileInt("GLOBALINFO", "loglevel", -1, ini);
    if (level == -1) {
        level = 0;
        TammWritePrivateProfileString("GLOBALINFO", "loglevel", "0", ini);
    }
    TammSetLogLevel(level);
    int mode = TammGetPrivateProfileInt("GLOBALINFO", "outdebuginfo", -1, ini);
    if (mode == -1) {
        mode = 2;
        TammWritePrivateProfileString("GLOBALINFO", "outdebuginfo", "2", ini);
    }
    TammSetLogMode((unsigned short)mode);
}

namespace {
bool EngineIsRunning() { return g_bEngineRunning.load(); }
}  // namespace

bool CInitApp::InitPaths() {
    std::string root = GetEngineRoots().configRoot;
    // The later paths are built by plain concatenation: "/x/config" becomes "/x/config/" and the
    // torrent folder "/x/config/Data/". An empty root becomes "/"; it is tested first because
    // back() on an empty string is undefined.
    if (root.empty() || root.back() != '/') root += '/';
    TammWriteLog(0, "currentroot = %s\n", root.c_str());
    TammSetIniRoot(root);
    TammMkdir(root.c_str(), 0700);
    std::string torrent = root + "Data/";
    TammWriteLog(0, "g_strtorrentpath: %s\n", torrent.c_str());
    TammMkdir(torrent.c_str(), 0700);
    std::string ini = root + "NxNetCfg.ini";
    TammWriteLog(0, "strConfigPath: %s\n", ini.c_str());
    {
        std::lock_guard<std::mutex> guard(g_rootsMutex);
        g_torrentPath = torrent;
        g_iniPath = ini;
    }
    TaskLinks::SetDataFolder(torrent);
    TaskLinks::SetDownloadFolder(GetEngineRoots().cacheRoot);
    TaskLinks::SetSpaceLimit(int64_t(GetEngineRoots().spaceLimitBytes));
    TaskLinks::SetRunningProbe(&EngineIsRunning);
    LoadConfig(ini);
    return true;
}

bool CInitApp::InitGlobals() {
    // Cleared at every start, not only by Close: the tracker step waits for the network
    // steps of this start, the first one included.
    g_bNetworkReady.store(false);
    g_bSendStatisLog.store(true);
    g_iFirstState.store(0);
    g_iSecondState.store(0);
    g_NATtype.store(0);
    g_uHostIP.store(0);
    // Both are first choices. InitListenPort may replace the listen port, and Init overwrites the
    // HTTP port with the one the server reports.
    g_listenPort.store(EngineRandomPort());
    g_httpPort.store(EngineRandomPort());
    SocketStartup();
    if (InitPaths()) InitVersion();
    return true;
}

int CInitApp::Init() {
    g_bEngineRunning.store(true);
    m_networkFinished.store(false);
    InitGlobals();
    UICallBack::Instance()->Start();
    TammWriteLog(0, "==========Build %s %s==========\n", __DATE__, __TIME__);

    CHttpAgentInterface::Instance();
    TammWriteLog(0, "CHttpAgentInterface::Instance()!\n");
    CDNSCache::Instance();
    TammSetDnsForgetHook(&ForgetDnsHost);
    TammWriteLog(0, "CDNSCache::Instance()!\n");
    CNetworkInterface::Instance();
    TammWriteLog(0, "CNetworkInterface::Instance()!\n");
    CDispatchMgrInterface::Instance();
    InstallBtTrackers();
    TammWriteLog(0, "CDispatchMgrInterface::Instance()!\n");
    CMsgPoolInterface::Instance();
    TammWriteLog(0, "CMsgPoolInterface::Instance()!\n");
    InstallLivePeers(static_cast<CMsgPool*>(CMsgPoolInterface::Instance()));
    InstallTaskSideLinks();
    TammWriteLog(0, "CTaskMgrInterFace::Instance()!\n");
    CDbTaskConfig::Instance();
    TammWriteLog(0, "CDbTaskConfig::Instance()!\n");
    if (!TaskLinks::DataFolder().empty()) CDbTaskConfig::Instance()->OpenDataBase(TaskLinks::DataFolder() + "TaskCfg.db");
    TaskLinks::SetConfigStore(CDbTaskConfig::Instance());
    if (!TaskLinks::Files()) TaskLinks::SetFiles(CTaskFileFactory::Instance());
    CChannelMgrInterface::Instance();
    InstallTracker();
    InstallPeerWire(static_cast<CMsgPool*>(CMsgPoolInterface::Instance()), [] { return g_listenPort.load(); });
    {
        std::string root = GetEngineRoots().configRoot;
        if (root.empty() || root.back() != '/') root += '/';
        InstallEdgeServices(root);
    }
    // Set before the HTTP server is tried: when that fails and Init returns -2, Close still has to
    // free the singletons made above.
    m_started = true;

    CHttpServerMgr* server = CHttpServerMgr::Instance();
    server->SetPort(g_httpPort.load());
    if (server->Init() != 0) {
        TammWriteLog(4, "_____Init CHttpServerMgr is Fail!\n");
        return -2;
    }
    g_httpPort.store(server->GetPort());

    CHttpAgentInterface::Instance()->Start();
    CMsgPoolInterface::Instance()->Start(true);
    // A thread that cannot be created does not fail Init: the local server runs, but
    // NetworkFinished() stays false and g_bNetworkReady is not raised in this run.
    m_nonBlockStarted = TammCreateThread(&m_nonBlockThread, &CInitApp::NonBlockInitRoutine, this) == 0;
    return 0;
}

void* CInitApp::NonBlockInitRoutine(void* self) {
    static_cast<CInitApp*>(self)->NonBlockInit();
    return nullptr;
}

// Each Running() check is a point where Close can cut the start-up short; between two checks Close
// waits for the step in progress. The order matters: the NAT type decides how the listen port is
// chosen, and the login needs both.
void CInitApp::NonBlockInit() {
    CEngineSettings settings = CEngineSettings::Get();
    CDNSCache::Instance()->AddHost(HostName(settings.liveRedirectHost).c_str());
    if (!Running()) return;

    uint32_t ip = GetLocalIp();
    g_uHostIP.store(ip ? ip : htonl(0x7F000001u));
    if (UsableHostIp(ip)) CUpnp::Instance()->Init(ip, "nxnet", false);
    GetNatType();
    TammWriteLog(0, "g_NATtype:%d!\n", g_NATtype.load());
    if (!Running()) return;

    // Without the dispatch manager's start every fragment queue refuses what the sockets read.
    CDispatchMgrInterface::Instance()->Start();
    if (InitListenPort())
        TammWriteLog(0, "Listenport: %d,Nattype: %d\n", int(g_listenPort.load()), g_NATtype.load());
    else
        TammWriteLog(0, "WARRING:Listen port be occupyed,listen fail!!!\n");
    if (!Running()) return;

    RunTracker();
    // The gateway's mapping is asked for beside the login, not before it: a gateway that answers
    // slowly must not keep the engine off the tracker. A mapping made logs in again as open.
    if (g_NATtype.load() != 0)
        m_upnpStarted = TammCreateThread(&m_upnpThread, &CInitApp::UpnpRoutine, this) == 0;
    // The network side starts after RunTracker, so that its track thread finds an agent already
    // set up with address, NAT type and port.
    CMsgPoolInterface::Instance()->Start(false);
    CMinerTracker::Instance()->Init();
    if (!Running()) return;

    CTammJsonStatistic::Instance().Start();
    CStatisV2::Instance()->Start();
    if (!Running()) return;

    for (int attempt = 0; attempt < 3 && Running(); ++attempt) {
        int32_t value = 0;
        if (CCloudCfg::Instance()->GetValue(2002, value) == 1) {
            unsigned int seed = unsigned(time(nullptr));
            // r is 0 to 99, so `value` acts as a percentage: with 30, draws 0 to 29 send and 30 to
            // 99 do not; 0 turns sending off and 100 keeps it on. If all three attempts fail, the
            // true set by InitGlobals stands.
            int r = rand_r(&seed) % 100;
            g_bSendStatisLog.store(r < value);
            TammWriteLog(0, "Statis probability %d : %d,g_bSendStatisLog = %d\n", value, r,
                         int(g_bSendStatisLog.load()));
            break;
        }
    }
    if (!Running()) return;
    CCloudCfg::Instance()->RefreshTimingValues();

    CAutoLock guard(&m_lock);
    if (!Running()) return;
    // The flag goes up before the call. A login that completes earlier finds it false in
    // TrackerLoggedIn and does nothing, but NetworkReady then sees the login; one that completes
    // later finds it true. In either order the tracker step is brought forward.
    g_bNetworkReady.store(true);
    CMsgPoolInterface::Instance()->NetworkReady();
    m_networkFinished.store(true);
    TammWriteLog(0, "NonBlockInit Network Finish,status = %d\n", int(g_bNetworkReady.load()));
}

void* CInitApp::UpnpRoutine(void* /*self*/) {
    // InitListenPort has settled the port before this thread is created. The running check after
    // the mapping skips the login once Close has cleared the flag.
    const uint16_t port = g_listenPort.load();
    if (CUpnp::Instance()->MapPorts(port, port) != 0 || !g_bEngineRunning.load()) return nullptr;
    // exchange makes the switch to type 0 happen once: if the pool's NetworkRefresh has already
    // set it, there is no second login from here.
    if (g_NATtype.exchange(0) != 0) {
        TammWriteLog(0, "upnp mapped port %d, login again as open\n", int(port));
        CTrackerAgent::Instance()->Login();
    }
    return nullptr;
}

bool CInitApp::NetworkFinished() { return m_networkFinished.load(); }

bool CInitApp::InitListenPort() {
    CDispatchMgrInterface* dispatch = CDispatchMgrInterface::Instance();
    int sock = -1;
    // Only an open host, type 0, tries random ports first. The first attempt uses the port
    // InitGlobals drew; the next five draw new ones.
    if (g_NATtype.load() == 0) {
        for (int attempt = 0; attempt < 6 && sock == -1; ++attempt) {
            if (attempt > 0) g_listenPort.store(EngineRandomPort());
            sock = dispatch->CreateListenSock(TRANSPORT_TCP, g_listenPort.load());
        }
    }
    if (sock == -1) {
        const uint32_t last = ntohl(g_uLocalIp.load()) & 0xFF;
        for (int base : {20000, 25000, 24000, 23000, 22000, 21000}) {
            g_listenPort.store(uint16_t(base + int(last)));
            sock = dispatch->CreateListenSock(TRANSPORT_TCP, g_listenPort.load());
            if (sock != -1) break;
        }
    }
    // Last resort, run only when the address-based ports all failed. An excluded port is drawn
    // again without using up one of the six attempts.
    for (int attempt = 0; attempt < 6 && sock == -1; ++attempt) {
        uint16_t port;
        do {
            port = EngineRandomPort();
        } while (port == 80 || port == 8031 || port == 8081);
        g_listenPort.store(port);
        sock = dispatch->CreateListenSock(TRANSPORT_TCP, port);
    }
    if (sock == -1) return false;
    return dispatch->AddListenSock(sock);
}

void CInitApp::Close() {
    TammWriteLog(5, "into CInitApp::Close\n");
    // Both flags go down before the start-up threads are joined, because those threads test
    // g_bEngineRunning to end early.
    g_bEngineRunning.store(false);
    g_bNetworkReady.store(false);
    UICallBack::Instance()->Stop();
    // Seed builders hold task references; none may outlive the pool.
    JoinSeedBuilds();
    // The start-up thread ends at its next check; it is joined so that nothing it starts can
    // outlive the shutdown.
    if (m_nonBlockStarted) TammJoinThread(m_nonBlockThread, nullptr);
    m_nonBlockStarted = false;
    // A mapping run in progress ends at once; an exchange with the gateway within its deadline.
    if (m_upnpStarted) {
        CUpnp::Instance()->Stop();
        TammJoinThread(m_upnpThread, nullptr);
    }
    m_upnpStarted = false;
    if (!m_started) return;
    m_started = false;

    // Sources of work stop first: the server that takes player requests, then the agent that
    // delivers records, then the pool whose threads handle them.
    CHttpServerMgr::Instance()->stop();
    TammWriteLog(0, "g_httpServer.stop()!\n");
    RemoveTaskSideLinks();
    CHttpAgentInterface::Instance()->Stop();
    TammWriteLog(0, "CHttpAgentInterface::Instance()->Stop()!\n");
    CMsgPoolInterface::Instance()->Stop();
    TammWriteLog(0, "CMsgPoolInterface::Instance()->Stop()!\n");
    // Logs out; before the socket facade stops, which its routine hands reliable UDP to.
    SetTudpTracker(nullptr);
    CTrackerAgent::FreeInstance();
    TammWriteLog(0, "CTrackerInterface::FreeInstance()!\n");
    CDispatchMgrInterface::Instance()->Stop();
    TammWriteLog(0, "CDispatchMgrInterface::Instance()->Stop()!\n");
    CHttpAgentInterface::FreeInstance();
    TammWriteLog(0, "CHttpAgentInterface::FreeInstance()!\n");
    CMsgPoolInterface::FreeInstance();
    TammWriteLog(0, "CMsgPoolInterface::FreeInstance()!\n");
    // The pool was linked to the edge services and the track handle by raw pointer, so both go
    // only after it is freed; the tracker dispatchers follow the dispatch manager for the same
    // reason.
    RemoveEdgeServices();
    g_trackHandle.reset();
    CDispatchMgrInterface::FreeInstance();
    g_btUdpTracker.reset();
    g_btHttpTracker.reset();
    TammWriteLog(0, "CDispatchMgrInterface::FreeInstance()!\n");
    CNetworkInterface::FreeInstance();
    TammWriteLog(0, "CNetworkInterface::FreeInstance()!\n");
    // The link is cut before the manager is freed, so TaskLinks is not left with a dangling
    // pointer; the config store is handled alike.
    TaskLinks::SetManager(nullptr);
    CTaskMgr::FreeInstance();
    CChannelMgrInterface::FreeInstance();
    TammWriteLog(0, "CChannelMgrInterface::FreeInstance()!\n");
    TaskLinks::SetConfigStore(nullptr);
    if (TaskLinks::Files() == CTaskFileFactory::Instance()) TaskLinks::SetFiles(nullptr);
    CDbTaskConfig::Instance()->CloseDataBase();
    CDbTaskConfig::FreeInstance();
    CStatisV2::Instance()->Stop();
    CStatisV2::FreeInstance();
    TammWriteLog(0, "CStatisV2::FreeInstance()!\n");
    CTammJsonStatistic::Instance().Stop();
    // ForgetDnsHost reaches the cache through Instance(), so the hook is withdrawn before the
    // cache is freed.
    TammSetDnsForgetHook(nullptr);
    CDNSCache::FreeInstance();
    TammWriteLog(0, "CDNSCache::FreeInstance()!\n");
    CSpeedCounter::FreeInstance();
    TammWriteLog(0, "CSpeedCounter::FreeInstance()!\n");
    CHttpServerMgr::FreeInstance();
    TammCloseLog();
    TammSleep(200);
}

namespace {
CInitApp g_initApp;
}

int StartEngine() {
    // A player that goes away must not end the process; interrupts and terminations keep their
    // normal meaning for the app that hosts the engine.
    struct sigaction action {};
    // Writing to a socket whose other end has closed raises SIGPIPE, which ends a process by
    // default. With the signal ignored, the write fails with EPIPE and the caller sees an ordinary
    // error.
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGPIPE, &action, nullptr) != 0) {
        printf("sigaction error\n");
        return -1;
    }
    // The -1 above comes before Init has built anything, but after -2 the engine is partly up and
    // StopEngine has to free it.
    return g_initApp.Init();
}

int StopEngine() {
    g_initApp.Close();
    return 0;
}
