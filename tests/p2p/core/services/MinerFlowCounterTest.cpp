#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "p2p/core/services/MinerFlowCounter.h"
#include "p2p/core/services/TammJsonStatistic.h"
#include "p2p/core/services/TammStc.h"

namespace {

// Reports queued on a sender that is not started, taken back off in queue order.
std::vector<std::unique_ptr<CTammStc>> Reports(CTammJsonStatistic& sender) {
    std::vector<std::unique_ptr<CTammStc>> out;
    while (CTammStc* report = sender.TakeStc()) out.emplace_back(report);
    return out;
}

TEST(MinerFlowCounter, BatchesOfFortyRecords) {
    struct Case {
        uint32_t miners;
        std::vector<unsigned> sizes;
    };
    const Case cases[] = {{85, {40, 40, 5}}, {40, {40}}, {41, {40, 1}}, {1, {1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.miners);
        CTammJsonStatistic sender;
        CMinerFlowCounter counter(&sender);
        for (uint32_t id = 1; id <= c.miners; ++id) counter.AddBytes(id, 4096);
        counter.Report();
        auto reports = Reports(sender);
        ASSERT_EQ(reports.size(), c.sizes.size());
        uint32_t nextId = 1;
        for (size_t i = 0; i < reports.size(); ++i) {
            const Json::Value& records = reports[i]->GetJson()["static"];
            ASSERT_EQ(records.size(), c.sizes[i]);
            for (const auto& r : records) EXPECT_EQ(r["129"].asUInt(), nextId++);
        }
        // Counts went back to 0: a second report makes nothing.
        counter.Report();
        EXPECT_TRUE(Reports(sender).empty());
    }
}

TEST(MinerFlowCounter, CountsRegistrationAndKilobytes) {
    CTammJsonStatistic sender;
    CMinerFlowCounter counter(&sender);
    counter.Report();  // empty map: no report at all
    EXPECT_EQ(sender.QueuedCount(), 0u);

    counter.AddMiner(5);        // registered, never received: no record
    counter.AddBytes(6, 1023);  // below a kilobyte: record with 0, count reset
    counter.AddBytes(7, 3000);
    counter.AddMiner(7);  // a known miner keeps its count
    EXPECT_EQ(counter.GetBytes(7), 3000u);
    counter.AddBytes(8, -1);  // added modulo 2^32
    EXPECT_EQ(counter.GetBytes(8), 0xFFFFFFFFu);

    counter.Report();
    auto reports = Reports(sender);
    ASSERT_EQ(reports.size(), 1u);
    const Json::Value& records = reports[0]->GetJson()["static"];
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["129"].asUInt(), 6u);
    EXPECT_EQ(records[0]["169"].asUInt(), 0u);
    EXPECT_EQ(records[1]["129"].asUInt(), 7u);
    EXPECT_EQ(records[1]["169"].asUInt(), 2u);
    EXPECT_EQ(records[2]["169"].asUInt(), 0x3FFFFFu);
    EXPECT_EQ(records[0]["196"], records[2]["196"]);  // one time for the whole report
    EXPECT_TRUE(records[0]["196"].isUInt());
    EXPECT_EQ(counter.GetBytes(6), 0u);
    EXPECT_EQ(counter.GetBytes(7), 0u);
}

}  // namespace
