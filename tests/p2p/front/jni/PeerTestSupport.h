#pragma once
// Small helpers the peer tests share: IPv4 socket addresses and the pipe bytes a run of FLV
// pieces from the stand-in's CDN turns into.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "tools/standin/FrontCdn.h"

namespace front::peertest {

inline sockaddr_in address(const char* ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

// The FLV header, piece `first` whole, later pieces without their repeated sequence headers:
// what the pipe writer makes of pieces first .. first + count - 1.
inline std::string expectedFlvStream(const standin::FrontCdn& cdn, uint32_t first, uint32_t count) {
  std::string out = cdn.flvHeader();
  for (uint32_t id = first; id < first + count; ++id) {
    for (const standin::flv::Tag& tag : cdn.pieceTags(id)) {
      if (id != first && tag.isSequenceHeader()) continue;
      out += standin::flv::encodeTag(tag);
    }
  }
  return out;
}

}  // namespace front::peertest
