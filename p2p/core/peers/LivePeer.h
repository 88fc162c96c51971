#pragma once
// The live peers of a channel: one CLivePeer per remote engine (address, peer id, handshake
// status, the piece map and window of its last heartbeat, traffic counters, outstanding piece
// requests) and the channel's table of them, CLivePeerGroup, which also sends the channel's
// heartbeat (message 202) to every handshaken peer through the dispatch manager.
#include <atomic>
#include <cstdint>
#include <map>

#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Key.h"
#include "p2p/core/base/Lock.h"
#include "p2p/core/live/ILivePeerGroup.h"
#include "p2p/core/base/PeerIdentity.h"

class CDispatchMgrInterface;

constexpr int kLiveRequestBudget = 8;      // outstanding requests a peer may have
constexpr uint32_t kLiveHeartBeatSize = 421;
constexpr uint8_t kLiveMsgHeartBeat = 202;
// What one peer may take of our pieces: a steady rate and a burst. The rate is several times a
// stream's few Mbit/s and the burst a whole window, so neither a viewer asking at the stream's
// rate nor a newcomer catching up on everything a channel holds is ever slowed.
constexpr uint64_t kLiveUploadBytesPerSecond = 4u << 20;
constexpr uint64_t kLiveUploadBurstBytes = 3200ull * 8084;  // a window of 3200 pieces

// The 421-byte heartbeat: start, highest index, start + 3199, start-up time and the map.
void BuildLiveHeartBeat(uint8_t out[kLiveHeartBeatSize], const uint8_t map[kLiveMapBytes], int32_t startIndex,
                        int32_t maxIndex, int32_t startupTime);

class CLivePeer : public ILivePeer, public CPeerIdentity {
public:
    // Address and port in network order; a null id reads as twenty "0" characters.
    CLivePeer(uint32_t ip, uint16_t port, bool flag, uint8_t natType, uint8_t connType, const uint8_t* peerId);

    void SetPeerId(const uint8_t peerId[20]) override { CPeerIdentity::SetPeerId(peerId); }
    int GetStatus() override;
    bool SetStatus(int status) override;
    void SetBitField(const uint8_t map[kLiveMapBytes]) override;
    void UpdateBitField(const uint8_t* map, int32_t startIndex, int32_t maxIndex, uint32_t value,
                        int32_t startupTime) override;
    void GetPieceInfo(uint8_t map[kLiveMapBytes], int32_t& startIndex, int32_t& maxIndex,
                      int32_t& startupTime) override;
    void ChangeRequestCount(bool add) override;
    int GetFreeRequestCount() override;
    void AddDownloadBytes(int32_t bytes) override;
    void AddUploadBytes(int32_t bytes) override;
    bool HasZeroVersion() override;
    int GetVersion() override { return CPeerIdentity::GetVersion(); }

    // Takes `bytes` of the peer's upload budget at engine time `nowMs`: false (nothing taken)
    // when the budget holds less. GiveBackUpload returns bytes taken for an answer never sent.
    bool TakeUpload(uint32_t bytes, uint64_t nowMs);
    void GiveBackUpload(uint32_t bytes);
    // Requests this peer asked that were not served because its connection does not take what
    // it was sent, since it last was served: the count after this one.
    int NoteUnserved();
    void NoteServed();

    // The identity's figures as the channel's statistics take them (32 bits).
    int32_t GetDownloadTotal() { return int32_t(GetDownTotal()); }
    int32_t GetUploadTotal() { return int32_t(GetUpTotal()); }
    int32_t GetDownloadWindow() { return GetDownWindow(); }
    int32_t GetUploadWindow() { return GetUpWindow(); }
    int GetOutstanding();

private:
    // The identity's one lock guards every field the peer thread writes and the channel's timer
    // reads, so that a map is never read together with the window of another heartbeat.
    int m_status = 0;
    uint8_t m_pieceMap[kLiveMapBytes] = {};
    int32_t m_startIndex = 0;
    int32_t m_maxIndex = 0;
    int32_t m_outstanding = 0;
    int32_t m_timeValue = 0;
    uint64_t m_uploadTokens = kLiveUploadBurstBytes;
    uint64_t m_uploadRefillMs = 0;
    bool m_uploadStarted = false;
    int m_unserved = 0;
};

class CLivePeerGroup : public ILivePeerGroup {
public:
    // Heartbeats go out through `dispatch` (null: the engine's dispatch manager).
    explicit CLivePeerGroup(CDispatchMgrInterface* dispatch = nullptr);
    ~CLivePeerGroup() override;

    void AddOnePeer(const KEY& key, uint32_t ip, uint16_t port, bool flag, uint8_t natType, uint8_t connType,
                    const uint8_t peerId[20]) override;
    int DelOnePeer(const KEY& key, uint32_t& downloadTotal, uint32_t& uploadTotal) override;
    bool FindPeer(const KEY& key, AutoPtr<ILivePeer>& out) override;
    bool FindPeerById(const uint8_t peerId[20], AutoPtr<ILivePeer>& out) override;
    bool GetPeerKeyById(const uint8_t peerId[20], KEY& out) override;
    bool PeerExists(const KEY& key) override;
    int GetPeerCount() override;
    int GetPeerCountUnlocked() override;
    int SendHeartBeat(const uint8_t map[kLiveMapBytes], int32_t startIndex, int32_t maxIndex, uint32_t reserved,
                      int32_t startupTime) override;

private:
    CLivePeer* FindByIdLocked(const uint8_t peerId[20], const KEY** key);

    CDispatchMgrInterface* m_dispatch;
    CLock m_lock;
    std::map<KEY, CLivePeer*> m_peers;  // each entry holds one reference
    std::atomic<int> m_count{0};
};

// The factory the channels use; start-up registers it with InstallLivePeerGroups.
ILivePeerGroup* MakeLivePeerGroup(const HASH& channel);
void InstallLivePeerGroups();
