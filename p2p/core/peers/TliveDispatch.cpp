/*
 * Runs the live peer wire in scrambled frames whose inner key doubles as a checksum of the
 * message. The inner key is stored in the connection record when a head validates, and the message
 * is compared with it just before it is queued. That makes the order matter: key first, then the
 * handshake's request for checks, then delivery. A mismatch or a refused queue ends the
 * connection.
 */
#include "p2p/core/peers/TliveDispatch.h"

#include <cstring>

#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"

namespace {
constexpr char kTliveText[] = "TLIVE protocol";
constexpr uint32_t kHandshakeFrameFixed = kScrambledHeadFixed + kLiveHandshakeSize;  // 89 + pad
constexpr uint32_t kMaxHandshakePad = 15;
constexpr uint8_t kLiveHandshakeId = 201;
}  // namespace

CTliveDispatch::CTliveDispatch(CDataPool* pool)
    : CScrambledDispatch(pool, DATAMSG_LIVE, ScrambleScheme100(), "CTliveDispatch") {}

uint32_t CTliveDispatch::MessageCrc(const uint8_t* msg, uint32_t length) {
    // A message of 300 bytes is summed over its first 44, and one of 256 over none, so both ends
    // must cut the length the same way.
    return CalcCrc32(msg, uint8_t(length % 256));
}

void CTliveDispatch::OnConnected(const KEY& key, int32_t transport) { PostEvent(key, transport, CONN_EVENT_CONNECTED, 0); }

void CTliveDispatch::OnClosed(const KEY& key, int32_t transport) { PostEvent(key, transport, CONN_EVENT_CLOSED, 1); }

bool CTliveDispatch::Deliver(const KEY& key, ConnRecord& record, const uint8_t* msg, uint32_t length) {
    return DeliverChecked(key, record, msg, length, false);
}

bool CTliveDispatch::DeliverChecked(const KEY& key, ConnRecord& record, const uint8_t* msg, uint32_t length,
                                    bool handshake) {
    if (record.crcMode) {
        uint32_t crc = MessageCrc(msg, length);
        if (crc != record.innerKey) {
            if (handshake)
                TammWriteLog(5, "RecvPacket1 Err CRC:%u,%u\n", record.innerKey, crc);
            else
                TammWriteLog(5, "RecvPacket2 err CRC:%u,%u,datalen:%d\n", record.innerKey, crc, int(length));
            return false;
        }
        if (handshake)
            TammWriteLog(5, "RecvPacket1 CRC:%u,%u\n", record.innerKey, crc);
        else
            TammWriteLog(5, "RecvPacket2 CRC:%u,%u,datalen:%d\n", record.innerKey, crc, int(length));
    }
    return Queue(key, msg, length, record.transport);
}

int64_t CTliveDispatch::Step(const KEY& key, ConnRecord& record, uint8_t* bytes, uint32_t n) {
    if (!record.handshakeSeen) {
        if (n < kHandshakeFrameFixed) return 0;
        ScrambledHead head = DecodeHead(bytes, n, 5);
        const uint8_t* hs = nullptr;
        uint32_t total = 0;
        if (head.state == ScrambledHead::kValid) {
            const uint8_t* message = Plain() + 9 + head.pad;
            // A live handshake has a length field of 68 (72 less the field itself) and id 201;
            // anything else in a valid frame is left unconsumed.
            if (ReadBe32(message) != kLiveHandshakeSize - 4 || message[4] != kLiveHandshakeId) return 0;
            total = kHandshakeFrameFixed + head.pad;
            if (head.pad > kMaxHandshakePad) {
                TammWriteLog(4, "CTliveDispatch ProcessPhase decode1 Error!!!!\n");
                return -1;
            }
            if (n < total) return 0;
            WriteBack(bytes, total);
            record.innerKey = head.k2;
            hs = bytes + kScrambledHeadFixed + head.pad;
        } else {
            // An unscrambled handshake: compared with the key of the last head that validated.
            hs = bytes;
            total = kLiveHandshakeSize;
        }
        // The text is looked for behind the length field and the id, the first 5 bytes.
        if (!ContainsText(hs + 5, kLiveHandshakeSize - 5, kTliveText)) return 0;
        // Set before delivery, so the handshake that asks for checks is checked itself.
        if (hs[kLiveHandshakeCrcByte] & 0x80) record.crcMode = 1;
        if (!DeliverChecked(key, record, hs, kLiveHandshakeSize, true)) return -1;
        record.handshakeSeen = 1;
        return total;
    }

    // Short data is decoded only in whole words.
    if (n < kScrambledMinFrame || (n < m_scheme.alignLimit && n % 4 != 0)) return 0;
    // For a scrambled frame MessageStep stores the inner key through OnMessageHead before it calls
    // Deliver, so the check sees the key of this frame.
    return MessageStep(key, record, bytes, n);
}

int CTliveDispatch::Send(const DataMsg& msg) {
    if (!msg.data || msg.length <= 0) return -1;
    const uint32_t length = uint32_t(msg.length);
    // K1 and the pad are random, but the inner key is the message's checksum, sent whether or not
    // the receiver checks it.
    std::vector<uint8_t> frame = BuildRandomScrambledFrame(msg.data, length, MessageCrc(msg.data, length),
                                                           ScrambleScheme100());
    return SendOn(msg.key, msg.transport, frame.data(), uint32_t(frame.size()));
}
