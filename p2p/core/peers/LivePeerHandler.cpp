/*
 * Serves the messages of a live peer connection and schedules piece requests to peers. The pool's
 * KEY-to-HASH binding ties a connection to its channel, and a handler that finds no binding does
 * no channel work, apart from the handshake, which can create one. A peer's status moves from 0 to
 * 1 when our handshake goes out on a connection we opened, and to 2 when the peer's handshake is
 * accepted. After that, heartbeats and piece answers trigger the next request, so downloading
 * keeps itself going. Requests from the peer pass a backlog test, a limit queue and an upload
 * budget before any piece is read.
 */
#include "p2p/core/peers/LivePeerHandler.h"

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "p2p/core/base/SHA1.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/live/Channel.h"
#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/net/MsgLimitLayer.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/SpeedCounter.h"
#include "p2p/core/peers/Dispatch.h"
#include "p2p/core/peers/DispatchMgr.h"
#include "p2p/core/peers/LivePeer.h"
#include "p2p/core/base/PeerId.h"

namespace {

constexpr char kLiveProtocolText[] = "TLIVE protocol";
// HdConnected reads byte 5 as a result, so six bytes is the shortest message that carries it.
constexpr uint32_t kConnectedBytes = 6;
constexpr uint32_t kKeyFrameBytes = 9;

// The caller must have checked that the whole hash lies inside the message; HdHandShake does so
// before it reads at byte 24.
HASH HashAt(const uint8_t* bytes) {
    HASH hash;
    std::memcpy(hash.data, bytes, sizeof hash.data);
    return hash;
}

void Sha1(const uint8_t* data, size_t length, uint8_t out[20]) {
    CSHA1::HashBuffer(data, length, out);
}

// Whether [first, first + count) lies inside the window that starts at `start`.
bool RunInWindow(int64_t start, int64_t first, int64_t count) {
    // The sums are 64-bit, so a run near the top of the 32-bit range cannot wrap into the window.
    // With a start of 100, a run at 98 of 4 pieces fails although its end is inside, and the last
    // index accepted is 99 + kChannelSlots. An empty run fits anywhere.
    if (count == 0) return true;
    return first >= start && first + count - 1 < start + kChannelSlots;
}

}  // namespace

// Layout: length at 0, message id at 4, protocol text at 5 to 18, channel hash at 24, peer id at
// 44. The initial memset leaves the gaps at 19 to 23 and 64 to 71 zero, so no stack bytes go out.
// HdHandShake reads the same offsets.
void BuildLiveHandshake(uint8_t out[kLiveHandshakeBytes], const HASH& hash, const uint8_t peerId[20]) {
    std::memset(out, 0, kLiveHandshakeBytes);
    // The length field does not count its own four bytes, so a 72-byte handshake announces 68. The
    // other messages built here follow the same rule.
    WriteBe32(out, kLiveHandshakeBytes - 4);
    out[4] = kLiveMsgHandShake;
    std::memcpy(out + 5, kLiveProtocolText, sizeof kLiveProtocolText - 1);
    std::memcpy(out + 24, hash.data, 20);
    std::memcpy(out + 44, peerId, 20);
}

// Requests and time-outs share this layout and differ only in the id at byte 4: length 9, then the
// first index at 5 and the count at 9, both big-endian.
void BuildLiveRun(uint8_t out[kLiveRequestBytes], uint8_t id, uint32_t first, uint32_t count) {
    WriteBe32(out, kLiveRequestBytes - 4);
    out[4] = id;
    WriteBe32(out + 5, first);
    WriteBe32(out + 9, count);
}

// The pool is used without a null check throughout, so it must be set and must outlive the
// handler; the other links may be null.
CLivePeerHandle::CLivePeerHandle(const LivePeerLinks& links) : m_links(links) {}

CChannelMgrInterface* CLivePeerHandle::Channels() {
    return m_links.channels ? m_links.channels : CChannelMgrInterface::Instance();
}
CDispatchMgrInterface* CLivePeerHandle::Dispatch() {
    return m_links.dispatch ? m_links.dispatch : CDispatchMgrInterface::Instance();
}
CMsgLimitLayer* CLivePeerHandle::Limits() { return m_links.limits ? m_links.limits : CMsgLimitLayer::Instance(); }

// Success means that the dispatcher returned a positive number. HdRequest relies on this to decide
// whether an answer counts as sent or its budget is given back.
bool CLivePeerHandle::Send(const KEY& key, const uint8_t* bytes, uint32_t length) {
    DataMsg msg;
    msg.key = key;
    msg.length = int32_t(length);
    msg.family = DATAMSG_LIVE;
    msg.data = const_cast<uint8_t*>(bytes);
    return Dispatch()->SendData(msg) > 0;
}

// False means that nothing is known about the connection, and CheckServing then serves the peer.
// Without a supplied function that is the result for each transport other than TCP.
bool CLivePeerHandle::Backlog(const KEY& key, uint8_t transport, SendBacklog& out) {
    if (m_links.backlog) return m_links.backlog(key, transport, out);
    return transport == TRANSPORT_TCP && CNetworkInterface::GetSendBacklog(key.id, out);
}

// The stall test comes before the size test, so a connection that has taken nothing for 10 seconds
// is dropped even when little is waiting. Otherwise 200000 waiting bytes plus an answer of 50000
// stay under 262144 and go out, while an answer of 70000 is held.
CLivePeerHandle::Serving CLivePeerHandle::CheckServing(const KEY& key, uint8_t transport, uint32_t bytes,
                                                       CLivePeer* peer) {
    SendBacklog backlog;
    if (!Backlog(key, transport, backlog) || backlog.bytes == 0) return Serving::kNow;
    // An answer that waits this long is one its asker gave up on long ago.
    if (backlog.stalledMs >= kLiveStallDropMs) return Serving::kDrop;
    if (uint64_t(backlog.bytes) + bytes <= kLiveQueuedAnswerBytes) return Serving::kNow;
    // Each held request is noted on the peer, and the connection goes once the noted number
    // exceeds 16. Without a peer object there is nowhere to count, so such a connection is only
    // held.
    if (peer && peer->NoteUnserved() > kLiveUnservedDrop) return Serving::kDrop;
    return Serving::kHold;
}

// The raw pointer refers to the object in `holder`, so the caller must keep `holder` alive for as
// long as it uses the result. Null covers a missing channel, a missing peer and a peer of another
// class.
CLivePeer* CLivePeerHandle::FindLivePeer(const HASH& hash, const KEY& key, AutoPtr<ILivePeer>& holder) {
    AutoPtr<CChannel> channel;
    if (!Channels()->FindChannel(hash, channel) || !channel->FindPeer(key, holder) || !holder) return nullptr;
    return dynamic_cast<CLivePeer*>(holder.Get());
}

void CLivePeerHandle::DropConnection(const HASH& hash, const KEY& key) {
    Channels()->DelOnePeer(hash, key);
    Dispatch()->CloseConnection(key);
    m_links.pool->DelKeyHash(key);
}

void CLivePeerHandle::SendHandshake(const KEY& key, const HASH& hash) {
    uint8_t id[20];
    GetOwnPeerId(id);
    uint8_t hs[kLiveHandshakeBytes];
    BuildLiveHandshake(hs, hash, id);
    Send(key, hs, sizeof hs);
}

void CLivePeerHandle::SendHeartBeat(const KEY& key, const HASH& hash) {
    CChannelMgrInterface* channels = Channels();
    // Zeroed first, so that a map GetBitField leaves untouched goes out as zeros and not as stack
    // bytes.
    uint8_t map[kChannelMapBytes] = {};
    channels->GetBitField(hash, map);
    uint8_t beat[kLiveHeartBeatSize];
    BuildLiveHeartBeat(beat, map, channels->GetStartIndex(hash), channels->GetMaxWriteIndex(hash),
                       channels->GetStartupTime(hash));
    Send(key, beat, sizeof beat);
}

// Peer half of the mode table only: the CDN step of mode 1 is left to DownNextPiece, and in mode 0
// or an unknown mode nothing is asked of the peer.
void CLivePeerHandle::RequestByMode(const HASH& hash, const KEY& key) {
    int32_t mode = Channels()->GetMode(hash);
    if (mode == 1)
        P2pDownNextPiece(hash, key, 4);
    else if (mode == 2)
        P2pDownNextPiece(hash, key, 8);
}

// A message on an unbound KEY is ignored and its connection left open, while a wrong length on a
// bound one costs the peer its connection. `hash` is already filled in the second case, although
// the result is false.
bool CLivePeerHandle::Accept(const DataMsg& msg, uint32_t size, const char* unboundLog, const char* lengthLog,
                             HASH& hash) {
    if (!m_links.pool->GetHashByKey(msg.key, hash)) {
        if (unboundLog) TammWriteLog(5, "%s", unboundLog);
        return false;
    }
    // The match is exact, which is what lets the callers read their fixed offsets without further
    // bounds checks.
    if (msg.length == int32_t(size)) return true;
    DropConnection(hash, msg.key);
    TammWriteLog(4, "%s", lengthLog);
    return false;
}

void CLivePeerHandle::HdConnected(const DataMsg& msg) {
    // The length is tested first so that byte 5 exists. A message too short to hold it falls
    // through to the length check below and is dropped there.
    if (msg.length >= int32_t(kConnectedBytes) && msg.data[5] != 0) return;
    HASH hash;
    if (!m_links.pool->GetHashByKey(msg.key, hash)) {
        TammWriteLog(0, "=======HdConnected,Get Key Hash fail\n");
        return;
    }
    if (msg.length != int32_t(kConnectedBytes)) {
        DropConnection(hash, msg.key);
        TammWriteLog(4, "=======HdConnected packet check len error!!!\n");
        return;
    }
    // Status 1 records that our handshake is out. When the peer's handshake arrives, HdHandShake
    // sees it and only stores the peer id, without sending a second handshake.
    SendHandshake(msg.key, hash);
    Channels()->SetPeerStatus(hash, msg.key, 1);
}

void CLivePeerHandle::HdDisConnected(const DataMsg& msg) {
    HASH hash;
    // The peer can be removed only through the bound hash, so the lookup has to precede
    // DelKeyHash. Closing and unbinding happen for an unknown KEY too.
    if (m_links.pool->GetHashByKey(msg.key, hash)) Channels()->DelOnePeer(hash, msg.key);
    Dispatch()->CloseConnection(msg.key);
    m_links.pool->DelKeyHash(msg.key);
}

bool CLivePeerHandle::KeepIncomingOverKnownPeer(const HASH& hash, const KEY& key, const uint8_t peerId[20]) {
    AutoPtr<CChannel> channel;
    KEY known;
    // Without another connection for this peer id there is nothing to choose between, and the
    // caller closes the new one.
    if (!Channels()->FindChannel(hash, channel) || !channel->GetPeerGroup() ||
        !channel->GetPeerGroup()->GetPeerKeyById(peerId, known) || known == key)
        return false;
    // A handshaken peer keeps its connection; the new one is a duplicate.
    if (Channels()->GetPeerStatus(hash, known) >= 2) return false;
    // Both engines opened a connection to each other at once. Each side keeps the connection
    // opened by the engine with the lower id tail, so exactly one of the two survives.
    uint8_t own[20];
    GetOwnPeerId(own);
    // Only the last 12 of the 20 id bytes are compared. If our tail starts with 0x10 and the
    // peer's with 0x20, we refuse its connection here; on its side the comparison is positive, so
    // it drops its own and keeps ours. Equal tails also refuse the new connection.
    if (std::memcmp(own + 8, peerId + 8, 12) <= 0) return false;  // ours survives
    char dotted[16] = "";
    TammWriteLog(3, "live peer %s connected to us while we connected to it: keeping its connection\n",
                 IpToStr(key.ip, dotted));
    DropConnection(hash, known);
    return true;
}

// Tells the two directions apart by status. At 0 the peer opened the connection and must be
// checked, bound, added and answered; at 1 we opened it and have already sent our handshake; above
// 1 the handshake is a repeat and the connection is dropped.
void CLivePeerHandle::HdHandShake(const DataMsg& msg) {
    const uint8_t* m = msg.data;
    const KEY& key = msg.key;
    CChannelMgrInterface* channels = Channels();
    if (msg.length != int32_t(kLiveHandshakeBytes)) {
        // The hash field ends at byte 24 + 20 = 44, so only a message of at least that length can
        // name a channel. For a shorter one the bound hash, if there is one, has to serve.
        if (msg.length >= 44) DropConnection(HashAt(m + 24), key);
        else {
            HASH bound;
            if (m_links.pool->GetHashByKey(key, bound)) channels->DelOnePeer(bound, key);
            Dispatch()->CloseConnection(key);
            m_links.pool->DelKeyHash(key);
        }
        TammWriteLog(4, "=======HdHandShake packet check len error!!!\n");
        return;
    }
    const HASH hash = HashAt(m + 24);
    const uint8_t* peerId = m + 44;
    // Stays 0 for an unbound KEY, which sends a connection opened by the peer down the checking
    // path below.
    int status = 0;
    HASH bound;
    if (m_links.pool->GetHashByKey(key, bound)) {
        if (bound != hash) {
            DropConnection(hash, key);
            TammWriteLog(4, "=======Msg Handle Key Hash Fail!!!\n");
            return;
        }
        status = channels->GetPeerStatus(hash, key);
    }
    if (status > 1) {
        DropConnection(hash, key);
        return;
    }
    if (status == 0) {
        // The channel and duplicate checks come before InsertKeyHash, so a refused connection on a
        // new KEY leaves no binding or peer entry to undo and closing it is enough.
        if (!channels->IsChannelExist(hash)) {
            Dispatch()->CloseConnection(key);
            TammWriteLog(4, "=======Msg Handle channel is not exist!!!\n");
            return;
        }
        if (channels->IsPeerIdExist(hash, peerId) && !KeepIncomingOverKnownPeer(hash, key, peerId)) {
            Dispatch()->CloseConnection(key);
            return;
        }
        if (!m_links.pool->InsertKeyHash(key, hash)) {
            Dispatch()->CloseConnection(key);
            return;
        }
        // Binding and peer entry exist before anything is sent, so the peer's next messages find
        // them. The heartbeat follows the handshake because the other side needs the binding its
        // handshake handler makes.
        channels->AddOnePeer(hash, key, key.ip, key.port, false, 0, msg.transport, peerId);
        SendHandshake(key, hash);
        SendHeartBeat(key, hash);
    } else {
        channels->SetPeerId(hash, key, peerId);
    }
    // From here a further handshake on this KEY drops the connection, and
    // KeepIncomingOverKnownPeer prefers this connection to a later duplicate.
    channels->SetPeerStatus(hash, key, 2);
}

void CLivePeerHandle::HdBitfield(const DataMsg& msg) {
    const uint8_t* m = msg.data;
    HASH hash;
    if (!Accept(msg, kLiveHeartBeatSize, "=======recv bitinfo not find key\n",
                "=======*** Msg Handle bitfield len error!!! ***\n", hash))
        return;
    SendBacklog backlog;
    // CheckServing runs only when a peer asks for pieces. Testing the stall here as well catches a
    // peer that keeps sending heartbeats but requests nothing.
    if (Backlog(msg.key, msg.transport, backlog) && backlog.bytes > 0 && backlog.stalledMs >= kLiveStallDropMs) {
        TammWriteLog(4, "live peer takes nothing of what it was sent: dropped\n");
        DropConnection(hash, msg.key);
        return;
    }
    int32_t result = Channels()->UpdatePeerBitField(hash, msg.key, m + 21, 0, int32_t(ReadBe32(m + 17)),
                                                    int32_t(ReadBe32(m + 5)), int32_t(ReadBe32(m + 9)));
    // A map that was not accepted is only logged; the connection stays and the next request is
    // still tried.
    if (result != 0) TammWriteLog(5, "live peer heartbeat of another stream (%d)\n", int(result));
    RequestByMode(hash, msg.key);
}

// The order matters: backlog first, then the piece limit, the channel's upload limit, the peer's
// budget, and only then memory and piece reads. A refusal by 205 repeats the asked run, so the
// asker can release exactly those requests.
void CLivePeerHandle::HdRequest(const DataMsg& msg, bool useLimit) {
    const uint8_t* m = msg.data;
    const KEY& key = msg.key;
    HASH hash;
    if (!Accept(msg, kLiveRequestBytes, nullptr, "=======HdRequest packet check len error!!!\n", hash)) return;
    const uint32_t first = ReadBe32(m + 5), count = ReadBe32(m + 9);
    uint8_t timeout[kLiveRequestBytes];
    BuildLiveRun(timeout, kLiveMsgTimeOut, first, count);
    // The count comes from the peer: nothing is reserved for a run no answer could carry.
    const bool tooLong = count > kLiveMaxAnswerPieces;
    // The product is formed only for a count of at most 63, so a huge count from the peer cannot
    // wrap it. A run that is too long is weighed as the 13-byte refusal it will get.
    const uint32_t total = tooLong ? kLiveRequestBytes : kLivePieceHead + count * kLivePieceSize;
    // Nothing is read, nor any answer queued, for a peer whose connection does not take what it
    // was sent.
    AutoPtr<ILivePeer> holder;
    CLivePeer* peer = FindLivePeer(hash, key, holder);
    switch (CheckServing(key, msg.transport, total, peer)) {
    case Serving::kNow: break;
    case Serving::kHold: return;  // not even a 205: it would wait behind the rest
    case Serving::kDrop:
        TammWriteLog(4, "live peer asks on while it takes nothing of what it was sent: dropped\n");
        DropConnection(hash, key);
        return;
    }
    if (tooLong) {
        TammWriteLog(4, "live request for %u pieces refused\n", count);
        Send(key, timeout, sizeof timeout);
        return;
    }
    // With `useLimit` false the queue is bypassed. Peers on private addresses bypass it too, but
    // only while IsFirstState255 holds.
    if (useLimit && m_links.pool->IsUpLimit(hash) && !(m_links.pool->IsFirstState255() && IsPrivateIp(key.ip))) {
        DataMsg held;
        held.key = key;
        held.length = int32_t(kLiveRequestBytes);
        held.transport = msg.transport;
        held.family = DATAMSG_LIVE;
        // The queue keeps the request beyond this call, so it gets its own heap copy. Once it
        // accepts the message the copy is the queue's; if it refuses, the copy is freed here.
        held.data = new uint8_t[kLiveRequestBytes];
        std::memcpy(held.data, m, kLiveRequestBytes);
        if (!Limits()->AddMsgToUpQueue(hash, held, DATAMSG_LIVE, false, false)) delete[] held.data;
        return;
    }
    // Beyond its upload budget a peer gets a 205 at once, so it asks another source.
    if (!peer || !peer->TakeUpload(total, TammGetTickCount())) {
        Send(key, timeout, sizeof timeout);
        return;
    }
    CChannelMgrInterface* channels = Channels();
    std::vector<uint8_t> answer(total);
    uint8_t* data = answer.data() + kLivePieceHead;
    uint8_t stored[20] = {};
    // Indexes are passed on as int32_t, so the last one may be at most 2147483647. A run starting
    // there passes with a count of 1 and fails with a count of 2.
    bool whole = int64_t(first) + count <= int64_t(INT32_MAX) + 1;
    // Stops at the first piece that cannot be read. The answer has one header for the whole run,
    // so a run with a gap is refused entirely.
    for (uint32_t i = 0; whole && i < count; ++i)
        whole = channels->ReadPieceForUpload(hash, int32_t(first + i), stored, data + size_t(i) * kLivePieceSize);
    if (!whole) {
        peer->GiveBackUpload(total);
        Send(key, timeout, sizeof timeout);
        return;
    }
    WriteBe32(answer.data(), uint32_t(total - 4));
    answer[4] = kLiveMsgPiece;
    WriteBe32(answer.data() + 5, first);
    WriteBe32(answer.data() + 9, count);
    // The head has room for one digest over all its data. For a single piece that is the digest
    // read along with it; for a longer run `stored` holds only the last piece's, so the whole run
    // is hashed.
    if (count == 1)
        std::memcpy(answer.data() + 13, stored, 20);
    else
        Sha1(data, size_t(count) * kLivePieceSize, answer.data() + 13);
    // Flipped after the digest is written, so the receiver's check of the run fails.
    if (CChannel::CorruptUploadsForTest()) data[kLivePieceSize / 2] ^= 0x5A;  // korvel-engine's liar
    if (!Send(key, answer.data(), total)) {
        // Refused whole by the connection: nothing left, nothing is counted as sent.
        peer->GiveBackUpload(total);
        if (peer->NoteUnserved() > kLiveUnservedDrop) {
            TammWriteLog(4, "live peer's connection refuses every answer: dropped\n");
            DropConnection(hash, key);
        }
        return;
    }
    // Totals and speed records are touched only after the send succeeded, so they never include
    // refused answers.
    peer->NoteServed();
    m_links.pool->AddUpBytes(int32_t(total));
    CSpeedCounter::Instance()->AddRecord(&hash, &key, int32_t(total), &CSpeedCounter::UploadExpiry);
    channels->AddUploadBytes(hash, key, int32_t(total));
}

// Checks framing, window and digest of the whole run before it writes a single piece; a failure of
// these drops the connection with nothing stored. An unbound KEY or a message shorter than the
// 33-byte head is merely ignored.
void CLivePeerHandle::HdPieceResp(const DataMsg& msg) {
    const uint8_t* m = msg.data;
    const KEY& key = msg.key;
    HASH hash;
    if (!m_links.pool->GetHashByKey(key, hash) || msg.length < int32_t(kLivePieceHead)) return;
    const uint32_t first = ReadBe32(m + 5), count = ReadBe32(m + 9);
    // Computed in 64 bits, since a large count from the peer could wrap a 32-bit product into a
    // length that seems to match.
    const uint64_t expected = uint64_t(kLivePieceHead) + uint64_t(count) * kLivePieceSize;
    char dotted[16] = "";
    IpToStr(key.ip, dotted);
    // A count that does not fit the message, or a length field that disagrees with it: the
    // peer's framing cannot be trusted any more.
    if (uint64_t(uint32_t(msg.length)) != expected || uint64_t(ReadBe32(m)) + 4 != expected) {
        TammWriteLog(4, "=======Recv Error Piece,ip:%s,piece len:%d!!\n", dotted, int(msg.length));
        DropConnection(hash, key);
        return;
    }
    CChannelMgrInterface* channels = Channels();
    if (!RunInWindow(channels->GetStartIndex(hash), first, count)) {
        TammWriteLog(4, "live piece run %u+%u from %s outside the window\n", first, count, dotted);
        DropConnection(hash, key);
        return;
    }
    const uint8_t* data = m + kLivePieceHead;
    uint8_t digest[20];
    Sha1(data, size_t(count) * kLivePieceSize, digest);
    if (std::memcmp(digest, m + 13, 20) != 0) {
        TammWriteLog(4, "live piece check sha1 fail,ip:%s,index:%u,count:%u\n", dotted, first, count);
        DropConnection(hash, key);
        return;
    }
    uint32_t taken = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t index = int32_t(first + i);
        // The test is made for each piece, so a run may be taken in part: of 5 pieces with 3 asked
        // of this peer, 3 are written and counted.
        if (!channels->IsRequestFrom(hash, key, index)) continue;  // not asked of this peer
        channels->DelRequest(hash, index);
        const uint8_t* piece = data + size_t(i) * kLivePieceSize;
        uint8_t sha1[20];
        // The message carries only the digest of the run, so the piece's own digest, which
        // WritePiece needs, is computed here.
        Sha1(piece, kLivePieceSize, sha1);
        channels->WritePiece(hash, index, sha1, piece);
        // Gives back the request slot taken in P2pDownNextPiece; without it the peer's free slots
        // would run out.
        channels->ChangeRequestCount(hash, key, false);
        ++taken;
    }
    // Only pieces asked of this peer count as bytes from peers: pushed ones are discarded.
    if (taken > 0) {
        const int32_t received = int32_t(taken * kLivePieceSize);
        m_links.pool->AddDownBytes(received);
        CSpeedCounter::Instance()->AddRecord(&hash, &key, received, &CSpeedCounter::DownloadExpiry);
        channels->AddDownloadBytes(hash, key, received);
    }
    // Asks again at once, even when no piece was taken, so the slots just freed do not wait for
    // the next heartbeat.
    RequestByMode(hash, key);
}

// Releases the named run without asking for anything new; the next heartbeat or piece answer does
// that.
void CLivePeerHandle::HdPieceTimeOut(const DataMsg& msg) {
    const uint8_t* m = msg.data;
    const KEY& key = msg.key;
    HASH hash;
    if (!Accept(msg, kLiveRequestBytes, nullptr, "=======HdPieceTimeOut packet check len error!!!\n", hash)) return;
    const uint32_t first = ReadBe32(m + 5);
    uint32_t count = ReadBe32(m + 9);
    // Only this peer's outstanding requests change anything, and they all lie in one window.
    if (count > uint32_t(kChannelSlots)) count = kChannelSlots;
    CChannelMgrInterface* channels = Channels();
    // The 64-bit comparison ends the loop before an index would pass INT32_MAX and turn negative
    // in the cast.
    for (uint32_t i = 0; i < count && int64_t(first) + i <= INT32_MAX; ++i) {
        const int32_t index = int32_t(first + i);
        if (!channels->IsRequestFrom(hash, key, index)) continue;
        channels->DelRequest(hash, index);
        // The request bit is cleared here as well, a step HdPieceResp does not take for a piece
        // that arrived.
        channels->SetRequestBit(hash, index, false);
        channels->ChangeRequestCount(hash, key, false);
    }
}

void CLivePeerHandle::HdKeyFrameRsp(const DataMsg& msg) {
    HASH hash;
    Accept(msg, kKeyFrameBytes, nullptr, "HdKeyFrameRsp packet check len error!!!\n", hash);  // nothing else to do
}

// A result of 0 says only that the KEY is bound, not that anything was asked for. In mode 1 the
// CDN picks its pieces before the peer does.
int CLivePeerHandle::DownNextPiece(const KEY& key, int /*reason*/) {
    HASH hash;
    if (!m_links.pool->GetHashByKey(key, hash)) return -1;
    ILiveCdnSide* cdn = m_links.cdn;
    switch (Channels()->GetMode(hash)) {
    case 0:
        TammWriteLog(4, "+++CMsgLiveHandle::DownNextPiece all http download piece +++\n");
        if (cdn) cdn->HttpDownNextPiece(hash, 8, false);
        break;
    case 1:
        TammWriteLog(4, "+++CMsgLiveHandle::DownNextPiece http p2p download piece +++\n");
        if (cdn) cdn->HttpDownNextPiece(hash, 4, false);
        P2pDownNextPiece(hash, key, 4);
        break;
    case 2:
        TammWriteLog(4, "+++CMsgLiveHandle::DownNextPiece all p2p download piece +++\n");
        P2pDownNextPiece(hash, key, 8);
        break;
    default: break;
    }
    return 0;
}

// Collects picks while they are consecutive, because one request can name only a single run. Picks
// of 40, 41 and 43 give a request for 2 pieces from 40, and 43 is released. There must be no
// return between Lock and Unlock.
int CLivePeerHandle::P2pDownNextPiece(const HASH& hash, const KEY& key, int max) {
    CLock* lock = m_links.cdn ? m_links.cdn->GetLock() : nullptr;
    if (lock) lock->Lock();
    CChannelMgrInterface* channels = Channels();
    int32_t first = -1, count = 0;
    int tries = channels->GetFreeRequestCount(hash, key);
    // A pick that yields -1 also uses up a try, so the loop ends even when the channel has nothing
    // left to offer.
    while (tries > 0 && count < max) {
        int32_t idx = channels->GetDownLoadNextPiece(hash, key);
        --tries;
        if (idx == -1) continue;
        if (first == -1 || int64_t(idx) == int64_t(first) + count) {
            if (first == -1) first = idx;
            // Registered before the request is sent, because HdPieceResp discards pieces that are
            // not recorded as asked of this peer.
            channels->AddRequest(hash, key, idx);
            channels->ChangeRequestCount(hash, key, true);
            ++count;
            continue;
        }
        // The piece does not extend the run: free it for the next call.
        channels->CancelRequest(hash, &idx);
        channels->DelRequest(hash, idx);
        break;
    }
    if (count > 0) {
        uint8_t request[kLiveRequestBytes];
        BuildLiveRun(request, kLiveMsgRequest, uint32_t(first), uint32_t(count));
        // A held request already has its pieces registered and its slots taken, and they count in
        // the result as if it had been sent.
        if (m_links.pool->IsDownLimit(hash)) {
            DataMsg held;
            held.key = key;
            held.length = int32_t(kLiveRequestBytes);
            held.family = DATAMSG_LIVE;
            held.data = new uint8_t[kLiveRequestBytes];
            std::memcpy(held.data, request, kLiveRequestBytes);
            if (!Limits()->AddMsgToDownQueue(hash, held, DATAMSG_LIVE, false)) delete[] held.data;
        } else {
            Send(key, request, sizeof request);
        }
    }
    if (lock) lock->Unlock();
    return count;
}
