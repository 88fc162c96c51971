#pragma once
// The chat server's packet: a 12-byte little-endian header and a body of UTF-8 JSON text,
// optionally zlib-compressed. Building packets lives here, apart from the socket.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "platform/base/JsonStrictReader.h"

enum BarrageCommand : uint16_t {
    BarrageCommandJson = 10000,       // 0x2710: a JSON body
    BarrageCommandHeartbeat = 10073,  // 0x2759: header only
};

struct BarragePacketHeader {
    static constexpr size_t kSize = 12;
    static constexpr uint8_t kMagic0 = 0xCC;
    static constexpr uint8_t kMagic1 = 0xBB;

    uint8_t magic[2] = {kMagic0, kMagic1};
    uint32_t uncompressedLength = 0;  // 0: the body is plain text
    uint32_t bodyLength = 0;          // body bytes after the header
    uint16_t command = BarrageCommandJson;

    void writeTo(uint8_t* out) const;                    // kSize bytes
    static BarragePacketHeader readFrom(const uint8_t* in);  // kSize bytes
};

struct BarragePacket {
    BarragePacketHeader header;
    std::vector<uint8_t> body;

    // Header and body as they go on the wire.
    std::vector<uint8_t> encode() const;

    // A BarrageCommandJson packet whose plain body is the pretty-printed object. Nothing
    // for a value that is neither an object nor an array, or that JSON cannot carry (NaN).
    static std::optional<BarragePacket> jsonPacket(const Json::Value& object);
    // The header-only keep-alive: CC BB 00 00 00 00 00 00 00 00 59 27.
    static BarragePacket heartbeat();
};

namespace BarrageJson {
// Pretty-printed text of the value, UTF-8 kept as is (not \u-escaped).
std::string prettyText(const Json::Value& value);
// Values one packet may carry: a few thousand make a big batch of chat lines, and each costs
// memory and main-thread time to build.
constexpr size_t kMaxValues = 65536;
// Parses UTF-8 JSON text strictly (no comments, no trailing bytes, nesting bounded); false
// on any error, including bytes that are not valid UTF-8 and more than kMaxValues values
// (out is then left as it was).
bool parse(const uint8_t* data, size_t size, Json::Value& out);
// The same for a stream of texts: what tree held is reused as storage (the result never
// depends on it), so packets of one shape cost far fewer allocations; on false tree is null.
bool parseReusing(const uint8_t* data, size_t size, Json::Value& tree, base::JsonStrictReader& reader);
// Values in the text as parse counts them, counting stops past stopAt.
size_t countValues(const uint8_t* data, size_t size, size_t stopAt);
bool isValidUtf8(const uint8_t* data, size_t size);
}  // namespace BarrageJson
