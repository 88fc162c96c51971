// Big-endian writers of STUN messages, shared by the two STUN servers.
#pragma once

#include <cstdint>
#include <string>

namespace standin::stunbytes {

inline void put16(std::string& s, uint16_t v) {
    s.push_back(char(v >> 8));
    s.push_back(char(v));
}

inline void put32(std::string& s, uint32_t v) {
    put16(s, uint16_t(v >> 16));
    put16(s, uint16_t(v));
}

// An IPv4 address attribute (ip and port in host order).
inline void addressAttribute(std::string& s, uint16_t type, uint32_t ip, uint16_t port) {
    put16(s, type);
    put16(s, 8);
    s.push_back(0);
    s.push_back(1);
    put16(s, port);
    put32(s, ip);
}

}  // namespace standin::stunbytes
