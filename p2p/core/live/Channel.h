#pragma once
// One live stream held for the player: a ring of 3200 pieces of 8084 bytes over an ever-growing
// piece index, the window the CDN and peers report, the stream's metadata, the player's read
// position (started at the first FLV video key frame), piece selection for peers and the CDN,
// the download mode and the play-state reports.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "p2p/core/base/Hash.h"
#include "p2p/core/live/ILivePeerGroup.h"
#include "p2p/core/base/Key.h"
#include "p2p/core/base/Lock.h"
#include "p2p/core/base/RefCountedObject.h"

constexpr int kChannelSlots = 3200;
constexpr int kLivePieceSize = 8084;
constexpr int kChannelMapBytes = kChannelSlots / 8;
constexpr uint32_t kRequestTimeoutMs = 5000;
constexpr uint64_t kKeyFrameWaitMs = 30000;

// An outstanding piece request: the peer (zero KEY: the CDN) and the low 32 bits of the tick.
struct PieceRequest {
    KEY peer;
    uint32_t time = 0;
};

// Frame time (ms) by byte position of the stream.
struct FrameInfo {
    uint32_t time = 0;
    int64_t pos = 0;
};

// First FLV video key-frame tag (AVC) in a piece; false when none starts early enough to check.
bool FindFlvFramePos(const uint8_t* piece, int32_t length, int32_t* pos);

class CChannel : public RefCountedObject {
public:
    CChannel(const HASH& hash, const char* url, const char* playTag);
    ~CChannel() override;

    // --- ring and window ---
    bool WritePiece(int32_t index, const uint8_t sha1[20], const uint8_t* data);
    bool CheckIsDownLoad(int32_t index);
    int32_t GetBit(const uint8_t* map, int32_t index);
    int32_t SetBit(uint8_t* map, int32_t index, bool set);
    int32_t SetHaveBit(int32_t index, bool set);
    int32_t GetBitField(uint8_t out[kChannelMapBytes]);
    int32_t UpdateBitField(uint32_t reserved, int32_t startupTime, int32_t startIndex, int32_t maxIndex,
                           bool fromServer, bool fromMetaData);
    void CalcLastReadIndex(int32_t start, int32_t max);
    void DeleteInvalidAudioFrameInfo();
    // The player's read: bytes copied into `out` (at least 8084 bytes), 0 when nothing can be read.
    int32_t ReadPiece(uint8_t* out, int32_t* outIndex);

    // --- metadata ---
    int32_t SetMetaData(const uint8_t* data, int32_t* length);
    int32_t GetMetaData(uint8_t* out, int32_t* length);
    int32_t GetMetaDataLen();
    bool HasBuffer();
    bool NeedGetNearestKeyframeIndex(uint32_t* out);
    void SetNearestKeyframeIndex(int32_t index);
    void ClearKeyFrameFlag();

    // --- selection, requests, peers ---
    int32_t GetDownLoadNextPiece(int32_t peerStart, int32_t peerMax, const uint8_t* peerMap, int32_t peerStartup);
    int32_t GetCdnNextPiece();
    int32_t AddRequest(const KEY& peer, int32_t index);
    int32_t DelRequest(int32_t index);
    bool IsRequestFrom(const KEY& peer, int32_t index);
    int32_t DelTimeOutRequest();
    int32_t SetRequestBit(int32_t index, bool set);
    int32_t CancelRequest(int32_t index);
    int32_t SendHeartBeat();
    bool AddOnePeer(const KEY& key, uint32_t ip, uint16_t port, bool flag, uint8_t natType, uint8_t connType,
                    const uint8_t peerId[20]);
    int32_t DelOnePeer(const KEY& key);
    bool FindPeer(const KEY& key, AutoPtr<ILivePeer>& out);
    bool PeerHasZeroVersion(const KEY& key);
    int GetPeerVersion(const KEY& key);
    bool ReadPieceForUpload(int32_t index, uint8_t sha1[20], uint8_t* data);
    void AddDownloadBytes(int32_t bytes, const KEY& peer);
    void AddUploadBytes(int32_t bytes, const KEY& peer);

    // --- mode, periodic work, reports ---
    void UpdateDownloadMode();
    int32_t GetMode() const { return m_iMode.load(); }
    bool CheckP2pStarted();
    uint32_t GetCacheDurationFromPlayingTimepoint();
    void SetPlayingTimepoint(int64_t timepoint);
    void OnTimer();
    void ReportHeartBeat(bool force);
    void SetPlaySuccess();
    void SetPlayNotSmooth();
    void Set302Url(const char* url);
    bool Get302Url(std::string& out);
    void SetCdnUrl(const char* url);
    bool GetCdnUrl(std::string& out);
    uint32_t IncCreateCount();
    // Frame times by stream position, for the cache-duration rule; no part of the engine feeds
    // them yet, so the list stays empty and the piece-count rule decides the mode.
    void AddFrameInfo(uint32_t timeMs, int64_t pos);

    // --- accessors ---
    const HASH* GetHash() const { return &m_hash; }
    ILivePeerGroup* GetPeerGroup() const { return m_pPeerGroup.get(); }
    int32_t GetStartIndex();
    int32_t GetMaxWriteIndex();
    int32_t GetStartupTime();
    int32_t GetLastReadIndex();
    uint32_t GetRate();
    std::string GetUrl() const { return m_strUrl; }
    int32_t GetState() const { return m_iState.load(); }
    void SetState(int32_t state) { m_iState.store(state); }
    void SetMaxIdx(int32_t max);
    uint32_t GetMaxIdx();
    void SetHeadOffset(uint64_t offset);
    void SetHeadTime(uint64_t time);
    void SetHeadIndex(int32_t index);
    int32_t GetPeerCount();
    // Bytes taken in over the channel's life, from the CDN and from peers, and sent to peers
    // (the report counters restart at every heartbeat; these never do).
    uint64_t GetTotalCdnBytes() const { return m_uTotalCdnBytes.load(); }
    uint64_t GetTotalPeerBytes() const { return m_uTotalP2pBytes.load(); }
    uint64_t GetTotalSentBytes() const { return m_uTotalSentBytes.load(); }

    // The first-channel restart rule fires once per engine run; a new run arms it again.
    static void ResetOneShotRestart();
    // Test aid (korvel-engine's hidden flag): the piece messages this engine sends carry one
    // changed byte after their SHA-1 was taken, so a peer sees a piece whose digest does not match.
    static void SetCorruptUploadsForTest(bool on);
    static bool CorruptUploadsForTest();

private:
    void ClearAllMapsLocked();

    // guarded by m_lock: the ring, maps, window, read position and metadata
    std::unique_ptr<uint8_t[]> m_pMetaData;
    int32_t m_iMetaDataLen = 0;      // -1: the stream has no metadata
    int32_t m_iLastReadIndex = 0;    // next piece the player reads
    std::atomic<int32_t> m_iState{0};  // 1 running, 2 stopped
    HASH m_hash;
    uint64_t m_uCreateTime = 0;
    std::string m_strPlayTag;
    std::string m_strUrl;
    std::unique_ptr<uint8_t[]> m_pPieceHash;  // 20 bytes per slot
    std::unique_ptr<uint8_t[]> m_buffer;      // the ring
    uint8_t m_pBitField[kChannelMapBytes] = {};
    std::unique_ptr<int32_t[]> m_pPieceIndex;  // piece index held in each slot, -1 none
    uint8_t m_pReqBitField[kChannelMapBytes] = {};
    int32_t m_iStartIndex = 0;
    int32_t m_iMaxWriteIndex = 0;
    std::unique_ptr<ILivePeerGroup> m_pPeerGroup;
    std::map<int32_t, PieceRequest> m_mapRequest;  // guarded by m_lockRequest
    uint64_t m_uLastHeartBeat = 0;
    int32_t m_iStartupTime = 0;  // 0: not started
    CLock m_lockRequest;
    CLock m_lock;
    bool m_bNeedHeartBeat = false;
    std::atomic<uint32_t> m_uUploadBytes{0};
    std::atomic<uint32_t> m_uDownloadBytes{0};
    std::atomic<int32_t> m_iMode{0};  // 0 CDN, 1 mixed, 2 P2P
    uint64_t m_uHeadOffset = 0;
    uint64_t m_uHeadTime = 0;
    int32_t m_iHeadIndex = 0;
    uint32_t m_uiMaxIdx = 0;  // newest index the CDN reported
    CLock m_lockUrl;          // guards the two URLs and the redirect count
    std::string m_str302Url;
    std::string m_strCdnUrl;
    uint32_t m_iRequest302Count = 0;
    uint64_t m_uLastTimerTime = 0;  // timer thread only
    std::atomic<bool> m_bP2pStarted{false};
    bool m_bGetKeyFrame = false;
    uint32_t m_iRate = 0;
    int32_t OffsetPieceBeginCache = 0;
    bool m_bNeedNearestKeyframe = false;
    std::atomic<uint64_t> m_uKeyFrameWaitStart{0};
    uint32_t m_uPublishTime = 0;
    uint32_t m_uCurrentTime = 0;
    uint32_t m_uKeyFrameTime = 0;
    uint32_t m_uKeyFrameTimestamp = 0;
    uint32_t m_uPlayingTimepoint = 0;
    uint64_t m_uTimepointSetTime = 0;
    std::vector<FrameInfo> m_vecFrameInfo;

    // guarded by m_lockReport: the heartbeat accumulator and play state
    CLock m_lockReport;
    uint32_t m_uHeartBeatSeq = 0;
    uint64_t m_uCdnBytes = 0;
    uint64_t m_uP2pBytes = 0;
    uint64_t m_uSentBytes = 0;
    std::atomic<uint64_t> m_uTotalCdnBytes{0};
    std::atomic<uint64_t> m_uTotalP2pBytes{0};
    std::atomic<uint64_t> m_uTotalSentBytes{0};
    uint64_t m_uLastReportTime = 0;
    uint64_t m_uPlaySuccessTime = 0;
    bool m_bPlaying = false;
    uint32_t m_uBufferingCount = 0;
};
