/*
 * Builds and checks the 13-byte reliable-UDP header and recycles packet records through one
 * process-wide stack of raw blocks. The single-record and bulk paths share that stack, its count
 * and its mutex, and fall back on malloc and free, so a block from one path may be released by the
 * other. A block in the stack holds no live object: its destructor has run before it goes in.
 */
#include "p2p/core/net/TudpPacket.h"

#include <cstdlib>
#include <mutex>


namespace {
uint32_t ReadBe32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void WriteBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
void WriteLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
std::mutex g_cacheMutex;
void* g_cache[TudpPacket::kCached];
size_t g_cached = 0;
}  // namespace

void* TudpPacket::operator new(size_t size, const std::nothrow_t&) noexcept {
    if (size == sizeof(TudpPacket)) {
        std::lock_guard<std::mutex> guard(g_cacheMutex);
        if (g_cached > 0) return g_cache[--g_cached];
    }
    return std::malloc(size);
}

void* TudpPacket::operator new(size_t size) {
    void* p = operator new(size, std::nothrow);
    if (!p) throw std::bad_alloc();
    return p;
}

void TudpPacket::operator delete(void* p) noexcept {
    if (!p) return;
    {
        std::lock_guard<std::mutex> guard(g_cacheMutex);
        if (g_cached < kCached) {
            g_cache[g_cached++] = p;
            return;
        }
    }
    std::free(p);
}

void TudpPacket::AllocateBlocks(void** blocks, size_t count) noexcept {
    size_t taken = 0;
    {
        std::lock_guard<std::mutex> guard(g_cacheMutex);
        while (taken < count && g_cached > 0) blocks[taken++] = g_cache[--g_cached];
    }
    for (; taken < count; ++taken) blocks[taken] = std::malloc(sizeof(TudpPacket));
}

void TudpPacket::DeleteMany(TudpPacket** packets, size_t count) noexcept {
    size_t kept = 0;
    // Destructors run before the lock is taken, which keeps the hold short. Null entries are not
    // allowed here, unlike in operator delete.
    for (size_t i = 0; i < count; ++i) packets[i]->~TudpPacket();
    {
        std::lock_guard<std::mutex> guard(g_cacheMutex);
        while (kept < count && g_cached < kCached) g_cache[g_cached++] = packets[kept++];
    }
    for (; kept < count; ++kept) std::free(packets[kept]);
}

TudpCheck CheckTudpDatagram(const uint8_t* data, int length, TudpHeader* header) {
    if (!data || length <= 0) return TUDP_RUNT;
    // Tested before the size check, which would call this one byte a runt.
    if (length == 1 && data[0] == kTudpPunchByte) return TUDP_PUNCH;
    if (length < kTudpHeaderSize) return TUDP_RUNT;
    TudpHeader h;
    h.length = ReadBe32(data);
    h.seq = ReadLe32(data + 4);
    h.ack = ReadLe32(data + 8);
    h.type = data[12];
    // Copied out ahead of the length checks, so a datagram rejected by them still shows its seq,
    // ack and type.
    if (header) *header = h;
    if (h.length < uint32_t(kTudpHeaderSize) || h.length > uint32_t(kTudpMaxPacket)) return TUDP_BAD_FIELD;
    if (h.length != uint32_t(length)) return TUDP_MISMATCH;
    return TUDP_OK;
}

void WriteTudpHeader(uint8_t* out, uint32_t seq, uint32_t ack, uint8_t type, int payload) {
    // For 100 payload bytes the field is 113, on the wire 00 00 00 71.
    WriteBe32(out, uint32_t(kTudpHeaderSize + payload));
    WriteLe32(out + 4, seq);
    WriteLe32(out + 8, ack);
    out[12] = type;
}

// The payload area stays uninitialised. Length() reads 0, so PayloadLength() gives -13 until a
// header is written.
TudpPacket::TudpPacket() { std::memset(bytes, 0, kTudpHeaderSize); }

TudpPacket::TudpPacket(uint32_t seq, uint32_t ack, uint8_t type) { WriteTudpHeader(bytes, seq, ack, type, 0); }

TudpPacket::TudpPacket(uint32_t seq, uint32_t ack, const uint8_t* payload, int size) {
    if (size < 0) size = 0;
    // 1500 bytes are cut to 1400 and the header says 1413; the rest is not carried.
    if (size > kTudpMaxPayload) size = kTudpMaxPayload;
    WriteTudpHeader(bytes, seq, ack, TUDP_DATA, size);
    if (size) std::memcpy(bytes + kTudpHeaderSize, payload, size_t(size));
}

