#pragma once
// Identity of one peer connection: remote IPv4 and port (both as stored, network order) and the
// transport's socket or connection id. Every connection, peer and request table is keyed by it.
#include <cstdint>

struct KEY {
    uint32_t ip;    // network order
    uint16_t port;  // network order
    uint16_t pad;   // always 0 in a copy; never compared
    int32_t id;     // socket descriptor or reliable-UDP connection id

    KEY() : ip(0), port(0), pad(0), id(0) {}
    KEY(uint32_t address, uint16_t portValue, int32_t idValue) : ip(address), port(portValue), pad(0), id(idValue) {}
    KEY(const KEY& other) : ip(other.ip), port(other.port), pad(0), id(other.id) {}
    KEY& operator=(const KEY& other) {
        ip = other.ip;
        port = other.port;
        pad = 0;
        id = other.id;
        return *this;
    }

    bool operator==(const KEY& other) const { return ip == other.ip && port == other.port && id == other.id; }
    bool operator!=(const KEY& other) const { return !(*this == other); }
    // Stored (network-order) address, then stored port, then signed id.
    bool operator<(const KEY& other) const {
        if (ip != other.ip) return ip < other.ip;
        if (port != other.port) return port < other.port;
        return id < other.id;
    }
    // The all-zero key stands for the CDN or HTTP source.
    bool IsZero() const { return ip == 0 && port == 0 && id == 0; }
};
