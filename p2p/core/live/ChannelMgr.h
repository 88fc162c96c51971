/*
 * Declares the abstract interface to the channel table and CChannelMgr, the class that implements
 * it. Nearly each call names its channel by HASH, and the calls about one peer add a KEY to pick
 * that peer inside the channel. The HTTP agent is one of the users: from its own thread it reports
 * the live window and the bytes it downloaded. Results come back as plain values, copies or
 * counted references, so a caller needs no lock of the table after a call returns.
 */
#pragma once
// The engine's table of live channels keyed by HASH. Every component reaches a channel through
// it: the call finds the channel, holds a counted reference while the channel works (without the
// table lock) and gives a fixed result when no channel has the HASH.
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "p2p/core/live/Channel.h"
#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Key.h"
#include "p2p/core/base/Lock.h"
#include "p2p/core/net/SpeedCounter.h"

// Callers work against this class and reach the object through Instance(), so they do not depend
// on how the table is stored or locked.
class CChannelMgrInterface {
public:
    // Made on first use; FreeInstance deletes it (closing the channels still in it).
    static CChannelMgrInterface* Instance();
    // A pointer taken from Instance() earlier is dangling after this call, so the threads that use
    // the table have to be finished first. A later Instance() makes a new, empty table.
    static void FreeInstance();
    // Virtual, so that deleting the object through an interface pointer also runs the CChannelMgr
    // destructor, which looks after the channels in the table.
    virtual ~CChannelMgrInterface() = default;

    virtual bool CreateChannel(const HASH& hash, const char* url, const char* playTag) = 0;
    virtual void DeleteChannel(const HASH& hash) = 0;
    virtual bool IsChannelExist(const HASH& hash) = 0;
    // An array parameter is just a pointer in C++: the 20 is a promise by the caller and the
    // compiler does not check it. The same holds for the map, out and sha1 parameters below.
    virtual bool IsPeerIdExist(const HASH& hash, const uint8_t peerId[20]) = 0;
    virtual int32_t SetPeerId(const HASH& hash, const KEY& key, const uint8_t peerId[20]) = 0;
    virtual bool SetPeerBitField(const HASH& hash, const KEY& key, const uint8_t map[kChannelMapBytes]) = 0;
    virtual bool AddOnePeer(const HASH& hash, const KEY& key, uint32_t ip, uint16_t port, bool flag, uint8_t natType,
                            uint8_t connType, const uint8_t peerId[20]) = 0;
    virtual int32_t GetPeerStatus(const HASH& hash, const KEY& key) = 0;
    virtual bool SetPeerStatus(const HASH& hash, const KEY& key, int32_t status) = 0;
    virtual int32_t GetStartIndex(const HASH& hash) = 0;
    virtual int32_t GetMaxWriteIndex(const HASH& hash) = 0;
    virtual int32_t GetStartupTime(const HASH& hash) = 0;
    virtual int32_t GetBitField(const HASH& hash, uint8_t out[kChannelMapBytes]) = 0;
    // map is a bare pointer without a length, unlike the sized form in SetPeerBitField, so the
    // signature does not tell how many bytes it must have.
    virtual int32_t UpdatePeerBitField(const HASH& hash, const KEY& key, const uint8_t* map, uint32_t reserved,
                                       int32_t startupTime, int32_t startIndex, int32_t maxIndex) = 0;
    // The HTTP agent calls this for the live window in an error answer: reserved 0, the head's tt,
    // idx and max as startupTime, startIndex and maxIndex, fromServer true and fromMetaData false.
    virtual int32_t UpdateBitField(const HASH& hash, uint32_t reserved, int32_t startupTime, int32_t startIndex,
                                   int32_t maxIndex, bool fromServer, bool fromMetaData) = 0;
    virtual bool WritePiece(const HASH& hash, int32_t index, const uint8_t sha1[20], const uint8_t* data) = 0;
    // Here sha1 and data are outputs, while WritePiece takes both as input. Neither call passes a
    // length for data, so the caller must know the size of a piece.
    virtual bool ReadPieceForUpload(const HASH& hash, int32_t index, uint8_t sha1[20], uint8_t* data) = 0;
    virtual int32_t GetDownLoadNextPiece(const HASH& hash, const KEY& key) = 0;
    virtual int32_t GetCdnNextPiece(const HASH& hash) = 0;
    virtual int32_t ChangeRequestCount(const HASH& hash, const KEY& key, bool add) = 0;
    virtual int32_t AddRequest(const HASH& hash, const KEY& key, int32_t index) = 0;
    virtual int32_t GetFreeRequestCount(const HASH& hash, const KEY& key) = 0;
    virtual int32_t DelRequest(const HASH& hash, int32_t index) = 0;
    // Takes no HASH, so it cannot be limited to one channel; the same goes for SendAllHeartBeat
    // and OnTimer.
    virtual int32_t DelAllTimeOutRequest() = 0;
    virtual bool IsRequestFrom(const HASH& hash, const KEY& key, int32_t index) = 0;
    virtual bool PeerExists(const HASH& hash, const KEY& key) = 0;
    virtual int32_t SetRequestBit(const HASH& hash, int32_t index, bool set) = 0;
    virtual int32_t SendAllHeartBeat() = 0;
    virtual int32_t DelOnePeer(const HASH& hash, const KEY& key) = 0;
    // The counted reference in out keeps the channel alive even if another thread deletes it from
    // the table meanwhile. A caller should hold on to the AutoPtr itself, since a bare pointer
    // taken from it lasts no longer than the reference.
    virtual bool FindChannel(const HASH& hash, AutoPtr<CChannel>& out) = 0;
    virtual int32_t GetChannelCount() = 0;
    virtual int32_t GetPeerCount(const HASH& hash) = 0;
    // The HTTP agent calls this for live headers and live ranges, after it has released its own
    // record lock. Its other downloads are counted elsewhere.
    virtual void AddDownloadBytes(const HASH& hash, const KEY& key, int32_t count) = 0;
    virtual void AddUploadBytes(const HASH& hash, const KEY& key, int32_t count) = 0;
    // Gives copies of the hashes. A channel can be closed before the caller gets to its entry, so
    // each later call with such a hash may find no channel.
    virtual int32_t GetAllChannelHash(std::list<HASH>& out) = 0;
    virtual bool PeerHasZeroVersion(const HASH& hash, const KEY& key) = 0;
    // Closes every channel but `keep` (all of them for null).
    virtual void CloseAllChannelExcept(const HASH* keep) = 0;
    virtual void SetChannelState(const HASH& hash, int32_t state) = 0;
    virtual int32_t GetChannelState(const HASH& hash) = 0;
    // The player's read: bytes, 0 nothing now, -1 no channel, -2 with *length = 8084 for a short buffer.
    virtual int32_t ReadData(const HASH& hash, uint8_t* buffer, int32_t* length, int32_t* outIndex) = 0;
    virtual int32_t ReadMetaData(const HASH& hash, uint8_t* buffer, int32_t* length) = 0;
    virtual int32_t GetPeerVersion(const HASH& hash, const KEY& key) = 0;
    virtual int32_t SetMetaData(const HASH& hash, const uint8_t* data, int32_t* length) = 0;
    virtual int32_t GetMetaData(const HASH& hash, uint8_t* buffer, int32_t* length) = 0;
    virtual int32_t GetMetaDataLen(const HASH& hash) = 0;
    virtual bool HasBuffer(const HASH& hash) = 0;
    virtual uint32_t GetRate(const HASH& hash) = 0;
    virtual int32_t GetMode(const HASH& hash) = 0;
    // Sets the mode from the buffer now, outside the channel's 3-second step.
    virtual void UpdateDownloadMode(const HASH& hash) = 0;
    // This setter and the next three get their value by pointer. The agent passes the addresses of
    // variables that end with its deferred call, so a pointer must not be kept after the return.
    virtual void SetHeadOffset(const HASH& hash, const uint64_t* offset) = 0;
    virtual void SetHeadTime(const HASH& hash, const uint64_t* time) = 0;
    virtual void SetHeadIndex(const HASH& hash, const int32_t* index) = 0;
    virtual void SetMaxIdx(const HASH& hash, const int32_t* max) = 0;
    virtual int32_t CancelRequest(const HASH& hash, const int32_t* index) = 0;
    // Returned by value: the caller owns its copy, which stays valid after the channel is gone.
    // Get302Url and GetCdnUrl fill a string of the caller for the same effect, and their bool
    // tells whether there was one.
    virtual std::string GetUrl(const HASH& hash) = 0;
    virtual void Set302Url(const HASH& hash, const char* url) = 0;
    virtual bool Get302Url(const HASH& hash, std::string& out) = 0;
    virtual uint32_t IncCreateCount(const HASH& hash) = 0;
    virtual void SetCdnUrl(const HASH& hash, const char* url) = 0;
    virtual bool GetCdnUrl(const HASH& hash, std::string& out) = 0;
    virtual void OnTimer() = 0;
    virtual bool CheckP2pStarted(const HASH& hash) = 0;
    virtual void ClearKeyFrameFlag(const HASH& hash) = 0;
    virtual bool NeedGetNearestKeyframeIndex(const HASH& hash, uint32_t* out) = 0;
    virtual void SetNearestKeyframeIndex(const HASH& hash, int32_t index) = 0;
    virtual void SetPlayingTimepoint(const HASH& hash, int64_t timepoint) = 0;
    virtual void SetPlaySuccess(const HASH& hash) = 0;
    virtual void SetPlayNotSmooth(const HASH& hash) = 0;
};

// Besides the table interface it is an ISpeedOwner. The object therefore has two base parts, and a
// cast between them must go through the compiler, not through void*.
class CChannelMgr : public CChannelMgrInterface, public ISpeedOwner {
public:
    CChannelMgr() = default;
    // Has to give back the references itself, since the map holds bare pointers and destroying it
    // releases nothing.
    ~CChannelMgr() override;

    bool CreateChannel(const HASH& hash, const char* url, const char* playTag) override;
    void DeleteChannel(const HASH& hash) override;
    bool IsChannelExist(const HASH& hash) override;
    bool IsPeerIdExist(const HASH& hash, const uint8_t peerId[20]) override;
    int32_t SetPeerId(const HASH& hash, const KEY& key, const uint8_t peerId[20]) override;
    bool SetPeerBitField(const HASH& hash, const KEY& key, const uint8_t map[kChannelMapBytes]) override;
    bool AddOnePeer(const HASH& hash, const KEY& key, uint32_t ip, uint16_t port, bool flag, uint8_t natType,
                    uint8_t connType, const uint8_t peerId[20]) override;
    int32_t GetPeerStatus(const HASH& hash, const KEY& key) override;
    bool SetPeerStatus(const HASH& hash, const KEY& key, int32_t status) override;
    int32_t GetStartIndex(const HASH& hash) override;
    int32_t GetMaxWriteIndex(const HASH& hash) override;
    int32_t GetStartupTime(const HASH& hash) override;
    int32_t GetBitField(const HASH& hash, uint8_t out[kChannelMapBytes]) override;
    int32_t UpdatePeerBitField(const HASH& hash, const KEY& key, const uint8_t* map, uint32_t reserved,
                               int32_t startupTime, int32_t startIndex, int32_t maxIndex) override;
    int32_t UpdateBitField(const HASH& hash, uint32_t reserved, int32_t startupTime, int32_t startIndex,
                           int32_t maxIndex, bool fromServer, bool fromMetaData) override;
    bool WritePiece(const HASH& hash, int32_t index, const uint8_t sha1[20], const uint8_t* data) override;
    bool ReadPieceForUpload(const HASH& hash, int32_t index, uint8_t sha1[20], uint8_t* data) override;
    int32_t GetDownLoadNextPiece(const HASH& hash, const KEY& key) override;
    int32_t GetCdnNextPiece(const HASH& hash) override;
    int32_t ChangeRequestCount(const HASH& hash, const KEY& key, bool add) override;
    int32_t AddRequest(const HASH& hash, const KEY& key, int32_t index) override;
    int32_t GetFreeRequestCount(const HASH& hash, const KEY& key) override;
    int32_t DelRequest(const HASH& hash, int32_t index) override;
    int32_t DelAllTimeOutRequest() override;
    bool IsRequestFrom(const HASH& hash, const KEY& key, int32_t index) override;
    bool PeerExists(const HASH& hash, const KEY& key) override;
    int32_t SetRequestBit(const HASH& hash, int32_t index, bool set) override;
    int32_t SendAllHeartBeat() override;
    int32_t DelOnePeer(const HASH& hash, const KEY& key) override;
    bool FindChannel(const HASH& hash, AutoPtr<CChannel>& out) override;
    int32_t GetChannelCount() override;
    int32_t GetPeerCount(const HASH& hash) override;
    void AddDownloadBytes(const HASH& hash, const KEY& key, int32_t count) override;
    void AddUploadBytes(const HASH& hash, const KEY& key, int32_t count) override;
    int32_t GetAllChannelHash(std::list<HASH>& out) override;
    bool PeerHasZeroVersion(const HASH& hash, const KEY& key) override;
    void CloseAllChannelExcept(const HASH* keep) override;
    void SetChannelState(const HASH& hash, int32_t state) override;
    int32_t GetChannelState(const HASH& hash) override;
    int32_t ReadData(const HASH& hash, uint8_t* buffer, int32_t* length, int32_t* outIndex) override;
    int32_t ReadMetaData(const HASH& hash, uint8_t* buffer, int32_t* length) override;
    int32_t GetPeerVersion(const HASH& hash, const KEY& key) override;
    int32_t SetMetaData(const HASH& hash, const uint8_t* data, int32_t* length) override;
    int32_t GetMetaData(const HASH& hash, uint8_t* buffer, int32_t* length) override;
    int32_t GetMetaDataLen(const HASH& hash) override;
    bool HasBuffer(const HASH& hash) override;
    uint32_t GetRate(const HASH& hash) override;
    int32_t GetMode(const HASH& hash) override;
    void UpdateDownloadMode(const HASH& hash) override;
    void SetHeadOffset(const HASH& hash, const uint64_t* offset) override;
    void SetHeadTime(const HASH& hash, const uint64_t* time) override;
    void SetHeadIndex(const HASH& hash, const int32_t* index) override;
    void SetMaxIdx(const HASH& hash, const int32_t* max) override;
    int32_t CancelRequest(const HASH& hash, const int32_t* index) override;
    std::string GetUrl(const HASH& hash) override;
    void Set302Url(const HASH& hash, const char* url) override;
    bool Get302Url(const HASH& hash, std::string& out) override;
    uint32_t IncCreateCount(const HASH& hash) override;
    void SetCdnUrl(const HASH& hash, const char* url) override;
    bool GetCdnUrl(const HASH& hash, std::string& out) override;
    void OnTimer() override;
    bool CheckP2pStarted(const HASH& hash) override;
    void ClearKeyFrameFlag(const HASH& hash) override;
    bool NeedGetNearestKeyframeIndex(const HASH& hash, uint32_t* out) override;
    void SetNearestKeyframeIndex(const HASH& hash, int32_t index) override;
    void SetPlayingTimepoint(const HASH& hash, int64_t timepoint) override;
    void SetPlaySuccess(const HASH& hash) override;
    void SetPlayNotSmooth(const HASH& hash) override;

private:
    // A counted reference to the peer of a channel's table.
    bool FindPeer(const HASH& hash, const KEY& key, AutoPtr<ILivePeer>& out);

    // A lookup has to take its channel reference before it lets go of this lock. Otherwise another
    // thread could remove the entry in between and release the last reference, leaving the caller
    // with a freed channel.
    CLock m_lock;  // guards m_mapChannel
    // As the pointers are bare, the counting is manual: an insert leaves one reference with the
    // table, and an erase must release it. Assigning over an existing entry without a release
    // would leak the old channel.
    std::map<HASH, CChannel*> m_mapChannel;  // each entry holds one reference
};
