/*
 * Keeps the received bytes of one connection and gives the dispatchers their shared steps for
 * turning them into queued messages. An OnRecv reads whole messages from the front of a
 * ConnRecord, passes copies to the pool through Queue and ends with Finish, which drops the bytes
 * used. Connection events go through Queue as well, so the pool's reader gets them in the same
 * form as data. The base class takes no data itself and only posts events.
 */
#include "p2p/core/peers/Dispatch.h"

#include <cstring>

#include "p2p/core/base/tamm_log.h"
#include "p2p/core/net/NetworkInterface.h"

void ConnRecord::Append(const uint8_t* bytes, uint32_t n) {
    if (n == 0) return;
    // The comparison is >= so that a zero byte always remains after the data. With nothing
    // buffered, 18431 bytes need 18432 and get one step, while 18432 bytes need 18433 and get
    // 36864.
    if (!buffer || n >= capacity - length) {
        uint64_t need = uint64_t(length) + n + 1;
        uint32_t size = uint32_t((need + kRecvBufferStep - 1) / kRecvBufferStep * kRecvBufferStep);
        std::unique_ptr<uint8_t[]> grown(new uint8_t[size]());
        if (buffer && length) std::memcpy(grown.get(), buffer.get(), length);
        buffer = std::move(grown);
        capacity = size;
    }
    std::memcpy(buffer.get() + length, bytes, n);
    length += n;
}

void ConnRecord::Consume(uint32_t n) {
    if (n == 0 || !buffer) return;
    if (n > length) n = length;
    std::memmove(buffer.get(), buffer.get() + n, length - n);
    // Append writes no terminator of its own, so the bytes behind `length` must be zero again
    // here.
    std::memset(buffer.get() + (length - n), 0, capacity - (length - n));
    length -= n;
}

void ConnRecord::Drop() {
    buffer.reset();
    capacity = 0;
    length = 0;
}

bool ContainsText(const uint8_t* bytes, uint32_t n, const char* text) {
    size_t m = std::strlen(text);
    if (m == 0) return true;
    if (!bytes || n < m) return false;
    return memmem(bytes, n, text, m) != nullptr;
}

int64_t NextPlainMessage(const uint8_t* bytes, uint32_t n, bool handshakeSeen, const char* handshakeText,
                         bool& handshake) {
    handshake = false;
    if (handshakeSeen) {
        if (n < 5) return 0;
        // Summed in 64 bits: a length of 0xffffffff plus 4 would wrap to 3 in 32 bits and pass the
        // limit.
        uint64_t total = uint64_t(ReadBe32(bytes)) + 4;
        if (total > kMaxFramedMessage) return -1;
        return total <= n ? int64_t(total) : 0;
    }
    if (n >= kPeerHandshakeSize && bytes[0] == 19 && ContainsText(bytes, kPeerHandshakeSize, handshakeText)) {
        handshake = true;
        return kPeerHandshakeSize;
    }
    if (n >= 5) {
        uint32_t length = ReadBe32(bytes);
        // Id 13 takes 2 + 4 = 6 bytes and id 12 takes 25 + 4 = 29. Other bytes give 0 like an
        // unfinished message, so the caller cannot tell the two apart.
        if ((bytes[4] == 13 && length == 2) || (bytes[4] == 12 && length == 25))
            return n >= length + 4 ? int64_t(length + 4) : 0;
    }
    return 0;
}

int64_t CDispatch::QueuePlainStep(const KEY& key, ConnRecord& record, const uint8_t* bytes, uint32_t n,
                                  const char* handshakeText, int32_t transport, const char* who) {
    bool handshake = false;
    int64_t take = NextPlainMessage(bytes, n, record.handshakeSeen != 0, handshakeText, handshake);
    if (take < 0) {
        TammWriteLog(4, "%s message too long,%u\n", who, ReadBe32(bytes));
        return -1;
    }
    if (take == 0) return 0;
    if (!Queue(key, bytes, uint32_t(take), transport)) return -1;
    // Set only once the queue has taken the handshake; from then on messages are cut by their
    // length prefix alone.
    if (handshake) record.handshakeSeen = 1;
    return take;
}

CDispatch::CDispatch(CDataPool* pool, uint8_t family) : m_pool(pool), m_family(family) {}

int CDispatch::OnRecv(const KEY& /*key*/, ConnRecord& /*record*/) { return -1; }

int CDispatch::Send(const DataMsg& /*msg*/) { return -1; }

void CDispatch::OnConnected(const KEY& key, int32_t transport) { PostEvent(key, transport, CONN_EVENT_CONNECTED, 0); }

void CDispatch::OnClosed(const KEY& key, int32_t transport) { PostEvent(key, transport, CONN_EVENT_CLOSED, 0); }

void CDispatch::PostEvent32(const KEY& key, int32_t transport) { PostEvent(key, transport, CONN_EVENT_OTHER, 0); }

int CDispatch::Fail(const KEY& key, ConnRecord& record) {
    if (!record.failed) {
        record.failed = true;
        OnClosed(key, record.transport);
    }
    record.Drop();
    return -1;
}

void CDispatch::PostEvent(const KEY& key, int32_t transport, uint8_t id, uint8_t flag) {
    uint8_t event[kConnEventSize] = {0, 0, 0, 2, id, flag};
    Queue(key, event, kConnEventSize, transport);
}

bool CDispatch::Queue(const KEY& key, const uint8_t* bytes, uint32_t length, int32_t transport) {
    DataMsg msg;
    msg.key = key;
    msg.length = int32_t(length);
    msg.transport = uint8_t(transport);
    msg.family = m_family;
    msg.data = new uint8_t[length ? length : 1];
    if (length) std::memcpy(msg.data, bytes, length);
    // The array belongs to the pool once the push succeeds; after a refusal it is still ours to
    // free.
    if (m_pool && m_pool->PushMsg(msg)) return true;
    delete[] msg.data;
    return false;
}

int CDispatch::Finish(ConnRecord& record, uint32_t consumed) {
    // CDispatchMgr takes this -1, on a record not marked failed, as a reason to look at the
    // protocol again.
    if (consumed == 0) return -1;
    record.Consume(consumed);
    return 0;
}

int CDispatch::SendOn(const KEY& key, int32_t transport, const uint8_t* bytes, uint32_t length) {
    if (transport == TRANSPORT_TUDP) return CNetworkInterface::TudpSend(key, bytes, int(length));
    return CNetworkInterface::SendData(key.id, bytes, int(length));
}
