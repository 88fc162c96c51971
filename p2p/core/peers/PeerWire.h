#pragma once
// The peer wire of download-task connections: the 68-byte handshake with its two protocol texts,
// the builders of every message this engine sends, and the checked reader of what arrives (the
// fixed lengths of each id, the caps, and the checks against the task's pieces).
#include <cstdint>
#include <vector>

#include "p2p/core/base/Hash.h"

namespace peerwire {

constexpr uint32_t kHandshakeSize = 68;
constexpr uint8_t kHandshakeFirst = 19;
extern const char kVendorText[];    // "TAMM protocol", 13 bytes
extern const char kVendorTextEx[];  // "TAMM protocolex", 15 bytes: the extended vendor protocol
extern const char kBtText[];        // "BitTorrent protocolex", 21 bytes: what BitTorrent clients get
constexpr uint8_t kEchoedIdLastByte = 0x51;

enum MsgId : uint8_t {
    kChoke = 0, kUnchoke = 1, kInterested = 2, kNotInterested = 3, kHave = 4, kBitField = 5, kRequest = 6,
    kPiece = 7, kCancel = 8, kMetafileReq = 9, kMetafileRsp = 10, kReqTimeout = 11, kUnhave = 14,
    kConnected = 30, kClosed = 31, kConnEvent = 32, kMinerUserId = 109, kCmdDeclare = 160, kFixCmd = 161,
    kNotifyPeers = 162, kIgnored163 = 163,
};

// Blocks this engine asks for: 8 KiB, or runs of up to eight from zero-version peers.
constexpr uint32_t kBlockSize = 8192;
constexpr uint32_t kZeroVersionRun = 8;
// Received piece messages in total bytes: 13 + 8192, or 13 + 65536 from a zero-version peer.
constexpr uint32_t kMaxPieceMessage = 13 + kBlockSize;
constexpr uint32_t kMaxZeroVersionPieceMessage = 13 + kBlockSize * kZeroVersionRun;
// The most data one served block carries.
constexpr uint32_t kMaxServedBlock = 16384;
// Any message, length field included: the largest metainfo answer, far above the largest block.
constexpr uint32_t kMaxMessage = 512000;
// A bitfield from a task without metainfo (whole message).
constexpr uint32_t kMaxBitFieldNoMeta = 2048;
// Requests of one peer held back for the upload limit at once; more are answered with message 11.
constexpr int kServeWindow = 2;
// Block requests this engine keeps outstanding per peer.
constexpr int kRequestSlots = 2;

// The 12 command bytes of message 160.
extern const uint8_t kDeclaredCommands[12];

struct Handshake {
    bool vendor = false;      // "TAMM protocol" at offset 1
    bool vendorEx = false;    // "TAMM protocolex"
    uint8_t flags[4] = {};    // offsets 21-24 as received (not interpreted)
    HASH hash;
    uint8_t peerId[20] = {};
};

// Our handshake: the flags first, then the text over them (the 21-byte text covers offset 21).
void BuildHandshake(uint8_t out[kHandshakeSize], bool vendorText, const uint8_t flags[4], const HASH& hash,
                    const uint8_t peerId[20]);
// The id a BitTorrent peer gets back: its own with the last byte 0x51.
void EchoedPeerId(const uint8_t theirs[20], uint8_t out[20]);
// A 68-byte message whose first byte is 19.
bool ReadHandshake(const uint8_t* bytes, uint32_t length, Handshake& out);
bool IsHandshake(const uint8_t* bytes, uint32_t length);
// BitTorrent ids that get the extension greeting (messages 160 and 161).
bool WantsExtensionGreeting(const uint8_t peerId[20]);

using Bytes = std::vector<uint8_t>;
Bytes BuildSimple(MsgId id);  // 0-3
Bytes BuildHave(uint32_t index);
Bytes BuildUnhave(uint32_t index);
Bytes BuildBitField(const uint8_t* bits, uint32_t n);
Bytes BuildRequest(uint32_t index, uint32_t begin, uint32_t length);
Bytes BuildCancel(uint32_t index, uint32_t begin, uint32_t length);
Bytes BuildPiece(uint32_t index, uint32_t begin, const uint8_t* data, uint32_t n);
Bytes BuildMetafileReq(const HASH& hash);
Bytes BuildMetafileRsp(const uint8_t* data, uint32_t n);
// Message 11 carrying the 17 bytes of the refused request.
Bytes BuildReqTimeout(const uint8_t request[17]);
Bytes BuildMinerUserId(uint32_t userId);
Bytes BuildCmdDeclare();
Bytes BuildFixCmd();
// Message 162: our id with its last byte 0x51, address 0, the TCP listen port (host order), 0.
Bytes BuildNotifyPeers(const uint8_t ownId[20], uint16_t listenPort);
// Events 30-32 as the dispatchers post them.
Bytes BuildEvent(MsgId id);

enum class Verdict {
    kOk,
    kKeepAlive,    // length field 0
    kBadLength,    // breaks the id's length rule: drop the connection
    kUnknownId,    // drop the connection
    kOutsideTask,  // index, bitfield length or block outside the task: drop the connection
    kBadBlock,     // a request of 0 or above kMaxServedBlock bytes: ignored
};

// One framed message as read: the id and its fields.
struct Message {
    uint8_t id = 0;
    uint32_t length = 0;        // the whole message, length field included
    uint32_t index = 0, begin = 0, blockLength = 0;
    const uint8_t* payload = nullptr;  // after the id
    uint32_t payloadLength = 0;
    uint32_t minerUserId = 0;
};

// Reads a framed message and checks it against its id's length rule. `zeroVersionPeer` allows
// the longer piece messages. Event ids (30-32) and 20-23 are left to the caller (kOk).
Verdict ReadMessage(const uint8_t* bytes, uint32_t length, bool zeroVersionPeer, Message& out);

// What the checks against the task need: its piece count and sizes (0 pieces: no metainfo yet).
struct TaskShape {
    uint32_t pieceCount = 0;
    uint32_t pieceLength = 0;
    uint64_t totalSize = 0;
    bool HasMeta() const { return pieceCount > 0; }
    uint32_t BitFieldBytes() const { return (pieceCount + 7) / 8; }
    // Bytes of piece `index` (the last one may be short); 0 outside the task.
    uint32_t PieceSize(uint32_t index) const;
};

// The checks of a well-formed message against the task: bitfield length equals the piece count's
// (or lies within kMaxBitFieldNoMeta without metainfo), have/unhave/request/piece/cancel indexes
// inside the task, and blocks (begin + length) inside their piece.
Verdict CheckAgainstTask(const Message& msg, const TaskShape& task);

}  // namespace peerwire
