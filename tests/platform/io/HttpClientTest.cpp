// HTTP round trips against the in-process stand-in over loopback.
#include "platform/io/HttpClient.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "tests/support/StandinFixture.h"

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_ = std::make_shared<base::ManualClock>();
        base::RunLoop::resetMain(clock_);
        client_ = std::make_unique<io::HttpClient>();
    }
    void TearDown() override { client_.reset(); }

    base::RunLoop& loop() { return base::RunLoop::main(); }

    // Sends and waits (real time, bounded) for the completion.
    io::HttpResponse roundTrip(io::HttpRequest request) {
        bool done = false;
        io::HttpResponse result;
        client_->send(std::move(request), [&](const io::HttpResponse& r) {
            result = r;
            done = true;
        });
        // If the wait runs out, the expectation fails without leaving the function, so the caller
        // goes on with a default-constructed response.
        EXPECT_TRUE(loop().runUntil([&] { return done; }, 10000)) << "no completion";
        return result;
    }

    std::shared_ptr<base::ManualClock> clock_;
    testsupport::StandinFixture standin_;
    std::unique_ptr<io::HttpClient> client_;
};

TEST_F(HttpClientTest, GetReturnsFixtureEnvelopeWithStatusHeadersAndQuery) {
    client_->setUserAgent("KorvelTest/2");
    auto r = roundTrip(io::HttpRequest::get(standin_.url("api/user/user.info"), {{"sid", "a b&c=d"}, {"q", "中文"}}));
    ASSERT_TRUE(r.ok()) << r.error.message;
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.header("Content-Type").find("application/json"), std::string::npos);
    Json::Value body;
    ASSERT_TRUE(r.json(body));
    EXPECT_EQ(body["code"].asInt(), 0);
    EXPECT_EQ(body["data"]["uid"].asString(), "501");

    auto seen = standin_.api().lastRequest("api/user/user.info");
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.query.at("sid"), "a b&c=d");  // escaped, so it stays one value
    EXPECT_EQ(seen.query.at("q"), "中文");
    // Sent raw, the value would split at its ampersand into sid "a b" and a second parameter c
    // with value "d".
    EXPECT_EQ(seen.query.count("c"), 0u);
    EXPECT_EQ(seen.header("User-Agent"), "KorvelTest/2");
}

TEST_F(HttpClientTest, UnknownPathIsAReplyNotATransportError) {
    auto r = roundTrip(io::HttpRequest::get(standin_.url("api/no/such.thing")));
    // ok() speaks for the transport alone: the server answered, so the 404 shows up in the status
    // and in the envelope's code while ok() stays true.
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.status, 404);
    Json::Value body;
    ASSERT_TRUE(r.json(body));
    EXPECT_EQ(body["code"].asInt(), 404);
}

TEST_F(HttpClientTest, FormPostArrivesWithItsFields) {
    standin_.api().setData("api/user/user.edit", Json::Value("saved"));
    auto r = roundTrip(io::HttpRequest::postForm(standin_.url("api/user/user.edit"),
                                                 io::OrderedParams{{"gender", "1"}, {"nickname", "张 三+&="}}));
    ASSERT_TRUE(r.ok());
    auto seen = standin_.api().lastRequest("api/user/user.edit");
    EXPECT_EQ(seen.method, "POST");
    auto form = seen.form();
    EXPECT_EQ(form.at("gender"), "1");
    EXPECT_EQ(form.at("nickname"), "张 三+&=");
    // In form encoding a bare plus reads as a space and a bare ampersand starts a new field. The
    // count of two shows that the nickname did not spill into a third field.
    EXPECT_EQ(form.size(), 2u);
}

TEST_F(HttpClientTest, JsonPostSendsTheDocument) {
    Json::Value doc;
    doc["list"].append(1);
    doc["name"] = "x";
    roundTrip(io::HttpRequest::postJson(standin_.url("api/cfg/upload"), doc));
    auto seen = standin_.api().lastRequest("api/cfg/upload");
    EXPECT_EQ(seen.json(), doc);
    EXPECT_NE(seen.header("content-type").find("application/json"), std::string::npos);
}

TEST_F(HttpClientTest, GzipReplyIsDecoded) {
    // A long run of one letter packs to a small fraction of its size, so the decoder must produce
    // far more than it takes in. The different tail shows whether the last bytes were lost.
    std::string plain(5000, 'k');
    plain += "end";
    // Compress in gzip framing (windowBits 15 + 16).
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // compressBound() allows for the zlib wrapper, and the gzip header and trailer are longer. The
    // spare 64 bytes let a single deflate() call with Z_FINISH reach the end of the stream.
    std::string packed(compressBound(plain.size()) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(plain.data());
    zs.avail_in = uInt(plain.size());
    zs.next_out = reinterpret_cast<Bytef*>(packed.data());
    zs.avail_out = uInt(packed.size());
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    packed.resize(zs.total_out);
    deflateEnd(&zs);
    standin_.api().setRawReply("api/big", standin::Reply::bytes(packed, "text/plain").header("Content-Encoding", "gzip"));

    auto r = roundTrip(io::HttpRequest::get(standin_.url("api/big")));
    ASSERT_TRUE(r.ok()) << r.error.message;
    EXPECT_EQ(r.body, plain);
    // The client has to offer gzip itself; the server replies with packed bytes here whatever the
    // request says.
    EXPECT_NE(standin_.api().lastRequest("api/big").header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST_F(HttpClientTest, TimeOutRunsOnTheLoopClock) {
    // The reply is held back for a minute, so the timeout is what ends this request.
    standin_.api().setDelay("api/slow", 60000);
    bool done = false;
    io::HttpResponse result;
    io::HttpRequest request = io::HttpRequest::get(standin_.url("api/slow"));
    request.timeoutSeconds = 5;
    client_->send(request, [&](const io::HttpResponse& r) {
        result = r;
        done = true;
    });
    // The request reaches the server, then only the manual clock moves.
    ASSERT_TRUE(loop().runUntil([&] { return standin_.api().requestCount("api/slow") == 1; }, 5000));
    // Five seconds are 5000 ms: 4999 stops one short of the deadline and the next single step
    // lands on it. The completion runs inside advance(), as done is checked with no loop pass
    // between.
    loop().advance(4999);
    EXPECT_FALSE(done);
    loop().advance(1);
    ASSERT_TRUE(done);
    EXPECT_EQ(result.error.kind, io::NetError::Kind::Timeout);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(client_->activeCount(), 0u);
}

TEST_F(HttpClientTest, CancelReportsCancelledOnceAndLaterPassesAreQuiet) {
    standin_.api().setDelay("api/slow", 60000);
    int calls = 0;
    io::NetError::Kind kind = io::NetError::Kind::None;
    auto id = client_->get(standin_.url("api/slow"), {}, [&](const io::HttpResponse& r) {
        ++calls;
        kind = r.error.kind;
    });
    // A second request runs beside the cancelled one to show that cancelling by id leaves its
    // neighbour alone.
    auto other = client_->get(standin_.url("api/user/user.info"), {}, [&](const io::HttpResponse&) { ++calls; });
    EXPECT_TRUE(client_->isActive(id));
    client_->cancel(id);
    EXPECT_FALSE(client_->isActive(id));
    EXPECT_EQ(calls, 0) << "never inside cancel()";
    // Two calls are one from the cancelled request and one from the request that finished
    // normally.
    ASSERT_TRUE(loop().runUntil([&] { return calls == 2; }, 5000));
    EXPECT_EQ(kind, io::NetError::Kind::Cancelled);
    client_->cancel(other);  // finished: ignored
    client_->cancelAll();
    // An extra completion would be delivered on a later pass, so the loop is drained before
    // counting again.
    loop().runUntilIdle();
    EXPECT_EQ(calls, 2);
}

TEST_F(HttpClientTest, RefusedConnectIsAConnectError) {
    // A port that was free a moment ago: bind, note, close.
    int port;
    {
        // The inner scope shuts this second server down before the request goes out, so the port
        // has no listener.
        testsupport::StandinFixture other;
        port = other->httpPort();
    }
    auto r = roundTrip(io::HttpRequest::get("http://127.0.0.1:" + std::to_string(port) + "/api/x"));
    EXPECT_EQ(r.error.kind, io::NetError::Kind::Connect);
    EXPECT_EQ(r.status, 0);
}

TEST_F(HttpClientTest, ClientDestroyedInFlightCallsNothing) {
    standin_.api().setDelay("api/slow", 60000);
    bool called = false;
    client_->get(standin_.url("api/slow"), {}, [&](const io::HttpResponse&) { called = true; });
    // Waiting until the server has counted the request makes sure the client is destroyed in the
    // middle of an exchange and not before it starts.
    loop().runUntil([&] { return standin_.api().requestCount("api/slow") == 1; }, 5000);
    client_.reset();
    // Two minutes on the manual clock give a timer left behind by the client the chance to fire.
    loop().advance(120000);
    loop().runUntilIdle();
    EXPECT_FALSE(called);
}

TEST(QueryTest, EscapesEverythingButUnreserved) {
    // Each row is checked in both directions. The Chinese character is three bytes in UTF-8 and
    // becomes three escapes. The last row gives its length explicitly, because a plain literal
    // would end at the zero byte.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"abc-._~XYZ09", "abc-._~XYZ09"},
        {"a b", "a%20b"},
        {"a+b&c=d?e/f#g%", "a%2Bb%26c%3Dd%3Fe%2Ff%23g%25"},
        {"中", "%E4%B8%AD"},
        {std::string("\0x", 2), "%00x"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(io::escape(c.in), c.out) << c.in;
        EXPECT_EQ(io::unescape(c.out), c.in);
    }
    // Params comes out sorted by key, so b, a turns into a, b; OrderedParams keeps the order
    // given, and an empty value still gets its equals sign.
    EXPECT_EQ(io::buildQuery(io::Params{{"b", "2"}, {"a", "x y"}}), "a=x%20y&b=2");
    EXPECT_EQ(io::buildQuery(io::OrderedParams{{"b", "2"}, {"a", ""}}), "b=2&a=");
    EXPECT_EQ(io::appendQuery("http://h/p", "a=1"), "http://h/p?a=1");
    EXPECT_EQ(io::appendQuery("http://h/p?x=0", "a=1"), "http://h/p?x=0&a=1");
    // The query must go in front of the fragment, since everything after the hash belongs to the
    // fragment.
    EXPECT_EQ(io::appendQuery("http://h/p#top", "a=1"), "http://h/p?a=1#top");
    EXPECT_EQ(io::appendQuery("http://h/p", ""), "http://h/p");
}

}  // namespace
