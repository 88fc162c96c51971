#pragma once
// The front client's UDP peer protocol on the wire: message types, fixed sizes, and the builders
// and readers of every datagram but the data packet (DataPacket). Numbers are little-endian,
// IPv4 addresses in network byte order. Readers check the exact size and every count and text
// before a field is trusted; nothing here touches a socket.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace front::peerwire {

constexpr uint16_t kStatus = 0x01FF;
constexpr uint16_t kHello = 0x03FF;
constexpr uint16_t kAccept = 0x05FF;
constexpr uint16_t kRequest = 0x07FF;
constexpr uint16_t kData = 0x08FF;
constexpr uint16_t kIntroduction = 0xFF04;
constexpr uint16_t kKeepAlive = 0xFF02;

constexpr size_t kStatusSize = 168;
constexpr size_t kHelloSize = 20;
constexpr size_t kIntroductionSize = 20;  // also the accept
constexpr size_t kKeepAliveSize = 20;
constexpr size_t kRequestSize = 872;
constexpr size_t kDataSize = 1248;  // the 1232-byte data image and its MD5
constexpr size_t kDigestSize = 16;

constexpr size_t kHaveMapSize = 160;
constexpr size_t kMaxRequestIndices = 400;
constexpr size_t kIdTextSize = 48;

// The type of a datagram whose size is exactly the one of its type; 0 for anything else
// (too short, unknown type, wrong size).
uint16_t classify(const uint8_t* bytes, size_t length);

uint16_t getLe16(const uint8_t* p);
uint32_t getLe32(const uint8_t* p);
uint64_t getLe64(const uint8_t* p);
void putLe16(uint8_t* p, uint16_t v);
void putLe32(uint8_t* p, uint32_t v);
void putLe64(uint8_t* p, uint64_t v);

// A piece id written as "%u" into a zero-terminated field: true only for 1 to 10 decimal digits
// that fit 32 bits, followed by the terminator inside the field.
bool parseIdText(const char* text, size_t fieldSize, uint32_t* id);

// --- status ---
struct Status {
  uint32_t base = 0;
  uint8_t have[kHaveMapSize] = {};
};
void buildStatus(uint8_t out[kStatusSize], uint32_t base, const uint8_t have[kHaveMapSize]);
bool readStatus(const uint8_t* bytes, size_t length, Status* out);

// --- hello ---
void buildHello(uint8_t out[kHelloSize], uint16_t flag);
// The flag; -1 when the datagram is not a hello.
int readHello(const uint8_t* bytes, size_t length);

// --- introduction (to the relay) and accept (to the requester) ---
struct Introduction {
  sockaddr_in requester{};
  sockaddr_in target{};
};
void buildIntroduction(uint8_t out[kIntroductionSize], uint16_t type, const Introduction& intro);
// For either type; false when the size or type is wrong.
bool readIntroduction(const uint8_t* bytes, size_t length, Introduction* out);

// --- keep-alive ---
void buildKeepAlive(uint8_t out[kKeepAliveSize]);

// --- request ---
struct Request {
  uint32_t count = 0;
  uint64_t sendTime = 0;
  uint64_t deadline = 0;
  uint16_t indices[kMaxRequestIndices] = {};
  uint32_t pieceId = 0;
};
// 0; -1 when the count is 0 or above 400.
int buildRequest(uint8_t out[kRequestSize], const Request& request);
// 0; -1 wrong size or type; -2 a count of 0 or beyond the 400 indices of the packet; -3 an id
// text that is not a 32-bit decimal number.
int readRequest(const uint8_t* bytes, size_t length, Request* out);

// IPv4 socket address for an address and port, both in network byte order.
sockaddr_in ipv4(uint32_t addressNbo, uint16_t portNbo);
bool sameAddress(const sockaddr_in& a, const sockaddr_in& b);

}  // namespace front::peerwire
