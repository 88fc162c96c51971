#include "p2p/core/peers/TammDispatch.h"

#include <cstring>

#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/peers/BtDispatch.h"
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
    : CDispatch(pool), m_scheme(scheme), m_name(name), m_recvOuter(scheme.window + 4), m_recvInner(scheme.window) {}

CTammPlusDispatch::CTammPlusDispatch(CDataPool* pool) : CTammDispatch(pool, ScrambleScheme1024(), "CTammPlusDispatch") {}

int64_t CTammDispatch::Step(const KEY& key, ConnRecord& record, uint8_t* bytes, uint32_t n) {
    uint8_t* plain = m_recvInner.data();
    if (!record.handshakeSeen) {
        if (n < 23) return 0;
        // Enough of the head for the key copies, the length field and the message id.
        ScrambledHead head = DecodeScrambledHead(bytes, n, m_scheme, plain, m_recvOuter.data(), 5);
        if (head.state == ScrambledHead::kValid) {
            const uint8_t* message = plain + 9 + head.pad;
            if (message[0] == 19) {
                uint32_t total = kHandshakeFrameFixed + head.pad;
                if (head.pad > kMaxHandshakePad) {
                    TammWriteLog(4, "%s ProcessPhase decode1 Error!!!!\n", m_name);
                    return -1;
                }
                if (n < total) return 0;
                WriteBackScrambledHead(bytes, total, m_scheme, plain, m_recvOuter.data());
                const uint8_t* hs = bytes + kScrambledHeadFixed + head.pad;
                if (!ContainsText(hs, kPeerHandshakeSize, kTammText)) return 0;
                if (!Queue(key, hs, kPeerHandshakeSize, record.transport)) return -1;
                record.handshakeSeen = 1;
                return total;
            }
            uint32_t length = ReadBe32(message);
            if (!((message[4] == 13 && length == 2) || (message[4] == 12 && length == 25))) return 0;
            uint32_t total = kScrambledHeadFixed + head.pad + 4 + length;
            if (n < total) return 0;
            WriteBackScrambledHead(bytes, total, m_scheme, plain, m_recvOuter.data());
            if (!Queue(key, bytes + kScrambledHeadFixed + head.pad, 4 + length, record.transport)) return -1;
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

    if (n < kScrambledMinFrame) return 0;
    ScrambledHead head = DecodeScrambledHead(bytes, n, m_scheme, plain, m_recvOuter.data(), 4);
    if (head.state == ScrambledHead::kNeedMore) return 0;  // never read as a plain length meanwhile
    if (head.state == ScrambledHead::kValid) {
        uint32_t m = ReadBe32(plain + 9 + head.pad);
        uint64_t total = uint64_t(kScrambledMinFrame) + head.pad + m;
        if (total > kMaxFramedMessage) {
            TammWriteLog(4, "%s ProcessPhase decode2 Error,%d,%d,%d!!!!\n", m_name, int(m), int(head.pad), int(total));
            return -1;
        }
        if (n < total) return 0;
        WriteBackScrambledHead(bytes, uint32_t(total), m_scheme, plain, m_recvOuter.data());
        if (!Queue(key, bytes + kScrambledHeadFixed + head.pad, m + 4, record.transport)) return -1;
        return int64_t(total);
    }
    bool handshake = false;
    int64_t take = CBtDispatch::NextPlainMessage(bytes, n, true, kTammText, handshake);
    if (take < 0) {
        TammWriteLog(4, "%s ProcessPhase decode2 Error,%d,%d,%d!!!!\n", m_name, int(ReadBe32(bytes)), 0, 0);
        return -1;
    }
    if (take > 0 && !Queue(key, bytes, uint32_t(take), record.transport)) return -1;
    return take;
}

int CTammDispatch::OnRecv(const KEY& key, ConnRecord& record) {
    uint8_t* data = record.Data();
    uint32_t pos = 0;
    while (pos < record.length) {
        int64_t step = Step(key, record, data + pos, record.length - pos);
        if (step < 0) return Fail(key, record);
        if (step == 0) break;
        pos += uint32_t(step);
    }
    return Finish(record, pos);
}

int CTammDispatch::Send(const DataMsg& msg) {
    if (!msg.data || msg.length <= 0) return -1;
    std::vector<uint8_t> frame =
        BuildRandomScrambledFrame(msg.data, uint32_t(msg.length), RandomFrameKey(), m_scheme);
    return CNetworkInterface::SendData(msg.key.id, frame.data(), int(frame.size()));
}
