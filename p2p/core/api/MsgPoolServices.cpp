// What the pool offers the rest of the engine: the connection tables, task-wide actions, traffic
// totals and pacing, the track table and the messages it builds.
#include <cstring>
#include <vector>

#include "p2p/core/api/MsgPool.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/peers/Dispatch.h"
#include "p2p/core/peers/DispatchMgr.h"

bool TrackInfo::operator==(const TrackInfo& other) const {
    return hash == other.hash && type == other.type && std::strncmp(url, other.url, sizeof url) == 0;
}

// --- connection tables -------------------------------------------------------------------------

bool CMsgPool::InsertKeyHash(const KEY& key, const HASH& hash) {
    {
        CAutoLock guard(&m_lockKeyHash);
        if (m_mapKeyHash.count(key)) {
            TammWriteLog(4, "InsertKeyHash already exist!!\n");
            return false;
        }
        m_mapKeyHash[key] = hash;
    }
    CAutoLock guard(&m_lockHashKeys);
    m_mapHashKeys[hash].insert(key);
    return true;
}

void CMsgPool::DelKeyHash(const KEY& key) {
    HASH hash;
    {
        CAutoLock guard(&m_lockKeyHash);
        auto it = m_mapKeyHash.find(key);
        if (it == m_mapKeyHash.end()) return;
        hash = it->second;
        m_mapKeyHash.erase(it);
    }
    CAutoLock guard(&m_lockHashKeys);
    auto it = m_mapHashKeys.find(hash);
    if (it == m_mapHashKeys.end()) return;
    it->second.erase(key);
    if (it->second.empty()) m_mapHashKeys.erase(it);
}

void CMsgPool::CloseKey(const KEY& key) {
    DelKeyHash(key);
    Dispatch()->CloseConnection(key);
}

bool CMsgPool::IsKeyExist(const KEY& key) {
    CAutoLock guard(&m_lockKeyHash);
    return m_mapKeyHash.count(key) != 0;
}

bool CMsgPool::GetHashByKey(const KEY& key, HASH& out) {
    CAutoLock guard(&m_lockKeyHash);
    auto it = m_mapKeyHash.find(key);
    if (it == m_mapKeyHash.end()) return false;
    out = it->second;
    return true;
}

HASH CMsgPool::GetKeyHash(const KEY& key) {
    HASH out;
    GetHashByKey(key, out);
    return out;
}

size_t CMsgPool::GetBoundKeyCount() {
    CAutoLock guard(&m_lockKeyHash);
    return m_mapKeyHash.size();
}

std::set<KEY> CMsgPool::GetKeysOfHash(const HASH& hash) {
    CAutoLock guard(&m_lockHashKeys);
    auto it = m_mapHashKeys.find(hash);
    return it == m_mapHashKeys.end() ? std::set<KEY>() : it->second;
}

// --- task-wide actions -------------------------------------------------------------------------

void CMsgPool::PauseOneTask(const HASH& hash) { Agent()->StopAgent(&hash); }

void CMsgPool::PauseOtherTask(const HASH& hash) {
    TammWriteLog(0, "In MsgPool PauseOtherTask\n");
    if (Tasks()->IsTaskFinished(hash)) return;
    std::vector<HASH> others;
    {
        CAutoLock guard(&m_lockHashKeys);
        for (auto& entry : m_mapHashKeys)
            if (entry.first != hash) others.push_back(entry.first);
    }
    for (const HASH& other : others) Agent()->StopAgent(&other);
    RunOneTask(hash);
}

void CMsgPool::RunOneTask(const HASH& hash) {
    std::set<KEY> keys = GetKeysOfHash(hash);
    if (IPeerWireHandler* h = m_links.peerWire)
        for (const KEY& key : keys) h->TryDownNextPiece(key, 2);
    ActiveOneTrack(hash);
}

void CMsgPool::RunAllTask() {
    std::map<KEY, HASH> copy;
    {
        CAutoLock guard(&m_lockKeyHash);
        copy = m_mapKeyHash;
    }
    if (IPeerWireHandler* h = m_links.peerWire)
        for (auto& entry : copy) h->TryDownNextPiece(entry.first, 2);
    ActiveAllTrack();
}

void CMsgPool::PauseAllTask() {
    TammWriteLog(0, "In MsgPool PauseAllTask\n");
    std::vector<HASH> hashes;
    {
        CAutoLock guard(&m_lockHashKeys);
        for (auto& entry : m_mapHashKeys) hashes.push_back(entry.first);
    }
    for (const HASH& hash : hashes) Agent()->StopAgent(&hash);
}

void CMsgPool::DelOneTask(const HASH& hash) {
    TammWriteLog(0, "In MsgPool DelOneTask\n");
    {
        CAutoLock guard(&m_lockKeyHash);
        for (auto it = m_mapKeyHash.begin(); it != m_mapKeyHash.end();)
            it = it->second == hash ? m_mapKeyHash.erase(it) : std::next(it);
    }
    std::set<KEY> keys;
    {
        CAutoLock guard(&m_lockHashKeys);
        auto it = m_mapHashKeys.find(hash);
        if (it != m_mapHashKeys.end()) {
            keys.swap(it->second);
            m_mapHashKeys.erase(it);
        }
    }
    // Closed outside the pool's locks: the dispatch manager is not called under a pool table.
    for (const KEY& key : keys) Dispatch()->CloseConnection(key);
    CSpeedCounter::Instance()->DelRecordsByHash(hash, &CSpeedCounter::DownloadExpiry);
    DelTrack(hash);
    {
        CAutoLock guard(&m_lockLiveHttpReq);
        m_setLiveHttpReq.erase(hash);
    }
    bool wasChannel;
    {
        CAutoLock guard(&m_lockLiveShared);
        wasChannel = m_setLiveShared.erase(hash) != 0;
    }
    int type = Tasks()->GetTaskType(hash);
    if (type == 13 || type == 15 || wasChannel || Channels()->IsChannelExist(hash)) UnshareTask(hash);
    Agent()->StopAgent(&hash);
}

void CMsgPool::StopAllKeys() {
    TammWriteLog(0, "stop all keys\n");
    std::map<KEY, HASH> bound;
    {
        CAutoLock guard(&m_lockKeyHash);
        bound.swap(m_mapKeyHash);
    }
    for (auto& entry : bound) {
        Tasks()->DelOnePeer(entry.second, entry.first);
        Dispatch()->CloseConnection(entry.first);
    }
    std::map<HASH, std::set<KEY>> sets;
    {
        CAutoLock guard(&m_lockHashKeys);
        sets.swap(m_mapHashKeys);
    }
    for (auto& entry : sets) Agent()->StopAgent(&entry.first);
}

void CMsgPool::CloseAllChannel() {
    std::vector<std::pair<HASH, std::set<KEY>>> closing;
    {
        CAutoLock guard(&m_lockHashKeys);
        for (auto it = m_mapHashKeys.begin(); it != m_mapHashKeys.end();) {
            if (Channels()->IsChannelExist(it->first)) {
                closing.emplace_back(it->first, std::move(it->second));
                it = m_mapHashKeys.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The KEYs unbind when their closed events arrive.
    for (auto& entry : closing) {
        for (const KEY& key : entry.second) {
            Dispatch()->CloseConnection(key);
            Channels()->DelOnePeer(entry.first, key);
        }
    }
    for (auto& entry : closing) {
        Channels()->DeleteChannel(entry.first);
        DelTrack(entry.first);
        {
            CAutoLock guard(&m_lockLiveShared);
            m_setLiveShared.erase(entry.first);
        }
        UnshareTask(entry.first);
    }
}

void CMsgPool::CloseOtherTaskKeys(const HASH& hash) {
    if (Tasks()->IsTaskFinished(hash)) return;
    std::vector<std::pair<HASH, std::set<KEY>>> closing;
    {
        CAutoLock guard(&m_lockHashKeys);
        for (auto it = m_mapHashKeys.begin(); it != m_mapHashKeys.end();) {
            if (it->first == hash) {
                ++it;
                continue;
            }
            {
                CAutoLock keys(&m_lockKeyHash);
                for (const KEY& key : it->second) m_mapKeyHash.erase(key);
            }
            closing.emplace_back(it->first, std::move(it->second));
            it = m_mapHashKeys.erase(it);
        }
    }
    for (auto& entry : closing) {
        for (const KEY& key : entry.second) {
            Dispatch()->CloseConnection(key);
            Tasks()->DelOnePeer(entry.first, key);
        }
    }
}

// --- traffic and pacing ------------------------------------------------------------------------

void CMsgPool::AddDownBytes(int32_t n) {
    CAutoLock guard(&m_lockDownBytes);
    if (n > 0) m_uTotalDown += uint64_t(n);
    // An expiring record never takes the window below zero (its bytes may have been given back
    // early when the task went away).
    m_uDownWindow = n >= 0 ? m_uDownWindow + uint32_t(n) : (uint32_t(-int64_t(n)) > m_uDownWindow ? 0 : m_uDownWindow - uint32_t(-int64_t(n)));
}

void CMsgPool::AddUpBytes(int32_t n) {
    CAutoLock guard(&m_lockUpBytes);
    if (n > 0) m_uTotalUp += uint64_t(n);
    m_uUpWindow = n >= 0 ? m_uUpWindow + uint32_t(n) : (uint32_t(-int64_t(n)) > m_uUpWindow ? 0 : m_uUpWindow - uint32_t(-int64_t(n)));
}

// An expired record leaves the pool's window and the task's (a channel's hash is no task, and
// the channel manager takes its own).
void CMsgPool::AddDownloadBytes(const HASH& hash, const KEY& key, int32_t count) {
    if (count >= 0) return;
    AddDownBytes(count);
    if (ITaskMgr* tasks = Tasks()) tasks->AddDownloadBytes(hash, key, count);
}

void CMsgPool::AddUploadBytes(const HASH& hash, const KEY& key, int32_t count) {
    if (count >= 0) return;
    AddUpBytes(count);
    if (ITaskMgr* tasks = Tasks()) tasks->AddUploadBytes(hash, key, count);
}

void CMsgPool::AddTaskDownloadBytes(const HASH& hash, const KEY& key, int32_t count) {
    if (ITaskMgr* tasks = Tasks()) tasks->AddDownloadBytes(hash, key, count);
}

uint32_t CMsgPool::CalcDownSpeed() {
    CAutoLock guard(&m_lockDownBytes);
    m_uDownSpeed.store(m_uDownWindow / 10);
    return m_uDownSpeed.load();
}

uint32_t CMsgPool::CalcUpSpeed() {
    CAutoLock guard(&m_lockUpBytes);
    m_uUpSpeed.store(m_uUpWindow / 10);
    return m_uUpSpeed.load();
}

uint64_t CMsgPool::GetTotalDownBytes() {
    CAutoLock guard(&m_lockDownBytes);
    return m_uTotalDown;
}

uint64_t CMsgPool::GetTotalUpBytes() {
    CAutoLock guard(&m_lockUpBytes);
    return m_uTotalUp;
}

bool CMsgPool::IsUpLimit(const HASH& hash) { return m_uUpLimit.load() != 0 || Tasks()->HasUpLimit(hash); }

bool CMsgPool::IsDownLimit(const HASH& hash) { return m_uDownLimit.load() != 0 || Tasks()->HasDownLimit(hash); }

bool CMsgPool::IsUpWaiting() { return m_uUpLimit.load() != 0 && TammGetTickCount() < m_uNextUpTime.load(); }

bool CMsgPool::IsDownWaiting() { return m_uDownLimit.load() != 0 && TammGetTickCount() < m_uNextDownTime.load(); }

void CMsgPool::SetRateLimits(uint32_t upLimit, uint32_t downLimit) {
    m_uUpLimit.store(upLimit);
    m_uDownLimit.store(downLimit);
}

void CMsgPool::UpdateDownPacing(int32_t n) {
    if (n > 0) m_iDownMsgSize.store(n);
    const uint32_t limit = m_uDownLimit.load();
    const int64_t spacing = limit ? int64_t(uint32_t(m_iDownMsgSize.load()) / limit) : 0;
    m_uDownSpacing.store(spacing);
    const uint64_t now = TammGetTickCount(), next = m_uNextDownTime.load();
    if (next == 0 || (n >= 0 && next + uint64_t(5 * spacing) < now))
        m_uNextDownTime.store(now + uint64_t(spacing));
    else
        m_uNextDownTime.store(next + uint64_t(spacing));
}

void CMsgPool::UpdateUpPacing(int32_t n) {
    if (n > 0) m_iUpMsgSize.store(n);
    const uint32_t limit = m_uUpLimit.load();
    // A negative spacing moves the next send time back (two's complement arithmetic).
    const int64_t spacing = limit ? int64_t(m_iUpMsgSize.load()) / int64_t(limit) - 50 : 0;
    m_uUpSpacing.store(spacing);
    const uint64_t now = TammGetTickCount(), next = m_uNextUpTime.load();
    if (next == 0 || (n >= 0 && next + uint64_t(5 * spacing) < now))
        m_uNextUpTime.store(now + uint64_t(spacing));
    else
        m_uNextUpTime.store(next + uint64_t(spacing));
}

// --- messages ----------------------------------------------------------------------------------

bool CMsgPool::SendOnKey(const KEY& key, const uint8_t* bytes, uint32_t length) {
    DataMsg msg;
    msg.key = key;
    msg.length = int32_t(length);
    msg.data = const_cast<uint8_t*>(bytes);
    return Dispatch()->SendData(msg) > 0;
}

void CMsgPool::SendHaveToPeers(const HASH& hash, uint32_t index) {
    uint8_t have[9];
    WriteBe32(have, 5);
    have[4] = kPeerMsgHave;
    WriteBe32(have + 5, index);
    for (const KEY& key : GetKeysOfHash(hash))
        if (Tasks()->PeerNeedPiece(hash, key, index)) SendOnKey(key, have, sizeof have);
}

void CMsgPool::SendReqTimeout(const LimitMsg& entry, const KEY& key, const uint8_t* request) {
    if (!request || entry.msg.length < 17) return;
    uint8_t msg[22];
    WriteBe32(msg, 18);
    msg[4] = kPeerMsgReqTimeout;
    std::memcpy(msg + 5, request, 17);
    SendOnKey(key, msg, sizeof msg);
}

void CMsgPool::SendLiveReqTimeout(const LimitMsg& entry, const KEY& key, const uint8_t* request) {
    if (!request || entry.msg.length < 13) return;
    uint8_t msg[13];
    WriteBe32(msg, 9);
    msg[4] = kLiveMsgReqTimeout;
    std::memcpy(msg + 5, request + 5, 8);  // first index and count of the refused request
    SendOnKey(key, msg, sizeof msg);
}

void CMsgPool::BuildHashMsg(uint16_t command, const HASH& hash, uint8_t out[kTrackerHashMsgSize]) {
    std::memset(out, 0, kTrackerHashMsgSize);
    out[0] = uint8_t(kTrackerHashMsgSize >> 8);
    out[1] = uint8_t(kTrackerHashMsgSize);
    out[2] = uint8_t(command >> 8);
    out[3] = uint8_t(command);
    if (m_links.tracker) m_links.tracker->GetPeerId(out + 8);
    std::memcpy(out + 28, hash.data, sizeof hash.data);
}

void CMsgPool::PostTrackerMsg(const uint8_t* msg, bool urgent) {
    if (m_links.tracker) m_links.tracker->PostMsg(msg, urgent);
}

void CMsgPool::ShareTask(const HASH& hash) {
    uint8_t msg[kTrackerHashMsgSize];
    BuildHashMsg(kTrackerCmdShare, hash, msg);
    PostTrackerMsg(msg, false);
}

void CMsgPool::UnshareTask(const HASH& hash) {
    uint8_t msg[kTrackerHashMsgSize];
    BuildHashMsg(kTrackerCmdUnshare, hash, msg);
    PostTrackerMsg(msg, false);
}

// --- hash set and queues -----------------------------------------------------------------------

bool CMsgPool::AddHash(const HASH& hash) {
    CAutoLock guard(&m_lockHashSet);
    return m_setHash.insert(hash).second;
}

bool CMsgPool::HasHash(const HASH& hash) {
    CAutoLock guard(&m_lockHashSet);
    return m_setHash.count(hash) != 0;
}

void CMsgPool::AddTimeoutKey(const KEY& key, uint8_t kind) {
    CAutoLock guard(&m_lockTimeoutKey);
    m_dequeTimeoutKey.push_back({key, kind, TammGetTickCount()});
}

size_t CMsgPool::GetTimeoutKeyCount() {
    CAutoLock guard(&m_lockTimeoutKey);
    return m_dequeTimeoutKey.size();
}

void CMsgPool::AddPendingPeer(const HASH& hash, const uint8_t idTail[12], uint32_t ip, uint16_t port,
                              uint8_t versionClass, uint8_t skip, int32_t sourceFlag) {
    PendingPeer peer;
    peer.hash = hash;
    std::memcpy(peer.idTail, idTail, sizeof peer.idTail);
    peer.ip = ip;
    peer.port = port;
    peer.versionClass = versionClass;
    peer.skip = skip;
    peer.sourceFlag = sourceFlag;
    CAutoLock guard(&m_lockPendingPeer);
    m_dequePendingPeer.push_back(peer);
}

size_t CMsgPool::GetPendingPeerCount() {
    CAutoLock guard(&m_lockPendingPeer);
    return m_dequePendingPeer.size();
}

void CMsgPool::AddWaitPieceKey(const KEY& key) {
    CAutoLock guard(&m_lockWaitPieceKey);
    m_mapWaitPieceKey.emplace(key, TammGetTickCount());  // a KEY filed already keeps its time
}

size_t CMsgPool::GetWaitPieceKeyCount() {
    CAutoLock guard(&m_lockWaitPieceKey);
    return m_mapWaitPieceKey.size();
}

// --- the track table ---------------------------------------------------------------------------

void CMsgPool::Reactivate(TrackInfo& track) {
    track.lastRequest = 0;
    track.answered = 0;
    track.retries = track.type == 1 ? 1 : 3;
}

void CMsgPool::AddTrack(const TrackInfo& track) {
    CAutoLock guard(&m_lockTrack);
    for (TrackInfo& t : m_listTrack) {
        if (t == track) {
            TammWriteLog(0, "AddTrack_Exist:%s\n", t.url);
            Reactivate(t);
            return;
        }
    }
    TammWriteLog(0, "AddTrack:%s\n", track.url);
    m_listTrack.push_back(track);
}

void CMsgPool::AddTrackOfType(const HASH& hash, const char* url, int32_t type, uint8_t retries) {
    TrackInfo t;
    t.hash = hash;
    // A URL longer than the field keeps its first 54 characters.
    std::strncpy(t.url, url ? url : "", 54);
    t.type = type;
    t.retries = retries;
    AddTrack(t);
}

void CMsgPool::AddBtTrack(const HASH& hash, const char* url) { AddTrackOfType(hash, url, 2, 3); }

void CMsgPool::AddOneTammDownLoad(const HASH& hash, bool isLoad, bool isBt, bool play) {
    TammWriteLog(0, "AddOneTammDownLoad isload = %d,isbt = %d,bPlay = %d\n", int(isLoad), int(isBt), int(play));
    AddTrackOfType(hash, kVendorTrackerUrl, 1, 1);
}

void CMsgPool::AddTliveTrack(const HASH& hash) {
    {
        CAutoLock guard(&m_lockLiveShared);
        m_setLiveShared.insert(hash);
    }
    AddTrackOfType(hash, kVendorTrackerUrl, 3, 1);
}

void CMsgPool::AddTammTrack(const HASH& hash) { AddTrackOfType(hash, kVendorTrackerUrl, 1, 1); }

void CMsgPool::DelTrack(const HASH& hash) {
    CAutoLock guard(&m_lockTrack);
    m_listTrack.remove_if([&](const TrackInfo& t) { return t.hash == hash; });
}

void CMsgPool::ActiveOneTrack(const HASH& hash) {
    CAutoLock guard(&m_lockTrack);
    for (TrackInfo& t : m_listTrack) {
        if (t.hash != hash) continue;
        TammWriteLog(0, "ActiveOneTrack:%s\n", t.url);
        Reactivate(t);
    }
}

void CMsgPool::ActiveAllTrack() {
    CAutoLock guard(&m_lockTrack);
    for (TrackInfo& t : m_listTrack) {
        TammWriteLog(0, "ActiveAllTrack:%s\n", t.url);
        Reactivate(t);
    }
}

bool CMsgPool::SetTrackAnswered(const HASH& hash, const char* url, int32_t type) {
    TrackInfo probe;
    probe.hash = hash;
    std::strncpy(probe.url, url ? url : "", sizeof probe.url - 1);
    probe.type = type;
    CAutoLock guard(&m_lockTrack);
    for (TrackInfo& t : m_listTrack) {
        if (t == probe) {
            t.answered = 1;
            return true;
        }
    }
    return false;
}

void CMsgPool::SetTrackMinInterval(const HASH& hash, const char* url, uint32_t seconds) {
    TrackInfo probe;
    probe.hash = hash;
    std::strncpy(probe.url, url ? url : "", sizeof probe.url - 1);
    probe.type = 2;
    CAutoLock guard(&m_lockTrack);
    for (TrackInfo& t : m_listTrack)
        if (t == probe) t.minIntervalMs = seconds * 1000u;
}

bool CMsgPool::GetTrackUrlByKey(const KEY& key, char out[56]) {
    CAutoLock guard(&m_lockTrack);
    for (const TrackInfo& t : m_listTrack) {
        if (t.key == key) {
            std::memcpy(out, t.url, sizeof t.url);
            return true;
        }
    }
    return false;
}

std::vector<TrackInfo> CMsgPool::GetTracks() {
    CAutoLock guard(&m_lockTrack);
    return std::vector<TrackInfo>(m_listTrack.begin(), m_listTrack.end());
}
