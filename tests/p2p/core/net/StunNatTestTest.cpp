#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/StunNatTest.h"
#include "tests/support/StandinFixture.h"
#include "tools/standin/NatStun.h"

namespace {

// Two neighbouring UDP ports free on every address, as the test binds them.
uint16_t freePortPair() {
    // Binding port 0 lets the kernel pick the first port; the neighbour may be taken, so the
    // search starts over up to 50 times and returns 0 if no pair turns up.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int a = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        bind(a, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(a, reinterpret_cast<sockaddr*>(&addr), &len);
        const uint16_t port = ntohs(addr.sin_port);
        int b = socket(AF_INET, SOCK_DGRAM, 0);
        addr.sin_port = htons(uint16_t(port + 1));
        // The range check comes first because port 65535 plus 1 would wrap to 0, and binding 0
        // succeeds on an arbitrary port that is no neighbour.
        const bool ok = port < 65534 && bind(b, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        // Both sockets must be closed before returning, since the code under test binds these
        // ports itself.
        close(a);
        close(b);
        if (ok) return port;
    }
    return 0;
}

class StunNatTestTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::Service::Options options;
        options.features = {"natstun"};
        standin_ = std::make_unique<testsupport::StandinFixture>(options);
        stun_ = standin_->service().feature<standin::NatStun>("natstun");
        // A fatal failure here keeps the test body from running, so the tests can use the pointer
        // without checking it.
        ASSERT_TRUE(stun_) << "127.0.0.2 could not be bound";
        server_ = "127.0.0.1:" + std::to_string(stun_->port());
    }
    // Resets before applying the new settings, so each call starts from a known server state, and
    // takes a new port pair each time.
    int run(standin::NatStun::Behaviour b, standin::NatStun::Fault f = standin::NatStun::Fault::None) {
        stun_->reset();
        stun_->setBehaviour(b);
        stun_->setFault(f);
        return StunNatTest(server_.c_str(), freePortPair());
    }

    std::unique_ptr<testsupport::StandinFixture> standin_;
    std::shared_ptr<standin::NatStun> stun_;
    std::string server_;
};

}  // namespace

// One row per NAT the server plays: the code, plus 8 when the hairpin probe went unanswered and
// 0x10 when the mapping kept the local port.
TEST_F(StunNatTestTest, EveryRowOfTheDecisionTable) {
    using B = standin::NatStun::Behaviour;
    // The flags are or-ed onto the type: a full cone gives 1 | 8 = 9, a symmetric firewall 5 |
    // 0x10 = 21.
    struct Row {
        B behaviour;
        const char* name;
        int code;
    } rows[] = {
        {B::Blocked, "blocked", 6 | 8},
        {B::Open, "open (the hairpin reaches our own socket)", 0 | 0x10},
        {B::Firewall, "symmetric firewall", 5 | 0x10},
        {B::FullCone, "full cone", 1 | 8},
        {B::Restricted, "restricted cone", 2 | 8},
        {B::PortRestricted, "port-restricted cone", 3 | 8},
        {B::Symmetric, "symmetric", 4 | 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run(row.behaviour), row.code);
    }
}

TEST_F(StunNatTestTest, AnswersWithAnotherIdOrFromAnotherAddressCountForNothing) {
    using B = standin::NatStun::Behaviour;
    using F = standin::NatStun::Fault;
    EXPECT_EQ(run(B::Open, F::WrongTransaction), 6 | 8);
    EXPECT_EQ(run(B::Open, F::FromElsewhere), 6 | 8);
    // Shows that probes did reach the server, so the blocked code comes from ignored answers and
    // not from silence.
    EXPECT_GT(stun_->requests(), 0);
}

TEST_F(StunNatTestTest, ABadServerTextFailsWithoutSendingAndTheEngineKeepsUnknown) {
    // Failure is -1, which no combination of type and flags yields.
    EXPECT_EQ(StunNatTest("127.0.0.1:80", 0), -1);
    EXPECT_EQ(StunNatTest("127.0.0.1:65535", 0), -1);
    // Nothing has run against this fixture's server yet, so a zero count proves that neither call
    // sent a probe to it.
    EXPECT_EQ(stun_->requests(), 0);

    // End to end through the engine's settings: the primary answers as a symmetric NAT.
    CEngineSettings saved = CEngineSettings::Get(), s = saved;
    s.stunServers[0] = server_;
    s.stunServers[1] = "";
    CEngineSettings::Set(s);
    stun_->setBehaviour(standin::NatStun::Behaviour::Symmetric);
    CStunNatTest test;
    SetNatTypeTest(&test);
    // The engine reports the bare type: the symmetric row's 4 | 8 = 12 arrives here as 4, and the
    // global is updated with it.
    EXPECT_EQ(GetNatType(), 4);
    EXPECT_EQ(g_NATtype.load(), 4);
    // Blocked on the primary and no secondary: unknown.
    stun_->reset();
    stun_->setBehaviour(standin::NatStun::Behaviour::Blocked);
    EXPECT_EQ(GetNatType(), 7);
    // The registered object is a local, so the pointer must be cleared before it goes out of
    // scope. The checks above are non-fatal, so this and the restore of the settings still run
    // when one fails.
    SetNatTypeTest(nullptr);
    CEngineSettings::Set(saved);
}

// A server that keeps sending (answers with ids of nobody's, or junk) cannot hold the test: the
// rounds of probes run on their own clock and the test ends by its deadline with what the true
// answers said.
TEST_F(StunNatTestTest, DatagramsThatKeepComingDoNotHoldTheTest) {
    using B = standin::NatStun::Behaviour;
    using Flood = standin::NatStun::Flood;
    const struct {
        B behaviour;
        Flood flood;
        int perSecond;
        int code;
    } cases[] = {
        {B::Blocked, Flood::WrongIds, 20, 6 | 8},
        {B::Blocked, Flood::Junk, 10, 6 | 8},
        {B::Open, Flood::WrongIds, 20, 0 | 0x10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flood " << int(c.flood) << " behaviour " << int(c.behaviour));
        // Set before the run, which relies on the server's reset leaving the flood on.
        stun_->setFlood(c.flood, c.perSecond);
        const int floodBefore = stun_->floodSent();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(run(c.behaviour), c.code);
        const auto took = std::chrono::steady_clock::now() - start;
        // The 2500 ms is slack on top of the test's own deadline, as the measured time also covers
        // the reset and the port search.
        EXPECT_LT(took, std::chrono::milliseconds(stun::kTestDeadlineMs + 2500));
        EXPECT_GT(stun_->floodSent(), floodBefore);  // the flood did reach the test's sockets
    }
    stun_->setFlood(Flood::None, 10);
}

TEST(StunDecode, MessagesAndAttributesAreReadWithinTheirLengths) {
    uint8_t id[16] = {1, 2, 3};
    uint8_t request[28];
    stun::StunBuildBindingRequest(id, stun::kChangeIp, request);
    // Type 1, length 8, the 16 id bytes, then attribute 3 of length 4 with value 4. The length
    // leaves out the 20-byte header: 20 + 8 = 28.
    const uint8_t expected[28] = {0, 1, 0, 8, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 4, 0, 0, 0, 4};
    EXPECT_EQ(0, memcmp(request, expected, 28));
    stun::Message m;
    ASSERT_TRUE(stun::StunDecode(request, 28, m));
    EXPECT_TRUE(m.hasChangeRequest);
    EXPECT_EQ(m.changeFlags, stun::kChangeIp);

    // The inner lengths matter as much as the outer one: in the third row the header's 8 bytes are
    // all there, but its attribute claims 9 where 4 remain. Unknown attributes are split by the
    // top bit of their type, so 0x8022 is skipped and 0x0033 fails the message.
    struct Case {
        std::vector<uint8_t> bytes;
        bool ok;
        const char* why;
    } cases[] = {
        {{0, 1, 0, 0}, false, "short header"},
        {{0, 1, 0, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, false, "length past the end"},
        {{1, 1, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0, 1, 0, 9, 0, 1, 0, 0}, false,
         "attribute past the end"},
        {{1, 1, 0, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0, 1, 0, 8, 0, 2, 0, 1, 1, 2, 3, 4}, false,
         "IPv6 mapped address"},
        {{1, 1, 0, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x80, 0x22, 0, 0}, true,
         "unknown optional attribute skipped"},
        {{1, 1, 0, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x00, 0x33, 0, 0}, false,
         "unknown mandatory attribute"},
        {{1, 1, 0, 6, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0, 9, 0, 2, 0, 4}, false,
         "error code shorter than its head"},
    };
    for (const Case& c : cases) {
        stun::Message out;
        EXPECT_EQ(stun::StunDecode(c.bytes.data(), c.bytes.size(), out), c.ok) << c.why;
    }
}
