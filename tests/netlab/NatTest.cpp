// The lab's routers behave as the NAT each is meant to be: a kernel or nftables change must not
// silently turn one NAT into another under the swarm test.
#include <gtest/gtest.h>

#include "netlab/Lab.h"
#include "netlab/NatProbe.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using netlab::Lab;
using netlab::Nat;

TEST(Netlab, EachRouterMapsAndFiltersAsItsNat) {
    if (std::string why = netlab::cannotRunReason(); !why.empty()) GTEST_SKIP() << why;
    Lab lab({1, {{Nat::FullCone, 1}, {Nat::Symmetric, 1}, {Nat::PortRestricted, 2}}, true});
    ASSERT_TRUE(lab.build()) << lab.error();

    struct Case {
        std::string ns, ip;  // the client's host and the address the server should see
        bool samePort, sameForBoth, otherPort, otherAddress;
        const char* what;
    };
    std::vector<Case> cases = {
        {lab.publicHosts()[0].ns, lab.publicHosts()[0].ip, true, true, true, true, "public host"},
        {lab.homeHosts(0)[0].ns, lab.routerWanIp(0), true, true, true, true, "full cone"},
        {lab.homeHosts(1)[0].ns, lab.routerWanIp(1), false, false, false, false, "symmetric"},
        {lab.homeHosts(2)[1].ns, lab.routerWanIp(2), true, true, false, false, "port restricted"},
    };
    int clientPort = 40000;
    for (const Case& c : cases) {
        netlab::ProbeResult r = netlab::probeNat(lab, c.ns, ++clientPort);
        ASSERT_EQ("", r.error) << c.what;
        SCOPED_TRACE(std::string(c.what) + ": " + r.describe());
        EXPECT_EQ(c.ip, r.first.ip);
        EXPECT_EQ(c.ip, r.second.ip);
        EXPECT_TRUE(r.answerCame);
        if (c.samePort) {
            EXPECT_EQ(clientPort, r.first.port);
        }
        EXPECT_EQ(c.sameForBoth, r.first == r.second);
        EXPECT_EQ(c.otherPort, r.otherPortCame);
        EXPECT_EQ(c.otherAddress, r.otherAddressCame);
    }
}

// A run killed without its teardown leaves namespaces and vde processes; the next run's sweep
// removes them, and a lab's own teardown leaves nothing of its prefix.
TEST(Netlab, TeardownAndSweepLeaveNothingBehind) {
    if (std::string why = netlab::cannotRunReason(); !why.empty()) GTEST_SKIP() << why;
    auto leftovers = [](const std::string& prefix) {
        netlab::Result list = netlab::run({"ip", "netns", "list"});
        int n = 0;
        for (size_t at = list.out.find(prefix); at != std::string::npos; at = list.out.find(prefix, at + 1)) ++n;
        return n;
    };
    std::string prefix;
    {
        Lab lab({1, {{Nat::PortRestricted, 1}}, true});
        ASSERT_TRUE(lab.build()) << lab.error();
        prefix = lab.prefix();
        EXPECT_GE(leftovers(prefix), 5);
    }
    EXPECT_EQ(0, leftovers(prefix));

    // A killed run: a child builds a lab and dies by SIGKILL before its teardown.
    pid_t child = fork();
    if (child == 0) {
        Lab lab({0, {{Nat::Symmetric, 1}}, true});
        if (!lab.build()) _exit(2);
        ::kill(getpid(), SIGKILL);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child's lab did not build";
    const std::string childPrefix = "knl" + std::to_string(child) + "-";
    EXPECT_GE(leftovers(childPrefix), 4);
    std::string pids = netlab::run({"cat", "/tmp/korvel-netlab-" + std::to_string(child) + "/pids"}).out;
    EXPECT_FALSE(pids.empty());
    Lab::sweep();
    EXPECT_EQ(0, leftovers(childPrefix));
    std::istringstream in(pids);
    for (pid_t p; in >> p;) {
        // Gone, or a zombie waiting for its reaper (no command line).
        auto alive = [p] {
            std::ifstream cmd("/proc/" + std::to_string(p) + "/cmdline");
            return cmd && cmd.peek() != std::ifstream::traits_type::eof();
        };
        for (int i = 0; i < 100 && alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(alive()) << "vde process " << p << " outlived the sweep";
    }
}

}  // namespace
