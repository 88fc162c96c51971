#include "p2p/core/peers/LivePeer.h"

#include <algorithm>
#include <cstring>

#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/peers/Dispatch.h"
#include "p2p/core/peers/DispatchMgr.h"
#include "p2p/core/base/PeerId.h"

namespace {
constexpr int kIdTail = CPeerIdentity::kIdTail;
}

void BuildLiveHeartBeat(uint8_t out[kLiveHeartBeatSize], const uint8_t map[kLiveMapBytes], int32_t startIndex,
                        int32_t maxIndex, int32_t startupTime) {
    WriteBe32(out, kLiveHeartBeatSize - 4);
    out[4] = kLiveMsgHeartBeat;
    WriteBe32(out + 5, uint32_t(startIndex));
    WriteBe32(out + 9, uint32_t(maxIndex));
    WriteBe32(out + 13, uint32_t(startIndex) + 3199u);
    WriteBe32(out + 17, uint32_t(startupTime));
    if (map)
        std::memcpy(out + 21, map, kLiveMapBytes);
    else
        std::memset(out + 21, 0, kLiveMapBytes);
}

// ---------------------------------------------------------------------------------------------
// CLivePeer

CLivePeer::CLivePeer(uint32_t ip, uint16_t port, bool flag, uint8_t natType, uint8_t connType, const uint8_t* peerId)
    : CPeerIdentity(ip, port, flag, natType, connType, peerId) {}

int CLivePeer::GetStatus() {
    CAutoLock guard(&m_lock);
    return m_status;
}

bool CLivePeer::SetStatus(int status) {
    CAutoLock guard(&m_lock);
    m_status = status;
    return true;
}

void CLivePeer::SetBitField(const uint8_t map[kLiveMapBytes]) {
    if (!map) return;
    CAutoLock guard(&m_lock);
    std::memcpy(m_pieceMap, map, sizeof m_pieceMap);
}

void CLivePeer::UpdateBitField(const uint8_t* map, int32_t startIndex, int32_t maxIndex, uint32_t /*value*/,
                               int32_t startupTime) {
    CAutoLock guard(&m_lock);
    if (map)
        std::memcpy(m_pieceMap, map, sizeof m_pieceMap);
    else
        std::memset(m_pieceMap, 0xFF, sizeof m_pieceMap);
    m_startIndex = startIndex;
    m_maxIndex = maxIndex;
    m_timeValue = startupTime;
}

void CLivePeer::GetPieceInfo(uint8_t map[kLiveMapBytes], int32_t& startIndex, int32_t& maxIndex,
                             int32_t& startupTime) {
    CAutoLock guard(&m_lock);
    std::memcpy(map, m_pieceMap, sizeof m_pieceMap);
    startIndex = m_startIndex;
    maxIndex = m_maxIndex;
    startupTime = m_timeValue;
}

void CLivePeer::ChangeRequestCount(bool add) {
    CAutoLock guard(&m_lock);
    if (add)
        ++m_outstanding;
    else if (m_outstanding > 0)  // a late or repeated answer gives no slot beyond the budget
        --m_outstanding;
}

int CLivePeer::GetFreeRequestCount() {
    CAutoLock guard(&m_lock);
    return m_outstanding >= kLiveRequestBudget ? 0 : kLiveRequestBudget - m_outstanding;
}

int CLivePeer::GetOutstanding() {
    CAutoLock guard(&m_lock);
    return m_outstanding;
}

void CLivePeer::AddDownloadBytes(int32_t bytes) {
    CAutoLock guard(&m_lock);
    CountDownloadLocked(bytes);
}

void CLivePeer::AddUploadBytes(int32_t bytes) {
    CAutoLock guard(&m_lock);
    CountUploadLocked(bytes);
}

bool CLivePeer::TakeUpload(uint32_t bytes, uint64_t nowMs) {
    CAutoLock guard(&m_lock);
    if (!m_uploadStarted) {
        m_uploadStarted = true;
        m_uploadRefillMs = nowMs;
    } else if (nowMs > m_uploadRefillMs) {
        const uint64_t elapsed = nowMs - m_uploadRefillMs;
        const uint64_t room = kLiveUploadBurstBytes - m_uploadTokens;
        // A minute refills any burst; below that the product cannot overflow.
        m_uploadTokens += elapsed >= 60000 ? room : std::min(room, elapsed * kLiveUploadBytesPerSecond / 1000);
        m_uploadRefillMs = nowMs;
    }
    if (m_uploadTokens < bytes) return false;
    m_uploadTokens -= bytes;
    return true;
}

void CLivePeer::GiveBackUpload(uint32_t bytes) {
    CAutoLock guard(&m_lock);
    m_uploadTokens = std::min<uint64_t>(kLiveUploadBurstBytes, m_uploadTokens + bytes);
}

int CLivePeer::NoteUnserved() {
    CAutoLock guard(&m_lock);
    return ++m_unserved;
}

void CLivePeer::NoteServed() {
    CAutoLock guard(&m_lock);
    m_unserved = 0;
}

bool CLivePeer::HasZeroVersion() {
    CAutoLock guard(&m_lock);
    return m_zeroVersion != 0;
}

// ---------------------------------------------------------------------------------------------
// CLivePeerGroup

CLivePeerGroup::CLivePeerGroup(CDispatchMgrInterface* dispatch) : m_dispatch(dispatch) {}

CLivePeerGroup::~CLivePeerGroup() {
    CAutoLock guard(&m_lock);
    for (auto& entry : m_peers) entry.second->Release();
    m_peers.clear();
}

void CLivePeerGroup::AddOnePeer(const KEY& key, uint32_t ip, uint16_t port, bool flag, uint8_t natType,
                                uint8_t connType, const uint8_t peerId[20]) {
    CLivePeer* peer = new CLivePeer(ip, port, flag, natType, connType, peerId);
    CAutoLock guard(&m_lock);
    auto it = m_peers.find(key);
    if (it != m_peers.end()) {
        it->second->Release();
        it->second = peer;
    } else {
        m_peers[key] = peer;
    }
    m_count.store(int(m_peers.size()));
}

int CLivePeerGroup::DelOnePeer(const KEY& key, uint32_t& downloadTotal, uint32_t& uploadTotal) {
    CAutoLock guard(&m_lock);
    auto it = m_peers.find(key);
    if (it == m_peers.end()) return -1;
    downloadTotal -= uint32_t(it->second->GetDownloadWindow());
    uploadTotal -= uint32_t(it->second->GetUploadWindow());
    it->second->Release();
    m_peers.erase(it);
    m_count.store(int(m_peers.size()));
    return 0;
}

bool CLivePeerGroup::FindPeer(const KEY& key, AutoPtr<ILivePeer>& out) {
    CAutoLock guard(&m_lock);
    auto it = m_peers.find(key);
    if (it == m_peers.end()) return false;
    it->second->AddRef();
    out = it->second;
    return true;
}

CLivePeer* CLivePeerGroup::FindByIdLocked(const uint8_t peerId[20], const KEY** key) {
    for (auto& entry : m_peers) {
        if (entry.second->IdTailEquals(peerId + 20 - kIdTail)) {
            if (key) *key = &entry.first;
            return entry.second;
        }
    }
    return nullptr;
}

bool CLivePeerGroup::FindPeerById(const uint8_t peerId[20], AutoPtr<ILivePeer>& out) {
    if (!peerId) return false;
    CAutoLock guard(&m_lock);
    CLivePeer* peer = FindByIdLocked(peerId, nullptr);
    if (!peer) return false;
    peer->AddRef();
    out = peer;
    return true;
}

bool CLivePeerGroup::GetPeerKeyById(const uint8_t peerId[20], KEY& out) {
    if (!peerId) return false;
    CAutoLock guard(&m_lock);
    const KEY* key = nullptr;
    if (!FindByIdLocked(peerId, &key)) return false;
    out = *key;
    return true;
}

bool CLivePeerGroup::PeerExists(const KEY& key) {
    CAutoLock guard(&m_lock);
    for (auto& entry : m_peers)
        if (entry.first.ip == key.ip && entry.first.port == key.port) return true;
    return false;
}

int CLivePeerGroup::GetPeerCount() {
    CAutoLock guard(&m_lock);
    return int(m_peers.size());
}

int CLivePeerGroup::GetPeerCountUnlocked() { return m_count.load(); }

int CLivePeerGroup::SendHeartBeat(const uint8_t map[kLiveMapBytes], int32_t startIndex, int32_t maxIndex,
                                  uint32_t /*reserved*/, int32_t startupTime) {
    uint8_t message[kLiveHeartBeatSize];
    BuildLiveHeartBeat(message, map, startIndex, maxIndex, startupTime);
    CDispatchMgrInterface* dispatch = m_dispatch ? m_dispatch : CDispatchMgrInterface::Instance();
    CAutoLock guard(&m_lock);
    for (auto& entry : m_peers) {
        CLivePeer* peer = entry.second;
        if (peer->GetStatus() != 2 || peer->HasZeroVersion()) continue;
        char dotted[16] = "";
        TammWriteLog(0, "### Send Heart Beat to %s###\n", IpToStr(entry.first.ip, dotted));
        DataMsg msg;
        msg.key = entry.first;
        msg.length = int32_t(kLiveHeartBeatSize);
        msg.family = DATAMSG_LIVE;
        msg.data = message;
        dispatch->SendData(msg);
    }
    return 0;
}

ILivePeerGroup* MakeLivePeerGroup(const HASH& /*channel*/) { return new CLivePeerGroup(); }

void InstallLivePeerGroups() { SetLivePeerGroupFactory(&MakeLivePeerGroup); }
