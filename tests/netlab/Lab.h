#pragma once
// A small emulated internet in network namespaces: an "internet" bridge, public hosts on it, and
// homes behind nftables NAT routers (full cone, symmetric, port-restricted), each home a LAN
// bridge in its router with one or more hosts. Home uplinks may run through vde2 links
// (vde_switch on each side, wirefilter between them) so that loss and delay can be set: this
// kernel has no netem. Every name carries a per-run prefix; the run's folder under /tmp records
// the processes it started, so that a later run sweeps what a killed run left behind.
//
// Commands run with execve argv (never a shell). Root only: see cannotRunReason().

#include <sys/types.h>

#include <string>
#include <vector>

namespace netlab {

struct Result {
    int rc = -1;
    std::string out;  // stdout and stderr together
};

// Runs argv[0] (an absolute path or a tool found in the usual sbin/bin folders) with execve;
// kills it after timeoutMs. With logFile its output goes there (a daemon keeps no pipe open).
Result run(const std::vector<std::string>& argv, int timeoutMs = 20000, const std::string& logFile = "");
// The tool's absolute path, "" when it is not installed.
std::string tool(const std::string& name);
// Why the lab cannot run here ("" when it can): not root, a tool missing, no namespaces.
std::string cannotRunReason();

enum class Nat { FullCone, Symmetric, PortRestricted };
const char* natName(Nat nat);
// The NAT type number the engines use for a host behind this router (0 for a public host).
int natTypeNumber(Nat nat);

struct HomePlan {
    Nat nat;
    int hosts = 1;
};

struct Plan {
    int publicHosts = 3;  // besides the server host
    std::vector<HomePlan> homes;
    bool vdeUplinks = false;  // home uplinks through vde2, so that setLinks() can add loss and delay
};

// One host of the lab: its namespace (full name) and address.
struct Host {
    std::string ns;
    std::string ip;
    int home = -1;  // index into the homes, -1 for a public host
};

class Lab {
public:
    // The server host: the stand-in's services on serverIp, STUN's second address on serverAltIp.
    static constexpr const char* serverIp = "203.0.113.10";
    static constexpr const char* serverAltIp = "203.0.113.11";

    explicit Lab(Plan plan);
    ~Lab();  // teardown()
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    // Builds everything; false with the failing command and its output in error().
    bool build();
    const std::string& error() const { return error_; }
    // Removes every namespace and process of this run. Safe to call twice.
    void teardown();
    // Removes what earlier runs left behind (their owner process gone).
    static void sweep();

    const std::string& prefix() const { return prefix_; }
    const std::string& runDir() const { return runDir_; }
    std::string ns(const std::string& shortName) const { return prefix_ + shortName; }
    const Host& server() const { return server_; }
    const std::vector<Host>& publicHosts() const { return publicHosts_; }
    // The hosts of home i, and its router's namespace and WAN address.
    const std::vector<Host>& homeHosts(size_t i) const { return homes_[i].hosts; }
    std::string routerNs(size_t i) const { return homes_[i].router; }
    std::string routerWanIp(size_t i) const { return homes_[i].wanIp; }
    std::string routerLanIp(size_t i) const { return homes_[i].lanIp; }
    Nat homeNat(size_t i) const { return plan_.homes[i].nat; }
    size_t homeCount() const { return homes_.size(); }

    // Runs a command in a namespace (full name).
    Result exec(const std::string& ns, std::vector<std::string> argv, int timeoutMs = 20000,
                const std::string& logFile = "") const;
    // argv to start a program in a namespace as a child (for JsonLineProcess).
    std::vector<std::string> inNamespace(const std::string& ns, const std::string& program) const;
    // A socket created in namespace ns (full name), -1 on failure.
    static int socketIn(const std::string& ns, int type);

    // Loss (percent) on every vde uplink and delay (ms, with +/- jitter) on the uplinks of the
    // homes listed; restarts each link's wirefilter. Needs vdeUplinks.
    bool setLinks(double lossPercent, int delayMs, int jitterMs, const std::vector<size_t>& delayedHomes);

private:
    struct Home {
        std::string router, wanIp, lanIp;
        std::vector<Host> hosts;
        pid_t wirefilter = -1;
    };
    bool step(const std::string& ns, std::vector<std::string> argv, bool daemon = false);
    bool makeNamespace(const std::string& name);
    bool veth(const std::string& nsA, const std::string& nameA, const std::string& nsB, const std::string& nameB);
    bool up(const std::string& ns, const std::string& dev, const std::vector<std::string>& addresses);
    bool vdeLink(size_t home);
    bool startWirefilter(size_t home, const std::vector<std::string>& extra);
    bool writeNat(size_t home);
    void remember(pid_t pid);

    Plan plan_;
    std::string prefix_, runDir_, error_;
    Host server_;
    std::vector<Host> publicHosts_;
    std::vector<Home> homes_;
    std::vector<std::string> namespaces_;
    std::vector<pid_t> processes_;
    bool tornDown_ = false;
};

}  // namespace netlab
