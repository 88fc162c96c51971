#pragma once
// Tells the engine which IPv4 address the device uses now. The interface of the default route
// (lowest metric) stands for the interface of the current network kind; it counts only while the
// network is reachable, and further default-route interfaces (the other kind) never count. Every
// other interface that is up with an IPv4 address other than 127.0.0.1 counts, in list order.
#include <cstdint>
#include <string>
#include <vector>

// Network kinds as the app's reachability reports them.
enum NXNetworkKind { NXNetworkNone = 0, NXNetworkCellular = 1, NXNetworkWiFi = 2 };

// One entry of the system's interface list.
struct NXInterfaceEntry {
    std::string name;
    bool up = false;
    bool ipv4 = false;
    uint32_t address = 0;  // network order
};

// One collected interface.
struct NXAddressEntry {
    std::string name;
    std::string text;
    uint32_t address = 0;  // network order
};

class NXGetIP {
public:
    NXGetIP() = default;
    ~NXGetIP();

    // The first collected address as dotted text, or "(null)" when none qualified.
    std::string getDeviceIPAdress();
    // Empties the shared tables.
    void InitAddresses();
    void FreeAddresses();
    void freeMem();
    // Fills the shared name, text and address tables from the system's interfaces.
    void GetIPAddresses();
    // Fills the shared hardware-address table ("%02X:..." per interface name).
    void GetHWAddresses();

    // The shared tables (a copy).
    static std::vector<NXAddressEntry> Addresses();
    static std::string HardwareAddress(const std::string& interfaceName);

    // Set by the app's reachability; Wi-Fi until it reports.
    static void SetNetworkKind(int kind);
    static int GetNetworkKind();

    // The selection rule over an interface list and the default-route interfaces (best first).
    static std::vector<NXAddressEntry> SelectAddresses(const std::vector<NXInterfaceEntry>& interfaces,
                                                       const std::vector<std::string>& defaultRoutes, int kind);
    // Interfaces of default routes in /proc/net/route text, lowest metric first.
    static std::vector<std::string> ParseDefaultRoutes(const std::string& routeTable);
};
