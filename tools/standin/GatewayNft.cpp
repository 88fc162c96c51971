/*
 * Turns a requested port mapping into a checked Rule, turns a set of rules into one nft argument
 * list, and runs that list as a child process. checkMapping relies on parsePort and parseIpv4 and
 * on a Lan such as parseLan or lanOfAddress fills in. Its Rule values go to rulesetArgv, whose
 * result run can take as it is. The functions share no state, and a parser or check that fails
 * leaves the value it would have filled in untouched.
 */
#include "tools/standin/GatewayNft.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace standin::gatewaynft {

// The five-character cap comes before std::stoi so that the largest number it can meet is 99999,
// which fits an int and is then refused by the range. Leading zeros pass: "00080" gives 80.
bool parsePort(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const int value = std::stoi(text);
    if (value < 1 || value > 65535) return false;
    port = value;
    return true;
}

// inet_pton takes four decimal parts and no shortened or hexadecimal form. The result is turned to
// host order because the masks and comparisons in this file work on plain integers.
bool parseIpv4(const std::string& text, uint32_t& ip) {
    in_addr a{};
    if (text.empty() || text.size() > 15 || inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    ip = ntohl(a.s_addr);
    return true;
}

bool validName(const std::string& name) {
    if (name.empty() || name.size() > 64 || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

bool parseLan(const std::string& cidr, uint32_t self, Lan& lan) {
    const size_t slash = cidr.find('/');
    uint32_t ip = 0;
    if (slash == std::string::npos || !parseIpv4(cidr.substr(0, slash), ip)) return false;
    const std::string bits = cidr.substr(slash + 1);
    if (bits.empty() || bits.size() > 2 || bits.find_first_not_of("0123456789") != std::string::npos) return false;
    const int n = std::stoi(bits);
    if (n < 1 || n > 32) return false;
    // The shift keeps the host bits, so n = 24 gives 0x000000FF and the mask 0xFFFFFF00. For n =
    // 32 it would be as wide as the type, which C++ leaves undefined, hence the separate case.
    lan.mask = n == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> n);
    lan.network = ip & lan.mask;
    lan.self = self;
    return true;
}

bool lanOfAddress(const std::string& address, Lan& lan, std::string& error) {
    uint32_t self = 0;
    if (!parseIpv4(address, self)) {
        error = "no IPv4 literal: " + address;
        return false;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        error = std::string("cannot list interfaces: ") + std::strerror(errno);
        return false;
    }
    bool found = false;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || !i->ifa_netmask || i->ifa_addr->sa_family != AF_INET) continue;
        const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if (ntohl(a->sin_addr.s_addr) != self) continue;
        lan.mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        lan.network = self & lan.mask;
        lan.self = self;
        found = true;
        break;
    }
    freeifaddrs(list);
    if (!found) error = "no interface has the address " + address;
    return found;
}

Check checkMapping(const std::string& protocol, const std::string& externalPort, const std::string& internalClient,
                   const std::string& internalPort, const std::string& remoteHost, const Lan& lan, Rule& rule) {
    if (protocol != "TCP" && protocol != "UDP") return {402, "protocol must be TCP or UDP"};
    if (!remoteHost.empty()) return {726, "only a wildcard remote host"};
    if (externalPort == "0") return {716, "no wildcard external port"};
    Rule r;
    r.protocol = protocol;
    if (!parsePort(externalPort, r.externalPort)) return {402, "bad external port"};
    if (!parsePort(internalPort, r.internalPort)) return {402, "bad internal port"};
    uint32_t client = 0;
    if (!parseIpv4(internalClient, client)) return {402, "internal client is no IPv4 literal"};
    const uint32_t host = client & ~lan.mask;
    if ((client & lan.mask) != lan.network || client == lan.self || (lan.mask != 0xFFFFFFFFu && (host == 0 || host == ~lan.mask)))
        return {402, "internal client outside the LAN"};
    // The client is written out again from the parsed number, so the rule carries inet_ntop's
    // spelling and not the request's text.
    char text[INET_ADDRSTRLEN];
    in_addr a{htonl(client)};
    r.client = inet_ntop(AF_INET, &a, text, sizeof text);
    rule = r;
    return {};
}

std::vector<std::string> rulesetArgv(const std::string& nft, const std::string& table, const std::string& wanIp,
                                     const std::vector<Rule>& rules) {
    std::vector<std::string> argv = {nft, "flush", "chain", "ip", table, kChain};
    for (const auto& r : rules) {
        const std::string proto = r.protocol == "UDP" ? "udp" : "tcp";
        for (std::string word : {std::string(";"), std::string("add"), std::string("rule"), std::string("ip"), table,
                                 std::string(kChain), std::string("ip"), std::string("daddr"), wanIp, proto,
                                 std::string("dport"), std::to_string(r.externalPort), std::string("dnat"),
                                 std::string("to"), r.client + ":" + std::to_string(r.internalPort)})
            argv.push_back(std::move(word));
    }
    return argv;
}

std::string findNft() {
    for (const char* path : {"/usr/sbin/nft", "/sbin/nft", "/usr/bin/nft", "/bin/nft"})
        if (access(path, X_OK) == 0) return path;
    return "";
}

bool run(const std::vector<std::string>& argv, std::string& output) {
    output.clear();
    if (argv.empty()) return false;
    int pipeFds[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 on 1
    // and 2 stay open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        output = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The child starts with no blocked signals and SIGPIPE at its default.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, pipeOnly;
    sigemptyset(&none);
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &pipeOnly);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent's write end must go, or read would not report the end of output after the child
    // has closed its copies.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        output = argv[0] + ": " + std::strerror(spawned);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool killed = false;
    for (;;) {
        // The time left is worked out anew each round, so neither steady output nor interrupted
        // polls extend the ten seconds.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{pipeFds[0], POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&p, 1, int(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        char buf[1024];
        const ssize_t n = read(pipeFds[0], buf, sizeof buf);
        if (n <= 0) break;
        // Reading goes on after the text is full, since a child blocked on a full pipe could not
        // finish.
        if (output.size() < 8192) output.append(buf, size_t(n));
    }
    close(pipeFds[0]);
    int status = 0;
    // Reaps the child in the killed case too, so no zombie remains.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (killed) output += "\n(no end within 10 s)";
    return !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace standin::gatewaynft
