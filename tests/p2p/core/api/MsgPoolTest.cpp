// The message pool with the real dispatch manager, channel manager, rate-limit layer and sockets
// on loopback, and recording stand-ins for the peer-side parts not built yet. Times come from the
// manual engine tick.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "p2p/core/api/InitApp.h"
#include "p2p/core/api/MsgPool.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/NXGetIP.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/live/AgentMsg.h"
#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/net/FragmentPool.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/ThreadMgr.h"
#include "p2p/core/peers/DispatchMgr.h"
#include "tests/p2p/core/api/PoolDoubles.h"

using namespace pooltest;

namespace {

using Clock = std::chrono::steady_clock;
const uint32_t kLoopback = inet_addr("127.0.0.1");
constexpr uint64_t kStart = 50000000;  // ms on the manual tick

HASH hashOf(uint8_t seed) {
    HASH h;
    for (int i = 0; i < 20; ++i) h.data[i] = uint8_t(seed + i);
    return h;
}

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string msg(uint8_t id, const std::string& payload = "") { return be32(uint32_t(payload.size() + 1)) + char(id) + payload; }

DataMsg dataMsg(const KEY& key, std::string& bytes, uint8_t family = DATAMSG_PEER_WIRE) {
    DataMsg m;
    m.key = key;
    m.length = int32_t(bytes.size());
    m.family = family;
    m.data = reinterpret_cast<uint8_t*>(&bytes[0]);
    return m;
}

std::string peerHandshake(const HASH& hash) {
    std::string h(68, '\0');
    h[0] = 19;
    std::memcpy(&h[1], "TAMM protocol", 13);
    std::memcpy(&h[28], hash.data, 20);
    return h;
}

// A channel manager whose channels report the mode the test chooses.
class ModeChannels : public CChannelMgr {
public:
    int32_t GetMode(const HASH& /*hash*/) override { return mode; }
    int32_t mode = 1;
};

class Pool : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = CEngineSettings::Get();
        CEngineSettings s = m_saved;
        s.peerListenIp = kLoopback;
        CEngineSettings::Set(s);
        m_ready = g_bNetworkReady.load();
        g_bNetworkReady.store(true);
        m_networkKind = NXGetIP::GetNetworkKind();
        CNetworkInterface::Instance();
        CNetworkInterface::Start();
        TammUseManualTick(kStart);
        // Records an earlier test left in the process-wide counter would expire into this pool.
        CSpeedCounter::FreeInstance();
        links.agent = &agent;
        links.channels = &channels;
        links.dispatch = &dispatch;
        links.limits = &limits;
        links.tracker = &tracker;
        links.trackHandle = &trackHandle;
        links.peerWire = &peerWire;
        links.livePeers = &livePeers;
        links.tasks = &tasks;
        links.miner = &miner;
        links.lan = &lan;
        links.upnp = &upnp;
        pool.reset(new CMsgPool(links));
    }
    void TearDown() override {
        pool.reset();
        CSpeedCounter::FreeInstance();
        TammSetTickSource(nullptr);
        CNetworkInterface::Stop();
        CNetworkInterface::FreeInstance();
        CEngineSettings::Set(m_saved);
        g_bNetworkReady.store(m_ready);
        NXGetIP::SetNetworkKind(m_networkKind);
        SetNatTypeTest(nullptr);
        for (int fd : m_raw) ::close(fd);
    }
    void advance(uint64_t ms) { TammAdvanceManualTick(ms); }

    // A loopback peer of the plain peer wire whose handshake went through the dispatch manager.
    struct Peer {
        int fd = -1;
        KEY key;
    };
    Peer connectPeer() {
        if (m_listen == -1) {
            m_listen = dispatch.CreateListenSock(1, 0);
            EXPECT_TRUE(dispatch.AddListenSock(m_listen));
        }
        Peer p;
        p.fd = ::socket(AF_INET, SOCK_STREAM, 0);
        m_raw.push_back(p.fd);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = kLoopback;
        a.sin_port = htons(CThreadMgr::Instance()->GetListenPort(m_listen));
        EXPECT_EQ(0, ::connect(p.fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
        std::string hs = peerHandshake(hashOf(99));
        ::send(p.fd, hs.data(), hs.size(), 0);
        auto deadline = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < deadline) {
            int32_t len = 0;
            if (dispatch.RecvData(nullptr, &len)) {
                DataMsg m;
                dispatch.RecvData(&m, &len);
                p.key = m.key;
                delete[] m.data;
                return p;
            }
            CFragmentPool::Instance()->Wait(20);
        }
        ADD_FAILURE() << "no handshake";
        return p;
    }
    static std::string readFor(int fd, size_t want, int ms = 3000) {
        std::string got;
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        char buf[4096];
        while (got.size() < want && Clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        return got;
    }
    // Whether the peer sees its connection end within a second.
    static bool closedByEngine(int fd) {
        auto deadline = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char c;
            if (::recv(fd, &c, 1, 0) <= 0) return true;
        }
        return false;
    }
    bool hasRecord(const KEY& key) {
        ConnInfo i;
        return dispatch.GetConnInfo(key, i);
    }
    LimitMsg limitEntry(const HASH& hash, const KEY& key, const std::string& bytes, uint8_t family, uint64_t age) {
        LimitMsg e;
        e.hash = hash;
        e.msg.key = key;
        e.msg.family = family;
        e.msg.length = int32_t(bytes.size());
        e.msg.data = new uint8_t[bytes.size()];
        std::memcpy(e.msg.data, bytes.data(), bytes.size());
        e.time = TammGetTickCount() - age;
        m_entries.emplace_back(e.msg.data);
        return e;
    }

    CHttpAgent agent;
    ModeChannels channels;
    CDataPool data;
    CDispatchMgr dispatch{&data};
    CMsgLimitLayer limits;
    RecordingTracker tracker;
    RecordingTrackHandle trackHandle;
    RecordingPeerWire peerWire;
    RecordingLivePeers livePeers;
    ScriptedTasks tasks;
    RecordingMiner miner;
    RecordingLan lan;
    RecordingUpnp upnp;
    MsgPoolLinks links;
    std::unique_ptr<CMsgPool> pool;

private:
    CEngineSettings m_saved;
    bool m_ready = true;
    int m_networkKind = NXNetworkWiFi;
    int m_listen = -1;
    std::vector<int> m_raw;
    std::vector<std::unique_ptr<uint8_t[]>> m_entries;
};

}  // namespace

// --- readers ---------------------------------------------------------------------------------

TEST_F(Pool, PeerWireMessagesGoToTheirHandlerByIdAndUnknownIdsCostTheConnection) {
    const struct {
        uint8_t id;
        const char* handler;
    } routes[] = {
        {0, "HdChoke"},       {1, "HdUnChoke"},         {2, "HdInterested"},       {3, "HdNotInterested"},
        {4, "HdHave"},        {5, "HdBitField"},        {6, "HdRequest limit"},    {7, "HdPiece"},
        {8, "HdCancel"},      {9, "HdMetafileReq"},     {10, "HdMetafileRsp"},     {11, "HdReqTimeout"},
        {14, "HdUnHave"},     {20, "HdBtTrackerPeers"}, {21, "SendBtHttpAnnounce"}, {22, "SendBtUdpConnect"},
        {23, "SendBtUdpAnnounce"}, {30, "HdConnected"},  {31, "HdDisConnected"},   {109, "HdMinerUserId"},
        {160, "HdCmdDeclare"}, {161, "HdFixCmd"},       {162, "HdNotifyPeers"},
    };
    KEY key(kLoopback, htons(1000), 5);
    for (const auto& r : routes) {
        peerWire.clear();
        trackHandle.clear();
        std::string m = msg(r.id, "abc");
        pool->ReadPeerMsg(dataMsg(key, m), int32_t(m.size()));
        std::vector<std::string> got = peerWire.names();
        for (const std::string& n : trackHandle.names()) got.push_back(n);
        ASSERT_EQ(1u, got.size()) << int(r.id);
        EXPECT_EQ(r.handler, got[0]) << int(r.id);
    }
    // Ignored: 12 and 13 (they may precede a handshake), 32, 163 and a 4-byte keep-alive.
    peerWire.clear();
    for (uint8_t id : {12, 13, 32, 163}) {
        std::string m = msg(id, std::string(25, 'x'));
        pool->ReadPeerMsg(dataMsg(key, m), int32_t(m.size()));
    }
    std::string keepAlive = be32(0);
    pool->ReadPeerMsg(dataMsg(key, keepAlive), 4);
    EXPECT_TRUE(peerWire.calls().empty());

    // An unknown id on a real, bound connection: peer removed, KEY unbound, connection closed.
    Peer peer = connectPeer();
    HASH task = hashOf(1);
    tasks.tasks[task];
    ASSERT_TRUE(pool->InsertKeyHash(peer.key, task));
    std::string unknown = msg(99, "zz");
    pool->ReadPeerMsg(dataMsg(peer.key, unknown), int32_t(unknown.size()));
    EXPECT_EQ(1u, tasks.count("DelOnePeer"));
    EXPECT_FALSE(pool->IsKeyExist(peer.key));
    EXPECT_FALSE(hasRecord(peer.key));
    EXPECT_TRUE(closedByEngine(peer.fd));
}

TEST_F(Pool, HandshakeDetectionAndTheErrorsThatClose) {
    HASH task = hashOf(1), other = hashOf(2);
    tasks.tasks[task];
    // Any other length, even with 19 first, goes by its id byte.
    {
        std::string m = msg(4, std::string(64, 'x'));
        m[0] = 19;
        KEY k(kLoopback, htons(1), 1);
        pool->ReadPeerMsg(dataMsg(k, m), int32_t(m.size()));
        EXPECT_EQ(std::vector<std::string>{"HdHave"}, peerWire.names());
        peerWire.clear();
    }
    const struct {
        const char* what;
        bool bind;
        HASH bound;
        int status;  // -2: the task has no such peer
        const char* handler;
    } cases[] = {
        {"unbound", false, task, 0, "HdHandShake"},
        {"bound to another HASH (error0)", true, other, 0, nullptr},
        {"no such peer (error1)", true, task, -2, nullptr},
        {"status 0", true, task, 0, "HdHandShake"},
        {"status 1: ours went first", true, task, 1, "HdHandShake ours first"},
        {"status 2 (error2)", true, task, 2, nullptr},
    };
    for (const auto& c : cases) {
        peerWire.clear();
        Peer peer = connectPeer();
        if (c.bind) {
            ASSERT_TRUE(pool->InsertKeyHash(peer.key, c.bound));
        }
        if (c.status >= 0) tasks.tasks[task].peerStatus[peer.key] = c.status;
        std::string hs = peerHandshake(task);
        pool->ReadPeerMsg(dataMsg(peer.key, hs), 68);
        if (c.handler) {
            EXPECT_EQ(std::vector<std::string>{c.handler}, peerWire.names()) << c.what;
            EXPECT_TRUE(hasRecord(peer.key)) << c.what;
        } else {
            EXPECT_TRUE(peerWire.calls().empty()) << c.what;
            EXPECT_FALSE(hasRecord(peer.key)) << c.what;
            EXPECT_TRUE(closedByEngine(peer.fd)) << c.what;
        }
    }
}

TEST_F(Pool, LiveMessagesAndTheirUnknownIdsKeepTheConnection) {
    KEY key(kLoopback, htons(2000), 6);
    const struct {
        uint8_t id;
        const char* handler;
    } routes[] = {{30, "HdConnected"},  {31, "HdDisConnected"}, {201, "HdHandShake"},   {202, "HdBitfield"},
                  {203, "HdRequest limit"}, {204, "HdPieceResp"}, {205, "HdPieceTimeOut"}, {206, "HdKeyFrameRsp"}};
    for (const auto& r : routes) {
        livePeers.clear();
        std::string m = msg(r.id, "12345678");
        pool->ReadLiveMsg(dataMsg(key, m, DATAMSG_LIVE));
        EXPECT_EQ(std::vector<std::string>{r.handler}, livePeers.names()) << int(r.id);
    }
    livePeers.clear();
    Peer peer = connectPeer();
    for (uint8_t id : {32, 0, 207}) {
        std::string m = msg(id, "1");
        pool->ReadLiveMsg(dataMsg(peer.key, m, DATAMSG_LIVE));
    }
    std::string shortMsg = be32(0);
    pool->ReadLiveMsg(dataMsg(peer.key, shortMsg, DATAMSG_LIVE));
    EXPECT_TRUE(livePeers.calls().empty());
    EXPECT_TRUE(hasRecord(peer.key));

    // Without live handlers in the engine, a live handshake or closed event ends the connection.
    links.livePeers = nullptr;
    pool->SetLinks(links);
    std::string hs = msg(201, std::string(67, 'h'));
    pool->ReadLiveMsg(dataMsg(peer.key, hs, DATAMSG_LIVE));
    EXPECT_FALSE(hasRecord(peer.key));
}

TEST_F(Pool, TrackerRepliesByCommand) {
    const struct {
        uint16_t command;
        const char* handler;
    } routes[] = {{0x0301, "HdTammTrackerLogin"}, {0x0303, "HdHeartBeat"},   {0x0304, "HdAddSource"},
                  {0x0305, "HdDelSource"},        {0x0306, "HdGetPeers"},    {0x0307, "HdTracker0307"},
                  {0x0312, "HdStunNotify"},       {0x0501, "HdSetHandshakeFlags"}};
    for (const auto& r : routes) {
        trackHandle.clear();
        uint8_t reply[16] = {0, 16, uint8_t(r.command >> 8), uint8_t(r.command)};
        pool->ReadTrackerMsg(reply, sizeof reply);
        ASSERT_EQ(std::vector<std::string>{r.handler}, trackHandle.names());
        EXPECT_EQ(16u, trackHandle.calls()[0].bytes.size());
    }
    trackHandle.clear();
    for (uint16_t command : {0x0311, 0x0302, 0x0999}) {
        uint8_t reply[8] = {0, 8, uint8_t(command >> 8), uint8_t(command)};
        pool->ReadTrackerMsg(reply, sizeof reply);
    }
    uint8_t tooShort[3] = {0, 3, 3};
    pool->ReadTrackerMsg(tooShort, sizeof tooShort);
    EXPECT_TRUE(trackHandle.calls().empty());
}

TEST_F(Pool, AgentRecordsOfTasksGoToTheTaskSideAndOthersToTheLiveSide) {
    HASH h = hashOf(3);
    auto route = [&](auto m, uint8_t id) {
        AgentInitMsg(m, id, 0, h);
        m.buffer = AgentAllocBuffer(16);
        pool->ReadAgentMsg(reinterpret_cast<uint8_t*>(&m), int32_t(sizeof m));
    };
    RecordingTaskAgent taskAgent;
    links.taskAgent = &taskAgent;
    pool->SetLinks(links);
    route(AgentM3u8Msg(), AGENTM3U8);
    route(AgentM3u8TsMsg(), AGENTM3U8TS);
    route(AgentRangeMsg(), AGENTRANGE);
    EXPECT_EQ((std::vector<std::string>{"HdAgentM3u8", "HdAgentM3u8Ts", "HdAgentRange"}), taskAgent.names());
    EXPECT_TRUE(peerWire.names().empty());
    // With the engine's task side, a record of a task that is not held is freed (the agent is
    // told to stop it); a redirect answer for a channel that is gone is dropped.
    links.taskAgent = nullptr;
    pool->SetLinks(links);
    AgentRangeMsg task;
    AgentInitMsg(task, AGENTRANGE, 0, h);
    task.buffer = AgentAllocBuffer(16);
    pool->ReadAgentMsg(reinterpret_cast<uint8_t*>(&task), int32_t(sizeof task));
    Agent302Msg redirect;
    AgentInitMsg(redirect, AGENT302REQUEST, 0, h);
    pool->ReadAgentMsg(reinterpret_cast<uint8_t*>(&redirect), int32_t(sizeof redirect));
    EXPECT_FALSE(channels.IsChannelExist(h));
}

TEST_F(Pool, HeldBackDownloadRequests) {
    HASH h = hashOf(4);
    std::string request = msg(6, be32(7) + be32(8192) + be32(8192));
    Peer peer = connectPeer();
    // No task: dropped.
    pool->DoDownLimitAction(limitEntry(h, peer.key, request, DATAMSG_PEER_WIRE, 0));
    EXPECT_TRUE(tasks.calls().empty());
    // Paused: its blocks are released, nothing sent.
    tasks.tasks[h].status = 2;
    ASSERT_TRUE(pool->InsertKeyHash(peer.key, h));
    pool->DoDownLimitAction(limitEntry(h, peer.key, request, DATAMSG_PEER_WIRE, 0));
    EXPECT_EQ(std::vector<std::string>{"CancelPeerRequest"}, tasks.names());
    // Older than 4000 ms: released and the connection filed for a retry.
    tasks.clear();
    tasks.tasks[h].status = 1;
    pool->DoDownLimitAction(limitEntry(h, peer.key, request, DATAMSG_PEER_WIRE, 4001));
    EXPECT_EQ(std::vector<std::string>{"CancelPeerRequest"}, tasks.names());
    EXPECT_EQ(1u, pool->GetWaitPieceKeyCount());
    // Fresh: sent, both pacings moved by the size of the piece that answers it.
    tasks.clear();
    pool->DoDownLimitAction(limitEntry(h, peer.key, request, DATAMSG_PEER_WIRE, 4000));
    ASSERT_EQ(1u, tasks.calls().size());
    EXPECT_EQ(8192 + 13, tasks.calls()[0].a);
    // A live request on the download side is not sent.
    std::string live = msg(203, be32(100) + be32(2));
    pool->DoDownLimitAction(limitEntry(h, peer.key, live, DATAMSG_LIVE, 0));
    EXPECT_EQ(request, readFor(peer.fd, request.size()));
    EXPECT_EQ("", readFor(peer.fd, 1, 200));
}

TEST_F(Pool, HeldBackUploadRequestsAreServedOrAnsweredWithTheirProtocolsTimeOut) {
    HASH h = hashOf(5);
    tasks.tasks[h];
    Peer peer = connectPeer();
    ASSERT_TRUE(pool->InsertKeyHash(peer.key, h));
    std::string request = msg(6, be32(7) + be32(0) + be32(16384));
    std::string live = msg(203, be32(1234) + be32(3));

    pool->DoUpLimitAction(limitEntry(h, peer.key, request, DATAMSG_PEER_WIRE, 0));
    pool->DoUpLimitAction(limitEntry(h, peer.key, live, DATAMSG_LIVE, 0));
    EXPECT_EQ(std::vector<std::string>{"HdRequest now"}, peerWire.names());
    EXPECT_EQ(std::vector<std::string>{"HdRequest now"}, livePeers.names());
    ASSERT_EQ(1u, tasks.count("UpdateUpPacing"));

    // Older than 4000 ms: the task request gets message 11 with its 17 bytes, the live one 205.
    pool->DoUpLimitAction(limitEntry(h, peer.key, request, DATAMSG_PEER_WIRE, 4001));
    pool->DoUpLimitAction(limitEntry(h, peer.key, live, DATAMSG_LIVE, 4001));
    std::string want = be32(18) + char(11) + request + be32(9) + char(205) + be32(1234) + be32(3);
    EXPECT_EQ(want, readFor(peer.fd, want.size()));
}

// --- tables and messages -----------------------------------------------------------------------

TEST_F(Pool, KeyHashBindingKeepsBothTablesInStep) {
    HASH a = hashOf(6), b = hashOf(7);
    KEY k1(kLoopback, htons(1), 1), k2(kLoopback, htons(2), 2);
    EXPECT_TRUE(pool->InsertKeyHash(k1, a));
    EXPECT_FALSE(pool->InsertKeyHash(k1, b));  // keeps its first HASH
    EXPECT_TRUE(pool->GetKeyHash(k1) == a);
    EXPECT_TRUE(pool->InsertKeyHash(k2, a));
    EXPECT_EQ(2u, pool->GetKeysOfHash(a).size());
    EXPECT_TRUE(pool->GetKeyHash(KEY(kLoopback, htons(3), 3)).IsZero());
    pool->AddTliveTrack(a);
    pool->DelKeyHash(k1);
    pool->DelKeyHash(k2);
    EXPECT_TRUE(pool->GetKeysOfHash(a).empty());
    EXPECT_EQ(0u, pool->GetBoundKeyCount());
    EXPECT_EQ(1u, pool->GetTracks().size());  // tracks stay
    pool->DelKeyHash(k1);  // unbound: nothing

    // DelOneTask: bindings, connections, speed records, tracks; unshare for a channel or a task
    // of type 13 or 15, not for type 12.
    Peer peer = connectPeer();
    ASSERT_TRUE(pool->InsertKeyHash(peer.key, a));
    ASSERT_TRUE(channels.CreateChannel(a, "http://x/a.flv", "t"));
    CSpeedCounter::Instance()->AddRecord(&a, &peer.key, 1000, &CSpeedCounter::DownloadExpiry);
    pool->AddDownBytes(1000);
    pool->DelOneTask(a);
    EXPECT_FALSE(pool->IsKeyExist(peer.key));
    EXPECT_FALSE(hasRecord(peer.key));
    EXPECT_TRUE(pool->GetTracks().empty());
    EXPECT_EQ(0u, pool->CalcDownSpeed());  // the window got its bytes back at once
    EXPECT_EQ(1u, tracker.count("PostMsg"));
    channels.DeleteChannel(a);
    tracker.clear();
    tasks.tasks[b].type = 12;
    pool->DelOneTask(b);
    tasks.tasks[b].type = 15;
    pool->DelOneTask(b);
    EXPECT_EQ(1u, tracker.count("PostMsg"));

    // A finished task keeps the others' connections and does not pause them.
    tasks.tasks[a].finished = true;
    ASSERT_TRUE(pool->InsertKeyHash(k1, b));
    pool->CloseOtherTaskKeys(a);
    pool->PauseOtherTask(a);
    EXPECT_TRUE(pool->IsKeyExist(k1));
    tasks.tasks[a].finished = false;
    pool->CloseOtherTaskKeys(a);
    EXPECT_FALSE(pool->IsKeyExist(k1));
    // StopAllKeys empties both tables and removes each peer from its task.
    tasks.clear();
    pool->InsertKeyHash(k1, a);
    pool->InsertKeyHash(k2, b);
    pool->StopAllKeys();
    EXPECT_EQ(0u, pool->GetBoundKeyCount());
    EXPECT_EQ(2u, tasks.count("DelOnePeer"));
}

TEST_F(Pool, MessagesThePoolBuildsAreByteExact) {
    HASH h = hashOf(8);
    tasks.tasks[h];
    Peer needs = connectPeer(), has = connectPeer();
    ASSERT_TRUE(pool->InsertKeyHash(needs.key, h));
    ASSERT_TRUE(pool->InsertKeyHash(has.key, h));
    tasks.tasks[h].needPiece[needs.key] = true;
    pool->SendHaveToPeers(h, 0x01020304);
    EXPECT_EQ(be32(5) + char(4) + be32(0x01020304), readFor(needs.fd, 9));
    EXPECT_EQ("", readFor(has.fd, 1, 200));

    pool->ShareTask(h);
    pool->UnshareTask(h);
    std::vector<Call> posted = tracker.calls();
    ASSERT_EQ(2u, posted.size());
    for (size_t i = 0; i < 2; ++i) {
        const std::string& b = posted[i].bytes;
        ASSERT_EQ(48u, b.size());
        EXPECT_EQ("PostMsg", posted[i].name);  // not urgent
        EXPECT_EQ(std::string("\x00\x30", 2), b.substr(0, 2));
        EXPECT_EQ(i == 0 ? std::string("\x03\x04", 2) : std::string("\x03\x05", 2), b.substr(2, 2));
        EXPECT_EQ(std::string(4, '\0'), b.substr(4, 4));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(tracker.peerId), 20), b.substr(8, 20));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data), 20), b.substr(28, 20));
    }
}

TEST_F(Pool, TrackTableEqualityReactivationAndLookups) {
    HASH h = hashOf(9);
    pool->AddTliveTrack(h);
    pool->AddTammTrack(h);
    pool->AddBtTrack(h, "udp://127.0.0.1:6969/announce");
    pool->AddBtTrack(h, "http://127.0.0.1:6969/a-very-long-announce-path-that-will-be-cut/xyz");
    std::vector<TrackInfo> t = pool->GetTracks();
    ASSERT_EQ(4u, t.size());
    EXPECT_EQ(54u, std::strlen(t[3].url));
    EXPECT_EQ(1, t[1].retries);
    EXPECT_EQ(3, t[2].retries);
    // An equal track (any key) makes the existing one due again: retries 1 for type 1, else 3.
    EXPECT_TRUE(pool->SetTrackAnswered(h, kVendorTrackerUrl, 3));
    EXPECT_FALSE(pool->SetTrackAnswered(h, kVendorTrackerUrl, 2));
    pool->AddTliveTrack(h);
    t = pool->GetTracks();
    ASSERT_EQ(4u, t.size());
    EXPECT_EQ(0, t[0].answered);
    EXPECT_EQ(3, t[0].retries);
    pool->ActiveAllTrack();
    EXPECT_EQ(1, pool->GetTracks()[1].retries);
    char url[56] = {};
    EXPECT_FALSE(pool->GetTrackUrlByKey(KEY(kLoopback, htons(6969), 9), url));
    pool->DelTrack(h);
    EXPECT_TRUE(pool->GetTracks().empty());
}

TEST_F(Pool, TrafficWindowsGiveTheSpeedsOfTheLastTenSeconds) {
    HASH h = hashOf(10);
    KEY k(kLoopback, htons(1), 1);
    for (int i = 0; i < 5; ++i) {
        pool->AddDownBytes(2000);
        CSpeedCounter::Instance()->AddRecord(&h, &k, 2000, &CSpeedCounter::DownloadExpiry);
        pool->AddUpBytes(500);
        CSpeedCounter::Instance()->AddRecord(&h, &k, 500, &CSpeedCounter::UploadExpiry);
        advance(1000);
    }
    EXPECT_EQ(1000u, pool->CalcDownSpeed());
    EXPECT_EQ(250u, pool->CalcUpSpeed());
    advance(6000);  // the first two records are 10 s old
    CSpeedCounter::Instance()->Purge();
    EXPECT_EQ(600u, pool->CalcDownSpeed());
    EXPECT_EQ(150u, pool->CalcUpSpeed());
    advance(10000);
    CSpeedCounter::Instance()->Purge();
    EXPECT_EQ(0u, pool->CalcDownSpeed());
    EXPECT_EQ(0u, pool->CalcUpSpeed());
    EXPECT_EQ(10000u, pool->GetTotalDownBytes());
    EXPECT_EQ(2500u, pool->GetTotalUpBytes());
    // The one-second step stores them.
    pool->AddUpBytes(1000);
    advance(1000);
    pool->OnCommonTimer();
    EXPECT_EQ(100u, pool->UpSpeed());
}

TEST_F(Pool, PacingOfTheLimitQueues) {
    // Without limits the spacing is 0 and nothing waits.
    pool->UpdateDownPacing(8205);
    EXPECT_EQ(TammGetTickCount(), pool->GetNextDownTime());
    advance(100);
    pool->UpdateDownPacing(8205);
    EXPECT_FALSE(pool->IsDownWaiting());
    EXPECT_FALSE(pool->IsUpWaiting());
    EXPECT_FALSE(pool->IsDownLimit(hashOf(1)));

    // 10 KB/s: a download spacing of size/limit, an upload spacing of size/limit - 50.
    CMsgPool limited(links);
    limited.SetRateLimits(10, 10);
    uint64_t now = TammGetTickCount();
    limited.UpdateDownPacing(8205);
    EXPECT_EQ(now + 820, limited.GetNextDownTime());
    EXPECT_TRUE(limited.IsDownWaiting());
    limited.UpdateDownPacing(-1);  // a negative size keeps the last size and moves on by one spacing
    EXPECT_EQ(now + 1640, limited.GetNextDownTime());
    advance(1640 + 5 * 820 + 1);  // far behind: starts again from now
    limited.UpdateDownPacing(8205);
    EXPECT_EQ(TammGetTickCount() + 820, limited.GetNextDownTime());
    limited.UpdateUpPacing(8205);
    EXPECT_EQ(TammGetTickCount() + 770, limited.GetNextUpTime());
    // A large limit gives a negative spacing, which moves the next time back.
    limited.SetRateLimits(1000, 10);
    limited.UpdateUpPacing(8205);
    EXPECT_EQ(TammGetTickCount() + 770 - 42, limited.GetNextUpTime());
    EXPECT_TRUE(limited.IsUpLimit(hashOf(1)));
}

// --- periodic steps ----------------------------------------------------------------------------

namespace {
// The get-peers requests (0x0306, urgent) the tracker double received for the HASH.
size_t getPeers(RecordingTracker& tracker, const HASH& hash) {
    size_t n = 0;
    for (const Call& c : tracker.calls()) {
        if (c.name != "PostMsg urgent" || c.bytes.size() != 48 || c.bytes.substr(2, 2) != "\x03\x06") continue;
        n += std::memcmp(c.bytes.data() + 28, hash.data, 20) == 0;
    }
    return n;
}
}  // namespace

TEST_F(Pool, TimerStepsRunOnTheirFirstPassThenAfterTheirIntervals) {
    HASH live = hashOf(12);
    ASSERT_TRUE(channels.CreateChannel(live, "http://x/live.flv", "t"));
    pool->AddTliveTrack(live);
    pool->OnCommonTimerEx();  // every step runs on the first pass
    EXPECT_EQ(1u, lan.count("OnTimer"));
    EXPECT_EQ(1u, getPeers(tracker, live));
    pool->ActiveAllTrack();
    advance(1000);
    pool->OnCommonTimerEx();  // LAN after more than 200 ms; the one-second work not yet
    EXPECT_EQ(2u, lan.count("OnTimer"));
    EXPECT_EQ(1u, getPeers(tracker, live));
    advance(1);
    pool->OnCommonTimerEx();
    EXPECT_EQ(2u, getPeers(tracker, live));
    // The miner step every 200 ms on the other timer.
    pool->OnCommonTimer();
    EXPECT_EQ(1u, miner.count("OnTimer"));
    advance(199);
    pool->OnCommonTimer();
    EXPECT_EQ(1u, miner.count("OnTimer"));
    advance(1);
    pool->OnCommonTimer();
    EXPECT_EQ(2u, miner.count("OnTimer"));
}

TEST_F(Pool, TimerThreadsSleepUntilTheirNextStepIsDue) {
    pool->OnCommonTimer();
    pool->OnCommonTimerEx();
    const uint64_t t0 = TammGetTickCount();
    // A miner tracker with queries in flight keeps its 200 ms pace; an idle one leaves the
    // one-second speed step as the next.
    EXPECT_EQ(200u, pool->CommonDueIn(t0));
    miner.idle = true;
    EXPECT_EQ(1000u, pool->CommonDueIn(t0));
    EXPECT_EQ(1u, pool->CommonDueIn(t0 + 999));
    EXPECT_EQ(0u, pool->CommonDueIn(t0 + 1000));
    pool->RefreshNetworkNow();  // due at once
    EXPECT_EQ(0u, pool->CommonDueIn(t0));
    pool->OnCommonTimer();
    // The LAN step on its pace (more than 200 ms), else the one-second work (more than 1000 ms).
    EXPECT_EQ(201u, pool->CommonExDueIn(t0, true));
    EXPECT_EQ(1001u, pool->CommonExDueIn(t0, false));
    EXPECT_EQ(0u, pool->CommonExDueIn(t0 + 1001, false));
    // A clock set back makes every step due.
    EXPECT_EQ(0u, pool->CommonExDueIn(t0 - 5000, false));
    EXPECT_EQ(0u, pool->CommonDueIn(t0 - 5000));
}

TEST_F(Pool, NetworkReadyBringsTheTrackerStepForwardOnce) {
    HASH task = hashOf(11);
    tasks.tasks[task].type = 13;
    tasks.tasks[task].mode = 1;
    pool->AddTammTrack(task);
    g_bNetworkReady.store(false);
    pool->OnCommonTimerEx();  // the one-second step ran while the network was not ready
    EXPECT_EQ(0u, getPeers(tracker, task));
    advance(100);
    const uint64_t t0 = TammGetTickCount();
    EXPECT_EQ(901u, pool->CommonExDueIn(t0, false));
    // Whichever of the two comes last, the network being ready or the tracker's login, brings
    // the step forward: before a login the request would be answered "not known".
    tracker.loggedIn = false;
    g_bNetworkReady.store(true);
    pool->NetworkReady();
    EXPECT_EQ(901u, pool->CommonExDueIn(t0, false));
    tracker.loggedIn = true;
    pool->TrackerLoggedIn();
    EXPECT_EQ(0u, pool->CommonExDueIn(t0, false));
    pool->OnCommonTimerEx();
    EXPECT_EQ(1u, getPeers(tracker, task));
    // From then on the step keeps its second.
    EXPECT_EQ(1001u, pool->CommonExDueIn(t0, false));
    advance(500);
    pool->OnCommonTimerEx();
    EXPECT_EQ(1u, getPeers(tracker, task));
    // A login before the network is ready leaves the step to the network's call.
    g_bNetworkReady.store(false);
    pool->TrackerLoggedIn();
    EXPECT_EQ(501u, pool->CommonExDueIn(TammGetTickCount(), false));
    g_bNetworkReady.store(true);
    pool->NetworkReady();
    EXPECT_EQ(0u, pool->CommonExDueIn(TammGetTickCount(), false));
}

TEST_F(Pool, OnceASecondTrackScheduleOnTheEngineTick) {
    HASH task = hashOf(11), live = hashOf(12);
    tasks.tasks[task].type = 13;
    tasks.tasks[task].mode = 1;
    tasks.tasks[task].nextPos = 100000000;
    pool->AddTammTrack(task);
    ASSERT_TRUE(channels.CreateChannel(live, "http://x/live.flv", "t"));
    pool->AddTliveTrack(live);

    // Nothing while the network steps of start-up are not done.
    g_bNetworkReady.store(false);
    pool->DoTrackRequests();
    EXPECT_EQ(0u, getPeers(tracker, task));
    g_bNetworkReady.store(true);

    // Runs the one-second step for `seconds`; the times (from now) at which the HASH was asked.
    auto run = [&](int seconds, const HASH& which) {
        std::vector<uint64_t> times;
        const uint64_t t0 = TammGetTickCount();
        for (int i = 0; i < seconds; ++i) {
            size_t before = getPeers(tracker, which), searches = lan.count("Search");
            size_t all = getPeers(tracker, task) + getPeers(tracker, live);
            pool->DoTrackRequests();
            // Each vendor request comes after a LAN search for its HASH.
            EXPECT_EQ(lan.count("Search") - searches, getPeers(tracker, task) + getPeers(tracker, live) - all);
            if (getPeers(tracker, which) > before) times.push_back(TammGetTickCount() - t0);
            advance(1000);
        }
        return times;
    };
    // A new track is asked at once, an unanswered one every 80 s.
    EXPECT_EQ((std::vector<uint64_t>{0, 80000, 160000, 240000}), run(300, task));
    tracker.clear();
    EXPECT_EQ((std::vector<uint64_t>{20000, 100000}), run(150, live));
    // Tasks of type 13 also ask the miner tracker at their position aligned to 32 MiB, for 64 MiB.
    std::vector<Call> queries;
    for (const Call& c : miner.calls())
        if (c.name == "QueryMiner") queries.push_back(c);
    ASSERT_FALSE(queries.empty());
    uint64_t range[2];
    std::memcpy(range, queries[0].bytes.data(), sizeof range);
    EXPECT_EQ(100000000ull / 33554432 * 33554432, range[0]);
    EXPECT_EQ(67108864ull, range[1]);
    EXPECT_GE(tasks.count("SetPeersRequested"), 1u);

    // After an answer: every 120 s. "Need peers now" forces the next one.
    ASSERT_TRUE(pool->SetTrackAnswered(task, kVendorTrackerUrl, 1));
    tracker.clear();
    std::vector<uint64_t> answered = run(250, task);
    ASSERT_EQ(2u, answered.size());
    EXPECT_EQ(120000u, answered[1] - answered[0]);
    tracker.clear();
    tasks.tasks[task].needPeers = true;
    pool->DoTrackRequests();
    EXPECT_EQ(1u, getPeers(tracker, task));

    // A live channel in CDN-only mode or failed sends nothing but keeps its track; a channel
    // that is gone loses it; a paused task keeps its track and is not asked; a finished or
    // missing task loses it.
    tracker.clear();
    channels.mode = 0;
    tasks.tasks[task].status = 2;
    pool->ActiveAllTrack();
    pool->DoTrackRequests();
    channels.mode = 2;
    channels.SetChannelState(live, 2);
    pool->ActiveAllTrack();
    pool->DoTrackRequests();
    EXPECT_EQ(0u, getPeers(tracker, task) + getPeers(tracker, live));
    EXPECT_EQ(2u, pool->GetTracks().size());
    channels.DeleteChannel(live);
    tasks.tasks[task].finished = true;
    pool->ActiveAllTrack();
    pool->DoTrackRequests();
    EXPECT_TRUE(pool->GetTracks().empty());
}

TEST_F(Pool, PlentifulPeersMarkATaskTrackAnsweredWithoutAsking) {
    HASH task = hashOf(16);
    tasks.tasks[task].type = 16;  // a task type other than 12 to 15
    tasks.tasks[task].peers = 51;  // above the limit of 50
    pool->AddTammTrack(task);
    pool->DoTrackRequests();
    EXPECT_EQ(0u, getPeers(tracker, task));
    EXPECT_EQ(1, pool->GetTracks()[0].answered);
    tasks.tasks[task].peers = 50;
    pool->ActiveAllTrack();
    pool->DoTrackRequests();
    EXPECT_EQ(1u, getPeers(tracker, task));
}

TEST_F(Pool, ABitTorrentTrackIsAskedThreeTimesThenRemoved) {
    HASH task = hashOf(13);
    tasks.tasks[task].type = 13;
    pool->AddBtTrack(task, "udp://127.0.0.1:6969/announce");
    std::vector<uint64_t> times;
    const uint64_t t0 = TammGetTickCount();
    for (int second = 0; second < 400 && !pool->GetTracks().empty(); ++second) {
        size_t before = pool->GetBoundKeyCount();
        pool->DoTrackRequests();
        if (pool->GetBoundKeyCount() > before) times.push_back(TammGetTickCount() - t0);
        advance(1000);
    }
    EXPECT_EQ((std::vector<uint64_t>{0, 80000, 160000}), times);
    EXPECT_TRUE(pool->GetTracks().empty());
    // Each request opened a UDP connection of protocol 7 bound to the task.
    for (const KEY& key : pool->GetKeysOfHash(task)) {
        ConnInfo info;
        ASSERT_TRUE(dispatch.GetConnInfo(key, info));
        EXPECT_EQ(PROTOCOL_BT_UDP_TRACKER, info.protocol);
        EXPECT_EQ(htons(6969), key.port);
    }
}

// An answered BitTorrent track is asked again after 120 s, or after the tracker's min interval
// when that is longer, even when the task needs peers at once meanwhile.
TEST_F(Pool, ABitTorrentTrackWaitsTheMinIntervalItsTrackerGave) {
    HASH task = hashOf(14);
    tasks.tasks[task].type = 13;
    const char url[] = "udp://127.0.0.1:6969/announce";
    pool->AddBtTrack(task, url);
    std::vector<uint64_t> times;
    const uint64_t t0 = TammGetTickCount();
    for (int second = 0; second <= 900; ++second) {
        const size_t before = pool->GetBoundKeyCount();
        pool->DoTrackRequests();
        if (pool->GetBoundKeyCount() > before) {
            times.push_back(TammGetTickCount() - t0);
            pool->SetTrackAnswered(task, url, 2);
            if (times.size() == 1) pool->SetTrackMinInterval(task, url, 833);
        }
        if (second == 300) tasks.tasks[task].needPeers = true;
        advance(1000);
    }
    ASSERT_GE(times.size(), 2u);
    EXPECT_EQ(0u, times[0]);
    EXPECT_EQ(833000u, times[1]);
}

TEST_F(Pool, ATrackerNameNotYetResolvedIsAskedAgainNextSecondWithoutWaiting) {
    class SlowCache : public IDnsCache {
    public:
        int AddHost(const char*) override { return 1; }
        int GetIp(const char*, uint32_t* ip) override {
            if (!resolved) return 1;
            *ip = htonl(0x7F000001u);
            return 0;
        }
        bool resolved = false;
    } cache;
    TammSetDnsCache(&cache);
    HASH task = hashOf(17);
    tasks.tasks[task].type = 13;
    pool->AddBtTrack(task, "udp://tracker.not-yet.test:6969/announce");
    auto started = Clock::now();
    pool->DoTrackRequests();
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(100));
    EXPECT_EQ(0u, pool->GetBoundKeyCount());
    EXPECT_EQ(3, pool->GetTracks()[0].retries);  // the request did not count
    cache.resolved = true;
    advance(1000);
    pool->DoTrackRequests();
    EXPECT_EQ(1u, pool->GetBoundKeyCount());
    EXPECT_EQ(2, pool->GetTracks()[0].retries);
    TammSetDnsCache(nullptr);
}

TEST_F(Pool, MinerRepliesBecomePeersAsFarAsTheyArrived) {
    HASH h = hashOf(14);
    auto reply = [&](uint16_t declared, int entries) {
        std::string r(36 + 39 * size_t(entries), '\0');
        r[4] = char(declared >> 8);
        r[5] = char(declared);
        std::memcpy(&r[16], h.data, 20);
        for (int i = 0; i < entries; ++i) {
            char* e = &r[36 + 39 * size_t(i)];
            e[12] = char('a' + i);
            uint32_t ip = htonl(0x0A000001u + uint32_t(i));
            std::memcpy(e + 32, &ip, 4);
            uint16_t port = htons(uint16_t(7000 + i));
            std::memcpy(e + 36, &port, 2);
            e[38] = char(i);
        }
        return r;
    };
    miner.replies.push_back(reply(32, 0));
    miner.replies.push_back(reply(110, 2));
    miner.replies.push_back(reply(32 + 39 * 50, 1));  // claims 50 entries, holds 1
    for (int i = 0; i < 3; ++i) pool->DoMinerReplies();
    std::vector<Call> added = trackHandle.calls();
    ASSERT_EQ(3u, added.size());
    EXPECT_EQ('a', added[0].bytes[20]);
    EXPECT_EQ('b', added[1].bytes[20]);
    uint16_t port;
    std::memcpy(&port, added[1].bytes.data() + 36, 2);
    EXPECT_EQ(7001, ntohs(port));
    EXPECT_EQ(1, added[1].bytes[38]);  // transport byte
    EXPECT_EQ(2, added[1].bytes[39]);  // version class
    EXPECT_EQ(1, added[1].bytes[40]);  // source flag
}

TEST_F(Pool, PendingPeersAndRequestRetries) {
    HASH h = hashOf(15);
    uint8_t tail[12] = {1};
    pool->AddPendingPeer(h, tail, 1, 2, 1, 1, 0);  // skipped
    pool->AddPendingPeer(h, tail, 3, 4, 2, 0, 0);
    pool->AddPendingPeer(h, tail, 5, 6, 3, 0, 0);  // the -2 of the one before ends the pass
    pool->AddPendingPeer(h, tail, 7, 8, 3, 0, 0);
    trackHandle.addResults = {0, -2};
    pool->ConnectPendingPeers();
    EXPECT_EQ(2u, trackHandle.count("AddOneTammPeer"));
    EXPECT_EQ(1u, pool->GetPendingPeerCount());

    // Wait-piece keys: asked again after more than 3000 ms from the first filing; -1 removes.
    KEY a(kLoopback, htons(1), 1), b(kLoopback, htons(2), 2);
    pool->AddWaitPieceKey(a);
    advance(2000);
    pool->AddWaitPieceKey(a);  // keeps its first time
    pool->AddWaitPieceKey(b);
    advance(1001);
    pool->RetryWaitPieceKeys();
    EXPECT_EQ(1u, peerWire.count("DownNextPieceAction"));
    peerWire.downNextResult = -1;
    advance(3001);
    pool->RetryWaitPieceKeys();
    EXPECT_EQ(0u, pool->GetWaitPieceKeyCount());

    // Time-out keys: after more than 5000 ms, in order, by kind.
    peerWire.clear();
    pool->AddTimeoutKey(a, 1);
    advance(1000);
    pool->AddTimeoutKey(b, 2);
    advance(4001);
    pool->RetryTimeoutKeys();
    EXPECT_EQ(std::vector<std::string>{"TryDownNextPiece"}, peerWire.names());
    EXPECT_TRUE(livePeers.calls().empty());
    advance(1000);
    pool->RetryTimeoutKeys();
    EXPECT_EQ(std::vector<std::string>{"DownNextPiece"}, livePeers.names());
    EXPECT_EQ(0u, pool->GetTimeoutKeyCount());
}

TEST_F(Pool, NetworkRefreshMapsTheListenPortOrRetestsTheNatType) {
    class FixedNat : public INatTypeTest {
    public:
        int NatTest(int) override { return type; }
        int type = 3;
    } nat;
    SetNatTypeTest(&nat);
    NXGetIP::SetNetworkKind(0);  // no device address: a private one, and an invalid host address
    const int savedNat = g_NATtype.load();
    g_listenPort.store(4321);

    g_NATtype.store(3);
    upnp.mapResult = 0;
    pool->RefreshNetworkNow();
    pool->OnCommonTimer();
    EXPECT_EQ(0, g_NATtype.load());
    EXPECT_EQ(1u, tracker.count("Login"));
    ASSERT_EQ(1u, upnp.count("MapPorts"));
    EXPECT_EQ(4321, upnp.calls()[0].a);

    // The mapping fails: the NAT test runs; a login only when the type changed.
    tracker.clear();
    upnp.mapResult = -1;
    g_NATtype.store(3);
    pool->RefreshNetworkNow();
    pool->OnCommonTimer();
    EXPECT_EQ(3, g_NATtype.load());
    EXPECT_EQ(0u, tracker.count("Login"));
    nat.type = 4;
    pool->RefreshNetworkNow();
    pool->OnCommonTimer();
    EXPECT_EQ(4, g_NATtype.load());
    EXPECT_EQ(1u, tracker.count("Login"));
    g_NATtype.store(savedNat);
}

// --- threads -----------------------------------------------------------------------------------

TEST_F(Pool, SidesStartOnceAndStopJoinsEveryThread) {
    TammSetTickSource(nullptr);
    pool->Start(false);
    EXPECT_TRUE(pool->PeerSideRunning());
    EXPECT_FALSE(pool->TimerSideRunning());
    pool->Start(true);
    pool->Start(true);
    pool->Start(false);
    EXPECT_TRUE(pool->TimerSideRunning());
    EXPECT_EQ(1u, lan.count("Start"));
    pool->Stop();
    EXPECT_FALSE(pool->PeerSideRunning());
    EXPECT_EQ(1u, lan.count("Close"));

    // Only the timer side: its stop touches nothing of the peer side (its passes may drive
    // the LAN search's timer, but never start or close it).
    lan.clear();
    CMsgPool timerOnly(links);
    timerOnly.Start(true);
    timerOnly.Stop();
    EXPECT_EQ(0u, lan.count("Start"));
    EXPECT_EQ(0u, lan.count("Close"));
}

TEST_F(Pool, RunningPoolHandlesTrafficFromEveryThreadAndStopsClean) {
    // Real time: the threads run their periods while other threads use the pool.
    TammSetTickSource(nullptr);
    pool->Start(true);
    pool->Start(false);
    uint8_t reply[8] = {0, 8, 0x03, 0x03};
    tracker.queueReply(std::string(reinterpret_cast<char*>(reply), 8));

    // A peer's handshake reaches the peer-wire handler through the listen socket, the socket
    // threads, the dispatch manager and P2pRountine.
    int listen = dispatch.CreateListenSock(1, 0);
    ASSERT_TRUE(dispatch.AddListenSock(listen));
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = kLoopback;
    a.sin_port = htons(CThreadMgr::Instance()->GetListenPort(listen));
    ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
    std::string hs = peerHandshake(hashOf(20)) + msg(2);
    ::send(fd, hs.data(), hs.size(), 0);

    std::thread user([&] {
        for (int i = 0; i < 200; ++i) {
            KEY k(kLoopback, htons(uint16_t(i)), i);
            pool->InsertKeyHash(k, hashOf(uint8_t(i)));
            pool->AddTliveTrack(hashOf(uint8_t(i)));
            pool->CacheOneLiveHttpReq(hashOf(uint8_t(i)));
            pool->AddDownBytes(100);
            pool->AddTimeoutKey(k, 2);
            pool->DelKeyHash(k);
            if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while ((peerWire.count("HdInterested") == 0 || trackHandle.count("HdHeartBeat") == 0) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    user.join();
    EXPECT_EQ(1u, peerWire.count("HdHandShake"));
    EXPECT_EQ(1u, peerWire.count("HdInterested"));
    EXPECT_EQ(1u, trackHandle.count("HdHeartBeat"));
    pool->Stop();
    ::close(fd);
    EXPECT_FALSE(pool->TimerSideRunning());
    EXPECT_FALSE(pool->PeerSideRunning());
}
