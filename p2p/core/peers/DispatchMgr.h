#pragma once
// The engine's one demultiplexer between the sockets and the message pool: one record per
// connection KEY, the framing of each connection recognised and applied (received bytes become
// whole messages in CDataPool), and every message the engine sends framed by its connection's
// dispatcher. Lock order: the pool's peer-message lock, a live peer group's lock, this manager's
// lock, then CDataPool's; fragments are taken from their queues outside this manager's lock.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Key.h"
#include "p2p/core/base/Lock.h"
#include "p2p/core/net/DataPool.h"
#include "p2p/core/peers/Dispatch.h"

struct Fragment;

class CDispatchMgrInterface {
public:
    // Created on first use with the CDataPool singleton; FreeInstance deletes both.
    static CDispatchMgrInterface* Instance();
    static void FreeInstance();
    virtual ~CDispatchMgrInterface() = default;

    // Starts and stops the socket facade (fragment queues, reliable UDP, poll threads).
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Type 1 TCP listen socket, 2 UDP socket whose datagrams stay plain, 3 UDP socket feeding the
    // reliable transport; the socket id, -1 for another type or a failure. Port in host order.
    virtual int CreateListenSock(int type, uint16_t port) = 0;
    // The same types towards ip:port (network order).
    virtual int CreateSock(int type, uint32_t ip, uint16_t port) = 0;
    virtual bool AddListenSock(int sock) = 0;
    // Registers the KEY's connection with the protocol and hands its socket to the poll threads;
    // false when the KEY has a record already.
    virtual bool AddTcpConnection(int protocol, const KEY& key) = 0;
    virtual bool AddUdpConnection(int protocol, const KEY& key) = 0;
    // The same over reliable UDP; false also when the reliable-UDP manager does not connect.
    virtual bool AddTudpConnection(int protocol, const KEY& key, uint8_t peerNatType, const uint8_t* peerId20,
                                   const HASH& hash) = 0;
    // Closes the KEY's reliable-UDP connection and, when the manager owns it, its socket; drops
    // the record. true when a record was removed.
    virtual bool CloseConnection(const KEY& key) = 0;
    // Sends one whole message through its connection's dispatcher: bytes sent, 0 or less when
    // nothing was (-1 without a record). Sets the message's transport byte. The caller keeps the bytes.
    virtual int SendData(DataMsg& msg) = 0;
    // Without `out`: frames every waiting socket fragment, then reports the oldest message's
    // length (false when there is none, or -1 and false for a bad record). With `out`: takes the
    // oldest message (the caller frees its bytes).
    virtual bool RecvData(DataMsg* out, int32_t* length) = 0;
    // The same over the reliable-UDP fragment queue.
    virtual bool RecvTudpData(DataMsg* out, int32_t* length) = 0;
};

// A connection's record as the manager holds it (for logs and tests).
struct ConnInfo {
    int32_t protocol = 0;
    int32_t handshakeSeen = 0;
    int32_t transport = 0;
    uint32_t length = 0;
    uint32_t capacity = 0;
    uint8_t crcMode = 0;
    bool failed = false;
};

// The message queue as the dispatchers and the pool's readers see it: the same queue, with the
// messages each connection has waiting counted (their queue cost), so that one connection cannot
// fill it; and read by connection in turn, one message of each connection that has some, so that
// one connection's backlog does not hold back the others' messages. A connection's own messages
// keep their order. Messages moved out of the queue to wait for their turn still count against
// the queue's bound (its room shrinks by what they cost).
class CCountedPool : public CDataPool {
public:
    explicit CCountedPool(CDataPool* queue);
    ~CCountedPool() override;  // frees the messages still waiting for their turn
    bool PushMsg(const DataMsg& msg) override;
    // The oldest message of the connection whose turn it is (peek or take, as CDataPool's).
    bool PopMsg(DataMsg* out, int32_t* length) override;
    uint64_t QueuedBytes(const KEY& key);

private:
    static uint64_t CostOf(const DataMsg& msg) { return 64 + uint64_t(msg.length > 0 ? msg.length : 0); }
    void Take(const KEY& key, uint64_t cost);
    void Uncount(const KEY& key, uint64_t cost);  // under the lock
    // Under the lock: moves everything the queue holds to its connection's turn; true when a bad
    // record (negative length) was dropped meanwhile.
    bool MoveQueued();
    // Under the lock: the queue's room is its bound less what waits for a turn.
    void ShrinkQueueRoom();

    CDataPool* m_queue;
    uint64_t m_maxBytes;  // the queue's bound as configured
    CLock m_lock;
    std::map<KEY, uint64_t> m_queued;
    std::map<KEY, std::deque<DataMsg>> m_waiting;  // moved out of the queue, by connection
    std::deque<KEY> m_turns;                       // connections with messages waiting, next first
    uint64_t m_waitingBytes = 0;
};

// The most the messages of one connection may cost in the queue (64 bytes a message and its
// bytes): a peer that sends faster than the engine reads is closed, not queued without end.
constexpr uint64_t kMaxQueuedPerConnection = 2u << 20;

class CDispatchMgr : public CDispatchMgrInterface {
public:
    // Messages go to `pool` (null: the CDataPool singleton).
    explicit CDispatchMgr(CDataPool* pool = nullptr);
    ~CDispatchMgr() override;
    CDispatchMgr(const CDispatchMgr&) = delete;
    CDispatchMgr& operator=(const CDispatchMgr&) = delete;

    void Start() override;
    void Stop() override;
    int CreateListenSock(int type, uint16_t port) override;
    int CreateSock(int type, uint32_t ip, uint16_t port) override;
    bool AddListenSock(int sock) override;
    bool AddTcpConnection(int protocol, const KEY& key) override;
    bool AddUdpConnection(int protocol, const KEY& key) override;
    bool AddTudpConnection(int protocol, const KEY& key, uint8_t peerNatType, const uint8_t* peerId20,
                           const HASH& hash) override;
    bool CloseConnection(const KEY& key) override;
    int SendData(DataMsg& msg) override;
    bool RecvData(DataMsg* out, int32_t* length) override;
    bool RecvTudpData(DataMsg* out, int32_t* length) override;

    // The BitTorrent tracker framings (protocols 6 and 7) plug in here; until then those
    // connections use the generic dispatcher. The dispatcher must outlive the manager.
    void SetTrackerDispatcher(int protocol, CDispatch* dispatcher);
    bool GetConnInfo(const KEY& key, ConnInfo& out);
    size_t GetConnCount();
    // The open connections of one framing, by transport (TCP, reliable UDP).
    void CountConnections(int32_t protocol, int& tcp, int& tudp);
    // Buffer bytes the records hold, of one source (network order) or of all (0).
    uint64_t GetBufferedBytes(uint32_t ip = 0);

private:
    bool Register(int protocol, const KEY& key, int32_t transport, bool ownsSocket);
    bool Receive(DataMsg* out, int32_t* length, bool reliable);
    void OnFragment(const Fragment& fragment, bool reliable);
    // A fragment for a known record: events, or bytes appended, recognised and framed.
    void OnRecordFragment(const Fragment& fragment, bool reliable, ConnRecord& record);
    CDispatch* DispatcherFor(int32_t protocol);
    // Under the lock: a record's buffer went from `before` to `after` bytes.
    void Account(uint32_t ip, uint32_t before, uint32_t after);
    // Under the lock: closes the connections holding the most until the source and the total
    // are within their bounds.
    void Trim(uint32_t ip);
    void FailLargest(uint32_t ip);
    void StopReadingIfFailed(const KEY& key, ConnRecord& record);

    CDataPool* m_pool;
    CCountedPool m_counted;  // what the dispatchers queue into
    std::unique_ptr<CDispatch> m_generic, m_bt, m_tammHttp, m_tamm, m_tammPlus, m_tlive;
    CDispatch* m_btHttpTracker = nullptr;
    CDispatch* m_btUdpTracker = nullptr;
    std::vector<uint8_t> m_recvBuffer;  // the sockets' queue copies into it (reliable UDP hands its blocks over)
    CLock m_lock;
    std::map<KEY, ConnRecord> m_records;
    // Sockets this manager made or was handed for one connection; only these does it close.
    // Listen sockets and sockets that carry many reliable-UDP connections (or the tracker
    // agent's) are never in it.
    std::set<int> m_ownedSockets;
    std::map<uint32_t, uint64_t> m_bufferedBySource;
    uint64_t m_bufferedTotal = 0;
};

// Sends one whole message on a peer connection through the engine's dispatch manager; true when
// more than 0 bytes went out. The caller keeps the bytes.
bool SendPacket(const KEY& key, const uint8_t* bytes, uint32_t length);
