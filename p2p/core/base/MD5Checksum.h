#pragma once
// MD5 as 32 lower-case hex digits (a live channel's channel id is made with it).
#include <cstddef>
#include <cstdint>
#include <string>

class CMD5Checksum {
public:
    CMD5Checksum();
    virtual ~CMD5Checksum() = default;

    // A fresh context over the bytes, as text.
    static std::string HashBuffer(const void* bytes, size_t length);

    void Update(const uint8_t* bytes, uint32_t length);
    // Pads, appends the bit count and gives the digest as 32 lower-case hex digits.
    std::string Final();

protected:
    void Transform(const uint8_t block[64]);

private:
    uint8_t m_buffer[64];
    uint32_t m_count[2];  // message length in bits, low word first
    uint32_t m_state[4];
};
