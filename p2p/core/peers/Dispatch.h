#pragma once
// One connection's receive state (ConnRecord) and the base of the dispatchers that cut a
// connection's bytes into whole messages for the message pool and frame what the engine sends.
// Every dispatcher runs under the dispatch manager's lock.
#include <cstdint>
#include <memory>

#include "p2p/core/base/Key.h"
#include "p2p/core/net/DataPool.h"

// Which framing a connection speaks; the id chooses the dispatcher.
enum DispatchProtocol : int32_t {
    PROTOCOL_UNKNOWN = 0,         // not recognised yet
    PROTOCOL_TAMM_HTTP = 1,       // peer wire in HTTP POST bodies
    PROTOCOL_TAMM = 2,            // scrambled frames, 100-byte head window
    PROTOCOL_BT = 3,              // plain length-prefixed peer wire
    PROTOCOL_TLIVE = 4,           // live messages in scrambled frames with CRC keys
    PROTOCOL_BT_HTTP_TRACKER = 6,
    PROTOCOL_BT_UDP_TRACKER = 7,
    PROTOCOL_TAMM_PLUS = 10,      // scrambled frames, 1024-byte head window
};

enum TransportKind : int32_t {
    TRANSPORT_TCP = 1,
    TRANSPORT_UDP = 2,   // plain datagrams, delivered as data
    TRANSPORT_TUDP = 3,  // the reliable transport over UDP
};

// Connection events, delivered as 6-byte messages {00 00 00 02, id, flag}.
enum ConnEventId : uint8_t { CONN_EVENT_CONNECTED = 30, CONN_EVENT_CLOSED = 31, CONN_EVENT_OTHER = 32 };
constexpr uint32_t kConnEventSize = 6;

// Longest message any framing passes on (its 4-byte length included), and for the scrambled
// framings the longest frame. A peer that announces more loses the connection.
constexpr uint32_t kMaxFramedMessage = 512000;
// Bytes kept for a connection whose framing is not recognised yet (beyond the read that brought
// them); more and the connection is closed.
constexpr uint32_t kMaxUnrecognisedBytes = 8192;
// A record's buffer grows in steps of this size.
constexpr uint32_t kRecvBufferStep = 18432;
// Most bytes a record buffers at all: one longest message and one socket read.
constexpr uint32_t kMaxConnectionBuffer = kMaxFramedMessage + 66560;
// Most buffer bytes the records of one source address, and of all sources, hold at once; past
// either the connection holding the most of them (of the source holding the most) is closed,
// so unfinished long messages cannot pile up and one source cannot crowd out the others.
constexpr uint64_t kMaxBufferedPerSource = 1u << 20;
constexpr uint64_t kMaxBufferedTotal = 4u << 20;

// The receive state of one registered connection, owned by the dispatch manager's table.
struct ConnRecord {
    int32_t protocol = PROTOCOL_UNKNOWN;
    int32_t handshakeSeen = 0;  // 1 once the dispatcher passed the handshake on
    int32_t transport = TRANSPORT_TCP;
    uint32_t length = 0;        // bytes buffered
    uint8_t crcMode = 0;        // live framing: the peer asked for CRC checks
    uint32_t innerKey = 0;      // live framing: inner key of the last frame head that validated
    std::unique_ptr<uint8_t[]> buffer;  // `length` bytes, then zeros up to `capacity`
    uint32_t capacity = 0;
    bool failed = false;        // a closed event went out; later bytes are dropped unread
    bool policyAnswered = false;  // plain framing: the one policy answer of this connection went out
    bool accepted = false;        // a TCP connection a remote side opened
    bool handshakeReported = false;  // the socket layer was told its handshake was seen
    bool readingStopped = false;     // failed: its socket was told to read no more

    uint8_t* Data() { return buffer.get(); }
    // Appends n bytes; a buffer that would not keep a zero byte after the data grows to the
    // smallest multiple of kRecvBufferStep that does.
    void Append(const uint8_t* bytes, uint32_t n);
    // Drops the first n bytes: the rest moves to the start and the freed tail is zeroed.
    void Consume(uint32_t n);
    // Frees the buffer.
    void Drop();
};

class CDispatch {
public:
    // Messages go to `pool`; `family` is the DataMsg family of everything this dispatcher queues.
    explicit CDispatch(CDataPool* pool, uint8_t family = DATAMSG_PEER_WIRE);
    virtual ~CDispatch() = default;
    CDispatch(const CDispatch&) = delete;
    CDispatch& operator=(const CDispatch&) = delete;

    // Queues every whole message at the front of the record's buffer and drops them from it:
    // 0 when bytes were consumed, -1 when none were or after a framing error (which is reported
    // as a closed event and marks the record failed).
    virtual int OnRecv(const KEY& key, ConnRecord& record);
    // Frames and sends one message: the socket's (or reliable-UDP) send result; -1 here.
    virtual int Send(const DataMsg& msg);
    virtual void OnConnected(const KEY& key, int32_t transport);  // event 30
    virtual void OnClosed(const KEY& key, int32_t transport);     // event 31
    virtual void PostEvent32(const KEY& key, int32_t transport);  // event 32 (nothing sends it)

    uint8_t Family() const { return m_family; }
    // Reports a closed connection once: the closed event, the record marked failed and emptied.
    int Fail(const KEY& key, ConnRecord& record);

protected:
    void PostEvent(const KEY& key, int32_t transport, uint8_t id, uint8_t flag);
    // Queues a copy of the bytes as one message; false when the queue refused it.
    bool Queue(const KEY& key, const uint8_t* bytes, uint32_t length, int32_t transport);
    // Queues the next whole message of a plain stream at `bytes` (see NextPlainMessage): the
    // bytes taken, 0 to wait, -1 for a length beyond the maximum (logged as `who`'s) or a refusal.
    int64_t QueuePlainStep(const KEY& key, ConnRecord& record, const uint8_t* bytes, uint32_t n,
                           const char* handshakeText, int32_t transport, const char* who);
    // The end of OnRecv: -1 when nothing was consumed, else the bytes are dropped and 0.
    static int Finish(ConnRecord& record, uint32_t consumed);
    // Sends on the KEY's socket, or on its reliable-UDP connection for transport 3.
    static int SendOn(const KEY& key, int32_t transport, const uint8_t* bytes, uint32_t length);

    CDataPool* m_pool;
    uint8_t m_family;
};

// Big-endian u32 at p.
inline uint32_t ReadBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void WriteBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
// One step of a plain peer-wire stream at `bytes` (n buffered): before the handshake only the
// 68-byte handshake (byte 19 and `handshakeText` within it) or an id-13 or id-12 message (each
// only with its own length, 2 or 25); after it any message of a big-endian length and that many
// bytes. The bytes the next whole message takes, 0 while it has not all arrived, -1 for a
// length above kMaxFramedMessage. Sets `handshake` when it is the handshake.
int64_t NextPlainMessage(const uint8_t* bytes, uint32_t n, bool handshakeSeen, const char* handshakeText,
                         bool& handshake);
constexpr uint32_t kPeerHandshakeSize = 68;
// Whether `text` occurs in bytes[0, n).
bool ContainsText(const uint8_t* bytes, uint32_t n, const char* text);
