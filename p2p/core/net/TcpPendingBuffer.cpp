#include "p2p/core/net/TcpPendingBuffer.h"

#include <cstring>
#include <new>

CTcpPendingBuffer::~CTcpPendingBuffer() { Free(); }

void CTcpPendingBuffer::Free() {
    delete[] m_block;
    m_block = nullptr;
    m_length = 0;
    m_capacity = 0;
}

bool CTcpPendingBuffer::Reallocate(uint32_t capacity) {
    uint8_t* block = new (std::nothrow) uint8_t[capacity];
    if (!block) return false;
    if (m_length > 0) std::memcpy(block, m_block, m_length);
    delete[] m_block;
    m_block = block;
    m_capacity = capacity;
    return true;
}

int CTcpPendingBuffer::Append(const uint8_t* data, uint32_t n, uint64_t now) {
    // The bound holds for what is pending, not for the block: one long message's rest may have
    // left a block larger than it.
    const uint64_t needed = (static_cast<uint64_t>(m_length) + n + kPendingStep - 1) / kPendingStep * kPendingStep;
    if (needed >= kPendingMaxBytes) return -1;
    if (static_cast<uint64_t>(m_length) + n > m_capacity) {
        if (!Reallocate(static_cast<uint32_t>(needed))) return -1;
        m_grownTime = now;
    }
    if (m_length == 0) m_progressTime = now;
    std::memcpy(m_block + m_length, data, n);
    m_length += n;
    if (m_length > kPendingMinBytes) m_grownTime = now;
    return static_cast<int>(n);
}

int CTcpPendingBuffer::StoreRemainder(const uint8_t* data, uint32_t remain, uint64_t now) {
    m_length = 0;
    if (remain > kPendingMaxRemainder) return -1;
    if (m_block) {
        if (m_capacity < remain) {
            uint64_t capacity = (static_cast<uint64_t>(remain) + kPendingStep - 1) / kPendingStep * kPendingStep;
            if (!Reallocate(static_cast<uint32_t>(capacity))) return -1;
            m_grownTime = now;
        }
    } else {
        if (!Reallocate(remain > kPendingMinBytes ? remain : kPendingMinBytes)) return -1;
    }
    std::memcpy(m_block, data, remain);
    m_length = remain;
    m_progressTime = now;
    if (m_length > kPendingMinBytes) m_grownTime = now;
    return static_cast<int>(remain);
}

void CTcpPendingBuffer::Consume(uint32_t sent, uint64_t now) {
    if (sent > 0) m_progressTime = now;
    if (sent >= m_length) {
        m_length = 0;
        return;
    }
    std::memmove(m_block, m_block + sent, m_length - sent);
    m_length -= sent;
}

int CTcpPendingBuffer::ShrinkIfIdle(uint64_t now) {
    const bool idle = now - m_grownTime > kPendingShrinkMs || m_capacity >= kPendingMaxBytes;
    if (idle && m_capacity > kPendingMinBytes && m_length < kPendingMinBytes) {
        if (!Reallocate(kPendingMinBytes)) return -1;
    }
    return 0;
}
