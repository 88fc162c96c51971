/*
 * Builds peer-wire messages as byte vectors and parses received ones into a Message. Nearly all
 * builders get their big-endian length and id from Start and then fill in the payload at fixed
 * offsets, which ReadMessage mirrors. Reading takes two steps: ReadMessage checks the framing and
 * the length rule of the id without knowing the task, then CheckAgainstTask compares the fields it
 * filled with the task's pieces, so the second makes sense only after kOk from the first. The
 * handshake has no length prefix and goes through its own functions. Nothing is remembered between
 * calls.
 */
#include "p2p/core/peers/PeerWire.h"

#include <cstring>

#include "p2p/core/peers/Dispatch.h"

namespace peerwire {

// The handshake code copies and compares these texts with the literal sizes 13, 15 and 21, so
// their closing zero byte is left out; changing a text means changing its sizes too.
const char kVendorText[] = "TAMM protocol";
const char kVendorTextEx[] = "TAMM protocolex";
const char kBtText[] = "BitTorrent protocolex";
const uint8_t kDeclaredCommands[12] = {160, 161, 162, 163, 164, 165, 166, 169, 170, 172, 173, 192};

namespace {

// The length field counts the id but not itself: a payload of 4 gives 9 bytes with 5 in the field.
// The vector starts zeroed, so payload bytes a builder leaves unset go out as 0.
Bytes Start(uint32_t payload, uint8_t id) {
    Bytes m(5 + size_t(payload));
    WriteBe32(m.data(), payload + 1);
    m[4] = id;
    return m;
}

Bytes Triple(uint8_t id, uint32_t a, uint32_t b, uint32_t c) {
    Bytes m = Start(12, id);
    WriteBe32(m.data() + 5, a);
    WriteBe32(m.data() + 9, b);
    WriteBe32(m.data() + 13, c);
    return m;
}

}  // namespace

void BuildHandshake(uint8_t out[kHandshakeSize], bool vendorText, const uint8_t flags[4], const HASH& hash,
                    const uint8_t peerId[20]) {
    // Clears the offsets that nothing below writes: 25 to 27, also 14 to 20 with the vendor text,
    // and 22 to 24 when `flags` is null.
    std::memset(out, 0, kHandshakeSize);
    out[0] = kHandshakeFirst;
    if (flags) std::memcpy(out + 21, flags, 4);
    // The vendor text ends at offset 13 and spares all four flags. The BitTorrent text ends at 21,
    // so its final 'x' replaces flags[0] and the other three survive.
    if (vendorText)
        std::memcpy(out + 1, kVendorText, 13);
    else
        std::memcpy(out + 1, kBtText, 21);
    std::memcpy(out + 28, hash.data, 20);
    std::memcpy(out + 48, peerId, 20);
}

void EchoedPeerId(const uint8_t theirs[20], uint8_t out[20]) {
    std::memcpy(out, theirs, 20);
    out[19] = kEchoedIdLastByte;
}

// The first byte tells a handshake from a framed message of 68 bytes: there it is the top byte of
// the length field, which is 0 for lengths up to kMaxMessage.
bool IsHandshake(const uint8_t* bytes, uint32_t length) {
    return bytes && length == kHandshakeSize && bytes[0] == kHandshakeFirst;
}

bool ReadHandshake(const uint8_t* bytes, uint32_t length, Handshake& out) {
    if (!IsHandshake(bytes, length)) return false;
    // The 15-byte text begins with the 13-byte one, so `vendorEx` implies `vendor`. Another text
    // leaves both false and the handshake is still accepted.
    out.vendor = std::memcmp(bytes + 1, kVendorText, 13) == 0;
    out.vendorEx = std::memcmp(bytes + 1, kVendorTextEx, 15) == 0;
    std::memcpy(out.flags, bytes + 21, 4);
    std::memcpy(out.hash.data, bytes + 28, 20);
    std::memcpy(out.peerId, bytes + 48, 20);
    return true;
}

bool WantsExtensionGreeting(const uint8_t peerId[20]) {
    return std::memcmp(peerId, "exbc", 4) == 0 || std::memcmp(peerId, "-BC", 3) == 0;
}

Bytes BuildSimple(MsgId id) { return Start(0, id); }

Bytes BuildHave(uint32_t index) {
    Bytes m = Start(4, kHave);
    WriteBe32(m.data() + 5, index);
    return m;
}

Bytes BuildUnhave(uint32_t index) {
    Bytes m = Start(4, kUnhave);
    WriteBe32(m.data() + 5, index);
    return m;
}

Bytes BuildBitField(const uint8_t* bits, uint32_t n) {
    Bytes m = Start(n, kBitField);
    if (n) std::memcpy(m.data() + 5, bits, n);
    return m;
}

Bytes BuildRequest(uint32_t index, uint32_t begin, uint32_t length) { return Triple(kRequest, index, begin, length); }
Bytes BuildCancel(uint32_t index, uint32_t begin, uint32_t length) { return Triple(kCancel, index, begin, length); }

Bytes BuildPiece(uint32_t index, uint32_t begin, const uint8_t* data, uint32_t n) {
    Bytes m = Start(8 + n, kPiece);
    WriteBe32(m.data() + 5, index);
    WriteBe32(m.data() + 9, begin);
    if (n) std::memcpy(m.data() + 13, data, n);
    return m;
}

Bytes BuildMetafileReq(const HASH& hash) {
    Bytes m = Start(20, kMetafileReq);
    std::memcpy(m.data() + 5, hash.data, 20);
    return m;
}

Bytes BuildMetafileRsp(const uint8_t* data, uint32_t n) {
    Bytes m = Start(n, kMetafileRsp);
    if (n) std::memcpy(m.data() + 5, data, n);
    return m;
}

// Wraps the whole refused message, its own length field and id included, which is why ReadMessage
// finds the index at 5 + 5 = 10.
Bytes BuildReqTimeout(const uint8_t request[17]) {
    Bytes m = Start(17, kReqTimeout);
    std::memcpy(m.data() + 5, request, 17);
    return m;
}

// Offsets 5 to 7 keep the zeros from Start; the id sits at 8, where ReadMessage looks for it.
Bytes BuildMinerUserId(uint32_t userId) {
    Bytes m = Start(7, kMinerUserId);
    WriteBe32(m.data() + 8, userId);
    return m;
}

Bytes BuildCmdDeclare() {
    Bytes m = Start(12, kCmdDeclare);
    std::memcpy(m.data() + 5, kDeclaredCommands, 12);
    return m;
}

Bytes BuildFixCmd() { return Triple(kFixCmd, 0, 28, 0); }

Bytes BuildNotifyPeers(const uint8_t ownId[20], uint16_t listenPort) {
    Bytes m = Start(36, kNotifyPeers);
    WriteBe32(m.data() + 5, 0);
    WriteBe32(m.data() + 9, 28);
    EchoedPeerId(ownId, m.data() + 13);
    WriteBe32(m.data() + 33, 0);
    // Written byte by byte, high byte first, so the host's byte order does not matter.
    m[37] = uint8_t(listenPort >> 8);
    m[38] = uint8_t(listenPort);
    m[39] = m[40] = 0;
    return m;
}

// Six bytes with 2 in the length field (the id and one zero byte), so an event passes
// ReadMessage's framing check like a message from the wire.
Bytes BuildEvent(MsgId id) { return Bytes{0, 0, 0, 2, uint8_t(id), 0}; }

// `out` is reset first and its payload points into `bytes`, so it is valid only as long as that
// buffer. After a failure `out` may be partly filled.
Verdict ReadMessage(const uint8_t* bytes, uint32_t length, bool zeroVersionPeer, Message& out) {
    out = Message{};
    if (!bytes || length < 4 || length > kMaxMessage) return Verdict::kBadLength;
    // Held in 64 bits so that adding 4 cannot wrap for a length field near the 32-bit maximum.
    const uint64_t field = ReadBe32(bytes);
    if (field == 0) return length == 4 ? Verdict::kKeepAlive : Verdict::kBadLength;
    if (length < 5 || field + 4 != length) return Verdict::kBadLength;
    out.id = bytes[4];
    out.length = length;
    out.payload = bytes + 5;
    out.payloadLength = length - 5;
    auto exactly = [&](uint32_t n) { return length == n ? Verdict::kOk : Verdict::kBadLength; };
    switch (out.id) {
        case kChoke: case kUnchoke: case kInterested: case kNotInterested:
            return exactly(5);
        case kHave: case kUnhave:
            if (length != 9) return Verdict::kBadLength;
            out.index = ReadBe32(bytes + 5);
            return Verdict::kOk;
        case kBitField:
            return length >= 6 ? Verdict::kOk : Verdict::kBadLength;
        case kRequest: case kCancel:
            if (length != 17) return Verdict::kBadLength;
            out.index = ReadBe32(bytes + 5);
            out.begin = ReadBe32(bytes + 9);
            out.blockLength = ReadBe32(bytes + 13);
            // The fields are already set here, so the caller can still see which block a kBadBlock
            // request named. A cancel has no such size limit.
            if (out.id == kRequest && (out.blockLength < 1 || out.blockLength > kMaxServedBlock))
                return Verdict::kBadBlock;
            return Verdict::kOk;
        case kPiece: {
            // The block length is not on the wire but follows from the total: 8205 bytes carry
            // 8192 of data. A piece without data (13 bytes) is refused.
            const uint32_t most = zeroVersionPeer ? kMaxZeroVersionPieceMessage : kMaxPieceMessage;
            if (length <= 13 || length > most) return Verdict::kBadLength;
            out.index = ReadBe32(bytes + 5);
            out.begin = ReadBe32(bytes + 9);
            out.blockLength = length - 13;
            return Verdict::kOk;
        }
        case kMetafileReq:
            return exactly(25);
        case kMetafileRsp:
            return length >= 6 ? Verdict::kOk : Verdict::kBadLength;
        case kReqTimeout:
            if (length != 22) return Verdict::kBadLength;
            out.index = ReadBe32(bytes + 10);
            out.begin = ReadBe32(bytes + 14);
            out.blockLength = ReadBe32(bytes + 18);
            return Verdict::kOk;
        case kMinerUserId:
            if (length != 12) return Verdict::kBadLength;
            out.minerUserId = ReadBe32(bytes + 8);
            return Verdict::kOk;
        // Only the general framing was checked for these ids; the payload may have any size, even
        // none, so their handlers must check it before reading.
        case kCmdDeclare: case kFixCmd: case kNotifyPeers: case kIgnored163:
        case kConnected: case kClosed: case kConnEvent:
        case 20: case 21: case 22: case 23:
            return Verdict::kOk;
        default:
            return Verdict::kUnknownId;
    }
}

// With 100000 bytes in pieces of 65536, piece 0 has 65536 bytes and piece 1 the remaining 34464.
// The test of `start` against the total keeps the subtraction from going below zero.
uint32_t TaskShape::PieceSize(uint32_t index) const {
    if (index >= pieceCount || pieceLength == 0) return 0;
    const uint64_t start = uint64_t(index) * pieceLength;
    if (start >= totalSize) return 0;
    const uint64_t left = totalSize - start;
    return left < pieceLength ? uint32_t(left) : pieceLength;
}

Verdict CheckAgainstTask(const Message& msg, const TaskShape& task) {
    switch (msg.id) {
        case kBitField:
            // Ten pieces need 2 bitfield bytes, so the whole message must be exactly 7 bytes long.
            if (task.HasMeta()) return msg.length == task.BitFieldBytes() + 5 ? Verdict::kOk : Verdict::kOutsideTask;
            return msg.length <= kMaxBitFieldNoMeta ? Verdict::kOk : Verdict::kOutsideTask;
        case kHave: case kUnhave:
            if (!task.HasMeta()) return Verdict::kOk;  // nothing is marked without metainfo
            return msg.index < task.pieceCount ? Verdict::kOk : Verdict::kOutsideTask;
        case kRequest: case kPiece: case kCancel: case kReqTimeout: {
            if (!task.HasMeta()) return Verdict::kOutsideTask;
            const uint32_t size = task.PieceSize(msg.index);
            if (size == 0) return Verdict::kOutsideTask;
            // Summed in 64 bits, as both values come from the peer and could wrap in 32. In a last
            // piece of 34464 bytes, begin 32768 with length 8192 reaches 40960 and is refused.
            if (uint64_t(msg.begin) + msg.blockLength > size) return Verdict::kOutsideTask;
            return Verdict::kOk;
        }
        default:
            return Verdict::kOk;
    }
}

}  // namespace peerwire
