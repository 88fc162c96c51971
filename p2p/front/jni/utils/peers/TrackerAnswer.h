#pragma once
// The tracker's side of the front client's tracker protocol, as bytes: the query URLs, the
// request key, and the binary answers (big-endian) to join, heartbeat and peer requests. Pure
// functions, apart from I/O, so they are tested against hand-written bytes and fuzzed.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace front::tracker {

// The fixed text both sides mix into the request key.
constexpr const char* kKeySalt = "korvels";
constexpr size_t kUrlCapacity = 1024;
constexpr size_t kAnswerCapacity = 5120;
constexpr size_t kMaxEntryText = 63;
constexpr size_t kMaxHeartbeatJson = 127;

// K(s) over the bytes of s (signed 64-bit, wrapping).
int64_t keyOf(std::string_view s);
// K(client id + salt) + K(key text + salt).
int64_t requestKey(std::string_view clientId, std::string_view keyText);

// "pub:port:lan:port", the plain client id (and what a peer entry decodes to).
std::string plainClientId(const sockaddr_in& publicAddress, const sockaddr_in& lanAddress);

enum class Message { kJoin, kHeartbeat, kPeers, kExit };
struct Query {
  std::string trackerUrl;
  std::string sourceKey;
  std::string station;
  std::string clientId;  // Base64
  int32_t srcidx = -1;
  int32_t uidx = -1;
  int64_t key = 0;
};
// The query URL; empty when it would not fit the 1024-byte request buffer. The two halves of
// `src` are escaped (they come from the play information and the configuration).
std::string buildUrl(Message message, const Query& query);

struct PeerEntry {
  std::string publicIp;
  uint16_t publicPort = 0;
  std::string lanIp;
  uint16_t lanPort = 0;
};
// The four colon-separated fields of a Base64 entry; false when there are fewer than three
// colons (which ends the reading of an answer).
bool splitEntry(std::string_view base64, PeerEntry* out);

struct PeerAnswer {
  int32_t srcidx = -1;
  int32_t uidx = -1;
  std::vector<sockaddr_in> peers;
};
// Join answers carry 16-bit entry lengths, peer-request answers 32-bit ones. False when the
// answer is shorter than its two indices or either index is -1: such an answer is a failure
// and nothing of it is kept. Entries that do not fit the answer, are longer than 63 characters
// or do not name an IPv4 address and a port are skipped; a peer whose public address is
// `ownPublicIp` is listed with its LAN address.
bool parsePeerAnswer(const uint8_t* bytes, size_t length, bool join, const std::string& ownPublicIp, PeerAnswer* out);

struct HeartbeatAnswer {
  int32_t srcidx = -1;
  int32_t uidx = -1;
  std::optional<int> cdnShare;  // r_ij_r as a whole percentage (0..100), when the answer has one
  bool rejoin = false;          // the answer is too short or names an index -1
};
HeartbeatAnswer parseHeartbeat(const uint8_t* bytes, size_t length);

}  // namespace front::tracker
