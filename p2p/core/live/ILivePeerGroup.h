#pragma once
// The live peers of one channel as the channel sees them: a table of peers keyed by KEY, each
// with its piece map, window and outstanding requests. The peer side provides the classes and
// registers a factory; a channel made while none is registered has no peer table (no peers).
#include <cstdint>

#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Key.h"
#include "p2p/core/base/RefCountedObject.h"

constexpr int kLiveMapBytes = 400;

// One live peer. Every operation is safe from any thread (the peer has its own lock).
class ILivePeer : public RefCountedObject {
public:
    virtual void SetPeerId(const uint8_t peerId[20]) = 0;
    virtual int GetStatus() = 0;
    virtual bool SetStatus(int status) = 0;
    virtual void SetBitField(const uint8_t map[kLiveMapBytes]) = 0;
    // Copies the map (all ones when null) and stores the window values of its heartbeat.
    virtual void UpdateBitField(const uint8_t* map, int32_t startIndex, int32_t maxIndex, uint32_t value,
                                int32_t startupTime) = 0;
    // A consistent copy of the map and window values of the last heartbeat.
    virtual void GetPieceInfo(uint8_t map[kLiveMapBytes], int32_t& startIndex, int32_t& maxIndex,
                              int32_t& startupTime) = 0;
    // Adds or removes one outstanding piece request.
    virtual void ChangeRequestCount(bool add) = 0;
    // 8 minus the outstanding requests, never below 0.
    virtual int GetFreeRequestCount() = 0;
    virtual void AddDownloadBytes(int32_t bytes) = 0;
    virtual void AddUploadBytes(int32_t bytes) = 0;
    virtual bool HasZeroVersion() = 0;
    virtual int GetVersion() = 0;
};

// The table. Its operations never call back into the channel.
class ILivePeerGroup {
public:
    virtual ~ILivePeerGroup() = default;
    // Stores a new peer under the KEY, replacing one stored under the same KEY.
    virtual void AddOnePeer(const KEY& key, uint32_t ip, uint16_t port, bool flag, uint8_t natType, uint8_t connType,
                            const uint8_t peerId[20]) = 0;
    // Removes the peer and takes its bytes of the current window off the two totals; 0 or -1.
    virtual int DelOnePeer(const KEY& key, uint32_t& downloadTotal, uint32_t& uploadTotal) = 0;
    virtual bool FindPeer(const KEY& key, AutoPtr<ILivePeer>& out) = 0;
    // Matches the last 12 bytes of the id.
    virtual bool FindPeerById(const uint8_t peerId[20], AutoPtr<ILivePeer>& out) = 0;
    // The KEY of the first peer (in KEY order) whose id ends in the same 12 bytes.
    virtual bool GetPeerKeyById(const uint8_t /*peerId*/[20], KEY& /*out*/) { return false; }
    // Compares IPv4 address and port only.
    virtual bool PeerExists(const KEY& key) = 0;
    virtual int GetPeerCount() = 0;
    virtual int GetPeerCountUnlocked() = 0;
    // Sends the 421-byte heartbeat to every connected peer that takes it.
    virtual int SendHeartBeat(const uint8_t map[kLiveMapBytes], int32_t startIndex, int32_t maxIndex,
                              uint32_t reserved, int32_t startupTime) = 0;
};

// Makes the peer table of a new channel; null leaves the channel without one.
typedef ILivePeerGroup* (*LivePeerGroupFactory)(const HASH& channel);
void SetLivePeerGroupFactory(LivePeerGroupFactory factory);
ILivePeerGroup* CreateLivePeerGroup(const HASH& channel);
