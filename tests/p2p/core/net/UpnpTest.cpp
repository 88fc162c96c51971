#include <gtest/gtest.h>
#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/net/Upnp.h"
#include "tests/support/StandinFixture.h"
#include "tools/standin/Gateway.h"

namespace {

class UpnpTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::Service::Options options;
        options.features = {"gateway"};
        standin_ = std::make_unique<testsupport::StandinFixture>(options);
        gw_ = standin_->service().feature<standin::Gateway>("gateway");
        saved_ = CEngineSettings::Get();
        CEngineSettings s = saved_;
        s.upnpSearchAddress = "127.0.0.1";
        s.upnpSearchPort = uint16_t(gw_->ssdpPort());
        s.upnpGateways = "127.0.0.1";
        CEngineSettings::Set(s);
        ASSERT_TRUE(upnp_.InitClient(inet_addr("127.0.0.1"), "nxnet", false));
    }
    void TearDown() override {
        upnp_.Close();
        CEngineSettings::Set(saved_);
    }
    int count(const std::string& action) {
        int n = 0;
        for (const auto& a : gw_->actions()) n += a == action;
        return n;
    }

    std::unique_ptr<testsupport::StandinFixture> standin_;
    std::shared_ptr<standin::Gateway> gw_;
    CEngineSettings saved_;
    CUpnp upnp_;
};

}  // namespace

TEST_F(UpnpTest, MapsBothProtocolsThenFindsItsOwnEntriesOnTheNextRun) {
    // Internal port first, then the external port the gateway keys its entries by.
    ASSERT_EQ(upnp_.MapPorts(7001, 7011), 0);
    auto m = gw_->mappings();
    ASSERT_EQ(m.count("TCP:7011"), 1u);
    ASSERT_EQ(m.count("UDP:7011"), 1u);
    EXPECT_EQ(m["TCP:7011"].client, "127.0.0.1");
    EXPECT_EQ(m["TCP:7011"].description, "nxnet");
    EXPECT_EQ(m["TCP:7011"].internalPort, 7001);
    EXPECT_EQ(m["UDP:7011"].internalPort, 7001);
    EXPECT_EQ(count("AddPortMapping"), 2);

    ASSERT_EQ(upnp_.MapPorts(7001, 7011), 0);
    EXPECT_EQ(count("AddPortMapping"), 2);  // nothing deleted or added the second time
    EXPECT_EQ(count("DeletePortMapping"), 2);
}

// On a host of several interfaces the mapping forwards to the LAN interface's address, not the
// device's; the port mapped is reported until a run maps none.
TEST_F(UpnpTest, TheLanInterfaceIsTheMappedClientAndTheMappedPortIsReported) {
    CEngineSettings s = CEngineSettings::Get();
    s.lanInterface = inet_addr("127.0.0.2");
    CEngineSettings::Set(s);
    CUpnp upnp;
    ASSERT_TRUE(upnp.InitClient(inet_addr("127.0.0.1"), "nxnet", false));
    EXPECT_EQ(upnp.MappedPort(), 0);
    ASSERT_EQ(upnp.MapPorts(7004, 7014), 0);
    EXPECT_EQ(gw_->mappings()["TCP:7014"].client, "127.0.0.2");
    EXPECT_EQ(gw_->mappings()["UDP:7014"].client, "127.0.0.2");
    EXPECT_EQ(upnp.MappedPort(), 7014);
    gw_->setMode(standin::Gateway::Mode::RefuseAdd);
    EXPECT_EQ(upnp.MapPorts(7005, 7015), -1);
    EXPECT_EQ(upnp.MappedPort(), 0);
    upnp.Close();
}

TEST_F(UpnpTest, AnEntryOfAnotherClientIsReplaced) {
    gw_->setMapping("TCP:7002", {"192.168.1.50", "other", 7002});
    ASSERT_EQ(upnp_.MapPorts(7002, 7002), 0);
    EXPECT_EQ(gw_->mappings()["TCP:7002"].client, "127.0.0.1");
}

TEST_F(UpnpTest, RefusedGarbledAndMisdirectedGatewaysMapNothing) {
    using Mode = standin::Gateway::Mode;
    struct Row {
        Mode mode;
        const char* what;
        bool descriptionFetched;
        bool soapSent;
    } rows[] = {
        {Mode::Silent, "silent", false, false},
        {Mode::RefuseAdd, "refuses the add", true, true},
        {Mode::Garbage, "answers garbage", true, true},
        {Mode::PrivateExternal, "private external address", true, true},
        // The LOCATION names a host other than the one that answered the search.
        {Mode::ForeignLocation, "foreign LOCATION", false, false},
        // The control URL sends the client to another host.
        {Mode::ControlElsewhere, "control URL elsewhere", true, false},
        // Read only up to its bound; the cut description names no control URL.
        {Mode::HugeDescription, "huge description", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        gw_->setMode(row.mode);
        standin_->service().clearRequests();
        const size_t actionsBefore = gw_->actions().size();
        const int addsBefore = count("AddPortMapping"), entriesBefore = count("GetSpecificPortMappingEntry");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(upnp_.MapPorts(7003, 7003), -1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));
        EXPECT_TRUE(gw_->mappings().empty());
        EXPECT_EQ(!standin_->service().requestsTo("/igd/desc.xml").empty(), row.descriptionFetched);
        EXPECT_EQ(gw_->actions().size() > actionsBefore, row.soapSent);
        if (row.mode == Mode::PrivateExternal) {
            EXPECT_EQ(count("AddPortMapping"), addsBefore);
            EXPECT_EQ(count("GetSpecificPortMappingEntry"), entriesBefore);
        }
    }
}

TEST_F(UpnpTest, NoPrivateGatewayMeansNoSearchAndABusyClientRefuses) {
    CEngineSettings s = CEngineSettings::Get();
    s.upnpGateways = "none";
    CEngineSettings::Set(s);
    EXPECT_EQ(upnp_.MapPorts(7004, 7004), -1);
    EXPECT_EQ(gw_->searches(), 0);

    s.upnpGateways = "127.0.0.1";
    CEngineSettings::Set(s);
    gw_->setMode(standin::Gateway::Mode::Silent);
    auto run = std::async(std::launch::async, [&] { return upnp_.MapPorts(7004, 7004); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (gw_->searches() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(upnp_.MapPorts(7004, 7004), -1);
    EXPECT_FALSE(upnp_.InitClient(inet_addr("127.0.0.1"), "nxnet", false));
    EXPECT_EQ(run.get(), -1);
}

// A description trickled a byte at a time never completes: the exchange ends at its deadline and
// the run with it, instead of each byte renewing a receive time-out.
TEST_F(UpnpTest, ATrickledDescriptionEndsTheRunByItsDeadline) {
    gw_->setMode(standin::Gateway::Mode::TrickleDescription);
    gw_->setTrickleMs(400);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(upnp_.MapPorts(7001, 7001), -1);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(gw_->trickleConnections(), 1);
    EXPECT_LT(took, std::chrono::milliseconds(upnp::kExchangeMs + 7000));
    EXPECT_TRUE(gw_->mappings().empty());
}

// Stop ends a run in progress at its next step and refuses the next one (shutdown).
TEST_F(UpnpTest, StopEndsARunAndRefusesTheNext) {
    gw_->setMode(standin::Gateway::Mode::Silent);
    auto run = std::async(std::launch::async, [&] { return upnp_.MapPorts(7001, 7001); });
    while (gw_->searches() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto start = std::chrono::steady_clock::now();
    upnp_.Stop();
    EXPECT_EQ(run.get(), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(upnp_.MapPorts(7001, 7001), -1);
}

TEST(UpnpReaders, SearchReplyDescriptionAndControlUrlStayWithinTheirBytes) {
    upnp::SearchReply r;
    const std::string ok =
        "HTTP/1.1 200 OK\r\nlocation: http://127.0.0.1:5000/desc.xml\r\nST: "
        "urn:schemas-upnp-org:service:WANIPConnection:1\r\n\r\n";
    ASSERT_TRUE(upnp::ParseSearchReply(ok.data(), ok.size(), r));
    EXPECT_EQ(r.host, "127.0.0.1");
    EXPECT_EQ(r.port, 5000);
    EXPECT_EQ(r.path, "/desc.xml");
    EXPECT_EQ(r.st, "urn:schemas-upnp-org:service:WANIPConnection:1");
    // The ST line cut off before its CR LF, a missing path: refused.
    for (const std::string& bad : {ok.substr(0, ok.size() - 5),
                                   std::string("HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:5000\r\nST: "
                                               "urn:schemas-upnp-org:service:WANIPConnection:1\r\n")}) {
        upnp::SearchReply out;
        EXPECT_FALSE(upnp::ParseSearchReply(bad.data(), bad.size(), out)) << bad;
    }
    EXPECT_EQ(upnp::ControlPath("/ctl", "127.0.0.1", 5000), "/ctl");
    EXPECT_EQ(upnp::ControlPath("http://127.0.0.1:5000/ctl", "127.0.0.1", 5000), "/ctl");
    EXPECT_EQ(upnp::ControlPath("http://127.0.0.9:5000/ctl", "127.0.0.1", 5000), "");
    EXPECT_EQ(upnp::ControlPath("/ctl HTTP/1.1\r\nX: y", "127.0.0.1", 5000), "");
    std::string value;
    EXPECT_EQ(upnp::TagValue("<a>1</a>", 8, "a", value), 1);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(upnp::TagValue("<a>1</a>", 6, "a", value), -1);  // closing tag past the length
    EXPECT_EQ(upnp::TagValue("<b>1</b>", 8, "a", value), 0);
}
