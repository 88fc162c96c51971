#include "p2p/front/jni/utils/peers/TrackerAnswer.h"

#include <arpa/inet.h>
#include <json/reader.h>
#include <json/value.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

#include "p2p/front/jni/utils/base/CommonUtils.h"

namespace front::tracker {
namespace {

uint32_t getBe32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t getBe16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

std::string dotted(uint32_t nbo) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = nbo;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

bool readPort(std::string_view text, uint16_t* out) {
  if (text.empty() || text.size() > 5) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint32_t(c - '0');
  }
  if (v == 0 || v > 65535) return false;
  *out = uint16_t(v);
  return true;
}

bool readIpv4(const std::string& text, uint32_t* nbo) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1 || a.s_addr == 0) return false;
  *nbo = a.s_addr;
  return true;
}

}  // namespace

int64_t keyOf(std::string_view s) {
  const size_t n = s.size();
  uint64_t sum = 0;  // unsigned, so overflow wraps as the signed sum would
  for (size_t i = 0; i < n; ++i) {
    uint64_t si = uint8_t(s[i]);
    uint64_t ci = uint8_t(s[(uint64_t(i) * i) % n]);
    uint64_t inner = si * (i + 2) * ci;
    sum += si * (i + (i + 1) * (i + 1) * ci) + inner * inner * (i + 2);
  }
  return int64_t(sum);
}

int64_t requestKey(std::string_view clientId, std::string_view keyText) {
  std::string a(clientId), b(keyText);
  a += kKeySalt;
  b += kKeySalt;
  return int64_t(uint64_t(keyOf(a)) + uint64_t(keyOf(b)));
}

std::string plainClientId(const sockaddr_in& publicAddress, const sockaddr_in& lanAddress) {
  char text[96];
  std::snprintf(text, sizeof text, "%s:%d:%s:%d", dotted(publicAddress.sin_addr.s_addr).c_str(),
                int(ntohs(publicAddress.sin_port)), dotted(lanAddress.sin_addr.s_addr).c_str(),
                int(ntohs(lanAddress.sin_port)));
  return text;
}

std::string buildUrl(Message message, const Query& q) {
  static const char* const kMsg[] = {"join", "htbt", "rqstpeer", "exit"};
  std::string url = q.trackerUrl + "?src=" + urlEscape(q.sourceKey) + "_" + urlEscape(q.station) + "&msg=" +
                    kMsg[int(message)] + "&id=" + q.clientId;
  char tail[96];
  if (message == Message::kJoin) {
    std::snprintf(tail, sizeof tail, "&srcidx=-1&uidx=-1&key=%lld", (long long)q.key);
  } else if (message == Message::kHeartbeat) {
    std::snprintf(tail, sizeof tail, "&srcidx=%d&uidx=%d&mbr=500&key=%lld", q.srcidx, q.uidx, (long long)q.key);
  } else {
    std::snprintf(tail, sizeof tail, "&srcidx=%d&uidx=%d&key=%lld", q.srcidx, q.uidx, (long long)q.key);
  }
  url += tail;
  if (url.size() >= kUrlCapacity) return {};
  return url;
}

bool splitEntry(std::string_view base64, PeerEntry* out) {
  std::vector<uint8_t> raw = base64Decode(base64, true);
  std::string text(raw.begin(), raw.end());
  size_t c1 = text.find(':');
  size_t c2 = c1 == std::string::npos ? c1 : text.find(':', c1 + 1);
  size_t c3 = c2 == std::string::npos ? c2 : text.find(':', c2 + 1);
  if (c3 == std::string::npos) return false;
  PeerEntry e;
  e.publicIp = text.substr(0, c1);
  e.lanIp = text.substr(c2 + 1, c3 - c2 - 1);
  // A port field that is not a port leaves it 0; the caller skips such an entry.
  readPort(std::string_view(text).substr(c1 + 1, c2 - c1 - 1), &e.publicPort);
  readPort(std::string_view(text).substr(c3 + 1), &e.lanPort);
  if (out) *out = std::move(e);
  return true;
}

bool parsePeerAnswer(const uint8_t* bytes, size_t length, bool join, const std::string& ownPublicIp, PeerAnswer* out) {
  if (!bytes || length < 8 || !out) return false;
  PeerAnswer answer;
  answer.srcidx = int32_t(getBe32(bytes));
  answer.uidx = int32_t(getBe32(bytes + 4));
  if (answer.srcidx == -1 || answer.uidx == -1) return false;
  const size_t lengthSize = join ? 2 : 4;
  size_t pos = 8;
  while (length - pos > lengthSize) {
    size_t n = join ? getBe16(bytes + pos) : getBe32(bytes + pos);
    pos += lengthSize;
    if (n > length - pos) break;  // the entry claims more than the answer holds
    std::string_view text(reinterpret_cast<const char*>(bytes + pos), n);
    pos += n;
    if (n > kMaxEntryText) continue;
    PeerEntry e;
    if (!splitEntry(text, &e)) break;
    bool sameNat = e.publicIp == ownPublicIp;
    const std::string& ip = sameNat ? e.lanIp : e.publicIp;
    uint16_t port = sameNat ? e.lanPort : e.publicPort;
    uint32_t nbo = 0;
    if (port == 0 || !readIpv4(ip, &nbo)) continue;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = nbo;
    answer.peers.push_back(a);
  }
  *out = std::move(answer);
  return true;
}

HeartbeatAnswer parseHeartbeat(const uint8_t* bytes, size_t length) {
  HeartbeatAnswer h;
  if (!bytes || length < 10) {
    h.rejoin = true;
    return h;
  }
  h.srcidx = int32_t(getBe32(bytes));
  h.uidx = int32_t(getBe32(bytes + 4));
  h.rejoin = h.srcidx == -1 || h.uidx == -1;
  size_t n = getBe16(bytes + 8);
  // The JSON text must end before the answer does (the tracker writes a terminator after it).
  if (n < length - 10 && n <= kMaxHeartbeatJson) {
    const char* begin = reinterpret_cast<const char*>(bytes + 10);
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
      if (reader->parse(begin, begin + n, &root, &errors) && root.isObject() && root.isMember("r_ij_r") &&
          root["r_ij_r"].isNumeric()) {
        double share = root["r_ij_r"].asDouble() * 100;
        if (std::isfinite(share)) h.cdnShare = int(std::trunc(std::min(100.0, std::max(0.0, share))));
      }
    } catch (const std::exception&) {
      // An answer jsoncpp cannot take leaves the share as it was.
    }
  }
  return h;
}

}  // namespace front::tracker
