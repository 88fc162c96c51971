/*
 * Cuts a connection's buffered stream into messages and queues them. The receive loop calls the
 * subclass's Step until it waits or fails, and Step hands over to MessageStep once the handshake
 * is done. Decoding leaves the plain head in work buffers shared by the connections of this
 * dispatcher, so Plain() holds only the head decoded last and must be used before the next decode.
 */
#include "p2p/core/peers/ScrambledDispatch.h"

#include "p2p/core/base/tamm_log.h"

CScrambledDispatch::CScrambledDispatch(CDataPool* pool, uint8_t family, const ScrambleScheme& scheme,
                                       const char* name)
    : CDispatch(pool, family), m_scheme(scheme), m_name(name), m_recvOuter(scheme.window + 4), m_recvInner(scheme.window) {}

ScrambledHead CScrambledDispatch::DecodeHead(const uint8_t* bytes, uint32_t n, uint32_t after) {
    return DecodeScrambledHead(bytes, n, m_scheme, m_recvInner.data(), m_recvOuter.data(), after);
}

void CScrambledDispatch::WriteBack(uint8_t* bytes, uint32_t total) {
    WriteBackScrambledHead(bytes, total, m_scheme, m_recvInner.data(), m_recvOuter.data());
}

bool CScrambledDispatch::Deliver(const KEY& key, ConnRecord& record, const uint8_t* msg, uint32_t length) {
    return Queue(key, msg, length, record.transport);
}

int64_t CScrambledDispatch::MessageStep(const KEY& key, ConnRecord& record, uint8_t* bytes, uint32_t n) {
    if (n < kScrambledMinFrame) return 0;
    ScrambledHead head = DecodeHead(bytes, n, 4);
    if (head.state == ScrambledHead::kNeedMore) return 0;  // never read as a plain length meanwhile
    if (head.state == ScrambledHead::kValid) {
        // Plain() starts at frame offset 8, so 9 + pad skips the pad length, the pad and both key
        // copies: with pad 3 the length field is at plain 12, frame offset 20.
        uint32_t m = ReadBe32(Plain() + 9 + head.pad);
        // Summed in 64 bits so that a length near 2^32 cannot wrap below the limit.
        uint64_t total = uint64_t(kScrambledMinFrame) + head.pad + m;
        if (total > kMaxFramedMessage) {
            TammWriteLog(4, "%s ProcessPhase decode2 Error,%d,%d,%d!!!!\n", m_name, int(m), int(head.pad), int(total));
            return -1;
        }
        OnMessageHead(record, head);
        // Until the whole frame is here the buffer stays scrambled, because the next call decodes
        // the same head again; OnMessageHead then runs again too.
        if (n < total) return 0;
        WriteBack(bytes, uint32_t(total));
        if (!Deliver(key, record, bytes + kScrambledHeadFixed + head.pad, m + 4)) return -1;
        return int64_t(total);
    }
    bool handshake = false;
    int64_t take = NextPlainMessage(bytes, n, true, "", handshake);
    if (take < 0) {
        TammWriteLog(4, "%s ProcessPhase decode2 Error,%d,%d,%d!!!!\n", m_name, int(ReadBe32(bytes)), 0, 0);
        return -1;
    }
    if (take > 0 && !Deliver(key, record, bytes, uint32_t(take))) return -1;
    return take;
}

int CScrambledDispatch::OnRecv(const KEY& key, ConnRecord& record) {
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
