/*
 * Reads and writes the vendor peer wire in scrambled frames, for both head windows. Until the
 * handshake has been queued, Step accepts just the handshake and two small messages; afterwards it
 * passes the stream to the shared message step. Sending builds a fresh frame and puts it on the
 * key's socket. The window and scramblers come from the scheme given at construction, so both
 * variants run the same code.
 */
#include "p2p/core/peers/TammDispatch.h"

#include <cstring>

#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/peers/TammPlusDispatch.h"
#include "p2p/core/base/tamm_log.h"

namespace {
constexpr char kTammText[] = "TAMM protocol";
// The handshake frame: 17 + pad + 68 bytes, its pad at most 15.
constexpr uint32_t kHandshakeFrameFixed = kScrambledHeadFixed + kPeerHandshakeSize;
constexpr uint32_t kMaxHandshakePad = 15;
// An unscrambled handshake is taken once this many bytes are buffered.
constexpr uint32_t kPlainHandshakeAfter = 85;
}  // namespace

CTammDispatch::CTammDispatch(CDataPool* pool) : CTammDispatch(pool, ScrambleScheme100(), "CTammDispatch") {}

CTammDispatch::CTammDispatch(CDataPool* pool, const ScrambleScheme& scheme, const char* name)
    : CScrambledDispatch(pool, DATAMSG_PEER_WIRE, scheme, name) {}

CTammPlusDispatch::CTammPlusDispatch(CDataPool* pool) : CTammDispatch(pool, ScrambleScheme1024(), "CTammPlusDispatch") {}

int64_t CTammDispatch::Step(const KEY& key, ConnRecord& record, uint8_t* bytes, uint32_t n) {
    if (!record.handshakeSeen) {
        // The shortest frame taken here is an id-13 message without pad: 17 + 4 + 2 bytes.
        if (n < 23) return 0;
        // Enough of the head for the key copies, the length field and the message id.
        ScrambledHead head = DecodeHead(bytes, n, 5);
        if (head.state == ScrambledHead::kValid) {
            const uint8_t* message = Plain() + 9 + head.pad;
            // A handshake starts with 19 instead of a length field. The lengths accepted below, 2
            // and 25, have a first byte of 0, so the two cases cannot be mixed up.
            if (message[0] == 19) {
                uint32_t total = kHandshakeFrameFixed + head.pad;
                if (head.pad > kMaxHandshakePad) {
                    TammWriteLog(4, "%s ProcessPhase decode1 Error!!!!\n", m_name);
                    return -1;
                }
                if (n < total) return 0;
                WriteBack(bytes, total);
                const uint8_t* hs = bytes + kScrambledHeadFixed + head.pad;
                if (!ContainsText(hs, kPeerHandshakeSize, kTammText)) return 0;
                if (!Queue(key, hs, kPeerHandshakeSize, record.transport)) return -1;
                record.handshakeSeen = 1;
                return total;
            }
            uint32_t length = ReadBe32(message);
            if (!((message[4] == 13 && length == 2) || (message[4] == 12 && length == 25))) return 0;
            // Id 12 with pad 3 gives 17 + 3 + 4 + 25 = 49 bytes.
            uint32_t total = kScrambledHeadFixed + head.pad + 4 + length;
            if (n < total) return 0;
            WriteBack(bytes, total);
            if (!Queue(key, bytes + kScrambledHeadFixed + head.pad, 4 + length, record.transport)) return -1;
            // handshakeSeen stays unset, so more such frames or the handshake can follow.
            return total;
        }
        // Not a frame (or not decided yet): an unscrambled handshake is fixed bytes and a text.
        if (n >= kPlainHandshakeAfter && bytes[0] == 19 && ContainsText(bytes, kPeerHandshakeSize, kTammText)) {
            if (!Queue(key, bytes, kPeerHandshakeSize, record.transport)) return -1;
            record.handshakeSeen = 1;
            return kPeerHandshakeSize;
        }
        return 0;
    }

    return MessageStep(key, record, bytes, n);
}

int CTammDispatch::Send(const DataMsg& msg) {
    if (!msg.data || msg.length <= 0) return -1;
    std::vector<uint8_t> frame =
        BuildRandomScrambledFrame(msg.data, uint32_t(msg.length), RandomFrameKey(), m_scheme);
    return CNetworkInterface::SendData(msg.key.id, frame.data(), int(frame.size()));
}
