#include "p2p/core/services/TammStc.h"

#include <atomic>
#include <cstdio>

#include <zlib.h>

#include "p2p/core/base/tamm_string.h"

namespace {
std::atomic<uint32_t> g_handshakeFlags{0};
}

CTammStc* CTammStc::Create() { return new CTammStc(kMinerReport); }

void CTammStc::SetHandshakeFlags(const unsigned char flags[4]) {
    g_handshakeFlags.store(uint32_t(flags[0]) | uint32_t(flags[1]) << 8 | uint32_t(flags[2]) << 16 |
                           uint32_t(flags[3]) << 24);
}

void CTammStc::AddRecord(Json::Value& record) {
    uint32_t flags = g_handshakeFlags.load();
    char text[20];
    snprintf(text, sizeof text, "%u_%u_%u_%u", flags & 0xFF, flags >> 8 & 0xFF, flags >> 16 & 0xFF, flags >> 24);
    record["0"] = static_cast<int>(m_type);
    record["153"] = static_cast<int>(ProtocolVersion);
    record["154"] = static_cast<int>(MinVersion);
    record["155"] = 32;
    record["156"] = 0;
    record["212"] = text;
    if (!m_json.isObject()) m_json = Json::Value(Json::objectValue);
    if (!m_json["static"].isArray()) m_json["static"] = Json::Value(Json::arrayValue);
    m_json["static"].append(record);
}

uint32_t Crc32Update(uint32_t previous, const unsigned char* data, int length) {
    if (!data || length <= 0) return previous;
    return static_cast<uint32_t>(crc32(previous, data, static_cast<uInt>(length)));
}
