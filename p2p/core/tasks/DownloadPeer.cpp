#include "p2p/core/tasks/DownloadPeer.h"

#include <cstring>

#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/PeerId.h"
#include "p2p/core/services/MinerFlowCounter.h"

CPeer::CPeer(uint32_t ip, uint16_t port, bool flag, uint8_t natType, uint8_t connType,
             const uint8_t* peerId, int peerKind, CMinerFlowCounter* miners)
    : CPeerIdentity(ip, port, flag, natType, connType, peerId), m_miners(miners), m_peerKind(peerKind) {}

void CPeer::SetProtocolEx() {
    CAutoLock guard(&m_lock);
    m_protocolEx = 1;
}

bool CPeer::GetProtocolEx() {
    CAutoLock guard(&m_lock);
    return m_protocolEx != 0;
}

void CPeer::SetVendorPeer() {
    CAutoLock guard(&m_lock);
    m_vendorPeer = 1;
    ClassifyPeerId(m_peerId, m_vendorPeer, m_zeroVersion, m_version);
}

bool CPeer::HasZeroVersion() {
    CAutoLock guard(&m_lock);
    return m_vendorPeer == 1 && m_zeroVersion != 0;
}

int CPeer::GetStatus() {
    CAutoLock guard(&m_lock);
    return m_status;
}

void CPeer::SetStatus(int status) {
    CAutoLock guard(&m_lock);
    m_status = status;
}

std::vector<uint8_t> CPeer::GetBitField() {
    CAutoLock guard(&m_lock);
    return m_bitfield;
}

bool CPeer::HasBitField() {
    CAutoLock guard(&m_lock);
    return m_hasBitfield;
}

int32_t CPeer::GetBitFieldLength() {
    CAutoLock guard(&m_lock);
    return int32_t(m_bitfield.size());
}

void CPeer::SetBitField(const uint8_t* bytes, int32_t length) {
    if (!bytes || length < 0) return;
    CAutoLock guard(&m_lock);
    m_bitfield.assign(bytes, bytes + length);
    m_hasBitfield = true;
}

int CPeer::InitBitFieldLocked(int32_t n, uint8_t fill) {
    if (m_hasBitfield || n <= 0) return 0;
    m_bitfield.assign(size_t(n), fill);
    m_hasBitfield = true;
    m_status = 2;
    return 1;
}

int CPeer::InitBitField(int32_t n) {
    CAutoLock guard(&m_lock);
    return InitBitFieldLocked(n, 0);
}

int CPeer::InitFullBitField(int32_t n) {
    CAutoLock guard(&m_lock);
    return InitBitFieldLocked(n, 0xFF);
}

bool CPeer::BitInRangeLocked(uint32_t index) const {
    return m_hasBitfield && !m_bitfield.empty() && uint64_t(index) < uint64_t(m_bitfield.size()) * 8;
}

void CPeer::SetBit(uint32_t index) {
    CAutoLock guard(&m_lock);
    if (BitInRangeLocked(index)) m_bitfield[index / 8] |= uint8_t(0x80u >> (index % 8));
}

void CPeer::ClearBit(uint32_t index) {
    CAutoLock guard(&m_lock);
    if (BitInRangeLocked(index)) m_bitfield[index / 8] &= uint8_t(~(0x80u >> (index % 8)));
}

bool CPeer::HasPiece(uint32_t index) {
    CAutoLock guard(&m_lock);
    return BitInRangeLocked(index) && (m_bitfield[index / 8] & (0x80u >> (index % 8))) != 0;
}

bool CPeer::NeedPiece(uint32_t index) {
    CAutoLock guard(&m_lock);
    if (m_status != 2 || m_vendorPeer != 1 || !m_hasBitfield || m_peerKind == 2) return false;
    return !(BitInRangeLocked(index) && (m_bitfield[index / 8] & (0x80u >> (index % 8))) != 0);
}

void CPeer::AddDownloadBytes(int32_t bytes) {
    uint32_t miner = 0;
    {
        CAutoLock guard(&m_lock);
        CountDownloadLocked(bytes);
        if (bytes > 0) {
            m_idleTicks = 0;
            miner = m_minerUserId;
        }
    }
    if (miner != 0) (m_miners ? *m_miners : CMinerFlowCounter::Instance()).AddBytes(miner, bytes);
}

void CPeer::AddUploadBytes(int32_t bytes) {
    CAutoLock guard(&m_lock);
    CountUploadLocked(bytes);
}

uint8_t CPeer::GetIdleTicks() {
    CAutoLock guard(&m_lock);
    return m_idleTicks;
}

void CPeer::TickIdle() {
    CAutoLock guard(&m_lock);
    if (m_idleTicks < 255) ++m_idleTicks;
}

uint8_t CPeer::IncIdleCount() {
    CAutoLock guard(&m_lock);
    return ++m_idleTicks;
}

void CPeer::GetCookie(uint8_t out[5]) {
    CAutoLock guard(&m_lock);
    std::memcpy(out, m_cookie, 4);
    out[4] = 0;
}

void CPeer::SetCookie(const uint8_t cookie[4]) {
    CAutoLock guard(&m_lock);
    std::memcpy(m_cookie, cookie, 4);
}

int CPeer::SetMinerUserId(uint32_t id) {
    {
        CAutoLock guard(&m_lock);
        m_minerUserId = id;
        m_peerKind = 2;
    }
    (m_miners ? *m_miners : CMinerFlowCounter::Instance()).AddMiner(id);
    return 0;
}

uint32_t CPeer::GetMinerUserId() {
    CAutoLock guard(&m_lock);
    return m_minerUserId;
}

int CPeer::GetPeerKind() {
    CAutoLock guard(&m_lock);
    return m_peerKind;
}

// ---------------------------------------------------------------------------------------------
// CPeerGroup

CPeerGroup::~CPeerGroup() {
    CAutoLock guard(&m_lock);
    for (auto& entry : m_peers) entry.second->Release();
    m_peers.clear();
}

int CPeerGroup::AddOnePeer(const KEY& key, uint32_t ip, uint16_t port, bool flag, uint8_t natType,
                           uint8_t connType, const uint8_t* peerId, int peerKind) {
    auto* peer = new CPeer(ip, port, flag, natType, connType, peerId, peerKind, m_miners);
    CAutoLock guard(&m_lock);
    auto it = m_peers.find(key);
    if (it != m_peers.end()) {
        it->second->Release();
        it->second = peer;
    } else {
        m_peers.emplace(key, peer);
    }
    return 0;
}

int CPeerGroup::DelOnePeer(const KEY& key, int32_t* down, int32_t* up) {
    CPeer* peer = nullptr;
    {
        CAutoLock guard(&m_lock);
        auto it = m_peers.find(key);
        if (it == m_peers.end()) return -1;
        peer = it->second;
        m_peers.erase(it);
    }
    if (down) *down -= peer->GetDownWindow();
    if (up) *up -= peer->GetUpWindow();
    peer->Release();
    return 0;
}

bool CPeerGroup::GetPeerKeyById(const uint8_t tail[12], KEY& out) {
    CAutoLock guard(&m_lock);
    for (auto& entry : m_peers) {
        if (entry.second->IdTailEquals(tail)) {
            out = entry.first;
            return true;
        }
    }
    return false;
}

bool CPeerGroup::FindPeerById(const uint8_t tail[12], AutoPtr<CPeer>& out) {
    CAutoLock guard(&m_lock);
    for (auto& entry : m_peers) {
        if (entry.second->IdTailEquals(tail)) {
            entry.second->AddRef();
            out = entry.second;
            return true;
        }
    }
    return false;
}

bool CPeerGroup::FindPeer(const KEY& key, AutoPtr<CPeer>& out) {
    CAutoLock guard(&m_lock);
    auto it = m_peers.find(key);
    if (it == m_peers.end()) return false;
    it->second->AddRef();
    out = it->second;
    return true;
}

bool CPeerGroup::FindPeerByAddr(uint32_t ip, uint16_t port, AutoPtr<CPeer>& out) {
    CAutoLock guard(&m_lock);
    for (auto& entry : m_peers) {
        if (entry.first.ip == ip && entry.first.port == port) {
            entry.second->AddRef();
            out = entry.second;
            return true;
        }
    }
    return false;
}

int CPeerGroup::GetPeerCount(int kind) {
    CAutoLock guard(&m_lock);
    if (kind == 0) return int(m_peers.size());
    int count = 0;
    for (auto& entry : m_peers)
        if (entry.second->GetPeerKind() == kind) ++count;
    return count;
}

int32_t CPeerGroup::GetDownSpeedOfKind(int kind) {
    CAutoLock guard(&m_lock);
    int32_t sum = 0;
    for (auto& entry : m_peers)
        if (entry.second->GetPeerKind() == kind) sum += entry.second->GetDownSpeed();
    return sum;
}

std::vector<KEY> CPeerGroup::GetKeys() {
    CAutoLock guard(&m_lock);
    std::vector<KEY> keys;
    keys.reserve(m_peers.size());
    for (auto& entry : m_peers) keys.push_back(entry.first);
    return keys;
}

void CPeerGroup::ForEach(const std::function<void(const KEY&, CPeer&)>& fn) {
    CAutoLock guard(&m_lock);
    for (auto& entry : m_peers) fn(entry.first, *entry.second);
}
