#include "p2p/front/jni/utils/peers/PeerPackets.h"

#include <cstdio>
#include <cstring>

namespace front::peerwire {

uint16_t getLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t getLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t getLe64(const uint8_t* p) { return uint64_t(getLe32(p)) | uint64_t(getLe32(p + 4)) << 32; }
void putLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void putLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void putLe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint16_t classify(const uint8_t* bytes, size_t length) {
  if (!bytes || length < 2) return 0;
  uint16_t type = getLe16(bytes);
  size_t expected = 0;
  switch (type) {
    case kStatus: expected = kStatusSize; break;
    case kHello: expected = kHelloSize; break;
    case kAccept:
    case kIntroduction: expected = kIntroductionSize; break;
    case kKeepAlive: expected = kKeepAliveSize; break;
    case kRequest: expected = kRequestSize; break;
    case kData: expected = kDataSize; break;
    default: return 0;
  }
  return length == expected ? type : 0;
}

bool parseIdText(const char* text, size_t fieldSize, uint32_t* id) {
  if (!text || fieldSize == 0) return false;
  uint64_t value = 0;
  size_t i = 0;
  for (; i < fieldSize && text[i] != '\0'; ++i) {
    if (text[i] < '0' || text[i] > '9' || i >= 10) return false;
    value = value * 10 + uint64_t(text[i] - '0');
  }
  if (i == 0 || i >= fieldSize || value > 0xFFFFFFFFull) return false;
  if (id) *id = uint32_t(value);
  return true;
}

void buildStatus(uint8_t out[kStatusSize], uint32_t base, const uint8_t have[kHaveMapSize]) {
  std::memset(out, 0, kStatusSize);
  putLe16(out, kStatus);
  putLe32(out + 4, base);
  if (have) std::memcpy(out + 8, have, kHaveMapSize);
}

bool readStatus(const uint8_t* bytes, size_t length, Status* out) {
  if (classify(bytes, length) != kStatus || !out) return false;
  out->base = getLe32(bytes + 4);
  std::memcpy(out->have, bytes + 8, kHaveMapSize);
  return true;
}

void buildHello(uint8_t out[kHelloSize], uint16_t flag) {
  std::memset(out, 0, kHelloSize);
  putLe16(out, kHello);
  putLe16(out + 2, flag);
}

int readHello(const uint8_t* bytes, size_t length) {
  if (classify(bytes, length) != kHello) return -1;
  return getLe16(bytes + 2);
}

void buildIntroduction(uint8_t out[kIntroductionSize], uint16_t type, const Introduction& intro) {
  std::memset(out, 0, kIntroductionSize);
  putLe16(out, type);
  std::memcpy(out + 4, &intro.requester.sin_addr.s_addr, 4);
  std::memcpy(out + 8, &intro.target.sin_addr.s_addr, 4);
  putLe16(out + 14, ntohs(intro.requester.sin_port));
  putLe16(out + 18, ntohs(intro.target.sin_port));
}

bool readIntroduction(const uint8_t* bytes, size_t length, Introduction* out) {
  uint16_t type = classify(bytes, length);
  if ((type != kIntroduction && type != kAccept) || !out) return false;
  uint32_t requester, target;
  std::memcpy(&requester, bytes + 4, 4);
  std::memcpy(&target, bytes + 8, 4);
  out->requester = ipv4(requester, htons(getLe16(bytes + 14)));
  out->target = ipv4(target, htons(getLe16(bytes + 18)));
  return true;
}

void buildKeepAlive(uint8_t out[kKeepAliveSize]) {
  std::memset(out, 0, kKeepAliveSize);
  putLe16(out, kKeepAlive);
}

int buildRequest(uint8_t out[kRequestSize], const Request& request) {
  if (request.count == 0 || request.count > kMaxRequestIndices) return -1;
  std::memset(out, 0, kRequestSize);
  putLe16(out, kRequest);
  putLe32(out + 4, request.count);
  putLe64(out + 8, request.sendTime);
  putLe64(out + 16, request.deadline);
  for (uint32_t i = 0; i < request.count; ++i) putLe16(out + 24 + 2 * i, request.indices[i]);
  char text[16];
  int n = std::snprintf(text, sizeof text, "%u", request.pieceId);
  std::memcpy(out + 824, text, size_t(n));
  return 0;
}

int readRequest(const uint8_t* bytes, size_t length, Request* out) {
  if (classify(bytes, length) != kRequest || !out) return -1;
  uint32_t count = getLe32(bytes + 4);
  if (count == 0 || count > kMaxRequestIndices) return -2;
  uint32_t id = 0;
  if (!parseIdText(reinterpret_cast<const char*>(bytes + 824), kIdTextSize, &id)) return -3;
  out->count = count;
  out->sendTime = getLe64(bytes + 8);
  out->deadline = getLe64(bytes + 16);
  for (uint32_t i = 0; i < count; ++i) out->indices[i] = getLe16(bytes + 24 + 2 * i);
  out->pieceId = id;
  return 0;
}

sockaddr_in ipv4(uint32_t addressNbo, uint16_t portNbo) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = portNbo;
  a.sin_addr.s_addr = addressNbo;
  return a;
}

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

}  // namespace front::peerwire
