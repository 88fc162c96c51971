#include "p2p/core/base/NXGetIP.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

constexpr size_t kTableSize = 1000;

// Process-wide tables shared by every NXGetIP; one lookup at a time.
std::mutex& tableMutex() {
    static std::mutex m;
    return m;
}
std::vector<NXAddressEntry>& addressTable() {
    static std::vector<NXAddressEntry> t;
    return t;
}
std::vector<std::pair<std::string, std::string>>& hardwareTable() {
    static std::vector<std::pair<std::string, std::string>> t;
    return t;
}

std::atomic<int> g_networkKind{NXNetworkWiFi};

std::string readFile(const char* path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void collectLocked() {
    std::vector<NXInterfaceEntry> interfaces;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        perror("ioctl error");
        return;
    }
    for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        NXInterfaceEntry e;
        e.name = ifa->ifa_name ? ifa->ifa_name : "";
        e.up = (ifa->ifa_flags & IFF_UP) != 0;
        e.ipv4 = ifa->ifa_addr && ifa->ifa_addr->sa_family == AF_INET;
        if (e.ipv4) e.address = reinterpret_cast<sockaddr_in*>(ifa->ifa_addr)->sin_addr.s_addr;
        interfaces.push_back(e);
    }
    freeifaddrs(list);
    auto routes = NXGetIP::ParseDefaultRoutes(readFile("/proc/net/route"));
    addressTable() = NXGetIP::SelectAddresses(interfaces, routes, g_networkKind.load());
}

}  // namespace

NXGetIP::~NXGetIP() = default;

void NXGetIP::SetNetworkKind(int kind) { g_networkKind.store(kind); }
int NXGetIP::GetNetworkKind() { return g_networkKind.load(); }

std::vector<NXAddressEntry> NXGetIP::SelectAddresses(const std::vector<NXInterfaceEntry>& interfaces,
                                                     const std::vector<std::string>& defaultRoutes, int kind) {
    std::vector<NXAddressEntry> out;
    std::string previous;
    for (const auto& entry : interfaces) {
        if (!entry.ipv4) continue;
        std::string name = entry.name.substr(0, entry.name.find(':'));  // alias "eth0:1" is eth0
        bool repeated = name.compare(0, 16, previous, 0, 16) == 0 && !previous.empty();
        previous = name;
        if (repeated || !entry.up) continue;
        char text[INET_ADDRSTRLEN] = {0};
        in_addr addr{};
        addr.s_addr = entry.address;
        if (!inet_ntop(AF_INET, &addr, text, sizeof text)) continue;
        if (std::string(text) == "127.0.0.1") continue;
        auto route = std::find(defaultRoutes.begin(), defaultRoutes.end(), name);
        if (route != defaultRoutes.end()) {
            bool current = route == defaultRoutes.begin();
            if (!current || kind == NXNetworkNone) continue;
        }
        if (out.size() >= kTableSize) break;
        out.push_back({name, text, entry.address});
    }
    return out;
}

std::vector<std::string> NXGetIP::ParseDefaultRoutes(const std::string& routeTable) {
    std::vector<std::pair<long, std::string>> found;
    std::istringstream lines(routeTable);
    std::string line;
    std::getline(lines, line);  // column titles
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, mask;
        unsigned flags = 0;
        long refCount = 0, use = 0, metric = 0;
        if (!(fields >> iface >> destination >> gateway >> std::hex >> flags >> std::dec >> refCount >> use >> metric >>
              mask))
            continue;
        if (destination != "00000000" || mask != "00000000" || !(flags & 1u)) continue;
        found.emplace_back(metric, iface);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (auto& f : found)
        if (std::find(names.begin(), names.end(), f.second) == names.end()) names.push_back(f.second);
    return names;
}

std::string NXGetIP::getDeviceIPAdress() {
    std::lock_guard<std::mutex> lock(tableMutex());
    addressTable().clear();
    collectLocked();
    return addressTable().empty() ? std::string("(null)") : addressTable().front().text;
}

void NXGetIP::InitAddresses() {
    std::lock_guard<std::mutex> lock(tableMutex());
    addressTable().clear();
    hardwareTable().clear();
}

void NXGetIP::FreeAddresses() { InitAddresses(); }
void NXGetIP::freeMem() { InitAddresses(); }

void NXGetIP::GetIPAddresses() {
    std::lock_guard<std::mutex> lock(tableMutex());
    addressTable().clear();
    collectLocked();
}

void NXGetIP::GetHWAddresses() {
    std::lock_guard<std::mutex> lock(tableMutex());
    hardwareTable().clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        perror("ioctl error");
        return;
    }
    for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_PACKET || !ifa->ifa_name) continue;
        auto* ll = reinterpret_cast<sockaddr_ll*>(ifa->ifa_addr);
        if (ll->sll_halen != 6) continue;
        char text[18];
        snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", ll->sll_addr[0], ll->sll_addr[1],
                 ll->sll_addr[2], ll->sll_addr[3], ll->sll_addr[4], ll->sll_addr[5]);
        std::string name = ifa->ifa_name;
        bool known = std::any_of(hardwareTable().begin(), hardwareTable().end(),
                                 [&](const auto& e) { return e.first == name; });
        if (!known && hardwareTable().size() < kTableSize) hardwareTable().emplace_back(name, text);
    }
    freeifaddrs(list);
}

std::vector<NXAddressEntry> NXGetIP::Addresses() {
    std::lock_guard<std::mutex> lock(tableMutex());
    return addressTable();
}

std::string NXGetIP::HardwareAddress(const std::string& interfaceName) {
    std::lock_guard<std::mutex> lock(tableMutex());
    for (const auto& e : hardwareTable())
        if (e.first == interfaceName) return e.second;
    return std::string();
}
