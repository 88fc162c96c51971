#include "p2p/core/peers/Dispatch.h"

#include <cstring>

#include "p2p/core/net/NetworkInterface.h"

void ConnRecord::Append(const uint8_t* bytes, uint32_t n) {
    if (n == 0) return;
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
    if (m_pool && m_pool->PushMsg(msg)) return true;
    delete[] msg.data;
    return false;
}

int CDispatch::Finish(ConnRecord& record, uint32_t consumed) {
    if (consumed == 0) return -1;
    record.Consume(consumed);
    return 0;
}

int CDispatch::SendOn(const KEY& key, int32_t transport, const uint8_t* bytes, uint32_t length) {
    if (transport == TRANSPORT_TUDP) return CNetworkInterface::TudpSend(key, bytes, int(length));
    return CNetworkInterface::SendData(key.id, bytes, int(length));
}
