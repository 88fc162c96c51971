// The chat client against the stand-in chat server over loopback, on the manual clock:
// real socket events are waited for with runUntil, timers move only with advance().
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "Network/Barrage/BarragePacket.h"
#include "Network/Barrage/BarragePacketReader.h"
#include "app/net/KXNetWorkManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "tests/Network/Barrage/BarrageRecorder.h"
#include "tests/support/Sanitized.h"
#include "tests/support/StandinFixture.h"
#include "tools/standin/ChatServer.h"

namespace {

standin::Service::Options chatOnly() {
    standin::Service::Options o;
    o.features = {"chat"};
    return o;
}

Json::Value serverEntry(int port, int chatroom = 7) {
    Json::Value s;
    s["ip"] = "127.0.0.1";
    s["port"] = std::to_string(port);  // the list may give the port as text
    s["chatroom_id"] = chatroom;
    return s;
}

// A loopback port with nobody listening (bound, then closed).
int deadPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// The process's resident memory.
size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

// A plain header stating bodyLength bytes, as a hostile server writes it.
std::string rawPacket(uint32_t bodyLength) {
    BarragePacketHeader h;
    h.bodyLength = bodyLength;
    std::string bytes(BarragePacketHeader::kSize, '\0');
    h.writeTo(reinterpret_cast<uint8_t*>(bytes.data()));
    return bytes;
}

Json::Value cmd(const std::string& cmdid) {
    Json::Value v;
    v["cmdid"] = cmdid;
    return v;
}

class BarrageConnectionTest : public ::testing::Test {
protected:
    BarrageWorld world;
    testsupport::StandinFixture standin{chatOnly()};
    std::shared_ptr<standin::ChatServer> chat = standin->feature<standin::ChatServer>("chat");
    // Titles of the alerts the UI kit recorded.
    std::vector<std::string> alerts() const {
        std::vector<std::string> titles;
        for (const auto& a : ui::test::shownAlerts()) titles.push_back(a->title);
        return titles;
    }

    BarrageTool& tool() { return *world.tool; }
    BarrageRecorder& rec() { return *world.recorder; }

    void SetUp() override {
        ui::test::clearAlerts();
        tool().userUid = "42";
        tool().userGid = 9001;
        tool().userSid = "s-1";
        tool().userTimeStamp = 1700000000;
    }
    void TearDown() override { ui::test::clearAlerts(); }

    void enterRoom(const Json::Value& servers) {
        tool().loadBarrageServerInfo("5", "主播", "100", servers);
        tool().connectIMServer();
    }
    bool loggedIn() { return world.waitFor([&] { return tool().connectState == BarrageTool::StateLoggedIn; }); }
    // The stand-in's first listener, then the second one.
    Json::Value twoServers(int second) const {
        Json::Value servers;
        servers.append(serverEntry(chat->port()));
        servers.append(serverEntry(second));
        return servers;
    }
};

TEST_F(BarrageConnectionTest, LogsInAndDispatchesScriptedCommands) {
    Json::Value servers;
    servers.append(serverEntry(chat->port(), 77));
    enterRoom(servers);
    EXPECT_EQ(tool().connectState, BarrageTool::StateConnecting);
    ASSERT_TRUE(loggedIn());
    EXPECT_EQ(rec().states, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(rec().of("login").size(), 1u);

    auto logins = chat->receivedCommands("loginreq");
    ASSERT_EQ(logins.size(), 1u);
    const Json::Value& req = logins[0];
    EXPECT_EQ(req["roomid"].asInt(), 100);
    EXPECT_EQ(req["chatroomid"].asInt(), 77);
    EXPECT_EQ(req["uid"].asInt(), 42);
    EXPECT_EQ(req["gid"].asInt(), 9001);
    EXPECT_EQ(req["sid"].asString(), "s-1");
    EXPECT_EQ(req["timestamp"].asInt(), 1700000000);
    EXPECT_EQ(req["fhost"].asString(), "ipad");
    EXPECT_EQ(req["ver"].asInt(), 11);
    EXPECT_EQ(req["imei"].asString(), ui::Device::current().identifierForVendor());
    EXPECT_EQ(req["imei"].asString().size(), 36u);
    EXPECT_EQ(req["ssid"].asString().size(), 44u);
    EXPECT_EQ(req["ssid"].asString(),
              standin::ChatServer::loginSignature("42", "9001", standin::ChatServer::kDefaultSalt, 1700000000));

    // Several packets in one write (compressed), then one packet over three writes.
    Json::Value count = cmd("getuc");
    count["count"] = 321;
    Json::Value gift = cmd("Gift.Use");
    gift["data"]["nickname"] = "观众";
    gift["data"]["count"] = 2;
    gift["data"]["name"] = "火箭";
    chat->push({count, gift}, true);
    ASSERT_TRUE(world.waitFor([&] { return rec().of("gift").size() == 1; }));
    EXPECT_EQ(rec().count, 321);
    EXPECT_EQ(rec().of("gift")[0].text, "观众送给主播2个火箭");

    Json::Value sys = cmd("sysmsg");
    sys["content"] = "分三次到达";
    chat->pushSplit(sys, {5, 16}, 30);
    ASSERT_TRUE(world.waitFor([&] { return rec().of("system").size() == 1; }));
    EXPECT_EQ(rec().of("system")[0].text, "分三次到达");
}

TEST_F(BarrageConnectionTest, FramingEdgesOverTheWire) {
    Json::Value servers;
    servers.append(serverEntry(chat->port()));
    enterRoom(servers);
    ASSERT_TRUE(loggedIn());

    // A bad zlib body, then a good packet, in one write.
    std::string badZlib = standin::ChatServer::packet(cmd("lost"), true);
    badZlib[12] ^= 0x55;
    Json::Value first = cmd("sysmsg");
    first["content"] = "after bad zlib";
    chat->pushRaw(badZlib + standin::ChatServer::packet(first));
    ASSERT_TRUE(world.waitFor([&] { return rec().of("system").size() == 1; }));

    // A stated length past 100 MiB drops what is buffered; the next packet is read normally.
    chat->pushRaw(rawPacket(104857589) + "tail bytes that go with it");
    ASSERT_TRUE(world.waitFor([&] { return tool().reader().oversizeDrops() == 1; }));
    EXPECT_EQ(tool().reader().pendingSize(), 0);
    Json::Value second = cmd("sysmsg");
    second["content"] = "after oversize";
    chat->push(second);
    ASSERT_TRUE(world.waitFor([&] { return rec().of("system").size() == 2; }));
    EXPECT_EQ(tool().connectState, BarrageTool::StateLoggedIn);

    // Nested arrays past the parser's depth cost that packet only: once they left the client
    // deaf for good while it still showed itself logged in.
    const std::string nested = std::string(2000, '[') + std::string(2000, ']');
    Json::Value third = cmd("sysmsg");
    third["content"] = "after nesting, same write";
    chat->pushRaw(rawPacket(uint32_t(nested.size())) + nested + standin::ChatServer::packet(third));
    ASSERT_TRUE(world.waitFor([&] { return rec().of("system").size() == 3; }));
    Json::Value fourth = cmd("sysmsg");
    fourth["content"] = "next write";
    chat->push(fourth);
    ASSERT_TRUE(world.waitFor([&] { return rec().of("system").size() == 4; }));
    EXPECT_EQ(tool().connectState, BarrageTool::StateLoggedIn);
}

TEST_F(BarrageConnectionTest, AnErrorStormIsOneRetry) {
    int second = chat->addListener();
    Json::Value servers = twoServers(second);
    enterRoom(servers);
    ASSERT_TRUE(loggedIn());
    Json::Value error = cmd("error");
    error["code"] = 1;
    std::string storm;
    for (int i = 0; i < 1000; ++i) storm += standin::ChatServer::packet(error);
    chat->pushRaw(storm);
    ASSERT_TRUE(world.waitFor([&] { return rec().errors.size() == 1000; }));
    EXPECT_TRUE(tool().loginRetryPending());
    world.loop().advance(4999);
    world.waitFor([] { return false; }, 50);
    EXPECT_EQ(chat->accepted(second), 0);
    world.loop().advance(1);
    ASSERT_TRUE(world.waitFor([&] { return chat->loginsAccepted(second) == 1 && tool().connectState == 3; }));
    // Once a thousand retries would each have torn down the connection the last one made.
    world.loop().advance(15000);
    world.waitFor([] { return false; }, 100);
    EXPECT_EQ(chat->accepted(), 2);
    EXPECT_EQ(tool().connectState, BarrageTool::StateLoggedIn);
    EXPECT_FALSE(tool().loginRetryPending());
}

TEST_F(BarrageConnectionTest, HeartbeatEveryThirtySecondsIsEchoedAndSilenceReconnects) {
    int second = chat->addListener();
    Json::Value servers = twoServers(second);
    enterRoom(servers);
    ASSERT_TRUE(loggedIn());

    world.loop().advance(29999);
    EXPECT_EQ(chat->heartbeats(), 0);
    world.loop().advance(1);
    ASSERT_TRUE(world.waitFor([&] { return chat->heartbeats() == 1; }));
    // The echo is an empty packet: it waits in the buffer and is no command.
    ASSERT_TRUE(world.waitFor([&] { return tool().reader().pendingSize() == 12; }));
    Json::Value live = cmd("live");
    chat->push(live);
    ASSERT_TRUE(world.waitFor([&] { return rec().of("live").size() == 1; }));
    EXPECT_EQ(tool().reader().pendingSize(), 0);

    // The last command came at 30 s; the heartbeat at 330 s finds exactly 300 s of silence.
    world.loop().advance(270000);
    ASSERT_TRUE(world.waitFor([&] { return chat->heartbeats(chat->port()) == 10; }));
    EXPECT_EQ(chat->accepted(second), 0);
    world.loop().advance(30000);
    ASSERT_TRUE(world.waitFor([&] { return chat->loginsAccepted(second) == 1 && tool().connectState == 3; }));
    EXPECT_EQ(chat->heartbeats(chat->port()), 10);  // no heartbeat at the silent tick
}

TEST_F(BarrageConnectionTest, ThreeDeadServersGiveOneAlert) {
    Json::Value servers;
    for (int i = 0; i < 3; ++i) servers.append(serverEntry(deadPort()));
    enterRoom(servers);
    ASSERT_TRUE(world.waitFor([&] { return !alerts().empty(); }));
    EXPECT_EQ(alerts(), std::vector<std::string>{"连接聊天服失败"});
    auto alert = ui::test::lastAlert();
    EXPECT_EQ(alert->message, "");
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"确定"});
    EXPECT_EQ(tool().connectState, BarrageTool::StateClosed);
    EXPECT_EQ(tool().socketConnectNum, 3);
    EXPECT_EQ(tool().socketClient, nullptr);
    // Attempts went 0, 1, 2; each failure closes, starts the next and reports the state.
    EXPECT_EQ(rec().states, (std::vector<int64_t>{1, 0, 1, 1, 0, 1, 1, 0}));
    world.loop().advance(60000);
    world.waitFor([] { return false; }, 100);
    EXPECT_EQ(alerts().size(), 1u);
    EXPECT_EQ(tool().connectState, BarrageTool::StateClosed);
}

TEST_F(BarrageConnectionTest, RefusedLoginIsRetriedOnTheNextServerAfterFiveSecondsThenLonger) {
    int second = chat->addListener();
    standin::ChatServer::Behaviour refuse;
    refuse.refuseLogin = true;
    chat->setBehaviourAll(refuse);
    Json::Value servers = twoServers(second);
    enterRoom(servers);
    ASSERT_TRUE(world.waitFor([&] { return chat->receivedCommands("loginreq", chat->port()).size() == 1; }));
    ASSERT_TRUE(world.waitFor([&] { return tool().lastRecMsgTime > 0; }));  // the refusal arrived
    EXPECT_EQ(tool().connectState, BarrageTool::StateConnected);

    world.loop().advance(4999);
    world.waitFor([] { return false; }, 50);
    EXPECT_EQ(chat->accepted(second), 0);
    world.loop().advance(1);
    ASSERT_TRUE(world.waitFor([&] { return chat->receivedCommands("loginreq", second).size() == 1; }));
    EXPECT_EQ(tool().socketConnectNum, 0);  // login failures are no connection failures

    // The second refuses too: the wait doubles, then it is the first one's turn again, and it
    // lets us in.
    chat->setBehaviour(chat->port(), {});
    ASSERT_TRUE(world.waitFor([&] { return tool().loginRetryPending() && tool().lastRecMsgTime > 0; }));
    EXPECT_EQ(tool().nextLoginRetrySeconds(), 20);  // the one after this
    world.loop().advance(9999);
    world.waitFor([] { return false; }, 50);
    EXPECT_EQ(chat->accepted(chat->port()), 1);
    world.loop().advance(1);
    ASSERT_TRUE(loggedIn());
    EXPECT_EQ(chat->accepted(chat->port()), 2);
    EXPECT_TRUE(alerts().empty());
    // A login that succeeds starts the waits over.
    EXPECT_EQ(tool().nextLoginRetrySeconds(), 5);
}

TEST_F(BarrageConnectionTest, LeavingDuringTheLoginRetryStopsIt) {
    standin::ChatServer::Behaviour refuse;
    refuse.refuseLogin = true;
    chat->setBehaviour(chat->port(), refuse);
    Json::Value servers;
    servers.append(serverEntry(chat->port()));
    enterRoom(servers);
    ASSERT_TRUE(world.waitFor([&] { return tool().lastRecMsgTime > 0; }));
    tool().closeSocket();
    tool().resetBarrageData();
    world.loop().advance(5000);
    world.waitFor([] { return false; }, 50);
    EXPECT_EQ(chat->accepted(), 1);
    EXPECT_EQ(tool().connectState, BarrageTool::StateClosed);
}

TEST_F(BarrageConnectionTest, PartialPacketOfAClosedConnectionDoesNotSpoilTheNextOne) {
    int second = chat->addListener();
    Json::Value servers = twoServers(second);
    standin::ChatServer::Behaviour silent;
    silent.silent = true;
    chat->setBehaviour(chat->port(), silent);
    enterRoom(servers);
    ASSERT_TRUE(world.waitFor([&] { return chat->openConnections(chat->port()) == 1; }));
    // Half a packet, then the first server goes away.
    std::string half = standin::ChatServer::packet(cmd("getuc")).substr(0, 20);
    chat->pushRaw(half, chat->port());
    ASSERT_TRUE(world.waitFor([&] { return tool().reader().pendingSize() == 20; }));
    chat->closeConnections(chat->port());
    // The drop counts one failure (below the two servers): the client moves on to the second.
    ASSERT_TRUE(loggedIn());
    EXPECT_EQ(chat->loginsAccepted(second), 1);
    EXPECT_TRUE(alerts().empty());
}

// A hostile server's lines may each be as long as a body: the queue keeps them within its
// byte budget (on the text reading and on the tree reading alike), the process does not grow
// by what a thousand of them would hold, and an ordinary line after them still reaches the
// room page.
TEST_F(BarrageConnectionTest, AFloodOfHugeLinesStaysWithinTheQueuesByteBudget) {
    Json::Value servers;
    servers.append(serverEntry(chat->port()));
    enterRoom(servers);
    ASSERT_TRUE(loggedIn());
    tool().startTimer();  // pacing runs on the manual clock: nothing leaves until it moves

    const size_t rssBefore = residentBytes();
    const size_t budget = tool().barragePool.budgetBytes();
    size_t most = 0;
    constexpr int kLines = 96;  // about 190 MiB held as lines without a byte bound
    for (int i = 0; i < kLines; ++i) {
        Json::Value line = cmd("chatmessage");
        line["fromuid"] = 1000 + i;
        // Every other line has an escape, which the text check leaves to the tree.
        const char marker = char('a' + i % 26);
        line["content"] = std::string(i % 2 ? "\n" : "") +
                          std::string(BarragePacketReader::kMaxBodyLength - 1000, 'x') + marker;
        chat->push(line);  // one at a time: the server's own buffer would count in the process
        ASSERT_TRUE(world.waitFor([&] {
            most = std::max(most, tool().barragePool.bytes());
            return !tool().barragePool.empty() && tool().barragePool.back().text.back() == marker &&
                   tool().barragePool.back().text.size() > BarragePacketReader::kMaxBodyLength - 1000;
        })) << "line " << i;
    }
    EXPECT_LE(most, budget);
    EXPECT_LE(tool().barragePool.bytes(), budget);
    EXPECT_GE(tool().barragePool.size(), 1u);
    EXPECT_EQ(tool().reader().skippedBodies(), 0u);  // each line was read, none skipped
    const size_t grown = residentBytes() - std::min(residentBytes(), rssBefore);
    if (!kSanitized) {
        EXPECT_LT(grown, size_t(32) << 20) << "resident memory grew by " << (grown >> 20) << " MiB";
    }

    Json::Value good = cmd("chatmessage");
    good["fromuid"] = 7;
    good["content"] = "after the flood";
    chat->push(good);
    ASSERT_TRUE(world.waitFor([&] { return tool().barragePool.back().text == "after the flood"; }));
    for (int tick = 0; tick < 10 && tool().barragePool.size() > 0; ++tick) world.loop().advance(20);
    auto lines = rec().of("barrage");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().packet["fromuid"].asInt(), 7);
    EXPECT_TRUE(lines.back().text == "after the flood");  // not printed: it may be a flood line
    EXPECT_TRUE(tool().barragePool.empty());
}

TEST_F(BarrageConnectionTest, CommandsSentCarryEscapedTextAndTheEmojiMask) {
    BarrageTool::setEmojiCodeProvider([](const std::string& text) -> int64_t {
        return text.find("[wn]") != std::string::npos ? 0b110 : 0;
    });
    Json::Value servers;
    servers.append(serverEntry(chat->port()));
    enterRoom(servers);
    ASSERT_TRUE(loggedIn());
    tool().girlEmoPermission = 0b011;

    tool().sendMsgCommand("a<b & 'c' [wn]", false);
    tool().sendMsgCommand("plain", false);
    tool().sendMsgCommand("hot line", true);
    tool().sendMsgCommand("", false);
    tool().sendGiftCommand(Json::Value(Json::objectValue));
    Json::Value zero;
    zero["gift"] = 3;
    zero["count"] = 0;
    tool().sendGiftCommand(zero);
    Json::Value gift;
    gift["gift"] = "3";
    gift["count"] = 2;
    gift["name"] = "鲜花";
    tool().sendGiftCommand(gift);
    tool().sendCdnCommand("31", 2);
    ASSERT_TRUE(world.waitFor([&] { return chat->receivedCommands("cdn").size() == 1; }));
    BarrageTool::setEmojiCodeProvider(nullptr);

    auto lines = chat->receivedCommands("chatmessage");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["content"].asString(), "a&lt;b &amp; &apos;c&apos; [wn]");
    EXPECT_EQ(lines[0]["useemot"].asString(), "1#2;");
    EXPECT_EQ(lines[0]["toid"].asInt(), 0);
    EXPECT_EQ(lines[0]["style"][0]["color"].asString(), "black");
    EXPECT_EQ(lines[1]["useemot"].asString(), "1#0;");
    EXPECT_EQ(lines[2]["hot"].asInt(), 1);
    EXPECT_FALSE(lines[2].isMember("useemot"));

    auto gifts = chat->receivedCommands("Gift.Use");
    ASSERT_EQ(gifts.size(), 1u);
    EXPECT_EQ(gifts[0]["pid"].asInt(), 3);
    EXPECT_EQ(gifts[0]["count"].asInt(), 2);
    ASSERT_EQ(rec().of("gift").size(), 1u);  // the echo, before the server saw it
    EXPECT_EQ(rec().of("gift")[0].text, "通过聊天送2个鲜花");
    auto cdn = chat->receivedCommands("cdn")[0];
    EXPECT_EQ(cdn["swline"].asInt(), 3);
    EXPECT_EQ(cdn["swrate"].asInt(), 2);
}

TEST_F(BarrageConnectionTest, NoServerListOrAConnectInProgressIsIgnored) {
    tool().loadBarrageServerInfo("5", "主播", "100", Json::Value());
    tool().connectIMServer();
    EXPECT_EQ(tool().connectState, BarrageTool::StateClosed);
    EXPECT_EQ(tool().serversArray, Json::Value());

    Json::Value servers;
    servers.append(serverEntry(chat->port()));
    enterRoom(servers);
    auto socket = tool().socketClient;
    tool().connectIMServer();
    EXPECT_EQ(tool().socketClient, socket);
    ASSERT_TRUE(loggedIn());
    EXPECT_EQ(chat->accepted(), 1);
}

// Credentials come from the API stand-in, then the client connects and logs in with them.
class BarrageCredentialsTest : public ::testing::Test {
protected:
    BarrageWorld world;
    testsupport::StandinFixture standin{[] {
        standin::Service::Options o;
        o.features = {"api", "chat"};
        return o;
    }()};
    void SetUp() override {
        setenv("KORVEL_API_BASE", standin.baseUrl().c_str(), 1);
        KXAppConfig::reload();
        KXNetWorkManager::reset();
    }
    void TearDown() override {
        KXNetWorkManager::reset();
        unsetenv("KORVEL_API_BASE");
        KXAppConfig::reload();
    }
    // Each step waits on real sockets as long as the client gives a request of its own: its
    // timeout runs on the manual clock here and never fires, so nothing sooner is promised.
    static int stepMs() { return int(KXAppConfig::shared().requestTimeoutSeconds() * 1000); }
};

TEST_F(BarrageCredentialsTest, ViewerCredentialsFromTheApiLeadToALogin) {
    auto chat = standin->feature<standin::ChatServer>("chat");
    Json::Value servers;
    servers.append(serverEntry(chat->port()));
    world.tool->loadBarrageServerInfo("5", "主播", "100", servers);
    int answer = -1;
    world.tool->loadChatRoomInfo("5", [&](bool ok) { answer = ok; });
    ASSERT_TRUE(world.waitFor([&] { return answer != -1; }, stepMs())) << "no answer from the API";
    ASSERT_EQ(answer, 1);
    ASSERT_TRUE(world.waitFor([&] { return world.tool->connectState == BarrageTool::StateLoggedIn; }, stepMs()))
        << "credentials came, no login; state " << world.tool->connectState;
    EXPECT_EQ(world.tool->userUid, "900001");
    auto request = standin.api().lastRequest("api/public/room.viewer");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.params()["uid"], "5");
    auto login = chat->receivedCommands("loginreq").at(0);
    EXPECT_EQ(login["uid"].asInt(), 900001);
    EXPECT_EQ(login["gid"].asInt(), 1001);
    EXPECT_EQ(login["roomdata"]["fansLevel"].asInt(), 0);
}

TEST_F(BarrageCredentialsTest, RefusedCredentialsLeaveTheClientClosed) {
    auto chat = standin->feature<standin::ChatServer>("chat");
    standin.api().setError("api/public/room.viewer", 3, "no");
    Json::Value servers;
    servers.append(serverEntry(chat->port()));
    world.tool->loadBarrageServerInfo("5", "主播", "100", servers);
    int answer = -1;
    world.tool->loadChatRoomInfo("5", [&](bool ok) { answer = ok; });
    ASSERT_TRUE(world.waitFor([&] { return answer != -1; }, stepMs())) << "no answer from the API";
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(world.tool->connectState, BarrageTool::StateClosed);
    EXPECT_EQ(chat->accepted(), 0);
}

}  // namespace
