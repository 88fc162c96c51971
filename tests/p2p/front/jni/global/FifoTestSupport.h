#pragma once
// FLV tags and pieces written out byte by byte for the pipe writer's tests.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace front::fifotest {

using Bytes = std::vector<uint8_t>;

// One FLV tag: 11-byte header, `dataSize` data bytes (the first two: codec byte and packet type),
// 4-byte previous-tag size.
inline Bytes flvTag(uint8_t type, size_t dataSize, uint8_t packetType = 1, uint8_t fill = 0x55) {
  Bytes t = {type, uint8_t(dataSize >> 16), uint8_t(dataSize >> 8), uint8_t(dataSize), 0, 0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < dataSize; ++i) t.push_back(i == 0 ? (type == 8 ? 0xAF : 0x17) : i == 1 ? packetType : fill);
  size_t prev = 11 + dataSize;
  for (int s = 24; s >= 0; s -= 8) t.push_back(uint8_t(prev >> s));
  return t;
}

inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A plain piece: big-endian content length, then the content.
inline Bytes piece(const Bytes& content) {
  uint32_t n = uint32_t(content.size());
  Bytes out = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

}  // namespace front::fifotest
