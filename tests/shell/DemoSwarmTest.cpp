// The demo's own setup (scripts/demo without its build step): the stand-in, two korvel-engine
// peers and the app playing room 10002 through its core engine, with config.json as the demo
// writes it. Every run must take bytes from the peers; meanwhile the test watches the engines'
// sockets and speaks LAN search to them as a stranger on loopback would.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/StandinFixture.h"
#include "support/TempDir.h"

namespace {

constexpr const char* kGroup = "229.255.255.250";
constexpr uint16_t kGroupPort = 20113;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A local or remote address of /proc/net/{tcp,udp}: "0100007F:1F90".
struct ProcAddress {
    uint32_t ip = 0;  // network order
    uint16_t port = 0;
};

ProcAddress parseProcAddress(const std::string& text) {
    ProcAddress a;
    unsigned ip = 0, port = 0;
    if (std::sscanf(text.c_str(), "%8x:%4x", &ip, &port) == 2) {
        a.ip = ip;  // the kernel prints the address as the host reads the network-order word
        a.port = uint16_t(port);
    }
    return a;
}

struct SocketEntry {
    std::string kind;  // tcp or udp
    ProcAddress local;
    int state = 0;     // 0A: listening (TCP)
};

// Sockets of process `pid`, by inode, from its own network tables.
std::vector<SocketEntry> socketsOf(pid_t pid) {
    std::set<std::string> inodes;
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* dir = opendir(fdDir.c_str())) {
        while (dirent* e = readdir(dir)) {
            char target[128] = {};
            const std::string link = fdDir + "/" + e->d_name;
            ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n > 9 && std::strncmp(target, "socket:[", 8) == 0) inodes.insert(std::string(target + 8, size_t(n) - 9));
        }
        closedir(dir);
    }
    std::vector<SocketEntry> out;
    for (const char* kind : {"tcp", "udp"}) {
        std::istringstream table(readFile("/proc/" + std::to_string(pid) + "/net/" + kind));
        std::string line;
        std::getline(table, line);
        while (std::getline(table, line)) {
            std::istringstream f(line);
            std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
            if (!(f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode)) continue;
            if (!inodes.count(inode)) continue;
            SocketEntry entry;
            entry.kind = kind;
            entry.local = parseProcAddress(local);
            entry.state = int(std::strtol(state.c_str(), nullptr, 16));
            out.push_back(entry);
        }
    }
    return out;
}

// The processes below `root` (its children, theirs, ...) with their command names.
std::map<pid_t, std::string> descendants(pid_t root) {
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, std::string> name;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* e = readdir(dir)) {
            const pid_t pid = pid_t(std::atoi(e->d_name));
            if (pid <= 0) continue;
            const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
            const size_t open = stat.find('('), close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            int ppid = 0;
            if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) != 1) continue;
            parent[pid] = pid_t(ppid);
            name[pid] = stat.substr(open + 1, close - open - 1);
        }
        closedir(dir);
    }
    std::map<pid_t, std::string> out;
    for (const auto& [pid, p] : parent) {
        for (pid_t up = p; up > 1; up = parent.count(up) ? parent[up] : 0) {
            if (up == root) {
                out[pid] = name[pid];
                break;
            }
        }
    }
    return out;
}

bool isEngineProcess(const std::string& comm) { return comm == "korvel" || comm == "korvel-engine"; }

int udpSocket(uint32_t bindIp, uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = bindIp;
    a.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int tcpListener(const char* ip) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr(ip);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

uint16_t portOf(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

void sendTo(int fd, const std::string& bytes, uint32_t ip, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip;
    to.sin_port = htons(port);
    sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

std::string answerText(const std::string& hex, const std::string& id, const char* ip, uint16_t port) {
    return "HTTP/1.1 200 OK\r\nHASH:" + hex + "\r\nID:" + id + "\r\nIP:" + ip + "\r\nPORT:" + std::to_string(port) +
           "\r\n\r\n";
}

// What one run of the demo showed.
struct DemoRun {
    int status = -1;
    std::string output;
    double share = -1;                      // percent, -1 when the demo printed none
    std::set<std::string> wideSockets;      // engine sockets bound beyond loopback
    std::set<pid_t> enginesSeen;
    // LAN search as a stranger on loopback (the first run only).
    std::string searchedHash;
    std::vector<std::string> answers;       // answers to the plain search
    std::set<uint16_t> engineTcpListeners;  // 127.0.0.1 listeners of the engines
    bool forgedFollowed = false;            // a connection reached the address a forged answer named
    bool honestFollowed = false;            // a connection reached the address an honest answer named
};

class LanStranger {
public:
    bool open() {
        // Hears the engines' searches on the group, as every engine of this host does.
        group_ = udpSocket(inet_addr(kGroup), kGroupPort);
        if (group_ < 0) return false;
        int off = 0;
        setsockopt(group_, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
        ip_mreq join{};
        join.imr_multiaddr.s_addr = inet_addr(kGroup);
        join.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
        if (setsockopt(group_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) return false;
        out_ = udpSocket(htonl(INADDR_LOOPBACK), 0);
        in_addr lo{};
        lo.s_addr = htonl(INADDR_LOOPBACK);
        setsockopt(out_, IPPROTO_IP, IP_MULTICAST_IF, &lo, sizeof lo);
        forged_ = tcpListener("127.0.0.3");
        honest_ = tcpListener("127.0.0.1");
        return out_ >= 0 && forged_ >= 0 && honest_ >= 0;
    }
    ~LanStranger() {
        for (int fd : {group_, out_, forged_, honest_})
            if (fd >= 0) close(fd);
    }

    // One pass: reads what came, answers searches of the engines in `engines` (their UDP
    // ports) with a forged answer and, for the app's, an honest one; sends the plain search.
    void pass(DemoRun& run, const std::set<uint16_t>& engineUdpPorts, const std::set<uint16_t>& appUdpPorts) {
        char buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n;
        while ((n = recvfrom(group_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len)) > 0) {
            const std::string text(buf, size_t(n));
            len = sizeof from;
            static const std::regex search("^REZADIRAZE-LAN-SEARCH \\* HTTP/1\\.1\r\nHASH:([0-9A-F]{40})\r\n\r\n$");
            std::smatch m;
            const uint16_t port = ntohs(from.sin_port);
            if (!std::regex_match(text, m, search) || !engineUdpPorts.count(port)) continue;
            run.searchedHash = m[1].str();
            // Naming an address it did not come from: 127.0.0.3 and a listener of the test's.
            sendTo(out_, answerText(m[1].str(), "TAMM0121FORGED" + std::to_string(100000 + forgedSent_++), "127.0.0.3",
                                    portOf(forged_)),
                   from.sin_addr.s_addr, port);
            // The honest one again at each search until it is followed (the app takes a peer
            // once, so repeats change nothing).
            if (appUdpPorts.count(port) && !run.honestFollowed && honestSent_ < 10) {
                ++honestSent_;
                sendTo(out_, answerText(m[1].str(), "TAMM0121HONESTHONEST", "127.0.0.1", portOf(honest_)), from.sin_addr.s_addr,
                       port);
            }
        }
        while ((n = recv(out_, buf, sizeof buf, 0)) > 0) run.answers.emplace_back(buf, size_t(n));
        if (!run.searchedHash.empty() && plainSent_ < 3) {
            ++plainSent_;
            sendTo(out_, "REZADIRAZE-LAN-SEARCH * HTTP/1.1\r\nHASH:" + run.searchedHash + "\r\n\r\n", inet_addr(kGroup),
                   kGroupPort);
        }
        for (int* fd : {&forged_, &honest_}) {
            const int c = accept4(*fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            close(c);
            (*fd == forged_ ? run.forgedFollowed : run.honestFollowed) = true;
        }
    }

private:
    int group_ = -1, out_ = -1, forged_ = -1, honest_ = -1;
    int forgedSent_ = 0, plainSent_ = 0, honestSent_ = 0;
};

bool loopbackOrGroup(const SocketEntry& s) {
    const uint32_t host = ntohl(s.local.ip);
    if ((host >> 24) == 127) return true;
    // The LAN group socket bound to the group address hears only group datagrams of the
    // interface it joined.
    return s.kind == "udp" && s.local.ip == inet_addr(kGroup);
}

DemoRun runDemo(bool stranger) {
    DemoRun run;
    testsupport::TempDir tmp(false);
    const std::string log = tmp.file("demo.log");
    LanStranger lan;
    if (stranger && !lan.open()) {
        ADD_FAILURE() << "the test's LAN search sockets did not open";
        stranger = false;
    }
    const pid_t child = fork();
    if (child == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2(null, 0);
        setenv("DEMO_NO_BUILD", "1", 1);
        setenv("BUILD_DIR", testsupport::binaryDir().c_str(), 1);
        setenv("TMPDIR", tmp.path().c_str(), 1);
        setenv("SNAPSHOT_DIR", tmp.file("snapshots").c_str(), 1);
        unsetenv("KORVEL_HOME");
        const std::string script = testsupport::sourceDir() + "/scripts/demo";
        // A shorter stay in the room than the demo's 20 s: the share is what is looked at.
        execl("/bin/bash", "bash", script.c_str(), "--room-seconds", "12", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The app ends itself after its --run-seconds (60); the peers and the stand-in go with the
    // script.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(95);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGTERM);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the demo did not end within 95 s";
            break;
        }
        std::set<uint16_t> engineUdp, appUdp;
        for (const auto& [pid, comm] : descendants(child)) {
            if (!isEngineProcess(comm)) continue;
            run.enginesSeen.insert(pid);
            for (const SocketEntry& s : socketsOf(pid)) {
                if (!loopbackOrGroup(s)) {
                    char ip[16];
                    in_addr a{};
                    a.s_addr = s.local.ip;
                    inet_ntop(AF_INET, &a, ip, sizeof ip);
                    run.wideSockets.insert(comm + " " + s.kind + " " + ip + ":" + std::to_string(s.local.port));
                }
                if (s.kind == "udp") {
                    engineUdp.insert(s.local.port);
                    if (comm == "korvel") appUdp.insert(s.local.port);
                }
                if (s.kind == "tcp" && s.state == 0x0A && s.local.ip == htonl(INADDR_LOOPBACK))
                    run.engineTcpListeners.insert(s.local.port);
            }
        }
        if (stranger) lan.pass(run, engineUdp, appUdp);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = readFile(log);
    std::smatch m;
    static const std::regex share("share of the room's bytes from peers: ([0-9.]+)%");
    if (std::regex_search(run.output, m, share)) run.share = std::stod(m[1]);
    return run;
}

}  // namespace

TEST(DemoSwarmTest, EveryRunOfTheDemoTakesFromPeersAndNoEngineListensBeyondLoopback) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the demo's figures are those of the release programs; a checking build runs their own tests";
#endif
    const std::string korvel = testsupport::binaryDir() + "/korvel";
    if (access(korvel.c_str(), X_OK) != 0) GTEST_SKIP() << "korvel is not built";
    for (int i = 0; i < 3; ++i) {
        DemoRun run = runDemo(i == 0);
        SCOPED_TRACE("run " + std::to_string(i + 1));
        EXPECT_EQ(run.status, 0) << run.output;
        ASSERT_GE(run.share, 0) << "no share printed:\n" << run.output;
        std::printf("run %d: %.1f%% of the room's bytes from peers; %zu engine processes watched, %zu answers to the "
                    "plain search\n",
                    i + 1, run.share, run.enginesSeen.size(), run.answers.size());
        EXPECT_GT(run.share, 0) << run.output;
        // The app and both peers were seen, and none had a socket beyond loopback.
        EXPECT_GE(run.enginesSeen.size(), 3u);
        EXPECT_TRUE(run.wideSockets.empty()) << ::testing::PrintToString(run.wideSockets);
        if (i != 0) continue;
        // LAN search as a stranger on loopback sees it: the engines searched the room's channel,
        // the plain search was answered byte-exact with a listener's own address, and only the
        // honest answer led to a connection.
        ASSERT_FALSE(run.searchedHash.empty()) << "no search of the engines was heard";
        ASSERT_FALSE(run.answers.empty()) << "the plain search was not answered";
        static const std::regex answer("^HTTP/1\\.1 200 OK\r\nHASH:([0-9A-F]{40})\r\nID:[^\r\n]{20}\r\nIP:127\\.0\\.0\\.1\r\n"
                                       "PORT:([0-9]+)\r\n\r\n$");
        for (const std::string& a : run.answers) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(a, m, answer)) << ::testing::PrintToString(a);
            EXPECT_EQ(m[1].str(), run.searchedHash);
            EXPECT_TRUE(run.engineTcpListeners.count(uint16_t(std::stoi(m[2]))))
                << "answer port " << m[2] << " is no engine's listener";
        }
        EXPECT_TRUE(run.honestFollowed) << "an honest answer to the app led to no connection";
        EXPECT_FALSE(run.forgedFollowed) << "a forged answer led to a connection to the address it named";
    }
}
