#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <json/reader.h>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/services/Statis_V2.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/thread.h"
#include "tests/support/StandinFixture.h"
#include "tools/standin/StatsSink.h"

namespace {

using standin::StatsSink;
using Clock = std::chrono::steady_clock;

const char kHash[] = "0123456789ABCDEF0123456789ABCDEF01234567";

// What the log server does with a body: Base64, decipher, JSON.
Json::Value DecodeLogBody(const std::string& body) {
    std::vector<unsigned char> bytes(body.size());
    int n = Base64Decode(body.data(), static_cast<int>(body.size()), bytes.data());
    if (n < 0) return Json::Value();
    TammDecryptBuffer(bytes.data(), n, CEngineSettings::Get().statisLogSeed);
    Json::Value json;
    Json::Reader().parse(std::string(bytes.begin(), bytes.begin() + n), json);
    return json;
}

void SetPeerId(const char* text) {
    memset(g_peerId, 0, sizeof g_peerId);
    memcpy(g_peerId, text, strnlen(text, sizeof g_peerId));
}

ImmediateLogItem* MakeRecord(uint32_t type) {
    switch (type) {
        case 0: {
            auto* r = new ImmediateLogPlay();
            r->playId = "5d41402abc4b2a76b9719d911017c592";
            r->url = "http://127.0.0.1/live/room.flv";
            SetLogHashText(r->hashText, kHash);
            return r;
        }
        case 1: {
            auto* r = new ImmediateLogPlayed();
            r->playId = "p1";
            SetLogHashText(r->hashText, kHash);
            r->playDelayMs = 1250;
            r->byteRate = 65536;
            return r;
        }
        case 2: {
            auto* r = new ImmediateLogBuffering();
            r->playId = "p2";
            r->cdnHost = "cdn.example";
            r->stallIndex = 3;
            r->sincePlayMs = 0;
            return r;
        }
        case 3: {
            auto* r = new ImmediateLogHeartbeat();
            r->playId = "p3";
            r->sequence = 9;
            SetLogHashText(r->hashText, kHash);
            for (int i = 0; i < 9; ++i) r->counters[i] = i + 1;
            return r;
        }
        default: {
            auto* r = new ImmediateLogItem(type);
            r->playId = "p?";
            return r;
        }
    }
}

std::string Text(const ImmediateLogItem& item) {
    char buffer[kImmediateLogTextSize];
    return FormatImmediateLog(item, "tablet.korvel", buffer) ? buffer : "(none)";
}

TEST(ImmediateStatistics, Base64VariantVectors) {
    struct Case {
        std::vector<unsigned char> in;
        const char* out;
    };
    const Case cases[] = {
        {{'a', 'b', 'c'}, "YWJj"}, {{'a', 'b'}, "YWI["}, {{0xFF}, "-w[["}, {{0xF8}, "*A[["},
        {{0xF8, 0x0F, 0xFF}, "*A--"}, {{'a', 'b', 'c', 'd'}, "YWJjZA[["},
    };
    for (const Case& c : cases) {
        char out[16] = {};
        int n = Base64Encode(c.in.data(), static_cast<int>(c.in.size()), out);
        EXPECT_EQ(std::string(out, n), c.out);
        EXPECT_EQ(n, Base64EncodedLength(static_cast<int>(c.in.size())));
        unsigned char back[16];
        ASSERT_EQ(Base64Decode(out, n, back), static_cast<int>(c.in.size()));
        EXPECT_EQ(0, memcmp(back, c.in.data(), c.in.size()));
    }
    unsigned char sink[8];
    EXPECT_EQ(Base64Decode("YW/j", 4, sink), -1);  // '/' is not in this alphabet
    EXPECT_EQ(Base64Decode("YWJ", 3, sink), -1);
}

TEST(ImmediateStatistics, RecordTextsByType) {
    SetPeerId("\x01\x02\x03\x04PEERID0123456789");
    const std::string common = "tablet.korvel|";
    EXPECT_EQ(Text(*std::unique_ptr<ImmediateLogItem>(MakeRecord(0))),
              common + "play|PEERID0123456789|5d41402abc4b2a76b9719d911017c592|http://127.0.0.1/live/room.flv|1|" +
                  kHash + "|null");
    EXPECT_EQ(Text(*std::unique_ptr<ImmediateLogItem>(MakeRecord(1))),
              common + "played|PEERID0123456789|p1|1|1250|0|0|65536|" + kHash + "|null");
    EXPECT_EQ(Text(*std::unique_ptr<ImmediateLogItem>(MakeRecord(2))),
              common + "buffering|PEERID0123456789|p2|3|0|0|cdn.example|null");
    EXPECT_EQ(Text(*std::unique_ptr<ImmediateLogItem>(MakeRecord(3))),
              common + "heartbeat|PEERID0123456789|p3|9|0|" + kHash + "|1|2|3|4|5|6|7|8|9|null");
    EXPECT_EQ(Text(*std::unique_ptr<ImmediateLogItem>(MakeRecord(7))), "(none)");

    // A peer id whose fifth byte is zero leaves the third field empty.
    SetPeerId("\x01\x02\x03\x04");
    EXPECT_EQ(Text(*std::unique_ptr<ImmediateLogItem>(MakeRecord(2))), common + "buffering||p2|3|0|0|cdn.example|null");

    // A stream URL longer than the record buffer is cut at the limit.
    ImmediateLogPlay longUrl;
    longUrl.url = "http://127.0.0.1/" + std::string(3000, 'a');
    EXPECT_EQ(Text(longUrl).size(), size_t(kImmediateLogTextSize - 1));
}

TEST(ImmediateStatistics, EnvelopeIsStyledJson) {
    EXPECT_EQ(BuildImmediateLogEnvelope("play", "a|b|null", "tablet.korvel"),
              "{\n   \"act\" : \"play\",\n   \"count\" : 1,\n   \"data\" : \"a|b|null\",\n   \"dm\" : "
              "\"tablet.korvel\",\n   \"key\" : \"\"\n}\n");
}

TEST(ImmediateStatistics, SamplingOffRefusesAndLeavesOwnership) {
    // Records that earlier code in this process queued on a client that never ran wait there by
    // design; this test starts from a client of its own.
    CStatisV2::FreeInstance();
    CStatisV2* client = CStatisV2::Instance();
    g_bSendStatisLog = false;
    std::unique_ptr<ImmediateLogItem> item(MakeRecord(0));
    EXPECT_FALSE(client->AddOneImmediateLog(item.get()));
    EXPECT_FALSE(client->AddOneImmediateLog(nullptr));
    EXPECT_EQ(client->QueuedCount(), 0u);
    g_bSendStatisLog = true;
    CStatisV2::FreeInstance();
}

// A loopback port that was free a moment ago: connections to it are refused.
uint16_t FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

standin::Service::Options StatsOnly() {
    standin::Service::Options options;
    options.features = {"stats"};
    return options;
}

class ImmediateStatisticsServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standin.started());
        sink = standin->feature<StatsSink>("stats");
        saved = CEngineSettings::Get();
        CEngineSettings s = saved;
        s.statisLogHost = "127.0.0.1";
        s.statisLogPort = static_cast<uint16_t>(sink->port());
        s.statisTimeoutMs = 400;
        CEngineSettings::Set(s);
        SetPeerId("\x01\x02\x03\x04PEERID0123456789");
        g_bSendStatisLog = true;
        // Records earlier code in this process queued on the process-wide client are not this test's.
        CStatisV2::FreeInstance();
        client = CStatisV2::Instance();
    }
    void TearDown() override {
        CStatisV2::FreeInstance();
        CEngineSettings::Set(saved);
    }
    // Queues before the sender runs, so one pass finds them all.
    void Queue(std::initializer_list<uint32_t> types) {
        for (uint32_t t : types) ASSERT_TRUE(client->AddOneImmediateLog(MakeRecord(t)));
    }

    testsupport::StandinFixture standin{StatsOnly()};
    std::shared_ptr<StatsSink> sink;
    CEngineSettings saved;
    CStatisV2* client = nullptr;
};

TEST_F(ImmediateStatisticsServer, EachTypeDecodedOverOneConnection) {
    Queue({0, 1, 2, 3});
    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(sink->waitForRequests(4, 5000));
    client->Stop();

    auto requests = sink->received();
    ASSERT_EQ(requests.size(), 4u);
    const char* actions[] = {"play", "played", "buffering", "heartbeat"};
    for (uint32_t t = 0; t < 4; ++t) {
        const auto& r = requests[t];
        SCOPED_TRACE(actions[t]);
        EXPECT_EQ(r.connection, 1);
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/s.gif");
        EXPECT_EQ(r.headers.at("host"), "127.0.0.1");
        EXPECT_EQ(r.headers.at("user-agent"), "Haldor tablet.korvel 1.0.0.1");
        EXPECT_EQ(r.headers.at("content-type"), "application/json");
        EXPECT_EQ(r.headers.at("connection"), "Keep-Alive");
        Json::Value json = DecodeLogBody(r.body);
        EXPECT_EQ(json["act"].asString(), actions[t]);
        EXPECT_EQ(json["count"].asInt(), 1);
        EXPECT_EQ(json["dm"].asString(), "tablet.korvel");
        EXPECT_EQ(json["key"].asString(), "");
        std::unique_ptr<ImmediateLogItem> expected(MakeRecord(t));
        EXPECT_EQ(json["data"].asString(), Text(*expected));
    }
    EXPECT_EQ(client->QueuedCount(), 0u);
}

TEST_F(ImmediateStatisticsServer, ReplyWithoutOkEndsThePass) {
    sink->scriptNext(StatsSink::Reply::NotOk);
    Queue({0, 1, 2});
    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(sink->waitForRequests(3, 5000));
    client->Stop();
    auto requests = sink->received();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].connection, 1);
    EXPECT_EQ(requests[1].connection, 2);  // a new pass, a new connection
    EXPECT_EQ(requests[2].connection, 2);
    EXPECT_EQ(DecodeLogBody(requests[1].body)["act"].asString(), "played");
}

TEST_F(ImmediateStatisticsServer, SilentServerDoesNotHoldUpStop) {
    sink->setDefault(StatsSink::Reply::Silent);
    Queue({0});
    ASSERT_EQ(client->Start(), 1);
    ASSERT_TRUE(sink->waitForRequests(1, 5000));
    auto started = Clock::now();
    client->Stop();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    EXPECT_LT(took, 400 + 600);  // the receive time-out, and a margin
    EXPECT_EQ(client->QueuedCount(), 0u);  // the unanswered record is gone, as designed
}

TEST_F(ImmediateStatisticsServer, RecordsReachAnIdleSenderAndStopEndsItsWait) {
    ASSERT_EQ(client->Start(), 1);
    // After each send the queue is empty and the sender sleeps until the next record comes.
    ASSERT_TRUE(client->AddOneImmediateLog(MakeRecord(0)));
    ASSERT_TRUE(sink->waitForRequests(1, 5000));
    ASSERT_TRUE(client->AddOneImmediateLog(MakeRecord(3)));
    ASSERT_TRUE(sink->waitForRequests(2, 5000));
    auto started = Clock::now();
    client->Stop();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count(), 1000);
    EXPECT_EQ(client->QueuedCount(), 0u);
}

TEST_F(ImmediateStatisticsServer, UnreachableServerKeepsRecordsQueued) {
    CEngineSettings s = CEngineSettings::Get();
    s.statisLogPort = FreeLoopbackPort();
    CEngineSettings::Set(s);
    Queue({0, 3});
    EXPECT_EQ(client->SendImmediateLog(), -1);
    EXPECT_EQ(client->QueuedCount(), 2u);
}


// A loopback port held by a bound socket: connects are refused until listen(), after which it
// answers every request with the log server's success reply.
class HeldPort {
public:
    HeldPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~HeldPort() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    uint16_t port() const { return port_; }
    int served() const { return served_.load(); }
    void listenAndServe() {
        ASSERT_EQ(listen(fd_, 8), 0);
        thread_ = std::thread([this] { serve(); });
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            timeval tv{5, 0};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            std::string in;
            char buf[4096];
            ssize_t n;
            while ((n = recv(c, buf, sizeof buf, 0)) > 0) {
                in.append(buf, size_t(n));
                size_t head = in.find("\r\n\r\n");
                size_t at = in.find("Content-Length: ");
                if (head == std::string::npos || at == std::string::npos) continue;
                size_t length = std::stoul(in.substr(at + 16));
                if (in.size() < head + 4 + length) continue;
                in.erase(0, head + 4 + length);
                ++served_;  // before the reply, which the sender may act on at once
                const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"ok\":true}";
                send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
            }
            close(c);
        }
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> served_{0};
    std::thread thread_;
};

// The sender against a held port, on the engine's manual clock.
class ImmediateStatisticsRetry : public ::testing::Test {
protected:
    void SetUp() override {
        saved = CEngineSettings::Get();
        UsePort(held.port());
        SetPeerId("\x01\x02\x03\x04PEERID0123456789");
        g_bSendStatisLog = true;
        TammUseManualTick(1000);
        CStatisV2::FreeInstance();
        client = CStatisV2::Instance();
    }
    void TearDown() override {
        CStatisV2::FreeInstance();
        TammSetTickSource(nullptr);
        CEngineSettings::Set(saved);
    }
    void UsePort(uint16_t port) {
        CEngineSettings s = saved;
        s.statisLogHost = "127.0.0.1";
        s.statisLogPort = port;
        s.statisTimeoutMs = 5000;
        CEngineSettings::Set(s);
    }
    static bool WaitFor(const std::function<bool()>& done) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    HeldPort held;
    CEngineSettings saved;
    CStatisV2* client = nullptr;
};

TEST_F(ImmediateStatisticsRetry, RefusedConnectsBackOffAndAReachedServerResetsTheWait) {
    ASSERT_TRUE(client->AddOneImmediateLog(MakeRecord(0)));
    uint32_t expected = CStatisV2::kFirstRetryMs;
    for (int pass = 1; pass <= 15; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(client->SendWhenDue(), -1);
        ASSERT_EQ(client->ConnectAttempts(), uint64_t(pass));
        ASSERT_EQ(client->RetryDelayMs(), expected);
        EXPECT_EQ(client->SendWhenDue(), 1);  // not yet: no connect
        TammAdvanceManualTick(expected - 1);
        EXPECT_EQ(client->SendWhenDue(), 1);
        ASSERT_EQ(client->ConnectAttempts(), uint64_t(pass));
        TammAdvanceManualTick(1);
        expected = std::min(expected * 2, CStatisV2::kMaxRetryMs);
    }
    EXPECT_EQ(client->QueuedCount(), 1u);  // nothing lost while refused

    // The server comes up: the record goes out and the wait is back to nothing.
    held.listenAndServe();
    EXPECT_EQ(client->SendWhenDue(), 0);
    EXPECT_EQ(held.served(), 1);
    EXPECT_EQ(client->QueuedCount(), 0u);
    EXPECT_EQ(client->RetryDelayMs(), 0u);

    // The address that worked is kept while it connects, though the settings now name another
    // port.
    HeldPort other;
    other.listenAndServe();
    UsePort(other.port());
    ASSERT_TRUE(client->AddOneImmediateLog(MakeRecord(3)));
    EXPECT_EQ(client->SendWhenDue(), 0);
    EXPECT_EQ(held.served(), 2);
    EXPECT_EQ(other.served(), 0);
}

TEST_F(ImmediateStatisticsRetry, ResolvesAgainOnlyAfterAFailedConnect) {
    HeldPort other;
    other.listenAndServe();
    ASSERT_TRUE(client->AddOneImmediateLog(MakeRecord(0)));
    EXPECT_EQ(client->SendWhenDue(), -1);  // the held port refuses
    UsePort(other.port());
    TammAdvanceManualTick(client->RetryDelayMs());
    EXPECT_EQ(client->SendWhenDue(), -1);  // still the address resolved before the failure
    TammAdvanceManualTick(client->RetryDelayMs());
    EXPECT_EQ(client->SendWhenDue(), 0);  // the failure resolved the settings' port
    EXPECT_EQ(other.served(), 1);
    EXPECT_EQ(client->ConnectAttempts(), 3u);
}

TEST_F(ImmediateStatisticsRetry, SenderThreadWaitsOutTheEngineClock) {
    ASSERT_TRUE(client->AddOneImmediateLog(MakeRecord(0)));
    ASSERT_EQ(client->Start(), 1);
    // The engine clock stands still: one refused connect, then the sender waits.
    ASSERT_TRUE(WaitFor([&] { return client->RetryDelayMs() == CStatisV2::kFirstRetryMs; }));
    for (uint32_t k = 1; k <= 4; ++k) {
        TammAdvanceManualTick(client->RetryDelayMs());
        ASSERT_TRUE(client->AddOneImmediateLog(MakeRecord(3)));  // wakes the sender to look again
        ASSERT_TRUE(WaitFor([&] { return client->RetryDelayMs() == CStatisV2::kFirstRetryMs << k; }));
    }
    EXPECT_EQ(client->ConnectAttempts(), 5u);
    client->Stop();  // one last pass
    EXPECT_EQ(client->ConnectAttempts(), 6u);
    EXPECT_EQ(client->QueuedCount(), 5u);
}

}  // namespace
