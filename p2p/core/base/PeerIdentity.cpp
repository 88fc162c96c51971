#include "p2p/core/base/PeerIdentity.h"

#include <algorithm>
#include <cstring>

#include "p2p/core/base/PeerId.h"

CPeerIdentity::CPeerIdentity(uint32_t ip, uint16_t port, bool flag, uint8_t natType, uint8_t connType,
                             const uint8_t* peerId)
    : m_natType(natType), m_connType(connType), m_ip(ip), m_port(port), m_flag(flag) {
    CAutoLock guard(&m_lock);
    if (peerId)
        SetPeerIdLocked(peerId);
    else
        std::memset(m_peerId, '0', sizeof m_peerId);
}

void CPeerIdentity::SetPeerIdLocked(const uint8_t peerId[20]) {
    std::memcpy(m_peerId, peerId, sizeof m_peerId);
    ClassifyPeerId(m_peerId, m_vendorPeer, m_zeroVersion, m_version);
}

void CPeerIdentity::SetPeerId(const uint8_t peerId[20]) {
    if (!peerId) return;
    CAutoLock guard(&m_lock);
    SetPeerIdLocked(peerId);
}

void CPeerIdentity::GetPeerId(uint8_t out[20]) {
    CAutoLock guard(&m_lock);
    std::memcpy(out, m_peerId, sizeof m_peerId);
}

bool CPeerIdentity::IdTailEquals(const uint8_t tail[kIdTail]) {
    CAutoLock guard(&m_lock);
    return std::memcmp(m_peerId + 20 - kIdTail, tail, kIdTail) == 0;
}

int CPeerIdentity::GetVendorPeer() {
    CAutoLock guard(&m_lock);
    return m_vendorPeer;
}

int CPeerIdentity::GetVersion() {
    CAutoLock guard(&m_lock);
    return m_version;
}

void CPeerIdentity::CountDownloadLocked(int32_t bytes) {
    if (bytes > 0) m_downTotal += uint64_t(bytes);
    m_downWindow += bytes;
}

void CPeerIdentity::CountUploadLocked(int32_t bytes) {
    if (bytes > 0) m_upTotal += uint64_t(bytes);
    m_upWindow += bytes;
}

int32_t CPeerIdentity::GetDownWindow() {
    CAutoLock guard(&m_lock);
    return m_downWindow;
}

int32_t CPeerIdentity::GetUpWindow() {
    CAutoLock guard(&m_lock);
    return m_upWindow;
}

uint64_t CPeerIdentity::GetDownTotal() {
    CAutoLock guard(&m_lock);
    return m_downTotal;
}

uint64_t CPeerIdentity::GetUpTotal() {
    CAutoLock guard(&m_lock);
    return m_upTotal;
}

int32_t CPeerIdentity::GetDownSpeed() { return std::max(GetDownWindow() / 10, 0); }

int32_t CPeerIdentity::GetUpSpeed() { return std::max(GetUpWindow() / 10, 0); }
