// The stand-in's side of the room activities: the chat server's partner-game pack commands and
// the API's checks on lottery draws; the files a test outside the process reads the draws and
// the chat lines from.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/RawHttp.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TempDir.h"
#include "tools/standin/ChatServer.h"
#include "tools/standin/HttpMessage.h"

namespace {

// The level key is left out when no level is given, rather than sent as null: command("loginreq")
// holds cmdid alone, command("tvrontime", "1800") both keys.
Json::Value command(const std::string& cmdid, const Json::Value& level = Json::Value()) {
    Json::Value c;
    c["cmdid"] = cmdid;
    if (!level.isNull()) c["level"] = level;
    return c;
}

// Level goes beside cmdid as a string, while account and server id sit one step down in tvrinfo.
// The server_name sent here is a decoy: the claim test later expects the name that the chat server
// has for that id.
Json::Value claim(const std::string& level, const std::string& account, const std::string& server) {
    Json::Value c = command("tvrget", level);
    c["tvrinfo"]["account"] = account;
    c["tvrinfo"]["server_id"] = server;
    c["tvrinfo"]["server_name"] = "ignored";
    return c;
}

// Takes both arguments by value and moves them into the options, so a caller can pass braces
// directly.
standin::Service::Options only(std::vector<std::string> features, standin::StringMap flags = {}) {
    standin::Service::Options o;
    o.features = std::move(features);
    o.flags = std::move(flags);
    return o;
}

// Reads one JSON value per line. A line that doesn't parse fails the test but still adds its
// value, so indexes stay in step with the file. A file that can't be opened gives an empty vector,
// which callers catch by checking the size first.
std::vector<Json::Value> recordLines(const std::string& path) {
    std::vector<Json::Value> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        Json::Value v;
        EXPECT_TRUE(standin::parseJsonText(line, v)) << line;
        out.push_back(v);
    }
    return out;
}

TEST(StandinTvr, PacksChecksAndClaimsFollowTheWatchTime) {
    testsupport::StandinFixture fixture(only({"chat"}));
    auto& chat = *fixture->feature<standin::ChatServer>("chat");
    // A command outside the pack set gets a null answer, which the caller can tell from a reply
    // object.
    EXPECT_TRUE(chat.answerTvr(command("loginreq")).isNull());

    // With an online time of 2000, the 600 and 1800 packs are reached and read 0, while 3600 is
    // not and reads 1. Status 2 appears further down, once a pack has been claimed.
    Json::Value state = chat.answerTvr(command("tvronlinetm"));
    EXPECT_EQ(state["onlinetm"].asInt64(), 2000);
    EXPECT_EQ(state["own"]["600"]["status"].asString(), "0");
    EXPECT_EQ(state["own"]["1800"]["status"].asString(), "0");
    EXPECT_EQ(state["own"]["3600"]["status"].asString(), "1");
    EXPECT_TRUE(state["tvrinfo"].isObject());

    Json::Value check = chat.answerTvr(command("tvrontime", "1800"));
    EXPECT_EQ(check["onlinetm"].asInt64(), 2000);
    EXPECT_EQ(check["level"].asInt64(), 1800);

    // The cases share one chat server, so their order matters. The refused claims on 1800 must
    // leave it unclaimed, or the accepted case would get 3, and the last case gets 3 only because
    // the one before it succeeded. An empty server id and an unknown one give the same code 5.
    struct Case {
        const char* what;
        Json::Value request;
        int code;
    } cases[] = {
        {"unknown pack", claim("900", "tvr_1", "1"), 1},
        {"not yet earned", claim("3600", "tvr_1", "1"), 2},
        {"no account", claim("1800", "", "1"), 4},
        {"no server", claim("1800", "tvr_1", ""), 5},
        {"unknown server", claim("1800", "tvr_1", "99"), 5},
        {"accepted", claim("1800", "tvr_1", "2"), 0},
        {"again", claim("1800", "tvr_1", "2"), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value reply = chat.answerTvr(c.request);
        EXPECT_EQ(reply["cmdid"].asString(), "tvrget");
        EXPECT_EQ(reply["code"].asInt(), c.code);
        EXPECT_FALSE(reply["message"].asString().empty());
    }
    // Asks for the state again to see that the claim was kept: 1800 moved from 0 to 2, and the
    // account and server now fill tvrinfo.
    state = chat.answerTvr(command("tvronlinetm"));
    EXPECT_EQ(state["own"]["1800"]["status"].asString(), "2");
    EXPECT_EQ(state["tvrinfo"]["account"].asString(), "tvr_1");
    EXPECT_EQ(state["tvrinfo"]["server_name"].asString(), "二区 虎跃");  // the server's own name
}

TEST(StandinLottery, DrawsNeedASessionARoomAndAWholeCaptcha) {
    testsupport::TempDir dir(false);
    const std::string record = dir.file("draws.jsonl");
    testsupport::StandinFixture fixture(only({"api", "lottery"}, {{"lottery.record", record}}));
    const int port = fixture->httpPort();
    // The first case sends an empty sid, the second no roomId at all. The captcha is optional but
    // indivisible: none of its three fields passes, all three pass, and the challenge alone gives
    // 3.
    struct Case {
        const char* what;
        std::string form;
        int code;
    } cases[] = {
        {"no session", "roomId=10001&sid=", 1},
        {"no room", "sid=t", 2},
        {"half a captcha", "roomId=10001&sid=t&geetest_challenge=c", 3},
        {"plain", "roomId=10001&sid=t", 0},
        {"captcha", "roomId=10001&sid=t&geetest_challenge=c&geetest_seccode=s&geetest_validate=v", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto reply = testsupport::rawHttp(port, "POST", "/api/actives/lottery/lottery.6", c.form,
                                          {{"Content-Type", "application/x-www-form-urlencoded"}});
        ASSERT_TRUE(reply.ok);
        Json::Value body;
        ASSERT_TRUE(standin::parseJsonText(reply.body, body)) << reply.body;
        EXPECT_EQ(body["code"].asInt(), c.code);
        // Only a granted draw is checked for data; for a refusal the code is all that counts.
        if (c.code == 0) {
            EXPECT_EQ(body["data"]["unit"].asInt(), 10);
        }
    }
    // Every draw asked for, in order, with its room and the answer given.
    auto lines = recordLines(record);
    // Refused draws are recorded too, so five requests give five lines. The size has to match
    // before the loop uses one index for both lists.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // Index 1 is the case without a room. An empty string and an absent key both read as ""
        // here, so either form in the record passes.
        EXPECT_EQ(lines[i]["roomId"].asString(), i == 1 ? "" : "10001");
        EXPECT_EQ(lines[i]["code"].asInt(), cases[i].code);
    }
}

TEST(StandinChatRecord, ChatLinesReceivedAreAppendedToTheRecordFile) {
    testsupport::TempDir dir(false);
    const std::string record = dir.file("chat.jsonl");
    testsupport::StandinFixture fixture(only({"chat"}, {{"chat.record", record}}));
    auto& chat = *fixture->feature<standin::ChatServer>("chat");
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(chat.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    Json::Value line;
    line["cmdid"] = "chatmessage";
    line["content"] = "主播好 [wn]";
    Json::Value other;
    other["cmdid"] = "cdn";
    // A plain packet, then a compressed one: both are recorded as read; other commands are not.
    const std::string bytes = standin::ChatServer::packet(line) + standin::ChatServer::packet(other) +
                              standin::ChatServer::packet(line, true);
    // All three packets leave in a single send, so the server has to find their borders in the
    // byte stream by itself.
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The send returns before the server has read anything, hence the polling. The wait is for
    // three objects, because received() counts the "cdn" command as well, although the record
    // holds only two lines.
    while (chat.received().size() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    close(fd);
    ASSERT_EQ(chat.received().size(), 3u);
    auto lines = recordLines(record);
    ASSERT_EQ(lines.size(), 2u);
    // A record wraps the received object with the port it came in on. The plain and the compressed
    // packet must give the same content.
    for (const auto& l : lines) {
        EXPECT_EQ(l["port"].asInt(), chat.port());
        EXPECT_EQ(l["object"]["content"].asString(), "主播好 [wn]");
    }
}

}  // namespace
