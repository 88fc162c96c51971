// The gateway as a router's forwarding: which mappings it accepts, the nft command lines they
// become (recorded by a stand-in nft program), and, as root in a network namespace of the
// test's own, the rules real nft then holds.
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/StandinFixture.h"
#include "tests/support/TempDir.h"
#include "tools/standin/Gateway.h"
#include "tools/standin/GatewayNft.h"

namespace {

namespace nft = standin::gatewaynft;

// Sends one request and returns everything up to the peer's close. A failed connect or a short
// send gives an empty string, which the callers' searches then report as a missing match.
std::string exchange(const std::string& ip, int port, const std::string& request) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Limits each recv to 10 seconds, so a server that never closes can't hang the test.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    std::string got;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        char buf[4096];
        // A child of this process (the nft runs) ending can interrupt a read with a time-out.
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) != 0;) {
            // An interrupted read goes round again. A time-out shows up as another errno and ends
            // the loop with what has arrived.
            if (n < 0 && errno != EINTR) break;
            if (n > 0) got.append(buf, size_t(n));
        }
    }
    close(fd);
    return got;
}

// A SOAP action as the engine's UPnP client sends it.
std::string soap(const std::string& ip, int port, const std::string& action, const std::string& args) {
    // The service type appears twice in a request, as the namespace of the action element and in
    // the SOAPACTION header, and both are built from this string.
    const std::string type = "urn:schemas-upnp-org:service:WANIPConnection:1";
    const std::string body = "<?xml version=\"1.0\"?>\r\n<s:Envelope><s:Body>\r\n<u:" + action + " xmlns:u=\"" + type +
                             "\">\r\n" + args + "</u:" + action + ">\r\n</s:Body>\r\n</s:Envelope>\r\n\r\n";
    // In HTTP/1.0 a connection isn't kept open unless asked for, which suits exchange(), as that
    // reads until the close.
    return exchange(ip, port,
                    "POST /igd/control HTTP/1.0\r\nHOST: " + ip + ":" + std::to_string(port) +
                        "\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nCONTENT-TYPE: text/xml;charset=\"utf-8\"\r\nSOAPACTION: \"" + type + "#" + action +
                        "\"\r\n\r\n" + body);
}

// All values are text and go in unescaped, so a test can send malformed ports and addresses. The
// client address stands between the two ports in the parameter list, unlike in the XML, so check
// the order when adding a call.
std::string addArgs(const std::string& protocol, const std::string& external, const std::string& client,
                    const std::string& internal, const std::string& remote = "") {
    return "<NewRemoteHost>" + remote + "</NewRemoteHost>\r\n<NewExternalPort>" + external +
           "</NewExternalPort>\r\n<NewProtocol>" + protocol + "</NewProtocol>\r\n<NewInternalPort>" + internal +
           "</NewInternalPort>\r\n<NewInternalClient>" + client +
           "</NewInternalClient>\r\n<NewEnabled>1</NewEnabled>\r\n<NewPortMappingDescription>nxnet"
           "</NewPortMappingDescription>\r\n<NewLeaseDuration>0</NewLeaseDuration>\r\n";
}

// Protocol, external port and an empty remote host identify a mapping. The same arguments
// therefore serve for GetSpecificPortMappingEntry too.
std::string deleteArgs(const std::string& protocol, const std::string& external) {
    return "<NewRemoteHost></NewRemoteHost>\r\n<NewExternalPort>" + external + "</NewExternalPort>\r\n<NewProtocol>" +
           protocol + "</NewProtocol>\r\n";
}

// The 11 is the length of the opening tag. For "<errorCode>402</errorCode>" a is 0 and b is 14, so
// three characters are taken from 11. A reply without an error, or an empty one, gives "".
std::string errorCode(const std::string& reply) {
    const size_t a = reply.find("<errorCode>"), b = reply.find("</errorCode>");
    return a == std::string::npos || b == std::string::npos ? "" : reply.substr(a + 11, b - a - 11);
}

TEST(GatewayNftTest, MappingsBecomeOneTransactionOfDnatRules) {
    // Without mappings only the flush is left, which is how the chain gets emptied at start and
    // stop.
    EXPECT_EQ(nft::rulesetArgv("/usr/sbin/nft", "home1", "198.51.100.7", {}),
              (std::vector<std::string>{"/usr/sbin/nft", "flush", "chain", "ip", "home1", "upnp_prerouting"}));
    // The semicolon is an argument of its own, and all commands go into a single nft run. nft
    // applies one run as a whole or not at all, so there is no moment with the chain flushed and
    // the rules not yet in. The protocol is upper case in a mapping and lower case in the rule.
    EXPECT_EQ(nft::rulesetArgv("/usr/sbin/nft", "home1", "198.51.100.7",
                               {{"TCP", 5000, "10.0.1.2", 5001}, {"UDP", 6000, "10.0.1.3", 6000}}),
              (std::vector<std::string>{"/usr/sbin/nft", "flush", "chain", "ip", "home1", "upnp_prerouting",
                                        ";", "add", "rule", "ip", "home1", "upnp_prerouting", "ip", "daddr",
                                        "198.51.100.7", "tcp", "dport", "5000", "dnat", "to", "10.0.1.2:5001",
                                        ";", "add", "rule", "ip", "home1", "upnp_prerouting", "ip", "daddr",
                                        "198.51.100.7", "udp", "dport", "6000", "dnat", "to", "10.0.1.3:6000"}));
}

TEST(GatewayNftTest, OnlyPlainValuesInsideTheLanPass) {
    nft::Lan lan;
    ASSERT_TRUE(nft::parseLan("10.0.1.77/24", 0x0A000101, lan));  // the gateway is 10.0.1.1
    struct Case {
        const char* protocol;
        const char* external;
        const char* client;
        const char* internal;
        const char* remote;
        int code;
    };
    // Malformed or out-of-range values give 402, external port 0 gives 716 and a named remote host
    // 726. The second row is at the edges of what passes: ports 1 and 65535 and the last host
    // address. The values end up as words of an nft command line, where a semicolon starts a new
    // command, so text around a number or address has to be refused rather than trimmed.
    const Case cases[] = {
        {"TCP", "5000", "10.0.1.2", "5000", "", 0},
        {"UDP", "1", "10.0.1.254", "65535", "", 0},
        {"tcp", "5000", "10.0.1.2", "5000", "", 402},
        {"ICMP", "5000", "10.0.1.2", "5000", "", 402},
        {"TCP", "0", "10.0.1.2", "5000", "", 716},
        {"TCP", "65536", "10.0.1.2", "5000", "", 402},
        {"TCP", "+80", "10.0.1.2", "5000", "", 402},
        {"TCP", "80 ; flush ruleset", "10.0.1.2", "5000", "", 402},
        {"TCP", "5000", "10.0.1.2", "", "", 402},
        {"TCP", "5000", "10.0.1.2", "99999999999", "", 402},
        {"TCP", "5000", "10.0.2.5", "5000", "", 402},               // another network
        {"TCP", "5000", "10.0.1.1", "5000", "", 402},               // the gateway itself
        {"TCP", "5000", "10.0.1.0", "5000", "", 402},               // network address
        {"TCP", "5000", "10.0.1.255", "5000", "", 402},             // broadcast
        {"TCP", "5000", "010.0.1.2", "5000", "", 402},
        {"TCP", "5000", "10.0.1.2;", "5000", "", 402},
        {"TCP", "5000", "10.0.1.2:22", "5000", "", 402},
        {"TCP", "5000", "", "5000", "", 402},
        {"TCP", "5000", "10.0.1.2", "5000", "203.0.113.9", 726},
    };
    for (const auto& c : cases) {
        // A new rule for every case, so a client left from an earlier one can't satisfy the check
        // below.
        nft::Rule rule;
        const auto check = nft::checkMapping(c.protocol, c.external, c.client, c.internal, c.remote, lan, rule);
        EXPECT_EQ(check.code, c.code) << c.protocol << " " << c.external << " " << c.client << " " << c.internal;
        if (c.code == 0) {
            EXPECT_EQ(rule.client, c.client);
        }
    }
    // Refused are an empty name, a leading digit, a hyphen, a space, a semicolon, a line break and
    // 65 characters. An underscore and a digit later in the name are fine.
    for (const std::string& bad : std::vector<std::string>{"", "1home", "home-1", "home 1", "home;1", "a\nb", std::string(65, 'a')})
        EXPECT_FALSE(nft::validName(bad)) << bad;
    EXPECT_TRUE(nft::validName("home_1"));
    // No prefix length, lengths 0 and 33, an address of three parts, and a length that is no
    // number.
    for (const char* bad : {"10.0.1.0", "10.0.1.0/0", "10.0.1.0/33", "10.0.1/24", "10.0.1.0/x"})
        EXPECT_FALSE(nft::parseLan(bad, 0, lan)) << bad;
}

// A stand-in nft program that writes its arguments, one a line, and "--" after each run.
class RecordingNft {
public:
    explicit RecordingNft(int exitCode = 0) {
        // The stream is a temporary, closed at the end of this statement, so the whole script is
        // written before it is made executable. The log is opened for appending on every run,
        // which lets the runs add up. A non-zero exit code also puts an error text on stderr for
        // the caller to pick up.
        std::ofstream(program()) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << log()
                                 << "'\necho -- >> '" << log() << "'\n"
                                 << (exitCode ? "echo 'Error: No such file or directory' >&2\n" : "") << "exit "
                                 << exitCode << "\n";
        chmod(program().c_str(), 0755);
    }
    std::string program() const { return dir_.file("nft"); }
    std::string log() const { return dir_.file("log"); }
    // Each run's arguments joined by spaces.
    std::vector<std::string> runs() const {
        // If nft never ran there is no log, and the result is an empty list. Joining with spaces
        // hides where one argument ends and the next begins; the argv test above covers that.
        std::ifstream in(log());
        std::vector<std::string> out;
        std::string line, run;
        while (std::getline(in, line)) {
            // Only the marker completes a run, so lines without one after them are left out.
            if (line == "--") {
                out.push_back(run);
                run.clear();
            } else {
                run += (run.empty() ? "" : " ") + line;
            }
        }
        return out;
    }

private:
    // Initialised before the constructor's body runs, which already needs it for the paths of the
    // script and the log.
    testsupport::TempDir dir_{false};
};

// A complete, valid setup for forwarding; tests spoil single flags of it. The recorder has to
// outlive the service, because stopping runs the program once more.
standin::Service::Options forwarding(const RecordingNft& nftProgram) {
    standin::Service::Options options;
    options.features = {"gateway"};
    options.flags["gateway.nftTable"] = "home1";
    options.flags["gateway.wanIp"] = "198.51.100.7";
    options.flags["gateway.nft"] = nftProgram.program();
    options.flags["gateway.lan"] = "127.0.0.0/8";
    return options;
}

TEST(GatewayForwardingTest, SoapMappingsRewriteTheChainAndStopEmptiesIt) {
    RecordingNft recorder;
    // The expected runs are put together from these parts. They are written the way runs() joins
    // arguments, so every rule starts with the space before its semicolon.
    const std::string flush = "flush chain ip home1 upnp_prerouting";
    const std::string rule5000 = " ; add rule ip home1 upnp_prerouting ip daddr 198.51.100.7 tcp dport 5000 dnat to 127.0.0.5:5001";
    const std::string rule6000 = " ; add rule ip home1 upnp_prerouting ip daddr 198.51.100.7 udp dport 6000 dnat to 127.0.0.6:6000";
    {
        // Lives in an inner scope so that the service has stopped, and its last nft run is logged,
        // before the log is read.
        testsupport::StandinFixture fixture(forwarding(recorder));
        ASSERT_TRUE(fixture.started());
        const int http = fixture.port("http");
        auto gw = fixture->feature<standin::Gateway>("gateway");
        EXPECT_TRUE(gw->forwarding());

        const std::string ip = soap("127.0.0.1", http, "GetExternalIPAddress", "");
        EXPECT_NE(ip.find("<NewExternalIPAddress>198.51.100.7</NewExternalIPAddress>"), std::string::npos) << ip;
        // The spaces around 200 match the status code in the status line and not a number that
        // contains it.
        EXPECT_NE(soap("127.0.0.1", http, "AddPortMapping", addArgs("TCP", "5000", "127.0.0.5", "5001")).find(" 200 "),
                  std::string::npos);
        EXPECT_NE(soap("127.0.0.1", http, "AddPortMapping", addArgs("UDP", "6000", "127.0.0.6", "6000")).find(" 200 "),
                  std::string::npos);
        // Refused before nft runs: a bad value, another client's port, a wildcard port.
        EXPECT_EQ(errorCode(soap("127.0.0.1", http, "AddPortMapping", addArgs("TCP", "5000", "10.1.1.1", "5000"))), "402");
        EXPECT_EQ(errorCode(soap("127.0.0.1", http, "AddPortMapping", addArgs("TCP", "5000", "127.0.0.9", "5000"))), "718");
        EXPECT_EQ(errorCode(soap("127.0.0.1", http, "AddPortMapping", addArgs("TCP", "0", "127.0.0.5", "5000"))), "716");
        const std::string entry =
            soap("127.0.0.1", http, "GetSpecificPortMappingEntry", deleteArgs("TCP", "5000"));
        EXPECT_NE(entry.find("<NewInternalClient>127.0.0.5</NewInternalClient>"), std::string::npos) << entry;
        EXPECT_NE(soap("127.0.0.1", http, "DeletePortMapping", deleteArgs("TCP", "5000")).find(" 200 "), std::string::npos);
        // The mapping is already gone, hence 714, and the refusal causes no further run.
        EXPECT_EQ(errorCode(soap("127.0.0.1", http, "DeletePortMapping", deleteArgs("TCP", "5000"))), "714");
        EXPECT_EQ(gw->mappings().size(), 1u);
    }
    const auto runs = recorder.runs();
    // Each accepted change rewrites the whole chain from the current mappings, in the order they
    // were added. The refused requests and the lookup leave no trace: five runs in all, the first
    // and last from start and stop.
    EXPECT_EQ(runs, (std::vector<std::string>{
                        flush,                        // start: nothing left from an earlier run
                        flush + rule5000,             // TCP 5000 added
                        flush + rule5000 + rule6000,  // UDP 6000 added
                        flush + rule6000,             // TCP 5000 deleted
                        flush,                        // stop
                    }));
}

TEST(GatewayForwardingTest, ABadSetupOrAFailingNftStopsTheStart) {
    // The program runs but exits with 1, so the flush at start fails, and the text it wrote to
    // stderr must reach lastError().
    RecordingNft failing(1);
    standin::Service service(forwarding(failing));
    EXPECT_FALSE(service.start());
    EXPECT_NE(service.lastError().find("No such file or directory"), std::string::npos) << service.lastError();

    RecordingNft recorder;
    // Every pair replaces one flag of a valid setup: a table name with a semicolon, a missing and
    // a three-part WAN address, a prefix length over 32, and a program that doesn't exist.
    for (const auto& [flag, value] : std::vector<std::pair<std::string, std::string>>{
             {"gateway.nftTable", "home;1"}, {"gateway.wanIp", ""}, {"gateway.wanIp", "198.51.100"},
             {"gateway.lan", "127.0.0.0/40"}, {"gateway.nft", "/nonexistent/nft"}}) {
        // Built anew each time, so that one bad value doesn't carry over into the next case.
        auto options = forwarding(recorder);
        options.flags[flag] = value;
        standin::Service bad(options);
        EXPECT_FALSE(bad.start()) << flag << "=" << value;
        EXPECT_NE(bad.lastError().find("gateway"), std::string::npos) << bad.lastError();
    }
    EXPECT_EQ(recorder.runs().size(), 0u) << "bad values never reach nft";
}

// Runs `argv` (a program of the system) and gives whether it exited with 0.
bool runProgram(const std::vector<std::string>& argv, std::string* output = nullptr) {
    std::string out;
    const bool ok = nft::run(argv, out);
    // Handed over on failure as well, so that assertions can print what the program said.
    if (output) *output = out;
    return ok;
}

TEST(GatewayForwardingTest, RealNftInAPrivateNetworkNamespaceHoldsTheRules) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace and to run nft";
    const std::string nftPath = nft::findNft();
    if (nftPath.empty() || (access("/usr/sbin/ip", X_OK) != 0 && access("/sbin/ip", X_OK) != 0))
        GTEST_SKIP() << "nft or ip is missing";
    // The ip program may be in either directory; the check above made sure that one of them has
    // it.
    const std::string ipPath = access("/usr/sbin/ip", X_OK) == 0 ? "/usr/sbin/ip" : "/sbin/ip";

    // One thread of this test moves into a fresh network namespace; the service it starts, its
    // loop thread and the programs they run live there too, and it goes when they end.
    std::thread inside([&] {
        // CLONE_NEWNET moves only the calling thread; threads and programs started from it
        // afterwards inherit the namespace. The rest of the test process stays on the host's
        // network.
        if (unshare(CLONE_NEWNET) != 0) {
            ADD_FAILURE() << "unshare(CLONE_NEWNET) failed";
            return;
        }
        // A new namespace has only a loopback device, and it is down. A failed ASSERT in here
        // returns from the lambda, not from the test, so the join at the end is still reached.
        ASSERT_TRUE(runProgram({ipPath, "link", "set", "lo", "up"}));
        // Loopback doesn't have the multicast flag by default, and the search to the SSDP group
        // further down goes through it.
        ASSERT_TRUE(runProgram({ipPath, "link", "set", "lo", "multicast", "on"}));
        ASSERT_TRUE(runProgram({ipPath, "addr", "add", "10.77.0.1/24", "dev", "lo"}));
        // With no other device and no default route, packets to the group would have nowhere to
        // go.
        ASSERT_TRUE(runProgram({ipPath, "route", "add", "239.255.255.250/32", "dev", "lo"}));
        std::string out;
        ASSERT_TRUE(runProgram({nftPath, "add", "table", "ip", "gwtest"}, &out)) << out;
        // The service only flushes this chain and adds rules to it, as the expected command lines
        // above show, so the table and the chain have to exist before it starts.
        ASSERT_TRUE(runProgram({nftPath, "add", "chain", "ip", "gwtest", "upnp_prerouting", "{", "type", "nat", "hook",
                            "prerouting", "priority", "dstnat", ";", "}"},
                           &out))
            << out;
        // Something left over for the start to clear; without it the first check in the service's
        // scope would prove nothing.
        ASSERT_TRUE(runProgram({nftPath, "add", "rule", "ip", "gwtest", "upnp_prerouting", "tcp", "dport", "1", "drop"}));
        // Lists the chain anew on each call, so every check sees what the kernel holds at that
        // moment.
        auto chain = [&] {
            std::string listed;
            runProgram({nftPath, "list", "chain", "ip", "gwtest", "upnp_prerouting"}, &listed);
            return listed;
        };

        standin::Service::Options options;
        // Neither gateway.nft nor gateway.lan is set this time, so the service has to find the
        // program and the LAN range by itself.
        options.bindIp = "10.77.0.1";
        options.features = {"gateway"};
        options.flags["gateway.nftTable"] = "gwtest";
        options.flags["gateway.wanIp"] = "192.0.2.1";
        {
            testsupport::StandinFixture fixture(options);
            ASSERT_TRUE(fixture.started());
            EXPECT_EQ(chain().find("dport 1 drop"), std::string::npos) << "a stale rule is gone at start";
            const int http = fixture.port("http");
            EXPECT_NE(soap("10.77.0.1", http, "AddPortMapping", addArgs("TCP", "5000", "10.77.0.20", "5000")).find(" 200 "),
                      std::string::npos);
            // The same port under the other protocol is a mapping of its own. Deleting the TCP one
            // below must leave this one in place.
            EXPECT_NE(soap("10.77.0.1", http, "AddPortMapping", addArgs("UDP", "5000", "10.77.0.20", "5000")).find(" 200 "),
                      std::string::npos);
            EXPECT_EQ(errorCode(soap("10.77.0.1", http, "AddPortMapping", addArgs("TCP", "5001", "10.78.0.20", "5000"))),
                      "402");
            std::string listed = chain();
            EXPECT_NE(listed.find("ip daddr 192.0.2.1 tcp dport 5000 dnat to 10.77.0.20:5000"), std::string::npos) << listed;
            EXPECT_NE(listed.find("ip daddr 192.0.2.1 udp dport 5000 dnat to 10.77.0.20:5000"), std::string::npos) << listed;
            EXPECT_NE(soap("10.77.0.1", http, "DeletePortMapping", deleteArgs("TCP", "5000")).find(" 200 "), std::string::npos);
            listed = chain();
            EXPECT_EQ(listed.find("tcp dport 5000"), std::string::npos) << listed;
            EXPECT_NE(listed.find("udp dport 5000"), std::string::npos) << listed;

            // A search sent to the SSDP group on the LAN, or to the gateway's port 1900, is
            // answered from the LAN address.
            in_addr iface{};
            // Kept in network order and used twice: to choose the interface for sending and to
            // compare with the sender of the answer.
            inet_pton(AF_INET, "10.77.0.1", &iface);
            const std::string search = "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
                                       "MX: 6\r\nST: urn:schemas-upnp-org:service:WANIPConnection:1\r\n\r\n";
            for (const char* to : {"239.255.255.250", "10.77.0.1"}) {
                SCOPED_TRACE(to);
                int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                // Sends the multicast search out of the device that holds 10.77.0.1. It has no
                // effect on the second round, which goes straight to that address.
                setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface);
                sockaddr_in dest{};
                dest.sin_family = AF_INET;
                dest.sin_port = htons(1900);
                inet_pton(AF_INET, to, &dest.sin_addr);
                std::string answer;
                sockaddr_in from{};
                // A datagram may get lost and an answer may take its time, so the search is
                // repeated up to ten times with half a second of waiting each. The socket stays
                // the same, so a late answer to an earlier search still counts.
                for (int attempt = 0; attempt < 10 && answer.empty(); ++attempt) {
                    sendto(fd, search.data(), search.size(), 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest);
                    pollfd p{fd, POLLIN, 0};
                    if (poll(&p, 1, 500) != 1) continue;
                    char buf[1024];
                    socklen_t len = sizeof from;
                    const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                    if (n > 0) answer.assign(buf, size_t(n));
                }
                close(fd);
                EXPECT_NE(answer.find("LOCATION: http://10.77.0.1:" + std::to_string(http) + "/igd/desc.xml"),
                          std::string::npos)
                    << answer;
                // The source address matters as well as the text: it must be the LAN address even
                // when the search went to the group address.
                EXPECT_EQ(from.sin_addr.s_addr, iface.s_addr);
            }
        }
        // The service has stopped, but this thread is still in the namespace and can list the
        // chain, which must be there without the service's rules.
        const std::string listed = chain();
        EXPECT_EQ(listed.find("dnat"), std::string::npos) << "stopped: no rule left\n" << listed;
    });
    // The lambda uses locals of this function by reference, and destroying a thread that hasn't
    // been joined ends the program, so the wait belongs before the return.
    inside.join();
}

}  // namespace
