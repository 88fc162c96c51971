// The gateway's forwarding rules: the checks a port mapping must pass and the nft command lines
// that put the mappings into the router's table. nft joins its arguments into one command text
// and parses that, so every value placed in an argument is checked to be a number, an address
// or a plain name first; the command runs with posix_spawn (no shell).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace standin::gatewaynft {

// The chain of table T (family ip) that holds the gateway's rules and nothing else.
constexpr const char* kChain = "upnp_prerouting";
// Mappings the gateway keeps at most.
constexpr size_t kMaxMappings = 64;

// The home network: addresses in host order.
struct Lan {
    uint32_t network = 0;
    uint32_t mask = 0;
    uint32_t self = 0;  // the gateway's own address there
};

struct Rule {
    std::string protocol;  // "TCP" or "UDP"
    int externalPort = 0;
    std::string client;    // IPv4 literal inside the LAN
    int internalPort = 0;
};

// Decimal 1..65535, digits only.
bool parsePort(const std::string& text, int& port);
// A dotted IPv4 literal (host order out).
bool parseIpv4(const std::string& text, uint32_t& ip);
// Letters, digits and '_', starting with a letter, at most 64 characters.
bool validName(const std::string& name);
// "a.b.c.d/n" with n 1..32; self is the gateway's address.
bool parseLan(const std::string& cidr, uint32_t self, Lan& lan);
// The LAN of the interface that has `address`; false with a reason when none has it.
bool lanOfAddress(const std::string& address, Lan& lan, std::string& error);

// 0 when an AddPortMapping may become a rule, else the UPnP error code (402 invalid argument,
// 716 wildcard not permitted in external port, 726 remote host must be a wildcard) with a reason.
struct Check {
    int code = 0;
    std::string reason;
};
Check checkMapping(const std::string& protocol, const std::string& externalPort, const std::string& internalClient,
                   const std::string& internalPort, const std::string& remoteHost, const Lan& lan, Rule& rule);

// One nft transaction: empty the chain, then one DNAT rule per mapping:
//   nft flush chain ip T upnp_prerouting ; add rule ip T upnp_prerouting ip daddr WAN tcp dport E dnat to C:I ; ...
std::vector<std::string> rulesetArgv(const std::string& nft, const std::string& table, const std::string& wanIp,
                                     const std::vector<Rule>& rules);

// The nft program: /usr/sbin/nft, /sbin/nft, /usr/bin/nft or /bin/nft, the first there; "" when none.
std::string findNft();

// Runs argv[0] with argv (posix_spawn, stdin from /dev/null), waits at most 10 s (then kills it).
// True when it exited with 0; `output` gets its stdout and stderr (at most 8 KiB).
bool run(const std::vector<std::string>& argv, std::string& output);

}  // namespace standin::gatewaynft
