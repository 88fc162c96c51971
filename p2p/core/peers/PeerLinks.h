#pragma once
// The peer side's parts that the message pool calls: the tracker agent (CTrackerAgent), the
// tracker-reply handler (CTrackHandle), the peer-wire message handler of download tasks and the
// miner tracker. Start-up installs each into the pool as it lands; until then the pool sends
// nothing to a tracker, and drops what only they could handle. ITrackPool is what the reply
// handler needs of the pool above it.
#include <cstdint>

#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Key.h"
#include "p2p/core/net/DataPool.h"

// The vendor tracker client.
class ITrackerAgent {
public:
    virtual ~ITrackerAgent() = default;
    // A copy of the engine's own 20-byte peer id.
    virtual void GetPeerId(uint8_t out[20]) = 0;
    virtual bool IsLogin() = 0;
    // Network order.
    virtual uint32_t GetTrackerIp() = 0;
    // The tracker's port, network order (0: unknown).
    virtual uint16_t GetTrackerPort() { return 0; }
    // Queues the login as urgent.
    virtual void Login() = 0;
    // Copies a tracker message (its length is the big-endian u16 at its start) into the send
    // queue, stamping its own sequence and peer id; urgent ones go first. The caller keeps `msg`.
    virtual void PostMsg(const uint8_t* msg, bool urgent) = 0;
    // The oldest reply when it fits `size` bytes (then `size` becomes its length); false when the
    // queue is empty. A reply longer than `size` is dropped (it would block every later one).
    virtual bool PopMsg(uint8_t* buffer, uint32_t& size) = 0;
    // Waits up to `timeoutMs` unless a reply is queued: 0, or TAMM_WAIT_TIMEOUT.
    virtual int WaitMsg(unsigned int timeoutMs) = 0;
    // The own public IPv4 the last login result gave (network order); 0 before.
    virtual uint32_t GetPublicIp() { return 0; }
    // The agent's UDP socket (-1 when closed); the NAT opening datagram of a stun notify leaves from it.
    virtual int GetUdpSocket() { return -1; }
};

// The key that names the vendor tracker's entries in the pool's track table.
extern const char kVendorTrackerUrl[];

// What the tracker-reply handler needs of the message pool.
class ITrackPool {
public:
    virtual ~ITrackPool() = default;
    // false when the KEY is bound already.
    virtual bool InsertKeyHash(const KEY& key, const HASH& hash) = 0;
    virtual void DelKeyHash(const KEY& key) = 0;
    // Queues a share (add source) of the hash.
    virtual void ShareTask(const HASH& hash) = 0;
    virtual void ActiveAllTrack() = 0;
    // The tracker accepted a login: requests made now are answered, so the pool's tracker step
    // may run now rather than at its next second.
    virtual void TrackerLoggedIn() {}
    // Marks the track of (hash, URL, type) answered; false when there is none.
    virtual bool SetTrackAnswered(const HASH& hash, const char* url, int32_t type) = 0;
    // The least time (seconds) a BitTorrent tracker asks between announces of (hash, URL).
    virtual void SetTrackMinInterval(const HASH& /*hash*/, const char* /*url*/, uint32_t /*seconds*/) {}
    // The HASH bound to the KEY (all zero when none) and the tracker URL of a tracker connection.
    virtual HASH GetKeyHash(const KEY& /*key*/) { return HASH(); }
    virtual bool GetTrackUrlByKey(const KEY& /*key*/, char /*out*/[56]) { return false; }
};

// The tracker-reply handler; each handler checks the bytes it gets itself.
class ITrackHandle {
public:
    virtual ~ITrackHandle() = default;
    virtual void HdTammTrackerLogin(const uint8_t* reply, uint32_t length) = 0;  // 0x0301
    virtual void HdHeartBeat(const uint8_t* reply, uint32_t length) = 0;         // 0x0303
    virtual void HdAddSource(const uint8_t* reply, uint32_t length) = 0;         // 0x0304
    virtual void HdDelSource(const uint8_t* reply, uint32_t length) = 0;         // 0x0305
    virtual void HdGetPeers(const uint8_t* reply, uint32_t length) = 0;          // 0x0306
    virtual void HdTracker0307(const uint8_t* reply, uint32_t length) = 0;       // 0x0307
    virtual void HdStunNotify(const uint8_t* reply, uint32_t length) = 0;        // 0x0312
    virtual void HdSetHandshakeFlags(const uint8_t* reply, uint32_t length) = 0; // 0x0501
    // The BitTorrent tracker steps, messages 20 to 23 of the peer-wire reader.
    virtual void HdBtTrackerPeers(const DataMsg& msg) = 0;
    virtual void SendBtHttpAnnounce(const DataMsg& msg) = 0;
    virtual void SendBtUdpConnect(const DataMsg& msg) = 0;
    virtual void SendBtUdpAnnounce(const DataMsg& msg) = 0;
    // Message 24: the least time between announces an HTTP tracker's answer gave (before its 20).
    virtual void HdBtMinInterval(const DataMsg& /*msg*/) {}
    // Adds and connects one peer of a download task: 0, -1 when not added or not connected, -2
    // when no peer may be added now (the pending-peer step then ends). Address and port in
    // network order; NAT type 0 connects over TCP, any other over reliable UDP.
    virtual int AddOneTammPeer(const HASH& hash, const uint8_t idTail[12], uint32_t ip, uint16_t port, int natType,
                               int versionFlag, int peerKind) = 0;
    // The same for a peer of a live channel.
    virtual int AddOneTlivePeer(const HASH& /*hash*/, const uint8_t /*idTail*/[12], uint32_t /*ip*/,
                                uint16_t /*port*/, int /*natType*/, int /*versionFlag*/) {
        return -1;
    }
};

// The peer-wire handler of download-task connections.
class IPeerWireHandler {
public:
    virtual ~IPeerWireHandler() = default;
    // The 68-byte handshake; `oursFirst` when our own handshake went out first.
    virtual void HdHandShake(const DataMsg& msg, bool oursFirst) = 0;
    // One framed message each (length included, at least 5 bytes); the caller frees the bytes.
    virtual void HdChoke(const DataMsg& msg) = 0;          // 0
    virtual void HdUnChoke(const DataMsg& msg) = 0;        // 1
    virtual void HdInterested(const DataMsg& msg) = 0;     // 2
    virtual void HdNotInterested(const DataMsg& msg) = 0;  // 3
    virtual void HdHave(const DataMsg& msg) = 0;           // 4
    virtual void HdBitField(const DataMsg& msg) = 0;       // 5
    // 6; `useLimit` lets the handler hold the answer back in the upload limit queue.
    virtual void HdRequest(const DataMsg& msg, bool useLimit) = 0;
    virtual void HdPiece(const DataMsg& msg) = 0;          // 7
    virtual void HdCancel(const DataMsg& msg) = 0;         // 8
    virtual void HdMetafileReq(const DataMsg& msg) = 0;    // 9
    virtual void HdMetafileRsp(const DataMsg& msg) = 0;    // 10
    virtual void HdReqTimeout(const DataMsg& msg) = 0;     // 11
    virtual void HdUnHave(const DataMsg& msg) = 0;         // 14
    virtual void HdConnected(const DataMsg& msg) = 0;      // 30
    virtual void HdDisConnected(const DataMsg& msg) = 0;   // 31
    virtual void HdMinerUserId(const DataMsg& msg) = 0;    // 109
    virtual void HdCmdDeclare(const DataMsg& msg) = 0;     // 160
    virtual void HdFixCmd(const DataMsg& msg) = 0;         // 161
    virtual void HdNotifyPeers(const DataMsg& msg) = 0;    // 162
    // Block requests to the connection's peer; DownNextPieceAction gives -1 when the
    // connection has nothing more to ask for.
    virtual int TryDownNextPiece(const KEY& key, int reason) = 0;
    virtual int DownNextPieceAction(const KEY& key, int reason) = 0;
};

// The miner tracker; it has no thread, the pool drives it every 200 ms.
class IMinerTracker {
public:
    virtual ~IMinerTracker() = default;
    virtual void OnTimer() = 0;
    // True while OnTimer has nothing to do (no query waiting to go or for its reply, no reply
    // to hand out), so the pool need not call it until the next query.
    virtual bool Idle() { return false; }
    virtual void QueryMiner(const HASH& hash, uint64_t position, uint32_t length) = 0;
    // The oldest reply (already unscrambled) into `buffer` of `length` bytes; `length` becomes the
    // bytes copied. False when there is none.
    virtual bool PopMinerReply(uint8_t* buffer, uint32_t& length) = 0;
};
