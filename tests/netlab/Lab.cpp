/*
 * Builds a network of Linux namespaces, bridges and NAT routers by running ip, nft and the vde
 * tools as child processes, and takes it down again. build() first sweeps what dead runs left,
 * then makes the internet bridge, the public hosts and each home in turn, stopping at the first
 * failing step with its text in error_. Namespaces and daemons are recorded as soon as they are
 * known: in the Lab's own lists for teardown(), in fixed global arrays for the signal handler, and
 * the daemons also in the run folder for a later sweep(). Names derive from the process id, so one
 * process can have one built Lab at a time.
 */
#include "netlab/Lab.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace netlab {
namespace {

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Field 22 of /proc/<pid>/stat: tells a live owner from a later process with its number.
std::string startTime(pid_t pid) {
    // The second field is the program's name in parentheses and may itself hold spaces or ')', so
    // counting starts after the last ')'. Skipping ") " lands on field 3, and the loop then reads
    // up to field 22. A process that is gone gives an empty text and so "".
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return "";
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && rest >> field; ++i) {
    }
    return field;
}

// Checked before a recorded pid is signalled in teardown() and sweep(), because the number may by
// then belong to an unrelated process. The arguments in cmdline are separated by NUL bytes, so the
// text up to the first one is argv[0]; a pid that is gone reads as empty and gives false.
bool isLabProcess(pid_t pid) {
    std::string cmd = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::string exe = cmd.substr(0, cmd.find('\0'));
    return exe.find("vde_switch") != std::string::npos || exe.find("wirefilter") != std::string::npos;
}

// What a signal handler needs to tear the lab down without allocating: the namespaces' mount
// files and the processes, copied in as they are made.
constexpr int kMaxPaths = 96, kMaxPids = 128;
char g_paths[kMaxPaths][96];
// Raised only after the entry's text is complete, so a signal arriving in between never makes the
// handler use a half-written path. g_pidCount follows the same order.
std::atomic<int> g_pathCount{0};
pid_t g_pids[kMaxPids];
std::atomic<int> g_pidCount{0};

// Uses only the fixed arrays and plain system calls. Restoring the default action and raising the
// signal again lets the process still end by that signal, so its parent sees the true cause.
void onFatalSignal(int sig) {
    for (int i = 0; i < g_pidCount.load(); ++i) ::kill(g_pids[i], SIGKILL);
    for (int i = 0; i < g_pathCount.load(); ++i) {
        ::umount2(g_paths[i], MNT_DETACH);
        ::unlink(g_paths[i]);
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void installHandlers() {
    static bool done = false;
    if (done) return;
    done = true;
    // SIGABRT is included so that abort() and failed assertions also clean up, since destructors
    // don't run then.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGABRT}) ::signal(sig, onFatalSignal);
}

void deleteNamespace(const std::string& name) {
    run({"ip", "netns", "del", name}, 10000);
}

}  // namespace

std::string tool(const std::string& name) {
    // A name with a slash is only checked, not searched for. Other names are looked up in the
    // fixed folders in order and the first hit wins; PATH plays no part.
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin", "/usr/local/bin"}) {
        std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

// The result code is the program's exit status, 128 plus the signal number if a signal ended it
// (137 for SIGKILL), 127 if execve failed, -2 on timeout, and -1 if the tool is missing or no pipe
// or child could be made.
Result run(const std::vector<std::string>& argv, int timeoutMs, const std::string& logFile) {
    Result r;
    std::string exe = tool(argv.at(0));
    if (exe.empty()) {
        r.out = argv[0] + ": not installed";
        return r;
    }
    int out[2];
    // Close-on-exec keeps the pipe's own descriptors out of the new program; dup2 makes copies on
    // 1 and 2 that stay open. With a log file no copy of the pipe survives execve, so a daemon
    // can't hold it open and stall the read loop below.
    if (pipe2(out, O_CLOEXEC) != 0) return r;
    // execve wants writable char pointers, so they point into this copy. They are prepared before
    // fork, which leaves the child no vector to build.
    std::vector<std::string> all = argv;
    std::vector<char*> args;
    for (auto& a : all) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        int to = logFile.empty() ? out[1] : ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(to, 1);
        dup2(to, 2);
        execve(exe.c_str(), args.data(), environ);
        _exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return r;
    }
    const int64_t deadline = nowMs() + timeoutMs;
    char buf[4096];
    bool timedOut = false;
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        int left = int(std::max<int64_t>(0, deadline - nowMs()));
        int n = ::poll(&p, 1, std::min(left, 200));
        if (n > 0) {
            ssize_t got = ::read(out[0], buf, sizeof buf);
            if (got <= 0) break;  // every writer closed (daemons close it when they detach)
            // Past 4 MiB the output is still read but dropped; if reading stopped, the child would
            // block on a full pipe.
            if (r.out.size() < (1u << 22)) r.out.append(buf, size_t(got));
        } else if (nowMs() >= deadline) {
            timedOut = true;
            break;
        }
    }
    ::close(out[0]);
    int status = 0;
    if (timedOut) ::kill(pid, SIGKILL);
    // Repeated when a signal interrupts the wait, so the child is reaped and leaves no zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.rc = timedOut ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (timedOut) r.out += "\n(timed out)";
    return r;
}

std::string cannotRunReason() {
    if (geteuid() != 0) return "the emulated internet needs root (network namespaces, nftables)";
    std::string missing;
    for (const char* t : {"ip", "nft", "conntrack", "vde_switch", "wirefilter", "ss", "sysctl"})
        if (tool(t).empty()) missing += std::string(missing.empty() ? "" : ", ") + t;
    if (!missing.empty()) return "missing tools (scripts/deps installs them): " + missing;
    // Being root isn't enough in some containers, so a real namespace and a real nft table are
    // tried. The name has no dash after "knlprobe"; sweep() relies on that form to read the pid
    // from position 8.
    const std::string probe = "knlprobe" + std::to_string(getpid());
    Result add = run({"ip", "netns", "add", probe});
    if (add.rc != 0) return "cannot make a network namespace: " + add.out;
    Result nft = run({"ip", "netns", "exec", probe, "nft", "add", "table", "ip", "t"});
    // Deleted before the nft result is looked at, so that both outcomes leave nothing behind.
    deleteNamespace(probe);
    if (nft.rc != 0) return "nftables does not work here: " + nft.out;
    return "";
}

const char* natName(Nat nat) {
    switch (nat) {
        case Nat::FullCone: return "full cone";
        case Nat::Symmetric: return "symmetric";
        case Nat::PortRestricted: return "port restricted";
    }
    return "?";
}

int natTypeNumber(Nat nat) {
    switch (nat) {
        case Nat::FullCone: return 1;
        case Nat::PortRestricted: return 3;
        case Nat::Symmetric: return 4;
    }
    return 7;
}

Lab::Lab(Plan plan) : plan_(std::move(plan)) {
    // Process 4321 gets the prefix "knl4321-" and the folder /tmp/korvel-netlab-4321. sweep()
    // derives one from the other and parses the pid out of both, so the two forms must change
    // together with it.
    prefix_ = "knl" + std::to_string(getpid()) + "-";
    runDir_ = "/tmp/korvel-netlab-" + std::to_string(getpid());
}

Lab::~Lab() { teardown(); }

void Lab::remember(pid_t pid) {
    if (pid <= 0) return;
    processes_.push_back(pid);
    int i = g_pidCount.load();
    // Pids beyond the array's size are missed only by the signal handler; processes_ and the pids
    // file still hold them for teardown() and sweep().
    if (i < kMaxPids) {
        g_pids[i] = pid;
        g_pidCount = i + 1;
    }
    std::ofstream(runDir_ + "/pids", std::ios::app) << pid << "\n";
}

bool Lab::step(const std::string& ns, std::vector<std::string> argv, bool daemon) {
    const std::string log = daemon ? runDir_ + "/daemons.log" : "";
    Result r = ns.empty() ? run(argv, 20000, log) : exec(ns, argv, 20000, log);
    if (r.rc == 0) return true;
    std::string line;
    for (const auto& a : argv) line += a + " ";
    error_ = (ns.empty() ? "" : "[" + ns + "] ") + line + "-> " + std::to_string(r.rc) + ": " + r.out;
    return false;
}

Result Lab::exec(const std::string& ns, std::vector<std::string> argv, int timeoutMs, const std::string& logFile) const {
    std::vector<std::string> all = {"ip", "netns", "exec", ns};
    // Resolved here because run() looks up only argv[0], which is "ip". An unknown tool keeps its
    // bare name, so the failure comes back from ip as an ordinary result.
    std::string exe = tool(argv.at(0));
    all.push_back(exe.empty() ? argv[0] : exe);
    all.insert(all.end(), argv.begin() + 1, argv.end());
    return run(all, timeoutMs, logFile);
}

std::vector<std::string> Lab::inNamespace(const std::string& ns, const std::string& program) const {
    return {tool("ip"), "netns", "exec", ns, program};
}

int Lab::socketIn(const std::string& ns, int type) {
    int result = -1;
    // setns changes the network namespace of the calling thread only, so a short-lived thread
    // enters it and the caller stays where it was. The socket remains bound to the namespace it
    // was created in, and its descriptor is valid in the whole process after the join.
    std::thread([&] {
        int fd = ::open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        if (setns(fd, CLONE_NEWNET) == 0) result = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        ::close(fd);
    }).join();
    return result;
}

bool Lab::makeNamespace(const std::string& name) {
    if (!step("", {"ip", "netns", "add", name})) return false;
    // Recorded before the next step can fail, so that teardown() also removes a namespace whose
    // loopback didn't come up.
    namespaces_.push_back(name);
    int i = g_pathCount.load();
    if (i < kMaxPaths) {
        std::snprintf(g_paths[i], sizeof g_paths[i], "/var/run/netns/%s", name.c_str());
        g_pathCount = i + 1;
    }
    return step(name, {"ip", "link", "set", "lo", "up"});
}

bool Lab::veth(const std::string& nsA, const std::string& nameA, const std::string& nsB, const std::string& nameB) {
    // Both ends are created directly inside their namespaces, so every host can call its end eth0
    // without a clash.
    return step("", {"ip", "link", "add", "name", nameA, "netns", nsA, "type", "veth", "peer", "name", nameB, "netns",
                     nsB});
}

bool Lab::up(const std::string& ns, const std::string& dev, const std::vector<std::string>& addresses) {
    for (const auto& a : addresses)
        if (!step(ns, {"ip", "addr", "add", a, "dev", dev})) return false;
    return step(ns, {"ip", "link", "set", dev, "up"});
}

bool Lab::build() {
    sweep();
    installHandlers();
    ::mkdir(runDir_.c_str(), 0700);
    // Written before the first namespace exists, so that a run killed at any later point can be
    // recognised by sweep(). The start time guards against a new process that got the same pid.
    std::ofstream(runDir_ + "/owner") << getpid() << " " << startTime(getpid()) << "\n";

    const std::string inet = ns("inet");
    if (!makeNamespace(inet)) return false;
    if (!step(inet, {"ip", "link", "add", "br0", "type", "bridge"}) || !up(inet, "br0", {})) return false;
    auto attach = [&](const std::string& port) {
        return step(inet, {"ip", "link", "set", port, "master", "br0"}) && up(inet, port, {});
    };
    // Public hosts: the server (two addresses, for STUN's change-IP answers) and the others.
    auto publicHost = [&](const std::string& name, const std::vector<std::string>& ips) -> bool {
        // The host's end is eth0 and the bridge's end is "p-" plus the short name. The default
        // route names no gateway, so the host treats every address as directly reachable on the
        // bridge.
        const std::string hostNs = ns(name);
        if (!makeNamespace(hostNs) || !veth(hostNs, "eth0", inet, "p-" + name)) return false;
        std::vector<std::string> cidrs;
        for (const auto& ip : ips) cidrs.push_back(ip + "/24");
        return up(hostNs, "eth0", cidrs) && attach("p-" + name) &&
               step(hostNs, {"ip", "route", "add", "default", "dev", "eth0"});
    };
    server_ = {ns("srv"), serverIp, -1};
    if (!publicHost("srv", {serverIp, serverAltIp})) return false;
    for (int i = 1; i <= plan_.publicHosts; ++i) {
        // Public hosts count from .21 and routers from .101, with the server on .10 and .11, so up
        // to 80 public hosts fit before the ranges meet.
        std::string ip = "203.0.113." + std::to_string(20 + i);
        if (!publicHost("pub" + std::to_string(i), {ip})) return false;
        publicHosts_.push_back({ns("pub" + std::to_string(i)), ip, -1});
    }
    // Homes: a router with its WAN on the internet bridge and a LAN bridge for its hosts.
    for (size_t h = 0; h < plan_.homes.size(); ++h) {
        Home home;
        const std::string n = std::to_string(h + 1);
        home.router = ns("r" + n);
        home.wanIp = "203.0.113." + std::to_string(101 + h);
        home.lanIp = "192.168." + n + ".1";
        if (!makeNamespace(home.router)) return false;
        // Stored before the uplink is made because vdeLink(), startWirefilter() and writeNat()
        // work on homes_[h]. The local variable is a copy from here on: hosts and the wirefilter
        // pid go into the stored one only.
        homes_.push_back(home);
        if (plan_.vdeUplinks) {
            if (!vdeLink(h)) return false;
        } else if (!veth(home.router, "wan", inet, "u-r" + n) || !attach("u-r" + n)) {
            return false;
        }
        // Either kind of uplink leaves a device called "wan" in the router, so addressing and the
        // NAT rules needn't know which was used.
        if (!up(home.router, "wan", {home.wanIp + "/24"})) return false;
        if (!step(home.router, {"ip", "link", "add", "lan", "type", "bridge", "mcast_snooping", "0"}) ||
            !up(home.router, "lan", {home.lanIp + "/24"}) ||
            !step(home.router, {"sysctl", "-qw", "net.ipv4.ip_forward=1"}))
            return false;
        for (int k = 0; k < plan_.homes[h].hosts; ++k) {
            std::string name = "h" + n + char('a' + k);
            Host host{ns(name), "192.168." + n + "." + std::to_string(10 + k), int(h)};
            if (!makeNamespace(host.ns) || !veth(host.ns, "eth0", home.router, "l-" + name) ||
                !step(home.router, {"ip", "link", "set", "l-" + name, "master", "lan"}) ||
                !up(home.router, "l-" + name, {}) || !up(host.ns, "eth0", {host.ip + "/24"}) ||
                !step(host.ns, {"ip", "route", "add", "default", "via", home.lanIp}))
                return false;
            homes_[h].hosts.push_back(host);
        }
        // Comes after the hosts because the full-cone rules need the first host's address; at(0)
        // throws for a full-cone home without hosts.
        if (!writeNat(h)) return false;
    }
    return true;
}

// The router's NAT. Full cone: the LAN host's source port kept for every destination and any
// packet to a mapped UDP port let in. Symmetric: a random port per destination. Port
// restricted: the port kept, and only answers from where a packet went let in.
bool Lab::writeNat(size_t h) {
    const Home& home = homes_[h];
    const std::string lanNet = "192.168." + std::to_string(h + 1) + ".0/24";
    std::string rules = "table ip nat {\n";
    const Nat nat = plan_.homes[h].nat;
    if (nat == Nat::FullCone) {
        // One host per full-cone home: every UDP port of the WAN address maps to it.
        rules += "  chain pre { type nat hook prerouting priority dstnat; iifname \"wan\" udp dport 1024-65535 dnat to " +
                 home.hosts.at(0).ip + "; }\n";
        rules += "  chain post { type nat hook postrouting priority srcnat; oifname \"wan\" ip saddr " + lanNet +
                 " snat to " + home.wanIp + " persistent; }\n";
    } else {
        // The UPnP gateway's forwarding rules go here (and nothing else).
        rules += "  chain upnp_prerouting { type nat hook prerouting priority dstnat; }\n";
        rules += std::string("  chain post { type nat hook postrouting priority srcnat; oifname \"wan\" ip saddr ") +
                 lanNet + (nat == Nat::Symmetric ? " masquerade fully-random; }\n" : " masquerade persistent; }\n");
    }
    rules += "}\n";
    // In the forward chain the dnat rule has to stand before the drop, since the first packet of a
    // forwarded connection is also in state new. A full-cone router gets no filter table, so
    // unsolicited UDP reaches its host.
    if (nat != Nat::FullCone) {
        // Unsolicited packets die at the router; what a forwarding rule (UPnP) let in passes.
        rules +=
            "table ip filter {\n"
            "  chain input { type filter hook input priority 0; iifname \"wan\" ct state new drop; }\n"
            "  chain forward { type filter hook forward priority 0; iifname \"wan\" ct status dnat accept;\n"
            "                  iifname \"wan\" ct state new drop; }\n"
            "}\n";
    }
    const std::string file = runDir_ + "/nft-r" + std::to_string(h + 1);
    std::ofstream(file) << rules;
    return step(home.router, {"nft", "-f", file});
}

// Joins the internet bridge and the router by tap, switch, wirefilter, switch, tap. The tap
// devices are made first because each switch is told to use one by name, and both switches must
// run before wirefilter connects to their sockets.
bool Lab::vdeLink(size_t h) {
    const std::string n = std::to_string(h + 1);
    const Home& home = homes_[h];
    const std::string a = runDir_ + "/vde-r" + n + "-inet", b = runDir_ + "/vde-r" + n + "-home";
    const std::string inet = ns("inet");
    if (!step(inet, {"ip", "tuntap", "add", "dev", "u-r" + n, "mode", "tap"}) ||
        !step(home.router, {"ip", "tuntap", "add", "dev", "wan", "mode", "tap"}))
        return false;
    for (auto [sideNs, sock, tap] : {std::tuple{inet, a, "u-r" + n}, std::tuple{home.router, b, std::string("wan")}}) {
        if (!step(sideNs, {"vde_switch", "-s", sock, "-t", tap, "-d", "-p", sock + ".pid"}, true)) return false;
        pid_t pid = 0;
        // The pid file may appear a little after the daemon detaches, so it is polled for up to
        // about two seconds; a missing or empty file reads as 0.
        for (int i = 0; i < 100 && pid <= 0; ++i) {
            pid = std::atoi(readFile(sock + ".pid").c_str());
            if (pid <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (pid <= 0) {
            error_ = "vde_switch wrote no pid file: " + sock;
            return false;
        }
        remember(pid);
    }
    // Only the internet side is brought up here; build() gives "wan" its address and brings it up
    // afterwards.
    if (!step(inet, {"ip", "link", "set", "u-r" + n, "master", "br0"}) || !up(inet, "u-r" + n, {})) return false;
    return startWirefilter(h, {});
}

// Starts the link's wirefilter, or replaces the running one, with extra as its loss and delay
// options. The switches and taps stay up meanwhile, so addresses and routes survive; frames sent
// between stop and start are lost. It runs outside the namespaces, since the switches' sockets are
// reached by file path.
bool Lab::startWirefilter(size_t h, const std::vector<std::string>& extra) {
    const std::string n = std::to_string(h + 1);
    Home& home = homes_[h];
    const std::string a = runDir_ + "/vde-r" + n + "-inet", b = runDir_ + "/vde-r" + n + "-home";
    const std::string pidFile = runDir_ + "/wirefilter-r" + n + ".pid";
    if (home.wirefilter > 0) {
        ::kill(home.wirefilter, SIGTERM);
        // Signal 0 only tests whether the process exists. The old filter gets about two seconds to
        // leave after SIGTERM before SIGKILL follows.
        for (int i = 0; i < 100 && ::kill(home.wirefilter, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(home.wirefilter, SIGKILL);
        home.wirefilter = -1;
    }
    ::unlink(pidFile.c_str());
    std::vector<std::string> argv = {"wirefilter", "-v", a + ":" + b};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"--daemon", "--pidfile", pidFile});
    if (!step("", argv, true)) return false;
    pid_t pid = 0;
    for (int i = 0; i < 100 && pid <= 0; ++i) {
        pid = std::atoi(readFile(pidFile).c_str());
        if (pid <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid <= 0) {
        error_ = "wirefilter wrote no pid file";
        return false;
    }
    home.wirefilter = pid;
    remember(pid);
    return true;
}

// Each call replaces the earlier settings instead of adding to them, so zeros and an empty list
// give plain links again. If one restart fails, the homes before it already run with the new
// values.
bool Lab::setLinks(double lossPercent, int delayMs, int jitterMs, const std::vector<size_t>& delayedHomes) {
    if (!plan_.vdeUplinks) {
        error_ = "the lab has no vde uplinks";
        return false;
    }
    for (size_t h = 0; h < homes_.size(); ++h) {
        std::vector<std::string> extra;
        if (lossPercent > 0) {
            char loss[32];
            std::snprintf(loss, sizeof loss, "%g", lossPercent);
            extra.insert(extra.end(), {"-l", loss});
        }
        // A delay of 100 with jitter 20 becomes "50+10" in each direction; halves are rounded
        // down, and jitter without a delay has no effect. Loss isn't halved and applies to homes
        // that aren't listed too.
        bool delayed = false;
        for (size_t d : delayedHomes) delayed = delayed || d == h;
        // Half the round trip's delay each way.
        if (delayed && delayMs > 0)
            extra.insert(extra.end(), {"-d", std::to_string(delayMs / 2) + "+" + std::to_string(jitterMs / 2)});
        if (!startWirefilter(h, extra)) return false;
    }
    return true;
}

void Lab::teardown() {
    if (tornDown_) return;
    // Set first, so that the destructor does nothing after an explicit teardown().
    tornDown_ = true;
    for (auto it = namespaces_.rbegin(); it != namespaces_.rend(); ++it) deleteNamespace(*it);
    // All daemons get SIGTERM before the first wait, so they shut down side by side; each is then
    // given up to about a second before SIGKILL.
    for (pid_t pid : processes_)
        if (isLabProcess(pid)) ::kill(pid, SIGTERM);
    for (pid_t pid : processes_) {
        for (int i = 0; i < 50 && ::kill(pid, 0) == 0 && isLabProcess(pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (isLabProcess(pid)) ::kill(pid, SIGKILL);
    }
    // Emptied so that a signal arriving later in this process doesn't kill pids or unmount paths
    // that may have been reused.
    g_pidCount = 0;
    g_pathCount = 0;
    if (!runDir_.empty()) run({"rm", "-rf", runDir_});
}

void Lab::sweep() {
    std::vector<std::string> deadPrefixes;
    if (DIR* d = ::opendir("/tmp")) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name.rfind("korvel-netlab-", 0) != 0) continue;
            const std::string dir = "/tmp/" + name;
            std::istringstream owner(readFile(dir + "/owner"));
            pid_t pid = 0;
            std::string started;
            owner >> pid >> started;
            // A folder belongs to a live run only if the pid exists and its start time matches.
            // Without a readable owner file pid stays 0 and the folder counts as left over.
            if (pid > 0 && ::kill(pid, 0) == 0 && startTime(pid) == started) continue;  // still running
            // The pids must be read and killed before the folder is removed, as they are recorded
            // nowhere else.
            std::istringstream pids(readFile(dir + "/pids"));
            for (pid_t p; pids >> p;)
                if (p > 0 && isLabProcess(p)) ::kill(p, SIGKILL);
            deadPrefixes.push_back("knl" + name.substr(std::strlen("korvel-netlab-")) + "-");
            run({"rm", "-rf", dir});
        }
        ::closedir(d);
    }
    // Namespaces of runs whose folder is gone too: their owner number no longer runs.
    Result list = run({"ip", "netns", "list"});
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);) {
        // The listing may add an id after the name, as in "knl4321-srv (id: 0)", so the line is
        // cut at the first space.
        std::string name = line.substr(0, line.find(' '));
        if (name.rfind("knl", 0) != 0) continue;
        bool dead = false;
        // This also catches namespaces whose owner's pid is in use again by another process, which
        // the check on the number below would take for alive. The prefix includes the dash, so
        // "knl43-" doesn't match "knl432-srv".
        for (const auto& p : deadPrefixes) dead = dead || name.rfind(p, 0) == 0;
        size_t dash = name.find('-');
        if (!dead && dash != std::string::npos) {
            // For "knl4321-srv" the dash is at 7, so the four characters from position 3 give
            // 4321.
            pid_t owner = std::atoi(name.substr(3, dash - 3).c_str());
            dead = owner > 0 && ::kill(owner, 0) != 0;
        }
        if (!dead && name.rfind("knlprobe", 0) == 0) dead = ::kill(std::atoi(name.c_str() + 8), 0) != 0;
        if (dead) deleteNamespace(name);
    }
}

}  // namespace netlab
