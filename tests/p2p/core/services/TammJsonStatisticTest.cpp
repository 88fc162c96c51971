#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/writer.h>
#include <zlib.h>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/services/MinerFlowCounter.h"
#include "p2p/core/services/Statis_V2.h"
#include "p2p/core/services/TammJsonStatistic.h"
#include "p2p/core/services/TammStc.h"
#include "p2p/core/base/tamm_string.h"
#include "tests/support/StandinFixture.h"
#include "tools/standin/StatsSink.h"

namespace {

using standin::StatsSink;
using Clock = std::chrono::steady_clock;

Json::Value Parse(const std::string& text) {
    Json::Value json;
    Json::Reader().parse(text, json);
    return json;
}

// What the statistics server does with "static": Base64, the report cipher, JSON.
Json::Value DecodeRecords(const std::string& base64) {
    std::vector<unsigned char> bytes(base64.size());
    int n = Base64Decode(base64.data(), static_cast<int>(base64.size()), bytes.data());
    if (n < 0) return Json::Value();
    CTammJsonStatistic::Decrypt(bytes.data(), n);
    return Parse(std::string(bytes.begin(), bytes.begin() + n));
}

Json::Value MinerRecord(uint32_t id, uint32_t kb, uint32_t time) {
    Json::Value r(Json::objectValue);
    r["129"] = Json::UInt(id);
    r["169"] = Json::UInt(kb);
    r["196"] = Json::UInt(time);
    return r;
}

class JsonReports : public ::testing::Test {
protected:
    void SetUp() override { InitVersion(); }
};

TEST_F(JsonReports, RecordsCarryTheCommonKeys) {
    std::unique_ptr<CTammStc> report(CTammStc::Create());
    EXPECT_EQ(report->GetType(), 100);
    EXPECT_TRUE(report->GetJson().isNull());
    Json::Value r = MinerRecord(7, 3, 1700000000);
    report->AddRecord(r);
    const unsigned char flags[4] = {1, 0, 255, 9};
    CTammStc::SetHandshakeFlags(flags);
    Json::Value second = MinerRecord(8, 0, 1700000000);
    report->AddRecord(second);
    const unsigned char none[4] = {0, 0, 0, 0};
    CTammStc::SetHandshakeFlags(none);

    const Json::Value& records = report->GetJson()["static"];
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["0"].asInt(), 100);
    EXPECT_EQ(records[0]["153"].asInt(), 121);
    EXPECT_EQ(records[0]["154"].asInt(), 1);
    EXPECT_EQ(records[0]["155"].asInt(), 32);
    EXPECT_EQ(records[0]["156"].asInt(), 0);
    EXPECT_EQ(records[0]["212"].asString(), "0_0_0_0");
    EXPECT_EQ(records[1]["212"].asString(), "1_0_255_9");
}

TEST_F(JsonReports, CrcCoversRecordKeyModNOnly) {
    const uint32_t t = 1700000123;
    std::unique_ptr<CTammStc> report(CTammStc::Create());
    for (uint32_t i = 0; i < 40; ++i) {
        Json::Value r = MinerRecord(i, i == 7 ? 3 : 1, t);
        report->AddRecord(r);
    }
    // Record 7 holds 7 under 129 and 3 under 169; key 87 picks it (87 mod 40).
    std::string text = "0=100&129=7&153=121&154=1&155=32&156=0&169=3&196=" + std::to_string(t) + "&212=0_0_0_0";
    uint32_t expected = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
    EXPECT_EQ(CTammJsonStatistic::CalcCrc(report.get(), 87), expected);

    report->GetJson()["static"][8]["169"] = Json::UInt(999);
    EXPECT_EQ(CTammJsonStatistic::CalcCrc(report.get(), 87), expected);
    report->GetJson()["static"][7]["169"] = Json::UInt(4);
    EXPECT_NE(CTammJsonStatistic::CalcCrc(report.get(), 87), expected);
}

TEST_F(JsonReports, Crc32UpdateContinuesAndIgnoresNoData) {
    const unsigned char data[] = "123456789";
    EXPECT_EQ(Crc32Update(0, data, 9), 0xCBF43926u);
    EXPECT_EQ(Crc32Update(Crc32Update(0, data, 4), data + 4, 5), 0xCBF43926u);
    EXPECT_EQ(Crc32Update(0x1234u, nullptr, 5), 0x1234u);
    EXPECT_EQ(Crc32Update(0x1234u, data, 0), 0x1234u);
}

TEST_F(JsonReports, CipherOf13BytesLowersTheTailBy64) {
    unsigned char text[13];
    memcpy(text, "ABCDEFGHA AAA", 13);
    unsigned char original[13];
    memcpy(original, text, 13);
    CTammJsonStatistic::Encrypt(text, 13);
    EXPECT_NE(0, memcmp(text, original, 8));
    const unsigned char tail[5] = {0x01, 0xE0, 0x01, 0x01, 0x01};
    EXPECT_EQ(0, memcmp(text + 8, tail, 5));
    CTammJsonStatistic::Decrypt(text, 13);
    EXPECT_EQ(0, memcmp(text, original, 13));
}

standin::Service::Options StatsOnly() {
    standin::Service::Options options;
    options.features = {"stats"};
    return options;
}

class JsonReportServer : public JsonReports {
protected:
    void SetUp() override {
        JsonReports::SetUp();
        ASSERT_TRUE(standin.started());
        sink = standin->feature<StatsSink>("stats");
        saved = CEngineSettings::Get();
        CEngineSettings s = saved;
        s.statisHost = "127.0.0.1";
        s.statisPort = static_cast<uint16_t>(sink->port());
        s.statisTimeoutMs = 400;
        CEngineSettings::Set(s);
    }
    void TearDown() override {
        sender.Stop();
        CEngineSettings::Set(saved);
    }
    testsupport::StandinFixture standin{StatsOnly()};
    std::shared_ptr<StatsSink> sink;
    CEngineSettings saved;
    CTammJsonStatistic sender;
};

TEST_F(JsonReportServer, ReportIsPostedStampedAndDecodable) {
    std::unique_ptr<CTammStc> copy(CTammStc::Create());
    CTammStc* report = CTammStc::Create();
    for (uint32_t id : {11u, 12u, 13u}) {
        Json::Value r = MinerRecord(id, id * 2, 1700000000);
        report->AddRecord(r);
        copy->AddRecord(r);
    }
    uint32_t before = static_cast<uint32_t>(time(nullptr));
    sender.AddStc(report);
    sender.AddStc(CTammStc::Create());  // no records: dropped without a request
    ASSERT_EQ(sender.Start(), 0);
    EXPECT_EQ(sender.Start(), 1);
    ASSERT_TRUE(sink->waitForRequests(1, 5000));
    EXPECT_EQ(sender.Stop(), 0);
    EXPECT_EQ(sender.Stop(), 1);
    uint32_t after = static_cast<uint32_t>(time(nullptr));

    auto requests = sink->received();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/report/");
    EXPECT_EQ(r.headers.at("accept-language"), "zh-cn,zh;");
    EXPECT_EQ(r.headers.at("user-agent"), "TammTerminal 5.2.79");
    EXPECT_EQ(r.headers.at("host"), "127.0.0.1");
    EXPECT_EQ(r.headers.at("connection"), "keep-alive");
    EXPECT_EQ(r.headers.at("content-length"), std::to_string(r.body.size()));
    EXPECT_EQ(r.head.find("POST /report/ HTTP/1.1\r\nAccept-Language: zh-cn,zh;\r\nUser-Agent: TammTerminal 5.2.79\r\n"
                          "Content-Length: "),
              0u);

    Json::Value body = Parse(r.body);
    EXPECT_EQ(body.getMemberNames(), (std::vector<std::string>{"crc", "encrypt", "key", "static", "type"}));
    EXPECT_EQ(body["type"].asInt(), 101);
    EXPECT_EQ(body["encrypt"].asInt(), 1);
    uint32_t key = body["key"].asUInt();
    EXPECT_GE(key, before);
    EXPECT_LE(key, after);
    Json::Value records = DecodeRecords(body["static"].asString());
    // Parsed numbers come back signed, so compare the texts.
    EXPECT_EQ(Json::StyledWriter().write(records), Json::StyledWriter().write(copy->GetJson()["static"]));
    EXPECT_EQ(body["crc"].asUInt(), CTammJsonStatistic::CalcCrc(copy.get(), key));
}

// The idle sender sleeps without a deadline: each report queued while it sleeps wakes it.
TEST_F(JsonReportServer, ReportsQueuedToAnIdleSenderAreSent) {
    ASSERT_EQ(sender.Start(), 0);
    for (size_t n = 1; n <= 3; ++n) {
        CTammStc* report = CTammStc::Create();
        Json::Value r = MinerRecord(uint32_t(n), 1, 1);
        report->AddRecord(r);
        sender.AddStc(report);
        ASSERT_TRUE(sink->waitForRequests(n, 5000)) << "report " << n;
    }
    EXPECT_EQ(sender.Stop(), 0);
}

TEST_F(JsonReportServer, SilentServerDoesNotHoldUpStop) {
    sink->setDefault(StatsSink::Reply::Silent);
    CTammStc* report = CTammStc::Create();
    Json::Value r = MinerRecord(1, 1, 1);
    report->AddRecord(r);
    sender.AddStc(report);
    ASSERT_EQ(sender.Start(), 0);
    ASSERT_TRUE(sink->waitForRequests(1, 5000));
    auto started = Clock::now();
    sender.Stop();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    EXPECT_LT(took, 400 + 600);
    EXPECT_EQ(sender.QueuedCount(), 0u);
}

TEST_F(JsonReportServer, MinerReportsArriveInBatchesOf40) {
    CMinerFlowCounter counter(&sender);
    for (uint32_t id = 1; id <= 85; ++id) counter.AddBytes(id, static_cast<int32_t>(id * 1024 + 5));
    counter.Report();
    ASSERT_EQ(sender.Start(), 0);
    ASSERT_TRUE(sink->waitForRequests(3, 5000));
    sender.Stop();

    auto requests = sink->received();
    ASSERT_EQ(requests.size(), 3u);
    const size_t sizes[] = {40, 40, 5};
    uint32_t nextId = 1;
    for (size_t i = 0; i < 3; ++i) {
        Json::Value records = DecodeRecords(Parse(requests[i].body)["static"].asString());
        ASSERT_EQ(records.size(), sizes[i]);
        for (const auto& record : records) {
            EXPECT_EQ(record["129"].asUInt(), nextId);
            EXPECT_EQ(record["169"].asUInt(), nextId);  // whole kilobytes
            ++nextId;
        }
    }
}

}  // namespace
