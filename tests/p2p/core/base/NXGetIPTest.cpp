/*
 * Checks how the device's own IPv4 address is chosen. The choice and the route parsing are
 * functions of their arguments, so made-up interfaces and a made-up route table cover cases this
 * machine may not have. The last test runs the real lookup, whose result depends on the machine,
 * and uses the process-wide address list and network kind.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "p2p/core/base/NXGetIP.h"

namespace {

// Builds an interface that is up and has an address; inet_addr gives it in network byte order.
NXInterfaceEntry up(const char* name, const char* address) { return {name, true, true, inet_addr(address)}; }

// Joins name and address into one text, so a mismatch prints readably and order counts too.
std::vector<std::string> names(const std::vector<NXAddressEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name + "=" + e.text);
    return out;
}

// The routes are listed by preference and only the first one's interface is taken, if the network
// kind allows it. A tunnel needs no route, and results keep the order of the interfaces, which is
// why tun0 comes before wlan0.
TEST(NXGetIP, SelectsByNetworkKindAndDefaultRoute) {
    const NXInterfaceEntry lo = up("lo", "127.0.0.1");
    const NXInterfaceEntry wifi = up("wlan0", "192.168.1.5");
    const NXInterfaceEntry cell = up("wwan0", "10.64.0.8");
    const NXInterfaceEntry vpn = up("tun0", "10.8.0.2");
    NXInterfaceEntry down = up("eth1", "172.16.0.4");
    down.up = false;
    NXInterfaceEntry link;  // a link-level entry: no IPv4 address
    link.name = "wlan0";
    link.up = true;

    const struct {
        const char* what;
        std::vector<NXInterfaceEntry> interfaces;
        std::vector<std::string> routes;
        int kind;
        std::vector<std::string> expected;
    } cases[] = {
        {"Wi-Fi with both up: only the preferred route's interface", {lo, wifi, cell}, {"wlan0", "wwan0"},
         NXNetworkWiFi, {"wlan0=192.168.1.5"}},
        {"cellular preferred", {lo, wifi, cell}, {"wwan0", "wlan0"}, NXNetworkCellular, {"wwan0=10.64.0.8"}},
        {"not reachable: no route interface counts", {lo, wifi}, {"wlan0"}, NXNetworkNone, {}},
        {"loopback only", {lo}, {}, NXNetworkWiFi, {}},
        {"a VPN listed first wins", {lo, vpn, wifi}, {"wlan0"}, NXNetworkWiFi, {"tun0=10.8.0.2", "wlan0=192.168.1.5"}},
        {"an alias is looked at once", {wifi, up("wlan0:1", "192.168.1.6"), link}, {"wlan0"}, NXNetworkWiFi,
         {"wlan0=192.168.1.5"}},
        {"down interfaces are skipped", {down, wifi}, {"wlan0"}, NXNetworkWiFi, {"wlan0=192.168.1.5"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(NXGetIP::SelectAddresses(c.interfaces, c.routes, c.kind)), c.expected) << c.what;
    }
}

// The lower metric comes first, so wlan0 with 600 precedes wwan0 with 700 although it is listed
// later. The 0001A8C0 row is a subnet and not a default route. eth9 would win with metric 1, but
// its flags 0002 lack the up bit.
TEST(NXGetIP, ParsesDefaultRoutesByMetric) {
    const std::string table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "wwan0\t00000000\t0100400A\t0003\t0\t0\t700\t00000000\t0\t0\t0\n"
        "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "wlan0\t0001A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n"
        "eth9\t00000000\t01010101\t0002\t0\t0\t1\t00000000\t0\t0\t0\n"  // not up
        "garbage\n";
    EXPECT_EQ(NXGetIP::ParseDefaultRoutes(table), (std::vector<std::string>{"wlan0", "wwan0"}));
    EXPECT_TRUE(NXGetIP::ParseDefaultRoutes("").empty());
}

TEST(NXGetIP, ReadsThisMachinesInterfaces) {
    NXGetIP getIp;
    std::string text = getIp.getDeviceIPAdress();
    // "(null)" is the answer when no address was found, which is valid on a machine without a
    // network.
    if (text != "(null)") {
        in_addr addr{};
        EXPECT_EQ(inet_pton(AF_INET, text.c_str(), &addr), 1) << text;
        EXPECT_NE(text, "127.0.0.1");
        // The text returned is the first entry of the shared list.
        EXPECT_EQ(NXGetIP::Addresses().front().text, text);
    }
    NXGetIP::SetNetworkKind(NXNetworkNone);
    EXPECT_EQ(NXGetIP::GetNetworkKind(), NXNetworkNone);
    // The kind is process-wide, so it must not stay at none for code that runs later.
    NXGetIP::SetNetworkKind(NXNetworkWiFi);
    getIp.GetHWAddresses();
    getIp.InitAddresses();
    // InitAddresses empties whatever the lookup before it had collected.
    EXPECT_TRUE(NXGetIP::Addresses().empty());
}

}  // namespace
