#pragma once
// The reliable-UDP packet: one datagram of a 13-byte header and up to 1400 payload bytes.
// Header: u32 length (header + payload, big-endian), u32 seq and u32 ack (little-endian),
// u8 type. seq and ack count payload bytes and compare as serial numbers (mod 2^32).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

constexpr int kTudpHeaderSize = 13;
constexpr int kTudpMaxPayload = 1400;
constexpr int kTudpMaxPacket = kTudpHeaderSize + kTudpMaxPayload;  // 1413
// Receive buffer of a socket that carries reliable-UDP connections: a full send window of every
// connection on it must fit, or a burst loses most of itself (the system may give less).
constexpr int kTudpSocketRecvBuf = 4 << 20;
// Send buffer of such a socket: a window's worth of batched sends leaves without being refused.
constexpr int kTudpSocketSendBuf = 4 << 20;
// The single byte that opens a NAT mapping; connections ignore it.
constexpr uint8_t kTudpPunchByte = '0';

enum TudpType : uint8_t {
    TUDP_SYN = 1,
    TUDP_ACK = 2,
    TUDP_SYNACK = 3,
    TUDP_DATA = 4,
    TUDP_RST = 128,
};

// a < b in serial-number order (the two at most 2^31 apart).
inline bool SeqLess(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }
inline bool SeqLessEq(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) <= 0; }

// Milliseconds from `since` to `now`; 0 when another thread stamped `since` after `now` was read.
inline uint64_t Elapsed(uint64_t now, uint64_t since) { return now > since ? now - since : 0; }

// What a received datagram is, judged before anything is copied out of it.
enum TudpCheck {
    TUDP_OK = 0,
    TUDP_PUNCH,      // the one-byte "0"
    TUDP_RUNT,       // too short to hold a header: nothing can be read
    TUDP_BAD_FIELD,  // the length field is below 13 or above 1413
    TUDP_MISMATCH,   // the length field is not the datagram's length
};

struct TudpHeader {
    uint32_t length = 0;
    uint32_t seq = 0;
    uint32_t ack = 0;
    uint8_t type = 0;
};

// Reads the header of `data`; the header is filled only for TUDP_OK and TUDP_BAD_FIELD (the
// latter when at least the 13 header bytes arrived).
TudpCheck CheckTudpDatagram(const uint8_t* data, int length, TudpHeader* header);
// Writes a 13-byte header for a packet carrying `payload` bytes.
void WriteTudpHeader(uint8_t* out, uint32_t seq, uint32_t ack, uint8_t type, int payload);

// One packet as the window and the out-of-order store keep it: the wire bytes and what the
// sending thread needs of it. When and how often it was sent the window keeps apart.
struct TudpPacket {
    // Set by the window's lock: copies waiting to leave, copies handed to the kernel by a send
    // in progress, and acknowledged meanwhile (the send that took it frees it).
    int16_t pendingSends = 0;
    int16_t leaving = 0;
    bool orphaned = false;
    bool randomCut = false;  // cut at a random length, so only its receiver knows where it ends
    uint8_t bytes[kTudpMaxPacket];

    // An empty packet (header zero).
    TudpPacket();
    // A header-only packet.
    TudpPacket(uint32_t seq, uint32_t ack, uint8_t type);
    // A DATA packet carrying `size` (<= 1400) bytes.
    TudpPacket(uint32_t seq, uint32_t ack, const uint8_t* payload, int size);

    // Records come from a small cache of freed ones (a busy connection makes and frees one per
    // packet); what does not fit it goes back to the heap.
    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p) noexcept;
    // The same for many under one hold of the cache's lock: `count` blocks for records (to be
    // made with ::new (block) TudpPacket(...)), nullptr where memory ran out; and records freed.
    static void AllocateBlocks(void** blocks, size_t count) noexcept;
    static void DeleteMany(TudpPacket** packets, size_t count) noexcept;
    // Freed records kept for reuse at most (all connections).
    static constexpr size_t kCached = 1024;

    // Inline: the window reads them for every packet an ACK passes.
    uint32_t Length() const {
        return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
    }
    uint32_t Seq() const { return ReadLe(4); }
    uint32_t Ack() const { return ReadLe(8); }
    uint8_t Type() const { return bytes[12]; }
    int PayloadLength() const { return static_cast<int>(Length()) - kTudpHeaderSize; }
    const uint8_t* Payload() const { return bytes + kTudpHeaderSize; }

private:
    uint32_t ReadLe(int at) const {
        return uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) | (uint32_t(bytes[at + 2]) << 16) |
               (uint32_t(bytes[at + 3]) << 24);
    }
};
