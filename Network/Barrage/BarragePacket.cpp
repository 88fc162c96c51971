/*
 * Converts between packets, their wire bytes and JSON trees. Header fields are moved one byte at a
 * time in little-endian order, so neither the host's byte order nor struct padding reaches the
 * wire. Outgoing values are checked before they are printed into a body. Incoming text goes to the
 * caller's reusable reader first, and only what that does not settle takes the separate checks and
 * the full parse.
 */
#include "Network/Barrage/BarragePacket.h"

#include <cmath>
#include <memory>
#include <string_view>

#include <json/writer.h>

#include "platform/base/Json.h"

namespace {

void putLe32(uint8_t* out, uint32_t v) {
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
    out[2] = uint8_t(v >> 16);
    out[3] = uint8_t(v >> 24);
}

uint32_t getLe32(const uint8_t* in) {
    // Each byte is widened before its shift: as a promoted int, a top byte of 0x80 or more would
    // not fit after << 24.
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// Recurses through arrays and objects; empty containers and values that are not doubles pass.
bool isFiniteTree(const Json::Value& value) {
    if (value.isDouble()) return std::isfinite(value.asDouble());
    if (value.isArray() || value.isObject()) {
        for (const auto& child : value)
            if (!isFiniteTree(child)) return false;
    }
    return true;
}

}  // namespace

void BarragePacketHeader::writeTo(uint8_t* out) const {
    out[0] = magic[0];
    out[1] = magic[1];
    putLe32(out + 2, uncompressedLength);
    putLe32(out + 6, bodyLength);
    out[10] = uint8_t(command);
    out[11] = uint8_t(command >> 8);
}

// Neither the magic nor the lengths are checked here, so a caller must bound bodyLength before
// relying on it.
BarragePacketHeader BarragePacketHeader::readFrom(const uint8_t* in) {
    BarragePacketHeader h;
    h.magic[0] = in[0];
    h.magic[1] = in[1];
    h.uncompressedLength = getLe32(in + 2);
    h.bodyLength = getLe32(in + 6);
    h.command = uint16_t(in[10] | in[11] << 8);
    return h;
}

std::vector<uint8_t> BarragePacket::encode() const {
    std::vector<uint8_t> out(BarragePacketHeader::kSize + body.size());
    BarragePacketHeader h = header;
    // The length is taken from body on a copy, so a stale header.bodyLength cannot misframe the
    // packet; the other fields go out as set.
    h.bodyLength = uint32_t(body.size());
    h.writeTo(out.data());
    std::copy(body.begin(), body.end(), out.begin() + BarragePacketHeader::kSize);
    return out;
}

std::optional<BarragePacket> BarragePacket::jsonPacket(const Json::Value& object) {
    if (!object.isObject() && !object.isArray()) return std::nullopt;
    if (!isFiniteTree(object)) return std::nullopt;
    std::string text = BarrageJson::prettyText(object);
    BarragePacket packet;
    packet.header.command = BarrageCommandJson;
    packet.header.uncompressedLength = 0;
    packet.body.assign(text.begin(), text.end());
    packet.header.bodyLength = uint32_t(packet.body.size());
    return packet;
}

BarragePacket BarragePacket::heartbeat() {
    BarragePacket packet;
    packet.header.command = BarrageCommandHeartbeat;
    return packet;
}

namespace BarrageJson {

std::string prettyText(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

bool isValidUtf8(const uint8_t* s, size_t n) {
    const char* p = reinterpret_cast<const char*>(s);
    const char* end = p + n;
    while (p != end) {
        if (static_cast<unsigned char>(*p) < 0x80)
            ++p;
        else if (!base::JsonStrictReader::skipUtf8Sequence(p, end))
            return false;
    }
    return true;
}

// For {"a":[1,2]} the count is 1, plus one each for '{', '[' and ',', giving 4: the object, the
// array and two numbers. The result is at most stopAt + 1, enough to tell that the bound was
// passed.
size_t countValues(const uint8_t* s, size_t n, size_t stopAt) {
    // Every value but the first starts after a ',' or an opening bracket, outside strings;
    // an empty container counts one too many, which is fine for a bound.
    size_t count = 1;
    bool inString = false;
    for (size_t i = 0; i < n && count <= stopAt; ++i) {
        uint8_t c = s[i];
        if (inString) {
            // Skips the escaped byte, so \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ',' || c == '[' || c == '{') {
            ++count;
        }
    }
    return count;
}

bool parse(const uint8_t* data, size_t size, Json::Value& out) {
    // Parsed into a local so that a failure leaves out untouched.
    Json::Value value;
    base::JsonStrictReader reader;
    if (!parseReusing(data, size, value, reader)) return false;
    out = std::move(value);
    return true;
}

bool parseReusing(const uint8_t* data, size_t size, Json::Value& tree, base::JsonStrictReader& reader) {
    if (size == 0) {
        tree = Json::Value();
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The quick reader settles plain text (it checks UTF-8 and, through the separators, the
    // value bound on the way); errors and rare forms take the full checks and jsoncpp.
    if (reader.read(text, tree, kMaxValues - 1) == base::JsonStrictReader::Result::Parsed)
        return true;
    // Cleared first, so a failed check below returns a null tree.
    tree = Json::Value();
    if (!isValidUtf8(data, size)) return false;
    // Counted before parsing, so a text over the bound is refused before its tree is built.
    if (countValues(data, size, kMaxValues) > kMaxValues) return false;
    return base::parseStrictJson(text, tree);
}

}  // namespace BarrageJson
