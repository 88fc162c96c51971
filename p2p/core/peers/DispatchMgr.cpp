/*
 * Holds the table of connections and moves their bytes from the socket layer to the engine's
 * message queue. A Receive call without an output message drains the waiting fragments; OnFragment
 * finds each one's record, buffers the bytes, recognises the protocol and lets the matching
 * dispatcher queue whole messages. CCountedPool stands between the dispatchers and the shared
 * queue, counting bytes per connection and handing messages out in turns. After each fragment the
 * buffer totals are updated and the largest holders closed when a limit is passed. The table and
 * totals are guarded by the manager's m_lock, which is taken before the pool's own lock.
 */
#include "p2p/core/peers/DispatchMgr.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/net/FragmentPool.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/ThreadMgr.h"
#include "p2p/core/peers/BtDispatch.h"
#include "p2p/core/peers/ProtocolSniffer.h"
#include "p2p/core/peers/TammDispatch.h"
#include "p2p/core/peers/TammHttpDispatch.h"
#include "p2p/core/peers/TammPlusDispatch.h"
#include "p2p/core/peers/TliveDispatch.h"

namespace {
std::mutex g_instanceMutex;
CDispatchMgr* g_instance = nullptr;
constexpr uint32_t kRecvSize = 66560;  // the socket layer's largest read
}  // namespace

CDispatchMgrInterface* CDispatchMgrInterface::Instance() {
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    if (!g_instance) g_instance = new CDispatchMgr(CDataPool::Instance());
    return g_instance;
}

void CDispatchMgrInterface::FreeInstance() {
    // The pointer is taken out under the mutex, but the delete runs without it. The manager goes
    // before the data pool because its m_counted still points at that pool. A later Instance()
    // call builds a new manager.
    CDispatchMgr* mgr;
    {
        std::lock_guard<std::mutex> guard(g_instanceMutex);
        mgr = g_instance;
        g_instance = nullptr;
    }
    if (!mgr) return;
    delete mgr;
    CDataPool::FreeInstance();
}

CCountedPool::CCountedPool(CDataPool* queue)
    : m_queue(queue), m_maxBytes(CEngineSettings::Get().receiveQueueMaxBytes) {}

// Frees only messages already moved into m_waiting and never popped; those still in m_queue are
// not touched.
CCountedPool::~CCountedPool() {
    CAutoLock guard(&m_lock);
    for (auto& entry : m_waiting)
        for (DataMsg& m : entry.second) delete[] m.data;
}

bool CCountedPool::PushMsg(const DataMsg& msg) {
    const uint64_t cost = CostOf(msg);
    {
        // Counted before the message can be taken, so a take never precedes its count.
        CAutoLock guard(&m_lock);
        m_queued[msg.key] += cost;
    }
    if (m_queue->PushMsg(msg)) return true;
    // The queue refused the message, so its count is taken back. The data stays with the caller,
    // and CDispatch::Queue frees it.
    Take(msg.key, cost);
    return false;
}

// Empties the shared queue into one list per connection, with m_lock held by the caller. Returns
// true when a bad record was skipped on the way, which PopMsg reports only if it has nothing
// better to return.
bool CCountedPool::MoveQueued() {
    const uint64_t before = m_waitingBytes;
    bool dropped = false;
    for (;;) {
        DataMsg msg;
        int32_t length = 0;
        if (!m_queue->PopMsg(&msg, &length)) {
            if (length != -1) break;
            dropped = true;  // a bad record
            continue;
        }
        std::deque<DataMsg>& mine = m_waiting[msg.key];
        // A key enters m_turns only when its list stops being empty, so each connection with
        // waiting messages stands there exactly once. PopMsg relies on this when it uses the find
        // result unchecked.
        if (mine.empty()) m_turns.push_back(msg.key);
        mine.push_back(msg);
        m_waitingBytes += CostOf(msg);
    }
    if (m_waitingBytes != before) ShrinkQueueRoom();
    return dropped;
}

void CCountedPool::ShrinkQueueRoom() {
    // Messages moved to m_waiting still count against the configured maximum: the queue's room
    // shrinks by their size, so moving them does not make space for more. The min keeps the
    // unsigned subtraction from wrapping when more is waiting than the maximum.
    m_queue->SetMaxBytes(m_maxBytes - std::min(m_waitingBytes, m_maxBytes));
}

// Hands out one message per connection in turn, so a busy connection cannot hold back the others.
// With a1, a2, a3 waiting for A and b1 for B, the order is a1, b1, a2, a3. Without `out` it only
// reports the length of the next message and leaves it in place.
bool CCountedPool::PopMsg(DataMsg* out, int32_t* length) {
    CAutoLock guard(&m_lock);
    const bool dropped = MoveQueued();
    if (m_turns.empty()) {
        if (dropped && length) *length = -1;
        return false;
    }
    const KEY key = m_turns.front();
    auto it = m_waiting.find(key);
    std::deque<DataMsg>& mine = it->second;
    if (length) *length = mine.front().length;
    if (!out) return true;
    *out = mine.front();
    mine.pop_front();
    // The key leaves the front and goes to the back only if it has more messages, which keeps
    // m_turns and m_waiting in step.
    m_turns.pop_front();
    if (mine.empty())
        m_waiting.erase(it);
    else
        m_turns.push_back(key);
    const uint64_t cost = CostOf(*out);
    m_waitingBytes -= cost;
    ShrinkQueueRoom();
    // The per-connection count drops only here, when the reader takes the message. Moving it to
    // m_waiting changes nothing, so QueuedBytes covers both places.
    Uncount(key, cost);
    return true;
}

void CCountedPool::Take(const KEY& key, uint64_t cost) {
    CAutoLock guard(&m_lock);
    Uncount(key, cost);
}

void CCountedPool::Uncount(const KEY& key, uint64_t cost) {
    auto it = m_queued.find(key);
    if (it == m_queued.end()) return;  // queued by someone else
    // An entry that reaches zero is removed, so the map does not keep keys of connections with
    // nothing queued; the comparison also prevents an unsigned wrap.
    if (it->second <= cost)
        m_queued.erase(it);
    else
        it->second -= cost;
}

uint64_t CCountedPool::QueuedBytes(const KEY& key) {
    CAutoLock guard(&m_lock);
    auto it = m_queued.find(key);
    return it == m_queued.end() ? 0 : it->second;
}

// Every dispatcher made here queues through m_counted, never directly into the pool. Members are
// initialised in the order the class declares them, not in the order of this list, so m_pool must
// be declared before m_counted, which is built from it.
CDispatchMgr::CDispatchMgr(CDataPool* pool)
    : m_pool(pool ? pool : CDataPool::Instance()),
      m_counted(m_pool),
      m_generic(new CDispatch(&m_counted)),
      m_bt(new CBtDispatch(&m_counted)),
      m_tammHttp(new CTammHttpDispatch(&m_counted)),
      m_tamm(new CTammDispatch(&m_counted)),
      m_tammPlus(new CTammPlusDispatch(&m_counted)),
      m_tlive(new CTliveDispatch(&m_counted)),
      m_recvBuffer(kRecvSize) {}

CDispatchMgr::~CDispatchMgr() {
    CAutoLock guard(&m_lock);
    m_records.clear();
}

// Records that one connection's buffer changed from `before` to `after` bytes of capacity. Any
// code that changes a capacity must report it here, or the totals drift and Trim closes the wrong
// connections or none.
void CDispatchMgr::Account(uint32_t ip, uint32_t before, uint32_t after) {
    if (before == after) return;
    uint64_t& source = m_bufferedBySource[ip];
    // Unsigned arithmetic handles shrinking too, because the source's sum already contains
    // `before`: 55296 + 0 - 18432 gives 36864.
    source = source + after - before;
    m_bufferedTotal = m_bufferedTotal + after - before;
    // Sources holding nothing are erased, so Trim's count() check and its search see only sources
    // with bytes to free. `source` is a reference into the map and must not be used after this.
    if (source == 0) m_bufferedBySource.erase(ip);
}

// Closes the connection of this address with the largest buffer, found by a walk over the whole
// table. Capacity is compared, not the bytes in use, since capacity is what the totals count. The
// record stays in the table, marked failed, until CloseConnection removes it.
void CDispatchMgr::FailLargest(uint32_t ip) {
    auto largest = m_records.end();
    for (auto it = m_records.begin(); it != m_records.end(); ++it)
        if (it->first.ip == ip && (largest == m_records.end() || it->second.capacity > largest->second.capacity))
            largest = it;
    if (largest == m_records.end() || largest->second.capacity == 0) return;
    ConnRecord& record = largest->second;
    TammWriteLog(3, "connection buffers of a source too full, closing one of %u bytes\n", record.capacity);
    const uint32_t before = record.capacity;
    DispatcherFor(record.protocol)->Fail(largest->first, record);
    // Fail has freed the buffer, so the capacity is now 0 and the whole of `before` is given back.
    Account(ip, before, record.capacity);
    StopReadingIfFailed(largest->first, record);
}

// Closes connections until the address, and then all addresses together, are within their limits.
// For example, 57 connections of one address with 18432 bytes each hold 1050624, above 1048576;
// closing one leaves 1032192, which fits. The victim may be the connection whose fragment has just
// arrived.
void CDispatchMgr::Trim(uint32_t ip) {
    while (m_bufferedBySource.count(ip) && m_bufferedBySource[ip] > kMaxBufferedPerSource) {
        const uint64_t held = m_bufferedBySource[ip];
        FailLargest(ip);
        // FailLargest returns without freeing anything when it finds no buffer to drop; leaving on
        // an unchanged sum keeps this from looping forever. The second loop has the same guard.
        if (m_bufferedBySource.count(ip) && m_bufferedBySource[ip] == held) break;
    }
    while (m_bufferedTotal > kMaxBufferedTotal && !m_bufferedBySource.empty()) {
        auto most = m_bufferedBySource.begin();
        for (auto it = m_bufferedBySource.begin(); it != m_bufferedBySource.end(); ++it)
            if (it->second > most->second) most = it;
        const uint64_t held = m_bufferedTotal;
        FailLargest(most->first);
        if (m_bufferedTotal == held) break;
    }
}

uint64_t CDispatchMgr::GetBufferedBytes(uint32_t ip) {
    CAutoLock guard(&m_lock);
    // Address 0 asks for the sum over all sources.
    if (ip == 0) return m_bufferedTotal;
    auto it = m_bufferedBySource.find(ip);
    return it == m_bufferedBySource.end() ? 0 : it->second;
}

// Never returns null: an unrecognised protocol, or a tracker protocol with no dispatcher set, gets
// the generic one. That one posts connection events but answers -1 to data and sends.
CDispatch* CDispatchMgr::DispatcherFor(int32_t protocol) {
    switch (protocol) {
    case PROTOCOL_TAMM_HTTP: return m_tammHttp.get();
    case PROTOCOL_TAMM: return m_tamm.get();
    case PROTOCOL_BT: return m_bt.get();
    case PROTOCOL_TLIVE: return m_tlive.get();
    case PROTOCOL_TAMM_PLUS: return m_tammPlus.get();
    case PROTOCOL_BT_HTTP_TRACKER: return m_btHttpTracker ? m_btHttpTracker : m_generic.get();
    case PROTOCOL_BT_UDP_TRACKER: return m_btUdpTracker ? m_btUdpTracker : m_generic.get();
    default: return m_generic.get();
    }
}

// Other protocol numbers are ignored. A null dispatcher puts the generic one back in place.
void CDispatchMgr::SetTrackerDispatcher(int protocol, CDispatch* dispatcher) {
    CAutoLock guard(&m_lock);
    if (protocol == PROTOCOL_BT_HTTP_TRACKER) m_btHttpTracker = dispatcher;
    if (protocol == PROTOCOL_BT_UDP_TRACKER) m_btUdpTracker = dispatcher;
}

void CDispatchMgr::Start() { CNetworkInterface::Start(); }

void CDispatchMgr::Stop() { CNetworkInterface::Stop(); }

int CDispatchMgr::CreateListenSock(int type, uint16_t port) {
    switch (type) {
    case TRANSPORT_TCP: return CNetworkInterface::CreateTcpListenSock(port);
    case TRANSPORT_UDP: return CNetworkInterface::CreateUdpListenSock(port, false);
    case TRANSPORT_TUDP: return CNetworkInterface::CreateUdpListenSock(port, true);
    default: return -1;
    }
}

int CDispatchMgr::CreateSock(int type, uint32_t ip, uint16_t port) {
    int sock = -1;
    switch (type) {
    case TRANSPORT_TCP: sock = CNetworkInterface::CreateTcpSock(ip, port); break;
    case TRANSPORT_UDP: sock = CNetworkInterface::CreateUdpSock(ip, port, false); break;
    case TRANSPORT_TUDP: sock = CNetworkInterface::CreateUdpSock(ip, port, true); break;
    default: return -1;
    }
    if (sock != -1) {
        CAutoLock guard(&m_lock);
        // Noting the descriptor as owned is what lets CloseConnection close it later.
        m_ownedSockets.insert(sock);
    }
    return sock;
}

bool CDispatchMgr::AddListenSock(int sock) { return CNetworkInterface::AddListenSock(sock); }

bool CDispatchMgr::Register(int protocol, const KEY& key, int32_t transport, bool ownsSocket) {
    CAutoLock guard(&m_lock);
    // A second registration of the same key is refused and leaves the existing record with its
    // buffered bytes alone.
    if (m_records.count(key)) return false;
    ConnRecord& record = m_records[key];
    record.protocol = protocol;
    record.transport = transport;
    if (ownsSocket) m_ownedSockets.insert(key.id);
    return true;
}

bool CDispatchMgr::AddTcpConnection(int protocol, const KEY& key) {
    if (!Register(protocol, key, TRANSPORT_TCP, true)) return false;
    return CNetworkInterface::AddSock(key.id);
}

bool CDispatchMgr::AddUdpConnection(int protocol, const KEY& key) {
    if (!Register(protocol, key, TRANSPORT_UDP, true)) return false;
    return CNetworkInterface::AddSock(key.id);
}

bool CDispatchMgr::AddTudpConnection(int protocol, const KEY& key, uint8_t peerNatType, const uint8_t* peerId20,
                                     const HASH& hash) {
    // Registered before the connect, so that its first fragments always find the record.
    if (!Register(protocol, key, TRANSPORT_TUDP, false)) return false;
    if (!CNetworkInterface::TudpConnectPeer(key.id, key.ip, key.port, peerNatType, peerId20, hash)) {
        CAutoLock guard(&m_lock);
        m_records.erase(key);
        return false;
    }
    return CNetworkInterface::AddSock(key.id);
}

bool CDispatchMgr::CloseConnection(const KEY& key) {
    CAutoLock guard(&m_lock);
    // Called for every key, whether or not a record exists, and before the socket itself may be
    // closed.
    CNetworkInterface::TudpClose(key);
    auto it = m_records.find(key);
    const bool removed = it != m_records.end();
    if (removed) {
        // The buffer leaves the totals before the record is erased; afterwards its capacity can no
        // longer be read.
        Account(key.ip, it->second.capacity, 0);
        m_records.erase(it);
    } else {
        // A late close of a connection already gone: its descriptor may since have been handed
        // to a newer connection, which keeps it.
        for (const auto& [other, record] : m_records)
            if (other.id == key.id && record.transport != TRANSPORT_TUDP) return false;
    }
    // Erasing the descriptor and closing it go together, so a repeated close does not reach
    // CloseSock twice. A socket from CreateSock that never got a record is closed here too,
    // although the result is then false.
    if (m_ownedSockets.erase(key.id)) CNetworkInterface::CloseSock(key.id);
    return removed;
}

int CDispatchMgr::SendData(DataMsg& msg) {
    CAutoLock guard(&m_lock);
    auto it = m_records.find(msg.key);
    if (it == m_records.end()) return -1;
    // The transport comes from the record; whatever the caller put into the message is
    // overwritten.
    msg.transport = uint8_t(it->second.transport);
    return DispatcherFor(it->second.protocol)->Send(msg);
}

void CDispatchMgr::OnFragment(const Fragment& f, bool reliable) {
    CAutoLock guard(&m_lock);
    auto it = m_records.find(f.key);
    if (it == m_records.end()) {
        if (f.kind != FRAGMENT_ACCEPTED) return;  // nobody knows this connection
        // The new record keeps PROTOCOL_UNKNOWN, so its first bytes go through the sniffer.
        ConnRecord& record = m_records[f.key];
        record.transport = reliable ? TRANSPORT_TUDP : TRANSPORT_TCP;
        // An accepted TCP socket belongs to its one connection; a reliable-UDP connection shares
        // its UDP socket with others (a listen socket, or the tracker agent's).
        if (!reliable) {
            m_ownedSockets.insert(f.key.id);
            record.accepted = true;
        }
        return;
    }
    ConnRecord& record = it->second;
    // Read once before anything runs, so that the single Account call below covers growth by
    // Append as well as release by Fail or Drop.
    const uint32_t before = record.capacity;
    OnRecordFragment(f, reliable, record);
    // Only buffers above 36864 bytes are released when empty; smaller ones are kept for the next
    // read.
    if (!record.failed && record.length == 0 && record.capacity > 2 * kRecvBufferStep)
        record.Drop();  // a long message is through: its room goes back
    // The socket layer keeps a connection half-open, under a deadline, until its handshake.
    if (record.accepted && record.handshakeSeen && !record.handshakeReported) {
        record.handshakeReported = true;
        CThreadMgr::Instance()->MarkHandshaken(f.key.id);
    }
    Account(f.key.ip, before, record.capacity);
    // Account must precede Trim, which decides by the totals.
    StopReadingIfFailed(f.key, record);
    Trim(f.key.ip);
}

void CDispatchMgr::StopReadingIfFailed(const KEY& key, ConnRecord& record) {
    // A failed connection's later bytes are dropped unread: its own TCP socket need not read
    // them at all until the reader closes it.
    if (!record.failed || record.readingStopped) return;
    record.readingStopped = true;
    if (record.transport == TRANSPORT_TCP && m_ownedSockets.count(key.id)) CThreadMgr::Instance()->GiveUp(key.id);
}

void CDispatchMgr::OnRecordFragment(const Fragment& f, bool reliable, ConnRecord& record) {
    CDispatch* dispatcher = DispatcherFor(record.protocol);
    if (f.kind == FRAGMENT_CONNECTED) {
        dispatcher->OnConnected(f.key, record.transport);
        return;
    }
    if (f.kind == FRAGMENT_CLOSED) {
        // After Fail the closed event has already gone out, so the engine gets no second one when
        // the socket layer reports the close.
        if (!record.failed) {
            record.failed = true;
            dispatcher->OnClosed(f.key, record.transport);
        }
        record.Drop();
        return;
    }
    if (record.failed || f.length == 0 || !f.data) return;
    // The sum is 64-bit so that a huge fragment length cannot wrap below the limit of 578560
    // bytes.
    if (uint64_t(record.length) + f.length > kMaxConnectionBuffer) {
        TammWriteLog(4, "connection buffer full, %u bytes\n", record.length);
        dispatcher->Fail(f.key, record);
        return;
    }
    record.Append(f.data, f.length);
    if (record.protocol == PROTOCOL_UNKNOWN) {
        // The sniffer sees everything buffered so far, so a protocol head split over several reads
        // can still be recognised.
        record.protocol = SniffProtocol(record.Data(), record.length, record.transport);
        if (record.protocol == PROTOCOL_UNKNOWN) {
            if (record.length > kMaxUnrecognisedBytes) {
                TammWriteLog(4, "connection not recognised after %u bytes\n", record.length);
                dispatcher->Fail(f.key, record);
            }
            return;
        }
        // `dispatcher` must follow the protocol, because OnRecv and the Fail calls below go
        // through it.
        dispatcher = DispatcherFor(record.protocol);
    }
    // A -1 without the failed mark means that nothing was consumed. A connection taken for plain
    // peer wire is then examined again and, if another protocol fits, the same buffered bytes go
    // straight to its dispatcher instead of waiting for the next read.
    if (dispatcher->OnRecv(f.key, record) == -1 && !record.failed && record.protocol == PROTOCOL_BT && !reliable) {
        int again = ResniffProtocol(record.Data(), record.length, record.transport);
        if (again != PROTOCOL_UNKNOWN) {
            record.protocol = again;
            dispatcher = DispatcherFor(again);
            dispatcher->OnRecv(f.key, record);
        }
    }
    // Before its handshake a peer has sent a few hundred bytes (a tunnel head, frames before the
    // handshake): an accepted connection gets no more room than an unrecognised one.
    if (record.accepted && !record.failed && !record.handshakeSeen && record.length > kMaxUnrecognisedBytes) {
        TammWriteLog(4, "connection without a handshake after %u bytes\n", record.length);
        dispatcher->Fail(f.key, record);
    }
    // Checked after OnRecv, since that is where this fragment's messages were queued. The limit
    // covers messages not yet read, while the record's buffer holds only bytes not yet cut into
    // messages.
    if (!record.failed && m_counted.QueuedBytes(f.key) > kMaxQueuedPerConnection) {
        TammWriteLog(4, "connection sends faster than its messages are read, closed\n");
        dispatcher->Fail(f.key, record);
    }
}

// With `out` null it first processes all waiting fragments and then reports the next message's
// length; with `out` set it only takes a message. A reader therefore calls it with null first, or
// new bytes are never processed. m_recvBuffer is used without m_lock, so calls with null `out` and
// `reliable` false must not overlap.
bool CDispatchMgr::Receive(DataMsg* out, int32_t* length, bool reliable) {
    if (!out) {
        if (reliable) {
            // Reliable-UDP blocks are taken as the queue holds them: no copy into a buffer first.
            for (Fragment f; CFragmentPool::TudpInstance()->TakeFragment(f); f = Fragment{}) {
                // The block taken from the fragment pool is owned here and freed after each round;
                // OnFragment copies what it needs into the record.
                const std::unique_ptr<uint8_t[]> block(f.data);
                OnFragment(f, true);
            }
            return m_counted.PopMsg(out, length);
        }
        std::vector<uint8_t>& buffer = m_recvBuffer;
        for (;;) {
            Fragment f;
            // Set anew in each round because resize below may move the buffer.
            f.data = buffer.data();
            uint32_t capacity = uint32_t(buffer.size());
            bool got = CNetworkInterface::GetFragment(f, capacity);
            if (!got) {
                // A fragment longer than the buffer would block the queue: make room for it.
                if (capacity > buffer.size()) {
                    buffer.resize(capacity);
                    continue;
                }
                break;
            }
            OnFragment(f, reliable);
        }
    }
    return m_counted.PopMsg(out, length);
}

bool CDispatchMgr::RecvData(DataMsg* out, int32_t* length) { return Receive(out, length, false); }

// Differs from RecvData only in the fragments it processes: both pop from the same m_counted, so
// either can return a message of any transport.
bool CDispatchMgr::RecvTudpData(DataMsg* out, int32_t* length) { return Receive(out, length, true); }

bool CDispatchMgr::GetConnInfo(const KEY& key, ConnInfo& out) {
    CAutoLock guard(&m_lock);
    auto it = m_records.find(key);
    if (it == m_records.end()) return false;
    const ConnRecord& r = it->second;
    out.protocol = r.protocol;
    out.handshakeSeen = r.handshakeSeen;
    out.transport = r.transport;
    out.length = r.length;
    out.capacity = r.capacity;
    out.crcMode = r.crcMode;
    out.failed = r.failed;
    return true;
}

size_t CDispatchMgr::GetConnCount() {
    CAutoLock guard(&m_lock);
    // Failed records that are not closed yet are included here, unlike in CountConnections.
    return m_records.size();
}

void CDispatchMgr::CountConnections(int32_t protocol, int& tcp, int& tudp) {
    tcp = tudp = 0;
    CAutoLock guard(&m_lock);
    for (const auto& entry : m_records) {
        const ConnRecord& r = entry.second;
        // Plain UDP connections of the protocol appear in neither count.
        if (r.failed || r.protocol != protocol) continue;
        if (r.transport == TRANSPORT_TCP) ++tcp;
        else if (r.transport == TRANSPORT_TUDP) ++tudp;
    }
}

bool SendPacket(const KEY& key, const uint8_t* bytes, uint32_t length) {
    DataMsg msg;
    msg.key = key;
    msg.length = int32_t(length);
    // The message points at the caller's own bytes, not a heap copy, so a dispatcher's Send must
    // neither change nor free them.
    msg.data = const_cast<uint8_t*>(bytes);
    // An unknown connection (-1) and a send result of 0 both come back as false.
    return CDispatchMgrInterface::Instance()->SendData(msg) > 0;
}
