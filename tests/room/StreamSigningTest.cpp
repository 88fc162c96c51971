#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "app/net/LiveTool.h"
#include "platform/base/Files.h"
#include "room/KXPlayLiveModel.h"
#include "tests/room/RoomTestSupport.h"
#include "tests/support/StandinFixture.h"
#include "tools/standin/SignedCdn.h"

namespace {

// A status of 0 means there was no usable reply: a foreign address, a failed connection or no HTTP
// status line.
struct HttpHead {
    int status = 0;
    std::string body;  // the first body bytes received
};

// Sends one GET for an http://127.0.0.1:PORT/... URL and reads the status line and the first
// bytes of the body (live streams never end), within a deadline.
HttpHead fetchHead(const std::string& url) {
    HttpHead head;
    const std::string prefix = "http://127.0.0.1:";
    if (url.rfind(prefix, 0) != 0) return head;
    size_t slash = url.find('/', prefix.size());
    int port = std::stoi(url.substr(prefix.size(), slash - prefix.size()));
    std::string target = slash == std::string::npos ? "/" : url.substr(slash);

    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return head;
    }
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    (void)!::write(fd, request.data(), request.size());
    std::string data;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        size_t end = data.find("\r\n\r\n");
        // Stops once 16 bytes have followed the 4-byte blank line: with the header end found at
        // 100, that is at 120 bytes. Waiting for the end of the reply would use up the whole
        // deadline on a live stream.
        if (end != std::string::npos && data.size() >= end + 4 + 16) break;
        pollfd p{fd, POLLIN, 0};
        // A quiet 200 ms leads back to the deadline check instead of blocking in read().
        if (::poll(&p, 1, 200) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // The server has closed the connection, which is how a refusal with a short body ends the
        // loop.
        if (n <= 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // In "HTTP/1.1 200 OK" the code is the three characters from offset 9; the size check makes
    // sure they have arrived.
    if (data.rfind("HTTP/1.", 0) == 0 && data.size() > 12) head.status = std::stoi(data.substr(9, 3));
    size_t end = data.find("\r\n\r\n");
    if (end != std::string::npos) head.body = data.substr(end + 4);
    return head;
}

class StreamSigningTest : public RoomTest {
protected:
    void SetUp() override {
        // Goes first because it unsets KORVEL_API_BASE. The address is set afterwards, and the
        // second reload makes the configuration read it.
        RoomTest::SetUp();
        standin_ = std::make_unique<testsupport::StandinFixture>();
        setenv("KORVEL_API_BASE", standin_->baseUrl().c_str(), 1);
        KXAppConfig::reload();
    }
    void TearDown() override {
        RoomTest::TearDown();
        standin_.reset();
        unsetenv("KORVEL_API_BASE");
        KXAppConfig::reload();
    }

    // Returns null when the reply is a refusal, the request fails or 5000 ms pass, so callers
    // assert on the result. All three callbacks set done, which ends the wait early on failure
    // too.
    std::shared_ptr<KXRoomInfo> loadRoom(const std::string& id) {
        std::shared_ptr<KXRoomInfo> info;
        bool done = false;
        LiveTool::loadRoomInfoWithRoomId(
            id, [&](const Json::Value& reply) { info = KXRoomInfo::fromJson(reply["data"]), done = true; },
            [&](const Json::Value&) { done = true; }, [&](const NetError&) { done = true; });
        base::RunLoop::main().runUntil([&] { return done; }, 5000);
        return info;
    }

    standin::SignedCdn& signedCdn() { return *standin_->service().feature<standin::SignedCdn>("signedcdn"); }

    std::unique_ptr<testsupport::StandinFixture> standin_;
};

TEST_F(StreamSigningTest, RoomFromTheStandinPlaysFromItsSignedCdnLine) {
    auto info = loadRoom("10001");
    ASSERT_TRUE(info && info->flashvars && info->flashvars->cdnsConfig());
    EXPECT_EQ(info->flashvars->getIPPort()[0]["port"].asInt(), standin_->port("chat"));
    KXPlayLiveModel model(*info);
    // Wi-Fi, nobody signed in: route 0 ("21" with 22 and 23), quality 1.
    ASSERT_EQ(model.cdnArray().size(), 4u);
    EXPECT_EQ(model.cdn(), "22");
    EXPECT_EQ(KXCdnTool::getRouteNameWithCdnArray(model.cdnArray(), 3, false), "海外线路");

    std::string url = model.getPlayUrl();
    HttpHead head = fetchHead(url);
    EXPECT_EQ(head.status, 200) << url;
    EXPECT_NE(head.body.find("FLV"), std::string::npos);  // in the first chunk
    // Counts the requests the CDN let through, here the single fetch above.
    EXPECT_EQ(signedCdn().accepted(), 1);

    // Every route and quality of the room is signed with its own line's key.
    for (int64_t route = 0; route < 4; ++route) {
        model.setSelectedRoute(route, 0);
        EXPECT_EQ(fetchHead(model.getPlayUrl()).status, 200) << model.cdn();
    }
}

TEST_F(StreamSigningTest, TamperedExpiredOrUnsignedUrlsAreRefused) {
    auto info = loadRoom("10001");
    ASSERT_TRUE(info);
    KXPlayLiveModel model(*info);
    const std::string good = model.getPlayUrl();
    // Proves the untouched address works first, so that each 403 below can be put down to the one
    // change made to it.
    ASSERT_EQ(fetchHead(good).status, 200);

    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        size_t at = text.find(from);
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    std::string flipped = good;
    size_t sign = flipped.find("ksign=") + 6;
    // Picks a letter that differs from the present one whatever it is, and keeps the signature the
    // same length.
    flipped[sign] = flipped[sign] == 'a' ? 'b' : 'a';
    // The expiry is ten digits in seconds. Adding 60 to it without signing again must fail,
    // because the signature covers the time as well as the path.
    const std::string expiry = good.substr(good.find("ktime=") + 6, 10);
    const std::string cases[] = {
        flipped,                                                   // signature changed
        replaced(good, "room10001", "room10002"),                  // another stream
        replaced(good, "/cdn/22/", "/cdn/32/"),                    // another line
        replaced(good, "ktime=" + expiry, "ktime=" + std::to_string(std::stoll(expiry) + 60)),  // longer life
        good.substr(0, good.find('?')),                            // unsigned
    };
    for (const auto& url : cases) EXPECT_EQ(fetchHead(url).status, 403) << url;

    // Signed an hour and a bit ago: expired.
    KXVideoAccessTool::sharedKXVideoAccessTool().setNow([] { return static_cast<int64_t>(std::time(nullptr)) - 3700; });
    EXPECT_EQ(fetchHead(model.getPlayUrl()).status, 403);
    // Still 1: of all the requests in this test, the first was the one accepted.
    EXPECT_EQ(signedCdn().accepted(), 1);
}

TEST_F(StreamSigningTest, HttpDnsUrlsAndTheStrippedP2PSourceStayValid) {
    bool done = false;
    KXCdnTool::sharedKXCdnTool().requestHttpDns([&] { done = true; });
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return done; }, 5000));

    auto info = loadRoom("10002");  // P2P room on the core engine, route 0 "11"
    ASSERT_TRUE(info);
    KXPlayLiveModel model(*info);
    ASSERT_TRUE(model.canOpenP2P());
    std::string source = model.getPlayUrl();
    EXPECT_EQ(source.find("/127.0.0.1:", 10), std::string::npos) << source;
    EXPECT_EQ(fetchHead(source).status, 200) << source;

    // With P2P ruled out the model returns the address for direct play, now in the HTTP-DNS form,
    // and the CDN must accept that signature too.
    model.p2pFailed = true;
    std::string direct = model.getPlayUrl();
    EXPECT_NE(direct.find("/127.0.0.1:", 10), std::string::npos) << direct;
    EXPECT_EQ(fetchHead(direct).status, 200) << direct;
}

TEST_F(StreamSigningTest, SignerLeavesUrlsItCannotSignAlone) {
    auto& signer = KXVideoAccessTool::sharedKXVideoAccessTool();
    KXCdnTool::parseCdnWithDict(streamConfig("11"));  // keeps the key list
    EXPECT_EQ(signer.getEncodeLiveUrl("", "11"), "");
    EXPECT_EQ(signer.getEncodeLiveUrl("http://h/x.flv", "1"), "http://h/x.flv");
    EXPECT_EQ(signer.getEncodeLiveUrl("http://h/x.flv", "61"), "http://h/x.flv");  // no sixth key
    // A fixed time makes the result exact: 1700000000 + 3600 = 1700003600.
    signer.setNow([] { return int64_t(1'700'000'000); });
    const std::string key = KXKeyProvider::shared().decyptToken(KXCdnTool::sharedKXCdnTool().ak2(), 0);
    // The address already has a query, so the new fields are joined with "&". The signature is
    // made from the path "/x.flv" and the expiry alone; "a=1" takes no part in it.
    EXPECT_EQ(signer.getEncodeLiveUrl("http://h/x.flv?a=1", "12"),
              "http://h/x.flv?a=1&ktime=1700003600&ksign=" + KXVideoAccessTool::signature(key, "/x.flv", 1700003600));
    // The stand-in's independent HMAC agrees with the app's.
    EXPECT_EQ(KXVideoAccessTool::hmacMd5Hex("key", "The quick brown fox jumps over the lazy dog"),
              "80070713463e7749b90c2dc24911e275");
    // The signed message is the path, a newline and the time, and both sides have to build it in
    // the same way.
    EXPECT_EQ(standin::SignedCdn::hmacMd5Hex(key, "/x.flv\n1"), KXVideoAccessTool::hmacMd5Hex(key, "/x.flv\n1"));
}

}  // namespace

// With HTTP-DNS answered, every route signs its own path: a line without HTTP-DNS whose host
// equals another line's resolved address must keep its host.
TEST_F(StreamSigningTest, EveryRoutePlaysOnceHttpDnsHasAnswered) {
    bool done = false;
    KXCdnTool::sharedKXCdnTool().requestHttpDns([&] { done = true; });
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return done; }, 5000));

    auto info = loadRoom("10001");
    ASSERT_TRUE(info);
    KXPlayLiveModel model(*info);
    // With a single route there would be no second line to confuse it with, and the loop would
    // prove nothing.
    ASSERT_GT(model.cdnArray().size(), 1u);
    for (size_t route = 0; route < model.cdnArray().size(); ++route) {
        model.setSelectedRoute(static_cast<int64_t>(route));
        std::string url = model.getPlayUrl();
        EXPECT_EQ(fetchHead(url).status, 200) << "route " << route << ": " << url;
    }
}
