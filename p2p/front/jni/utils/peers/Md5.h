#pragma once
// The MD5 message digest (RFC 1321) that guards the peer protocol's data packets and TS segments.
// Small and self-contained: the front client shares no code with the core engine.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace front {

class Md5 {
 public:
  using Digest = std::array<uint8_t, 16>;

  Md5();
  void update(const void* data, size_t length);
  // The digest of everything given so far; the object must not be updated afterwards.
  Digest finish();

  static Digest of(const void* data, size_t length);
  // Lower-case hexadecimal text of a digest.
  static std::string hex(const Digest& digest);

 private:
  void block(const uint8_t* p);

  uint32_t state_[4];
  uint64_t length_ = 0;  // bytes
  uint8_t buffer_[64] = {};
  size_t buffered_ = 0;
};

}  // namespace front
