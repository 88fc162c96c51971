#pragma once
// Network helpers of the engine: non-blocking connect with a time limit, HTTP header search,
// URL parsing to an IPv4 address and port, and a one-URL HTTP download into a file.
#include <netinet/in.h>

#include <cstdint>
#include <string>

// The tracker agent answers ParseUrl for the tracker host (CEngineSettings::trackerHost).
class ITrackerIpSource {
public:
    virtual ~ITrackerIpSource() = default;
    // The tracker host's IPv4 address in network order.
    virtual uint32_t GetTrackerIp() = 0;
};
void TammSetTrackerIpSource(ITrackerIpSource* source);

// Adds O_NONBLOCK; true when the flags were read and set.
bool SetNonBlockMode(int fd);
// Connects within `seconds`; the descriptor is back in its former (blocking) mode afterwards.
bool AsynConnect(int fd, const sockaddr_in* address, int seconds);
// The text between `name` (found ignoring case) and the next "\r\n"; empty when either is
// missing; at most 1,023 bytes.
std::string GetHttpHeaderValue(const char* head, const char* name);
// "http://host[:port]/..." or "udp://host[:port]/..." -> IPv4 and port, both in network order;
// the default port is 80 for http and 8080 for udp. 0, or -1 (other scheme, bad port, unknown host).
int ParseUrl(const char* url, uint32_t* ip, uint16_t* port);
// GET of an "http://" URL into `destination`. Only a complete 200 body (by Content-Length, chunked
// framing or an orderly close) replaces the destination, atomically; otherwise it stays untouched.
bool GetHttpUrl(const char* url, const char* destination);
