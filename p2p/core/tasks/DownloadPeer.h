#pragma once
// The remote peers of a download task: one CPeer per connection (address, peer id and
// what it tells, status, the announced piece bitfield, its outstanding block requests, traffic
// counters with 10-second speeds, the miner user id) and the task's one table of them,
// CPeerGroup, which the task makes and owns.
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "p2p/core/base/Key.h"
#include "p2p/core/base/Lock.h"
#include "p2p/core/base/RefCountedObject.h"
#include "p2p/core/base/PeerIdentity.h"

class CMinerFlowCounter;

class CPeer : public RefCountedObject, public CPeerIdentity {
public:
    // Address and port in network order; a null id reads as twenty "0" characters. Miner traffic
    // is counted in `miners` (null: the engine's counter).
    CPeer(uint32_t ip, uint16_t port, bool flag, uint8_t natType, uint8_t connType, const uint8_t* peerId,
          int peerKind, CMinerFlowCounter* miners = nullptr);

    void SetProtocolEx();
    bool GetProtocolEx();
    // The peer greeted with the vendor text: a vendor peer from now on.
    void SetVendorPeer();
    bool HasZeroVersion();

    int GetStatus();
    void SetStatus(int status);

    // A copy of the bitfield (empty when none is known).
    std::vector<uint8_t> GetBitField();
    bool HasBitField();
    int32_t GetBitFieldLength();
    // Replaces the bitfield with a copy; the status is left alone.
    void SetBitField(const uint8_t* bytes, int32_t length);
    // 1 when the peer had no bitfield: n zero (or, Full, all-set) bytes and status 2; else 0.
    int InitBitField(int32_t n);
    int InitFullBitField(int32_t n);
    void SetBit(uint32_t index);
    void ClearBit(uint32_t index);
    bool HasPiece(uint32_t index);
    // A handshaken vendor peer, not a miner, whose known bitfield lacks the piece.
    bool NeedPiece(uint32_t index);

    void AddDownloadBytes(int32_t bytes);
    void AddUploadBytes(int32_t bytes);
    uint8_t GetIdleTicks();
    void TickIdle();
    // One more idle tick, wrapping from 255 to 0; received bytes reset it.
    uint8_t IncIdleCount();

    // Up to two outstanding block requests, each (piece index, offset in piece); empty slots are
    // (-1, 0). The task guards them with its request lock, not with the peer's lock.
    struct RequestSlots {
        int32_t index[2] = {-1, -1};
        uint32_t offset[2] = {0, 0};
        int count = 0;
        uint64_t lastMs = 0;  // last request sent or answered, on the task side's clock
    };
    RequestSlots& Slots() { return m_slots; }

    // The four cookie bytes and a zero byte.
    void GetCookie(uint8_t out[5]);
    void SetCookie(const uint8_t cookie[4]);
    int SetMinerUserId(uint32_t id);
    uint32_t GetMinerUserId();
    int GetPeerKind();

private:
    bool BitInRangeLocked(uint32_t index) const;
    int InitBitFieldLocked(int32_t n, uint8_t fill);

    CMinerFlowCounter* const m_miners;
    // Every field is under the identity's one lock: the peer thread writes them while the task
    // timer reads them.
    int m_status = 0;
    uint8_t m_protocolEx = 0;
    std::vector<uint8_t> m_bitfield;
    bool m_hasBitfield = false;
    uint8_t m_idleTicks = 0;
    int m_peerKind;
    uint8_t m_cookie[4] = {};
    uint32_t m_minerUserId = 0;
    RequestSlots m_slots;
};

// Counted: the task holds it, and a caller working on the table keeps it alive meanwhile.
class CPeerGroup : public RefCountedObject {
public:
    explicit CPeerGroup(CMinerFlowCounter* miners = nullptr) : m_miners(miners) {}
    ~CPeerGroup() override;
    CPeerGroup(const CPeerGroup&) = delete;
    CPeerGroup& operator=(const CPeerGroup&) = delete;

    // Replaces any entry of the KEY. 0.
    int AddOnePeer(const KEY& key, uint32_t ip, uint16_t port, bool flag, uint8_t natType, uint8_t connType,
                   const uint8_t* peerId, int peerKind);
    // Subtracts the peer's windows from *down and *up (when given) and removes it: 0, -1 when absent.
    int DelOnePeer(const KEY& key, int32_t* down, int32_t* up);
    // The first entry in KEY order whose id ends with the 12 bytes.
    bool GetPeerKeyById(const uint8_t tail[12], KEY& out);
    bool FindPeerById(const uint8_t tail[12], AutoPtr<CPeer>& out);
    bool FindPeer(const KEY& key, AutoPtr<CPeer>& out);
    bool FindPeerByAddr(uint32_t ip, uint16_t port, AutoPtr<CPeer>& out);
    // Every peer for kind 0, else those of that kind.
    int GetPeerCount(int kind);
    int32_t GetDownSpeedOfKind(int kind);
    // The KEYs in table order (for sends to every peer of the task).
    std::vector<KEY> GetKeys();
    // Runs `fn` on every entry in KEY order under the table's lock.
    void ForEach(const std::function<void(const KEY&, CPeer&)>& fn);

private:
    CMinerFlowCounter* const m_miners;
    CLock m_lock;
    std::map<KEY, CPeer*> m_peers;  // each entry holds one reference
};
