// The stand-in's HTTP core and its web API feature, over real loopback connections.
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "tests/support/RawHttp.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TempDir.h"
#include "tools/standin/HttpMessage.h"

namespace {

using testsupport::rawHttp;

// Fixture files go into a temporary directory, a service is started over it, and the tests compare
// what comes back for each URL with what the file or override should give. Tests that change
// replies do so through the fixture's api object while the requests still travel over a socket, so
// both meet in the running service. Two tests hold a raw socket themselves to decide when the
// client leaves, and the last one calls the decoding functions with no service at all.
void writeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

// Text that does not parse fails the test without ending it. Comparing parsed values leaves key
// order and spacing out of the comparison.
Json::Value parse(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(standin::parseJsonText(text, value)) << text;
    return value;
}

class ApiTest : public ::testing::Test {
protected:
    ApiTest() : fixture_(makeOptions()) {}

    standin::Service::Options makeOptions() {
        std::string api = dir_.path() + "/api";
        // A bare value gets the envelope: this file comes back as code 0, message "ok", with the
        // object under data. The login file below carries its own code and is sent as it stands.
        writeFile(api + "/user/user.info.json", R"({"uid":"7"})");
        writeFile(api + "/auth/user.login.json", R"({"code":3,"message":"密码错误","data":null})");
        writeFile(api + "/static/game.lists/20-1.json", R"([1,2])");
        // Answers for names in this folder that have no file of their own, such as 88.json.
        writeFile(api + "/static/live.gifts/_default.json", R"({"gifts":[]})");
        writeFile(api + "/user/upload.avatar.txt", "ok[\"a.jpg\"]");
        writeFile(api + "/broken.json", "{not json");
        // Lies one level above the api folder; its "outside" text is the marker that would show a
        // path had climbed out.
        writeFile(dir_.path() + "/secret.json", R"({"code":0,"data":"outside"})");
        standin::Service::Options options;
        options.fixtureDir = dir_.path();
        options.features = {"api"};
        return options;
    }

    int port() { return fixture_->httpPort(); }

    // Must stay declared before fixture_: makeOptions() writes into this directory while fixture_
    // is being initialised, and members are destroyed in reverse, so the service goes before its
    // directory.
    testsupport::TempDir dir_{false};
    testsupport::StandinFixture fixture_;
};

TEST_F(ApiTest, FixturesAreWrappedRawOrDefaultedByTheirShape) {
    struct Case {
        std::string target;
        int status;
        std::string body;  // compact JSON, or text
    } cases[] = {
        {"/api/user/user.info?sid=x", 200, R"({"code":0,"data":{"uid":"7"},"message":"ok"})"},
        {"/api/auth/user.login", 200, R"({"code":3,"data":null,"message":"密码错误"})"},
        {"/api/static/game.lists/20-1.json", 200, R"({"code":0,"data":[1,2],"message":"ok"})"},
        {"/api/static/live.gifts/88.json", 200, R"({"code":0,"data":{"gifts":[]},"message":"ok"})"},
        {"/api/user/upload.avatar?sid=1", 200, "ok[\"a.jpg\"]"},
        {"/api/nothing/here", 404, R"({"code":404,"data":null,"message":"not found: /api/nothing/here"})"},
        {"/api/../secret.json", 404, ""},
        {"/api/%2e%2e/secret.json", 404, ""},
        {"/api/broken", 500, ""},
        {"/elsewhere", 404, ""},
    };
    for (auto& c : cases) {
        auto reply = rawHttp(port(), "GET", c.target);
        ASSERT_TRUE(reply.ok) << c.target;
        EXPECT_EQ(reply.status, c.status) << c.target;
        // An empty expected body means that only the status matters, plus that the marker from
        // secret.json has not leaked.
        if (c.body.empty()) {
            EXPECT_EQ(reply.body.find("outside"), std::string::npos) << c.target;
        } else if (c.body[0] == '{') {
            EXPECT_EQ(parse(reply.body), parse(c.body)) << c.target;
        } else {
            EXPECT_EQ(reply.body, c.body) << c.target;
        }
    }
}

TEST_F(ApiTest, OverridesWinUntilResetAndRequestsAreRecorded) {
    auto& api = fixture_.api();
    // Override paths work with or without a leading slash, and a trailing * covers any last part,
    // so 9.json below gets this data instead of the folder's _default.json.
    api.setError("api/user/user.info", 100, "请重新登录");
    api.setData("/api/static/live.gifts/*", Json::Value("any gift list"));
    api.setRawReply("api/raw", standin::Reply::text("plain", 503));
    api.setHandler("api/echo", [](const standin::Request& r) {
        Json::Value echo;
        for (auto& [k, v] : r.params()) echo[k] = v;
        return standin::Reply::envelope(0, r.method, echo);
    });

    EXPECT_EQ(parse(rawHttp(port(), "GET", "/api/user/user.info").body)["code"].asInt(), 100);
    EXPECT_EQ(parse(rawHttp(port(), "GET", "/api/static/live.gifts/9.json").body)["data"].asString(), "any gift list");
    auto raw = rawHttp(port(), "GET", "/api/raw");
    EXPECT_EQ(raw.status, 503);
    EXPECT_EQ(raw.body, "plain");
    // One value comes from the query and two from the form body; the echo handler sees them merged
    // in params(), while the recorded request keeps query and form() apart.
    auto echo = parse(rawHttp(port(), "POST", "/api/echo?q=1", "name=%E5%BC%A0+san&empty=",
                              {{"Content-Type", "application/x-www-form-urlencoded"}})
                          .body);
    EXPECT_EQ(echo["message"].asString(), "POST");
    EXPECT_EQ(echo["data"]["name"].asString(), "张 san");
    EXPECT_EQ(echo["data"]["q"].asString(), "1");
    EXPECT_EQ(echo["data"]["empty"].asString(), "");

    auto seen = api.lastRequest("api/echo");
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.form().at("name"), "张 san");
    EXPECT_EQ(seen.query.at("q"), "1");
    // A request answered by an override is counted too.
    EXPECT_EQ(api.requestCount("api/user/user.info"), 1u);

    api.reset();
    EXPECT_EQ(parse(rawHttp(port(), "GET", "/api/user/user.info").body)["data"]["uid"].asString(), "7");
}

TEST_F(ApiTest, DelayedReplySurvivesAClientThatLeftAndAServiceThatStops) {
    fixture_.api().setDelay("api/user/user.info", 200);
    auto start = std::chrono::steady_clock::now();
    auto reply = rawHttp(port(), "GET", "/api/user/user.info");
    EXPECT_EQ(reply.status, 200);
    // The bound is 10 ms under the delay, leaving room for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));

    // A client that gives up before the reply, and one still waiting when the service stops.
    int early = testsupport::connectLoopback(port());
    std::string get = "GET /api/user/user.info HTTP/1.1\r\nHost: x\r\n\r\n";
    // MSG_NOSIGNAL makes a send on a broken connection return an error instead of raising SIGPIPE,
    // which would end the test process.
    send(early, get.data(), get.size(), MSG_NOSIGNAL);
    close(early);
    fixture_.api().setDelay("api/user/user.info", 60000);
    int waiting = testsupport::connectLoopback(port());
    send(waiting, get.data(), get.size(), MSG_NOSIGNAL);
    // Gives the service time to take in the waiting request, so that stop() meets a reply still
    // pending for about a minute.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fixture_->stop();
    char c;
    // 0 is an orderly close and -1 an error such as a reset; a positive count would mean reply
    // bytes arrived.
    EXPECT_LE(recv(waiting, &c, 1, 0), 0);
    close(waiting);
}

TEST(ServiceTest, StreamedReplyNoticesTheClientLeaving) {
    standin::Service::Options options;
    options.features = {"api"};
    testsupport::StandinFixture fixture(options);
    std::atomic<int> closes{0};
    std::shared_ptr<standin::Stream> stream;
    // The handler is added on the loop thread, and the call returns only afterwards, so the route
    // exists before the client connects.
    fixture->runOnLoopSync([&] {
        fixture->addHttpAsyncHandler("/tick", [&](const standin::Request&, std::shared_ptr<standin::Responder> r) {
            // Keeping the stream in the test's variable lets it be written to long after the
            // handler has returned.
            stream = r->startStream(200, {{"Content-Type", "text/plain"}});
            stream->onClose([&] { ++closes; });
            stream->write("first;");
        });
    });
    int fd = testsupport::connectLoopback(fixture->httpPort());
    std::string get = "GET /tick HTTP/1.1\r\nHost: x\r\n\r\n";
    send(fd, get.data(), get.size(), MSG_NOSIGNAL);
    std::string got;
    char buf[4096];
    // TCP may deliver the head and the first chunk in separate pieces, so reading goes on until
    // the chunk's text is in.
    while (got.find("first;") == std::string::npos) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        got.append(buf, size_t(n));
    }
    EXPECT_NE(got.find("Transfer-Encoding: chunked"), std::string::npos);
    close(fd);
    // Writes after the client left fail and the close hook runs once.
    bool open = true;
    // A write just after the close can still succeed, because the service has not yet noticed it;
    // up to 200 tries 10 ms apart allow about two seconds.
    for (int i = 0; i < 200 && open; ++i) {
        fixture->runOnLoopSync([&] { open = stream->write(std::string(4096, 'x')); });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(open);
    EXPECT_EQ(closes.load(), 1);
    // Releases the test's reference on the loop thread, where the stream was made and written, not
    // on the test thread at the end of the scope.
    fixture->runOnLoopSync([&] { stream.reset(); });
}

TEST(ServiceTest, RequestDecodingTable) {
    // %20 becomes a space, while the malformed %zz and the cut-off %4 stay as written; + turns
    // into a space only when the flag is true.
    EXPECT_EQ(standin::percentDecode("a%20b+c%zz%4", false), "a b+c%zz%4");
    EXPECT_EQ(standin::percentDecode("a+b", true), "a b");
    // A repeated name keeps its last value (a is 2, not 1), a name without = gets an empty value,
    // and =x is stored under the empty name.
    auto form = standin::parseUrlEncoded("a=1&&b=%E4%B8%AD&c&a=2&=x");
    EXPECT_EQ(form.at("a"), "2");
    EXPECT_EQ(form.at("b"), "中");
    EXPECT_EQ(form.at("c"), "");
    EXPECT_EQ(form.at(""), "x");
}

}  // namespace
