#include "p2p/core/net/Connection.h"

#include <sys/random.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "p2p/core/base/thread.h"

namespace {
std::atomic<uint32_t> g_startOffset{1};
std::atomic<size_t> g_storedTotal{0};
constexpr size_t kSendBatch = 64;  // packets queued per window lock hold

uint64_t RandomSeed() {
    uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != ssize_t(sizeof seed)) seed = TammGetTickCount() * 0x9E3779B97F4A7C15ull;
    return seed | 1;
}
}  // namespace

size_t CConnection::TotalStored() { return g_storedTotal.load(); }

void CConnection::SetStartOffset(uint32_t offset) { g_startOffset.store(offset); }
uint32_t CConnection::GetStartOffset() { return g_startOffset.load(); }

CConnection::CConnection(const KEY& key, ITudpLink* link)
    : m_key(key),
      m_sendOffset(0),
      m_recvOffset(0),
      m_lastAckTime(TammGetTickCount()),
      m_lastRecvTime(m_lastAckTime),
      m_establishedTime(m_lastAckTime),
      m_ackPending(false),
      m_ackNow(false),
      m_unacked(0),
      m_quickAcks(kTudpQuickAcks),
      m_ackDelay(kTudpAckDelayMs),
      m_state(TUDP_IDLE),
      m_reported(false),
      m_flushMarked(false),
      m_window(new CSliderWnd(this)),
      m_link(link),
      m_random(RandomSeed()) {}

CConnection::~CConnection() {
    Reset();
    delete m_window;
}

int CConnection::Connect() {
    m_state = TUDP_SYN_SENT;
    m_window->Add(new TudpPacket(0, 0, TUDP_SYN));
    return 1;
}

int CConnection::SendSynAck() {
    m_state = TUDP_SYN_RECEIVED;
    if (m_link->AllowSynAck(m_key)) {
        TudpPacket p(0, 1, TUDP_SYNACK);
        SendPacket(&p, 1);
    }
    return 1;
}

// The far side of a passive open has to acknowledge the ends of packets before it counts as a
// receiver; those ends must not be guessable from the sizes the application sends. The cuts fit
// what it may be sent so far, so that they can leave before it has sent more. A 68-byte payload
// is avoided: some peers take such a packet for a handshake whatever its place.
int CConnection::UnprovenCut(int remaining, uint64_t pending) {
    const uint64_t credit = kTudpUnprovenRatio * m_recvBytes.load();
    const uint64_t spent = m_unprovenSent.load() + pending;
    const uint64_t left = credit > spent ? credit - spent : 0;
    // The first cut leaves room for the second one; one ACK of the far side comes between.
    uint64_t room = m_cutsMade == 0 ? left / 2 : left + kTudpUnprovenRatio * kTudpHeaderSize;
    room = room > uint64_t(kTudpHeaderSize) ? room - kTudpHeaderSize : 1;
    int most = int(std::min<uint64_t>(room, uint64_t(kTudpMaxPayload)));
    most = std::min(most, remaining > 1 ? remaining - 1 : 1);
    if (most <= 1) return std::min(remaining, kTudpMaxPayload);
    m_random ^= m_random << 13;
    m_random ^= m_random >> 7;
    m_random ^= m_random << 17;
    int size = 1 + int(m_random % uint64_t(most));
    if (size == 68) size = 67;
    ++m_cutsMade;
    return size;
}

int CConnection::Send(const uint8_t* data, int len) {
    if (len < 0 || (len > 0 && !data)) return -1;
    std::lock_guard<std::mutex> guard(m_sendMutex);
    if (m_state.load() != TUDP_CONNECTED) return -1;
    // A far side that does not acknowledge must not make the queue grow without end: the whole
    // send is refused, so the stream never carries part of it.
    const size_t packets = size_t(len) / kTudpMaxPayload + 1 + (m_proven.load() ? 0 : kTudpProofCuts);
    if (!m_window->HasRoom(packets)) return -1;
    TudpPacket* batch[kSendBatch];
    size_t count = 0;
    // Record memory for a batch at a time: one hold of the records' cache lock, not one a packet.
    void* blocks[kSendBatch];
    size_t blocksMade = 0, blocksUsed = 0;
    uint64_t pending = 0;  // bytes of the cut packets made here, not yet sent
    for (int done = 0; done < len;) {
        int size = std::min(kTudpMaxPayload, len - done);
        bool cut = false;
        if (!m_proven.load() && m_cutsMade < kTudpProofCuts && len - done > 1) {
            size = UnprovenCut(len - done, pending);
            cut = size < len - done;
            pending += uint64_t(size + kTudpHeaderSize);
        }
        const uint32_t seq = m_sendOffset.load();
        if (blocksUsed == blocksMade) {
            blocksMade = std::min(kSendBatch, size_t(len - done) / kTudpMaxPayload + 1);
            blocksUsed = 0;
            TudpPacket::AllocateBlocks(blocks, blocksMade);
        }
        void* block = blocks[blocksUsed++];
        if (!block) break;
        TudpPacket* p = ::new (block) TudpPacket(seq, m_recvOffset.load(), data + done, size);
        p->randomCut = cut;
        m_sendOffset.store(seq + uint32_t(size));
        batch[count++] = p;
        done += size;
        if (count == kSendBatch) {
            m_window->Add(batch, count);
            count = 0;
        }
    }
    if (count) m_window->Add(batch, count);
    for (; blocksUsed < blocksMade; ++blocksUsed)
        if (blocks[blocksUsed]) TudpPacket::operator delete(blocks[blocksUsed]);
    return len;
}

bool CConnection::Close() {
    if (m_state.exchange(TUDP_CLOSED) == TUDP_CLOSED) return false;
    TudpPacket rst(m_sendOffset.load(), m_recvOffset.load(), TUDP_RST);
    SendPacket(&rst, 1);
    return true;
}

int CConnection::SendPacket(const TudpPacket* packet, int times, bool held) {
    return SendBytes(packet->bytes, static_cast<int>(packet->Length()), times, held);
}

int CConnection::SendBytes(const uint8_t* bytes, int length, int times, bool held) {
    if (!m_proven.load()) {
        // What does not fit counts as lost; the retransmission tries again when more came.
        const uint64_t credit = kTudpUnprovenRatio * m_recvBytes.load();
        uint64_t spent = m_unprovenSent.load();
        int fit = 0;
        while (fit < times && spent + uint64_t(length) <= credit) {
            spent += uint64_t(length);
            ++fit;
        }
        m_unprovenSent.fetch_add(uint64_t(fit) * uint64_t(length));
        times = fit;
    }
    for (int i = 0; i < times; ++i) {
        if (held) {
            m_link->SendHeldDatagram(m_key, bytes, length);
        } else {
            m_link->SendDatagram(m_key, bytes, length);
        }
    }
    return length;
}

void CConnection::OnProven() {
    if (m_proven.exchange(true)) return;
    m_link->OnProven(m_key);
}

void CConnection::Reset() {
    std::lock_guard<std::mutex> guard(m_sendMutex);
    m_state = TUDP_IDLE;
    m_sendOffset = 0;
    m_recvOffset = 0;
    {
        CAutoLock lock(&m_storeLock);
        for (auto& entry : m_store) delete entry.second;
        m_store.clear();
        g_storedTotal -= m_storeBytes;
        m_storeBytes = 0;
    }
    m_window->Clear();
    DropHeld();
    m_reported = false;
    m_ackPending = false;
    m_ackNow = false;
    m_ackUrgent = false;
    m_unacked = 0;
    m_cutsMade = 0;
}

void CConnection::Notify(uint8_t kind) {
    // Bytes still held go before the end is told (or with it, when the queue refuses them).
    if (kind == FRAGMENT_CLOSED && !FlushDelivery()) DropHeld();
    Fragment f;
    f.key = m_key;
    f.kind = kind;
    if (kind != FRAGMENT_CLOSED) m_reported = true;
    m_link->PushFragment(f);
}

void CConnection::NotifyConnected() { Notify(FRAGMENT_CONNECTED); }
void CConnection::NotifyAccepted() { Notify(FRAGMENT_ACCEPTED); }
void CConnection::NotifyClosed() { Notify(FRAGMENT_CLOSED); }

void CConnection::CloseWithNotice() {
    NotifyClosed();
    Close();
}

void CConnection::Establish(uint64_t now) {
    const uint32_t start = g_startOffset.load();
    m_sendOffset = start;
    m_recvOffset = start;
    m_establishedTime = now;
    m_lastAckTime = now;
    m_quickAcks = kTudpQuickAcks;
    m_state = TUDP_CONNECTED;
}

int CConnection::OnRecv(const uint8_t* datagram, int len) { return OnRecv(datagram, len, TammGetTickCount()); }

int CConnection::OnRecv(const uint8_t* datagram, int len, uint64_t now, bool flush) {
    // No payload pointer is made for a datagram that has none (a null or short one is refused).
    const uint8_t* payload = datagram && len >= kTudpHeaderSize ? datagram + kTudpHeaderSize : nullptr;
    const int result = Receive(datagram, payload, len, now);
    if (flush) FlushDelivery();
    return result;
}

void CConnection::OnRun(UdpRun& run, uint64_t now) {
    // When the first datagram is the next in order, the reader's block becomes the held block:
    // the in-order payloads stay where the kernel put them. Anything else that must be held
    // first moves what is held to a block of our own (Unlend).
    // A block is kept only when it is at least half full, so that a queued fragment never holds
    // much more memory than it has bytes (as a held block of our own).
    const size_t half = run.capacity / 2;
    const size_t payloads = run.count > 0 ? size_t(run.count - 1) * size_t(std::max(run.segment - kTudpHeaderSize, 0)) +
                                                size_t(std::max(run.last - kTudpHeaderSize, 0))
                                          : 0;
    if (payloads >= half && m_state.load() == TUDP_CONNECTED) {
        TudpHeader h;
        if (CheckTudpDatagram(run.Head(0), run.Length(0), &h) == TUDP_OK && h.type == TUDP_DATA &&
            h.length > uint32_t(kTudpHeaderSize) && h.seq == m_recvOffset.load() && FlushDelivery()) {
            DropHeld();
            m_held.data = run.bodies;
            m_held.capacity = run.capacity;
            m_heldLent = true;
        }
    }
    for (int i = 0; i < run.count; ++i) Receive(run.Head(i), run.Body(i), run.Length(i), now);
    if (m_heldLent) {
        if (m_held.size == 0) {
            m_held = HeldBlock{};
            m_heldLent = false;
        } else if (m_held.size >= half || !Unlend()) {
            m_heldLent = false;
            run.taken = true;  // ours now; the reader reads into another block
        }
    }
}

bool CConnection::Unlend() {
    if (m_held.size > kTudpHeldBlock) return false;
    uint8_t* block = new (std::nothrow) uint8_t[kTudpHeldBlock];
    if (!block) return false;
    std::memcpy(block, m_held.data, m_held.size);
    m_held.data = block;
    m_held.capacity = kTudpHeldBlock;
    m_heldLent = false;
    return true;
}

int CConnection::Receive(const uint8_t* datagram, const uint8_t* payload, int len, uint64_t now) {
    if (len > 0) m_recvBytes.fetch_add(uint64_t(std::min(len, kTudpMaxPacket)));
    TudpHeader h;
    switch (CheckTudpDatagram(datagram, len, &h)) {
        case TUDP_PUNCH:
            return 1;
        case TUDP_BAD_FIELD:
            if (m_state.load() != TUDP_CLOSED) CloseWithNotice();
            return -1;
        case TUDP_RUNT:
        case TUDP_MISMATCH:
            // Nothing is taken from a datagram that is not whole.
            return -1;
        case TUDP_OK:
            break;
    }
    const int state = m_state.load();
    switch (h.type) {
        case TUDP_SYN:
            // A copy of the peer's first SYN that arrives behind its handshake is stale; a peer
            // that really started over repeats its SYN one time-out later.
            if (state == TUDP_CONNECTED && Elapsed(now, m_establishedTime) < kTudpSynTimeoutMs) break;
            m_lastRecvTime = now;
            if (state == TUDP_CONNECTED) NotifyClosed();
            if (state == TUDP_CONNECTED || state == TUDP_CLOSED) Reset();
            // Anybody can send a SYN in another's name: until the far side shows that it gets
            // our packets, it is sent little.
            m_proven = false;
            m_window->SetUnproven();
            SendSynAck();
            break;
        case TUDP_ACK:
            if (state == TUDP_SYN_RECEIVED) {
                m_lastRecvTime = now;
                if (h.seq == 0 && h.ack == 1) {
                    Establish(now);
                    NotifyAccepted();
                } else {
                    CloseWithNotice();
                }
            } else if (state == TUDP_CONNECTED || state == TUDP_SYN_SENT) {
                m_window->OnAck(h.ack, now);
            }
            break;
        case TUDP_SYNACK:
            if (state == TUDP_CLOSED) break;
            m_lastRecvTime = now;
            if (state == TUDP_CONNECTED) {
                // A repeated SYN-ACK: our handshake ACK may have been lost. The stream goes on.
                TudpPacket ack(0, 1, TUDP_ACK);
                SendPacket(&ack, 1);
                break;
            }
            m_window->Clear();
            Establish(now);
            {
                TudpPacket ack(0, 1, TUDP_ACK);
                SendPacket(&ack, 1);
            }
            NotifyConnected();
            // Our own SYN was answered: the address is one we chose and it receives.
            if (m_proven.load()) m_link->OnProven(m_key);
            break;
        case TUDP_DATA:
            // Data counts only on a connection being accepted or open: none may follow a closed
            // fragment or come before the connection was reported.
            if (state != TUDP_SYN_RECEIVED && state != TUDP_CONNECTED) break;
            m_lastRecvTime = now;
            if (state == TUDP_SYN_RECEIVED) {
                Establish(now);
                NotifyAccepted();
            }
            OnData(h, datagram, payload, now);
            break;
        case TUDP_RST:
            // The peer's RST carries its send offset: one from outside what could arrive next is
            // a blind guess.
            if (state != TUDP_CLOSED && uint32_t(h.seq - m_recvOffset.load()) <= kTudpMaxAhead) CloseWithNotice();
            break;
        default:
            break;
    }
    if (m_ackNow && m_state.load() == TUDP_CONNECTED) {
        const bool urgent = m_ackUrgent;
        SendAck(now);
        // The sender learns of the next hole only from this ACK: one round trip per hole, so it
        // does not wait for the rest of the datagrams read with the repair.
        if (urgent) m_link->FlushSends();
    }
    return len;
}

void CConnection::OnData(const TudpHeader& h, const uint8_t* head, const uint8_t* payload, uint64_t now) {
    (void)now;
    const int size = int(h.length) - kTudpHeaderSize;
    m_ackPending = true;
    ++m_unacked;
    const uint32_t expected = m_recvOffset.load();
    const int32_t ahead = static_cast<int32_t>(h.seq - expected);
    if (ahead < 0) {
        // Already delivered: the sender missed our ACK.
        m_ackNow = true;
        return;
    }
    if (size == 0) return;
    if (ahead == 0) {
        if (Deliver(payload, size)) {
            // A short packet ends what the peer had to send: it waits for this ACK.
            if (m_unacked >= kTudpAckEvery || size < kTudpMaxPayload || m_quickAcks > 0) m_ackNow = true;
            if (m_quickAcks > 0) --m_quickAcks;
            return;
        }
        // The queue is full: keep the packet and let the sender wait for our ACK.
    } else {
        // A hole before it: the repeated ACK tells the sender.
        m_ackNow = true;
        if (uint32_t(ahead) > kTudpMaxAhead) return;
    }
    CAutoLock guard(&m_storeLock);
    if (m_store.size() >= kTudpMaxStored) return;
    // Behind a hole packets mostly come in order: each goes after the last one stored (the keys
    // compare as plain numbers here, so a key above all others is new whatever the wrap).
    auto at = m_store.end();
    if (!m_store.empty() && m_store.rbegin()->first >= h.seq) {
        at = m_store.lower_bound(h.seq);
        if (at != m_store.end() && at->first == h.seq) return;
    }
    // Every stored packet holds a whole record, however short it is.
    if (m_storeBytes + sizeof(TudpPacket) > kTudpMaxStoreBytes ||
        g_storedTotal.load() + sizeof(TudpPacket) > kTudpMaxStoreTotal)
        return;
    TudpPacket* p = new (std::nothrow) TudpPacket();
    if (!p) return;
    std::memcpy(p->bytes, head, kTudpHeaderSize);
    std::memcpy(p->bytes + kTudpHeaderSize, payload, size_t(size));
    m_store.emplace_hint(at, h.seq, p);
    m_storeBytes += sizeof(TudpPacket);
    g_storedTotal += sizeof(TudpPacket);
}

std::map<uint32_t, TudpPacket*>::iterator CConnection::DropStored(std::map<uint32_t, TudpPacket*>::iterator it) {
    delete it->second;
    m_storeBytes -= sizeof(TudpPacket);
    g_storedTotal -= sizeof(TudpPacket);
    return m_store.erase(it);
}

bool CConnection::Hold(const uint8_t* bytes, int size) {
    if (m_heldLent) {
        // The next payload of the reader's block: nothing to copy.
        if (bytes == m_held.data + m_held.size && m_held.size + size_t(size) <= m_held.capacity) {
            m_held.size += size_t(size);
            return true;
        }
        // The block still holds payloads of the read not yet looked at: nothing is written to it.
        if (!Unlend()) return false;
    }
    if (m_held.size + size_t(size) > m_held.capacity) {
        // Full: what is held goes first; a refused push keeps everything where it was.
        if (!FlushDelivery()) return false;
        if (!m_held.data) {
            uint8_t* block = new (std::nothrow) uint8_t[kTudpHeldBlock];
            if (!block) return false;
            m_held.data = block;
            m_held.capacity = kTudpHeldBlock;
        }
    }
    std::memcpy(m_held.data + m_held.size, bytes, size_t(size));
    m_held.size += size_t(size);
    return true;
}

bool CConnection::Deliver(const uint8_t* payload, int size) {
    if (!Hold(payload, size)) return false;
    uint32_t next = m_recvOffset.load() + uint32_t(size);
    bool run = false;
    {
        CAutoLock guard(&m_storeLock);
        // The run lies end to end in seq order: mostly the next entry, searched for only where
        // the offsets wrap past 2^32 (the map orders them as plain numbers).
        for (auto it = m_store.find(next); it != m_store.end();) {
            const int n = it->second->PayloadLength();
            if (!Hold(it->second->Payload(), n)) break;  // the rest waits in the store
            next += uint32_t(n);
            it = DropStored(it);
            run = true;
            if (it == m_store.end() || it->first != next) it = m_store.find(next);
        }
    }
    m_recvOffset.store(next);
    // A filled hole: tell the sender at once how far it got.
    if (run) m_ackNow = m_ackUrgent = true;
    return true;
}

bool CConnection::FlushDelivery() {
    m_flushMarked = false;
    if (m_held.size == 0) return true;
    // A block the reader still reads from is not given away.
    if (m_heldLent && !Unlend()) return false;
    // A mostly empty block goes as a copy of its bytes: the queue bounds bytes, and a trickle of
    // tiny bursts would otherwise pin a whole block for each. A refused copy keeps the block and
    // its room as they were.
    uint8_t* data = m_held.data;
    if (m_held.size < m_held.capacity / 2) {
        data = new (std::nothrow) uint8_t[m_held.size];
        if (!data) return false;
        std::memcpy(data, m_held.data, m_held.size);
    }
    Fragment f;
    f.key = m_key;
    f.kind = FRAGMENT_DATA;
    f.length = uint32_t(m_held.size);
    f.data = data;
    if (!m_link->PushFragment(f)) {
        if (data != m_held.data) delete[] data;
        return false;
    }
    if (data != m_held.data) delete[] m_held.data;
    m_held = HeldBlock{};  // the queue owns the block now
    return true;
}

bool CConnection::MarkForFlush() {
    if (m_flushMarked || m_held.size == 0) return false;
    m_flushMarked = true;
    return true;
}

void CConnection::DropHeld() {
    if (!m_heldLent) delete[] m_held.data;  // a lent block stays the reader's
    m_held = HeldBlock{};
    m_heldLent = false;
}

void CConnection::SendAck(uint64_t now) {
    // The header alone: one goes out for every packet behind a hole.
    uint8_t head[kTudpHeaderSize];
    WriteTudpHeader(head, m_sendOffset.load(), m_recvOffset.load(), TUDP_ACK, 0);
    SendBytes(head, kTudpHeaderSize, 1);
    m_lastAckTime = now;
    m_ackPending = false;
    m_ackNow = false;
    m_ackUrgent = false;
    m_unacked = 0;
}

bool CConnection::OnTimer() { return OnTimer(TammGetTickCount()); }

bool CConnection::OnTimer(uint64_t now) {
    const int state = m_state.load();
    if (state == TUDP_CLOSED) return true;
    const uint64_t limit = (state == TUDP_SYN_RECEIVED && !m_reported) ? kTudpHalfOpenMs : kTudpIdleMs;
    if (Elapsed(now, m_lastRecvTime) >= limit) {
        CloseWithNotice();
        return false;
    }
    FlushDelivery();  // bytes the queue refused before
    m_window->OnTimer(m_key, now);
    if (m_state.load() == TUDP_CONNECTED && Elapsed(now, m_lastAckTime) >= uint64_t(m_ackDelay) && m_ackPending) SendAck(now);
    PurgeStale();
    return true;
}

void CConnection::OnRepairTimer(uint64_t now) {
    if (m_state.load() == TUDP_CONNECTED) m_window->OnRepairTimer(now);
}

// Packets stored below the receive offset can never be delivered (a peer that cut its stream
// differently); they would only hold memory.
void CConnection::PurgeStale() {
    CAutoLock guard(&m_storeLock);
    if (m_store.empty()) return;
    const uint32_t expected = m_recvOffset.load();
    for (auto it = m_store.begin(); it != m_store.end();) {
        if (SeqLess(it->first, expected)) {
            it = DropStored(it);
        } else {
            ++it;
        }
    }
}

size_t CConnection::GetStoredCount() {
    CAutoLock guard(&m_storeLock);
    return m_store.size();
}
