#pragma once
// The pool's peer-wire handler of download-task connections (IPeerWireHandler): the handshake in
// both directions, every task message after it, the block requests to a peer and the serving of
// blocks. Per-peer and per-task state lives in the task manager (ITaskMgr); per-connection state
// (the KEY-to-HASH binding, limits, retry lists) in the pool (IPeerWirePool).
#include <cstdint>
#include <functional>
#include <map>

#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Key.h"
#include "p2p/core/base/Lock.h"
#include "p2p/core/peers/PeerLinks.h"
#include "p2p/core/peers/PeerWire.h"

class CDispatchMgrInterface;
class CMsgLimitLayer;
class ITaskMgr;

// What the handler needs of the message pool.
class IPeerWirePool {
public:
    virtual ~IPeerWirePool() = default;
    virtual bool GetHashByKey(const KEY& key, HASH& out) = 0;
    virtual bool InsertKeyHash(const KEY& key, const HASH& hash) = 0;
    virtual void DelKeyHash(const KEY& key) = 0;
    virtual void AddDownBytes(int32_t n) = 0;
    virtual void AddUpBytes(int32_t n) = 0;
    virtual void SendHaveToPeers(const HASH& hash, uint32_t index) = 0;
    virtual bool IsUploadPaused() = 0;
    // Retry lists: a block-request retry (5000 ms) after a time-out, the wait-piece list (3000 ms).
    virtual void AddTimeoutKey(const KEY& key, uint8_t kind) = 0;
    virtual void AddWaitPieceKey(const KEY& key) = 0;
    // Whether the task's uploads / downloads go through the rate-limit queues now.
    virtual bool IsUpLimit(const HASH& /*hash*/) { return false; }
    virtual bool IsDownLimit(const HASH& /*hash*/) { return false; }
};

struct PeerWireLinks {
    IPeerWirePool* pool = nullptr;
    ITaskMgr* tasks = nullptr;
    CDispatchMgrInterface* dispatch = nullptr;  // null: the engine's
    CMsgLimitLayer* limits = nullptr;           // null: the engine's rate-limit layer
    // The own peer id, the four handshake flags from the tracker, the TCP listen port (host order).
    std::function<void(uint8_t[20])> ownId;
    std::function<void(uint8_t[4])> handshakeFlags;
    std::function<uint16_t()> listenPort;
    // Engine switches: uploading and P2P downloading (both on when unset).
    std::function<bool()> uploadOn;
    std::function<bool()> p2pDownloadOn;
    // Milliseconds of a steady clock (for the serving window).
    std::function<uint64_t()> nowMs;
    // Frees room for a block that found the disk full (deletes the oldest other task): true
    // when something was freed.
    std::function<bool(const HASH&)> freeSpace;
    // The key metainfo is scrambled with between two scrambling versions.
    uint32_t metainfoKey = 0;
};

class CMsgHandle : public IPeerWireHandler {
public:
    // Each connection's upload budget. In one second it may have this many block requests served
    // and this many bytes of answers (blocks and metainfo); more block requests are answered with
    // message 11, so a peer that pipelines without bound is throttled.
    static constexpr int kServePerSecond = 2048;
    static constexpr uint32_t kUploadBytesPerSecond = 32u << 20;
    // A peer needs the metainfo once; a connection gets it at most once in this time and other
    // requests are not answered, so a flood of 25-byte requests cannot pull the file out again and again.
    static constexpr uint64_t kMetainfoEveryMs = 10000;
    // Block-request retries after time-outs while the peer's count stays at most this.
    static constexpr int kTimeoutRetries = 5;

    explicit CMsgHandle(const PeerWireLinks& links);

    void HdHandShake(const DataMsg& msg, bool oursFirst) override;
    void HdChoke(const DataMsg& msg) override;
    void HdUnChoke(const DataMsg& msg) override;
    void HdInterested(const DataMsg& msg) override;
    void HdNotInterested(const DataMsg& msg) override;
    void HdHave(const DataMsg& msg) override;
    void HdBitField(const DataMsg& msg) override;
    void HdRequest(const DataMsg& msg, bool useLimit) override;
    void HdPiece(const DataMsg& msg) override;
    void HdCancel(const DataMsg& msg) override;
    void HdMetafileReq(const DataMsg& msg) override;
    void HdMetafileRsp(const DataMsg& msg) override;
    void HdReqTimeout(const DataMsg& msg) override;
    void HdUnHave(const DataMsg& msg) override;
    void HdConnected(const DataMsg& msg) override;
    void HdDisConnected(const DataMsg& msg) override;
    void HdMinerUserId(const DataMsg& msg) override;
    void HdCmdDeclare(const DataMsg& msg) override;
    void HdFixCmd(const DataMsg& msg) override;
    void HdNotifyPeers(const DataMsg& msg) override;
    int TryDownNextPiece(const KEY& key, int reason) override;
    int DownNextPieceAction(const KEY& key, int reason) override;

private:
    bool Send(const KEY& key, const uint8_t* bytes, uint32_t length);
    void Drop(const HASH& hash, const KEY& key);
    void Close(const KEY& key);
    // The checked message of a bound connection; false (after dropping on a bad one) otherwise.
    // lengthLog: the handler's length message, a format given the received length.
    bool Take(const DataMsg& msg, HASH& hash, peerwire::Message& out, const char* lengthLog);
    void SendReqTimeout(const KEY& key, const uint8_t request[17]);
    // Takes `bytes` of the connection's budget (and, for a block, one request of the window);
    // false, nothing taken, when the budget does not allow it now.
    bool ServeAllowed(const KEY& key, uint32_t bytes, bool block);
    // Whether the connection may have the metainfo now; true marks it sent.
    bool MetainfoDue(const KEY& key);
    void SendOurHandshake(const HASH& hash, const KEY& key, bool vendor, const uint8_t* echoedId);
    CDispatchMgrInterface* Dispatch();
    CMsgLimitLayer* Limits();
    // Both ends speak a scrambling version: metainfo goes scrambled.
    bool ScrambledMetainfo(const HASH& hash, const KEY& key);
    int OwnVersion();  // decimal digits 4-7 of the own peer id
    static void LogFrom(const char* format, const KEY& key);  // format takes the peer's address and port
    // Counts a message of the task as traffic: the pool, the 10-second window, the task and peer.
    void CountDown(const HASH& hash, const KEY& key, int32_t bytes);
    // The same for bytes that went out to the peer.
    void CountUp(const HASH& hash, const KEY& key, int32_t bytes);
    void ForgetBudget(const KEY& key);

    PeerWireLinks m_links;
    CLock m_requestLock;  // serialises DownNextPieceAction
    CLock m_serveLock;
    struct UploadBudget {
        uint64_t startMs = 0;  // the current one-second window
        int served = 0;
        uint64_t bytes = 0;
        bool metainfoSent = false;
        uint64_t metainfoMs = 0;
    };
    // Starts a new window when a second has passed (or the clock went back).
    static void Roll(UploadBudget& b, uint64_t now);
    std::map<KEY, UploadBudget> m_serve;
};
