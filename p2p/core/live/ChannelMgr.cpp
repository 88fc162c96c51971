#include "p2p/core/live/ChannelMgr.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "p2p/core/live/ChannelLinks.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"

namespace {
std::mutex g_instanceMutex;
CChannelMgr* g_instance = nullptr;
}  // namespace

CChannelMgrInterface* CChannelMgrInterface::Instance() {
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    if (!g_instance) {
        g_instance = new CChannelMgr();
        CSpeedCounter::AddOwner(g_instance);
    }
    return g_instance;
}

void CChannelMgrInterface::FreeInstance() {
    CChannelMgr* instance = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_instanceMutex);
        instance = g_instance;
        g_instance = nullptr;
    }
    if (!instance) return;
    CSpeedCounter::RemoveOwner(instance);
    delete instance;
}

CChannelMgr::~CChannelMgr() {
    // Release the table's references so that every channel frees its ring and sends its
    // last report; a reader still holding one finishes first.
    std::map<HASH, CChannel*> channels;
    {
        CAutoLock guard(&m_lock);
        channels.swap(m_mapChannel);
    }
    for (auto& entry : channels) entry.second->Release();
}

bool CChannelMgr::FindChannel(const HASH& hash, AutoPtr<CChannel>& out) {
    CAutoLock guard(&m_lock);
    auto it = m_mapChannel.find(hash);
    if (it == m_mapChannel.end()) return false;
    it->second->AddRef();
    out = it->second;
    return true;
}

bool CChannelMgr::FindPeer(const HASH& hash, const KEY& key, AutoPtr<ILivePeer>& out) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) && channel->FindPeer(key, out);
}

bool CChannelMgr::CreateChannel(const HASH& hash, const char* url, const char* playTag) {
    CAutoLock guard(&m_lock);
    if (m_mapChannel.count(hash)) {
        TammWriteLog(0, "*** CChannelMgr::CreateChannel channel is exist *****\n");
        return true;
    }
    CChannel* channel = new CChannel(hash, url, playTag);
    m_mapChannel[hash] = channel;
    return true;
}

void CChannelMgr::DeleteChannel(const HASH& hash) {
    CChannel* channel = nullptr;
    {
        CAutoLock guard(&m_lock);
        auto it = m_mapChannel.find(hash);
        if (it == m_mapChannel.end()) return;
        channel = it->second;
        m_mapChannel.erase(it);
    }
    channel->Release();
    ChannelLinks::NotifyChannelData();  // the channel's players are let go now
}

bool CChannelMgr::IsChannelExist(const HASH& hash) {
    CAutoLock guard(&m_lock);
    return m_mapChannel.count(hash) != 0;
}

bool CChannelMgr::IsPeerIdExist(const HASH& hash, const uint8_t peerId[20]) {
    AutoPtr<CChannel> channel;
    if (!FindChannel(hash, channel) || !channel->GetPeerGroup()) return false;
    AutoPtr<ILivePeer> peer;
    return channel->GetPeerGroup()->FindPeerById(peerId, peer);
}

int32_t CChannelMgr::SetPeerId(const HASH& hash, const KEY& key, const uint8_t peerId[20]) {
    AutoPtr<ILivePeer> peer;
    if (!FindPeer(hash, key, peer)) return -1;
    peer->SetPeerId(peerId);
    return 0;
}

bool CChannelMgr::SetPeerBitField(const HASH& hash, const KEY& key, const uint8_t map[kChannelMapBytes]) {
    AutoPtr<ILivePeer> peer;
    if (!FindPeer(hash, key, peer)) return false;
    peer->SetBitField(map);
    return true;
}

bool CChannelMgr::AddOnePeer(const HASH& hash, const KEY& key, uint32_t ip, uint16_t port, bool flag,
                             uint8_t natType, uint8_t connType, const uint8_t peerId[20]) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) && channel->AddOnePeer(key, ip, port, flag, natType, connType, peerId);
}

int32_t CChannelMgr::GetPeerStatus(const HASH& hash, const KEY& key) {
    AutoPtr<ILivePeer> peer;
    return FindPeer(hash, key, peer) ? peer->GetStatus() : -1;
}

bool CChannelMgr::SetPeerStatus(const HASH& hash, const KEY& key, int32_t status) {
    AutoPtr<ILivePeer> peer;
    return FindPeer(hash, key, peer) && peer->SetStatus(status);
}

int32_t CChannelMgr::GetStartIndex(const HASH& hash) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) ? channel->GetStartIndex() : -1;
}

int32_t CChannelMgr::GetMaxWriteIndex(const HASH& hash) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) ? channel->GetMaxWriteIndex() : -1;
}

int32_t CChannelMgr::GetStartupTime(const HASH& hash) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) ? channel->GetStartupTime() : -1;
}

int32_t CChannelMgr::GetBitField(const HASH& hash, uint8_t out[kChannelMapBytes]) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) ? channel->GetBitField(out) : -1;
}

int32_t CChannelMgr::UpdatePeerBitField(const HASH& hash, const KEY& key, const uint8_t* map, uint32_t reserved,
                                        int32_t startupTime, int32_t startIndex, int32_t maxIndex) {
    AutoPtr<CChannel> channel;
    if (!FindChannel(hash, channel)) return -1;
    AutoPtr<ILivePeer> peer;
    if (channel->FindPeer(key, peer)) peer->UpdateBitField(map, startIndex, maxIndex, reserved, startupTime);
    return channel->UpdateBitField(reserved, startupTime, startIndex, maxIndex, false, false);
}

int32_t CChannelMgr::UpdateBitField(const HASH& hash, uint32_t reserved, int32_t startupTime, int32_t startIndex,
                                    int32_t maxIndex, bool fromServer, bool fromMetaData) {
    AutoPtr<CChannel> channel;
    if (!FindChannel(hash, channel)) return -1;
    int32_t result = channel->UpdateBitField(reserved, startupTime, startIndex, maxIndex, fromServer, fromMetaData);
    ChannelLinks::NotifyChannelData();  // the read position may have moved onto held pieces
    return result;
}

bool CChannelMgr::WritePiece(const HASH& hash, int32_t index, const uint8_t sha1[20], const uint8_t* data) {
    AutoPtr<CChannel> channel;
    if (!FindChannel(hash, channel) || !channel->WritePiece(index, sha1, data)) return false;
    ChannelLinks::NotifyChannelData();
    return true;
}

bool CChannelMgr::ReadPieceForUpload(const HASH& hash, int32_t index, uint8_t sha1[20], uint8_t* data) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) && channel->ReadPieceForUpload(index, sha1, data);
}

int32_t CChannelMgr::GetDownLoadNextPiece(const HASH& hash, const KEY& key) {
    AutoPtr<CChannel> channel;
    if (!FindChannel(hash, channel)) return -1;
    AutoPtr<ILivePeer> peer;
    if (!channel->FindPeer(key, peer)) return -1;
    uint8_t map[kChannelMapBytes];
    int32_t start = 0, max = 0, startup = 0;
    peer->GetPieceInfo(map, start, max, startup);
    return channel->GetDownLoadNextPiece(start, max, map, startup);
}

int32_t CChannelMgr::GetCdnNextPiece(const HASH& hash) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) ? channel->GetCdnNextPiece() : -1;
}

int32_t CChannelMgr::ChangeRequestCount(const HASH& hash, const KEY& key, bool add) {
    AutoPtr<ILivePeer> peer;
    if (FindPeer(hash, key, peer)) peer->ChangeRequestCount(add);
    return 0;
}

int32_t CChannelMgr::AddRequest(const HASH& hash, const KEY& key, int32_t index) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) ? channel->AddRequest(key, index) : 0;
}

int32_t CChannelMgr::GetFreeRequestCount(const HASH& hash, const KEY& key) {
    AutoPtr<ILivePeer> peer;
    return FindPeer(hash, key, peer) ? peer->GetFreeRequestCount() : 0;
}

int32_t CChannelMgr::DelRequest(const HASH& hash, int32_t index) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) ? channel->DelRequest(index) : 0;
}

int32_t CChannelMgr::DelAllTimeOutRequest() {
    CAutoLock guard(&m_lock);
    for (auto& entry : m_mapChannel) entry.second->DelTimeOutRequest();
    return 0;
}

bool CChannelMgr::IsRequestFrom(const HASH& hash, const KEY& key, int32_t index) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) && channel->IsRequestFrom(key, index);
}

bool CChannelMgr::PeerExists(const HASH& hash, const KEY& key) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) && channel->GetPeerGroup() && channel->GetPeerGroup()->PeerExists(key);
}

int32_t CChannelMgr::SetRequestBit(const HASH& hash, int32_t index, bool set) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) ? channel->SetRequestBit(index, set) : -1;
}

int32_t CChannelMgr::SendAllHeartBeat() {
    CAutoLock guard(&m_lock);
    for (auto& entry : m_mapChannel) entry.second->SendHeartBeat();
    return 0;
}

int32_t CChannelMgr::DelOnePeer(const HASH& hash, const KEY& key) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) ? channel->DelOnePeer(key) : -1;
}

int32_t CChannelMgr::GetChannelCount() {
    CAutoLock guard(&m_lock);
    return int32_t(m_mapChannel.size());
}

int32_t CChannelMgr::GetPeerCount(const HASH& hash) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) ? channel->GetPeerCount() : 0;
}

void CChannelMgr::AddDownloadBytes(const HASH& hash, const KEY& key, int32_t count) {
    AutoPtr<CChannel> channel;
    if (FindChannel(hash, channel)) channel->AddDownloadBytes(count, key);
}

void CChannelMgr::AddUploadBytes(const HASH& hash, const KEY& key, int32_t count) {
    AutoPtr<CChannel> channel;
    if (FindChannel(hash, channel)) channel->AddUploadBytes(count, key);
}

int32_t CChannelMgr::GetAllChannelHash(std::list<HASH>& out) {
    CAutoLock guard(&m_lock);
    for (auto& entry : m_mapChannel) out.push_back(entry.first);
    return 0;
}

bool CChannelMgr::PeerHasZeroVersion(const HASH& hash, const KEY& key) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) && channel->PeerHasZeroVersion(key);
}

void CChannelMgr::CloseAllChannelExcept(const HASH* keep) {
    std::list<HASH> closing;
    {
        CAutoLock guard(&m_lock);
        for (auto& entry : m_mapChannel)
            if (!keep || entry.first != *keep) closing.push_back(entry.first);
    }
    std::string kept = keep ? HashToHex(*keep) : std::string("NULL");
    for (const HASH& hash : closing) {
        DeleteChannel(hash);
        ChannelLinks::DelOneTask(hash);
        TammWriteLog(0, "CloseAllChannelExcept %s,Close %s\n", kept.c_str(), HashToHex(hash).c_str());
    }
}

void CChannelMgr::SetChannelState(const HASH& hash, int32_t state) {
    AutoPtr<CChannel> channel;
    if (FindChannel(hash, channel)) channel->SetState(state);
}

int32_t CChannelMgr::GetChannelState(const HASH& hash) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) ? channel->GetState() : 3;
}

int32_t CChannelMgr::ReadData(const HASH& hash, uint8_t* buffer, int32_t* length, int32_t* outIndex) {
    AutoPtr<CChannel> channel;
    if (!FindChannel(hash, channel)) {
        TammWriteLog(0, "+++ CChannelMgr::ReadData not find hash %s +++\n", HashToHex(hash).c_str());
        return -1;
    }
    if (!length) return -2;
    if (!buffer || *length < kLivePieceSize) {
        *length = kLivePieceSize;
        TammWriteLog(0, "+++ CChannelMgr::ReadData buf %p,len %d +++\n", static_cast<void*>(buffer), kLivePieceSize);
        return -2;
    }
    if (channel->GetStartupTime() == 0) return 0;
    return channel->ReadPiece(buffer, outIndex);
}

int32_t CChannelMgr::ReadMetaData(const HASH& hash, uint8_t* buffer, int32_t* length) {
    AutoPtr<CChannel> channel;
    if (!FindChannel(hash, channel)) return -1;
    if (!length) return -2;
    if (!buffer || *length < kLivePieceSize) {
        *length = kLivePieceSize;
        return -2;
    }
    if (channel->GetStartupTime() == 0) return 0;
    return channel->GetMetaData(buffer, length);
}

int32_t CChannelMgr::GetPeerVersion(const HASH& hash, const KEY& key) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) ? channel->GetPeerVersion(key) : 0;
}

int32_t CChannelMgr::SetMetaData(const HASH& hash, const uint8_t* data, int32_t* length) {
    AutoPtr<CChannel> channel;
    if (!FindChannel(hash, channel)) return -1;
    int32_t result = channel->SetMetaData(data, length);
    ChannelLinks::NotifyChannelData();
    return result;
}

int32_t CChannelMgr::GetMetaData(const HASH& hash, uint8_t* buffer, int32_t* length) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) ? channel->GetMetaData(buffer, length) : -1;
}

int32_t CChannelMgr::GetMetaDataLen(const HASH& hash) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) ? channel->GetMetaDataLen() : -1;
}

bool CChannelMgr::HasBuffer(const HASH& hash) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) && channel->HasBuffer();
}

uint32_t CChannelMgr::GetRate(const HASH& hash) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) ? channel->GetRate() : 0;
}

int32_t CChannelMgr::GetMode(const HASH& hash) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) ? channel->GetMode() : -1;
}

void CChannelMgr::UpdateDownloadMode(const HASH& hash) {
    AutoPtr<CChannel> channel;
    if (FindChannel(hash, channel)) channel->UpdateDownloadMode();
}

void CChannelMgr::SetHeadOffset(const HASH& hash, const uint64_t* offset) {
    AutoPtr<CChannel> channel;
    if (offset && FindChannel(hash, channel)) channel->SetHeadOffset(*offset);
}

void CChannelMgr::SetHeadTime(const HASH& hash, const uint64_t* time) {
    AutoPtr<CChannel> channel;
    if (time && FindChannel(hash, channel)) channel->SetHeadTime(*time);
}

void CChannelMgr::SetHeadIndex(const HASH& hash, const int32_t* index) {
    AutoPtr<CChannel> channel;
    if (index && FindChannel(hash, channel)) channel->SetHeadIndex(*index);
}

void CChannelMgr::SetMaxIdx(const HASH& hash, const int32_t* max) {
    AutoPtr<CChannel> channel;
    if (max && FindChannel(hash, channel)) channel->SetMaxIdx(*max);
}

int32_t CChannelMgr::CancelRequest(const HASH& hash, const int32_t* index) {
    AutoPtr<CChannel> channel;
    if (index && FindChannel(hash, channel)) channel->CancelRequest(*index);
    return -1;
}

std::string CChannelMgr::GetUrl(const HASH& hash) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) ? channel->GetUrl() : std::string();
}

void CChannelMgr::Set302Url(const HASH& hash, const char* url) {
    AutoPtr<CChannel> channel;
    if (FindChannel(hash, channel)) channel->Set302Url(url);
}

bool CChannelMgr::Get302Url(const HASH& hash, std::string& out) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) && channel->Get302Url(out);
}

uint32_t CChannelMgr::IncCreateCount(const HASH& hash) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) ? channel->IncCreateCount() : 0;
}

void CChannelMgr::SetCdnUrl(const HASH& hash, const char* url) {
    AutoPtr<CChannel> channel;
    if (FindChannel(hash, channel)) channel->SetCdnUrl(url);
}

bool CChannelMgr::GetCdnUrl(const HASH& hash, std::string& out) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) && channel->GetCdnUrl(out);
}

void CChannelMgr::OnTimer() {
    CAutoLock guard(&m_lock);
    for (auto& entry : m_mapChannel)
        if (entry.second->GetState() == 1) entry.second->OnTimer();
}

bool CChannelMgr::CheckP2pStarted(const HASH& hash) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) && channel->CheckP2pStarted();
}

void CChannelMgr::ClearKeyFrameFlag(const HASH& hash) {
    AutoPtr<CChannel> channel;
    if (FindChannel(hash, channel)) channel->ClearKeyFrameFlag();
}

bool CChannelMgr::NeedGetNearestKeyframeIndex(const HASH& hash, uint32_t* out) {
    AutoPtr<CChannel> channel;
    return FindChannel(hash, channel) && channel->NeedGetNearestKeyframeIndex(out);
}

void CChannelMgr::SetNearestKeyframeIndex(const HASH& hash, int32_t index) {
    AutoPtr<CChannel> channel;
    if (!FindChannel(hash, channel)) return;
    channel->SetNearestKeyframeIndex(index);
    ChannelLinks::NotifyChannelData();
}

void CChannelMgr::SetPlayingTimepoint(const HASH& hash, int64_t timepoint) {
    AutoPtr<CChannel> channel;
    if (FindChannel(hash, channel)) channel->SetPlayingTimepoint(timepoint);
}

void CChannelMgr::SetPlaySuccess(const HASH& hash) {
    AutoPtr<CChannel> channel;
    if (FindChannel(hash, channel)) channel->SetPlaySuccess();
}

void CChannelMgr::SetPlayNotSmooth(const HASH& hash) {
    AutoPtr<CChannel> channel;
    if (FindChannel(hash, channel)) channel->SetPlayNotSmooth();
}
