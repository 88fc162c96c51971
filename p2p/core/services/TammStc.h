#pragma once
// One JSON statistics report: a batch of flat records with numeric keys under "static",
// sent by CTammJsonStatistic.
#include <cstdint>

#include <json/value.h>

class CTammStc {
public:
    static constexpr int kMinerReport = 100;

    // A new report of type 100 with a null root.
    static CTammStc* Create();
    virtual ~CTammStc() = default;

    // Writes the common keys into `record` and appends a copy of it to "static".
    void AddRecord(Json::Value& record);
    Json::Value& GetJson() { return m_json; }
    int GetType() const { return m_type; }

    // The four handshake flag bytes the tracker sends (key "212"; "0_0_0_0" until then).
    static void SetHandshakeFlags(const unsigned char flags[4]);

private:
    explicit CTammStc(int type) : m_type(type) {}
    Json::Value m_json;
    int32_t m_type;
};

// CRC-32 (zlib's) continuing from `previous`; `previous` unchanged for no data.
uint32_t Crc32Update(uint32_t previous, const unsigned char* data, int length);
