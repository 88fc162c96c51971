#pragma once
// The BitTorrent tracker connections of download tasks: the UDP tracker (protocol 7: connect,
// then announce) and the HTTP announce with a compact peer list (protocol 6). The dispatchers
// turn readiness and answers into engine messages 20-23 for CTrackHandle; the parsers below take
// only what the received bytes really hold.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "p2p/core/peers/Dispatch.h"

namespace bttrack {

// Engine messages (u32 big-endian length of what follows, id, payload).
constexpr uint8_t kMsgPeers = 20;
constexpr uint8_t kMsgHttpReady = 21;
constexpr uint8_t kMsgUdpReady = 22;
constexpr uint8_t kMsgUdpConnected = 23;
// The "min interval" of an HTTP answer (u32 seconds), queued just before its message 20.
constexpr uint8_t kMsgMinInterval = 24;
constexpr uint32_t kMsgHead = 5;

constexpr uint32_t kUdpConnectSize = 16;
constexpr uint32_t kUdpAnnounceSize = 98;
constexpr uint32_t kUdpConnectReplySize = 16;
constexpr uint32_t kUdpAnnounceReplyHead = 20;
constexpr uint32_t kHttpParamsSize = 90;
constexpr uint32_t kHttpPathField = 50;  // zero-terminated, so at most 49 characters
constexpr uint32_t kCompactEntry = 6;
// Most bytes of a peer list taken from one answer (a UDP datagram holds less anyway).
constexpr uint32_t kMaxPeerList = 6 * 2000;
// An HTTP answer that has not given its peer list within this many bytes is refused.
constexpr uint32_t kMaxHttpReply = 65536;

// Results of the parsers.
enum Parse : int { kRefused = -1, kWait = 0, kDone = 1 };

// Connect request with the transaction id (written as 4 raw bytes).
void BuildUdpConnect(uint32_t transaction, uint8_t out[kUdpConnectSize]);
// Announce request; `connectionId` is the 8 bytes of the connect reply, port in host order.
void BuildUdpAnnounce(const uint8_t connectionId[8], uint32_t transaction, const uint8_t infoHash[20],
                      const uint8_t peerId[20], uint16_t port, uint8_t out[kUdpAnnounceSize]);

// What a UDP tracker datagram is.
struct UdpReply {
    uint32_t action = 0;
    uint32_t transaction = 0;          // raw bytes 4-7
    uint8_t connectionId[8] = {};      // connect reply only
    uint32_t peersOffset = 0, peersLength = 0;  // announce reply only
};
// kDone for a connect reply (exactly 16 bytes or more) or an announce reply (20 bytes and a peer
// list of whole 6-byte entries); kRefused for anything shorter, another action or a list whose
// length is not a multiple of 6. `reply.action` is set whenever 4 bytes are there.
int ParseUdpReply(const uint8_t* bytes, uint32_t n, UdpReply& reply);

// The peer list of an HTTP announce answer (bytes[0, n), the whole received text so far):
// kDone with the list's place, kWait while it has not all arrived, kRefused for no " 200 OK",
// a garbled or oversized length, a list whose length is not a multiple of 6 or an answer that
// passes kMaxHttpReply without one.
int ParseHttpReply(const uint8_t* bytes, uint32_t n, uint32_t& peersOffset, uint32_t& peersLength);
// The "min interval" in seconds of a whole HTTP answer's body (at most 9 digits); 0 when none.
uint32_t HttpMinInterval(const uint8_t* bytes, uint32_t n);

// Letters and digits stay, every other byte becomes "%XX".
std::string UrlEncode(const uint8_t* bytes, uint32_t n);
// The path of a tracker URL: from the first "/" after "//", else "/". Empty when it does not fit
// the parameters' path field (it is refused, not cut: a cut path names another resource).
std::string AnnouncePath(const std::string& url);
// The 90 parameters: info hash, peer id, path (zero-terminated). false when the path does not fit.
bool BuildHttpParams(const uint8_t infoHash[20], const uint8_t peerId[20], const std::string& path,
                     uint8_t out[kHttpParamsSize]);
// The GET request from the parameters; empty when they are not 90 bytes or the path is unterminated.
std::string BuildHttpAnnounce(const uint8_t* params, uint32_t n, uint16_t port, uint32_t trackerIp);

// A transaction id from the system's secure random source.
uint32_t NewTransactionId();

}  // namespace bttrack

// Protocol 7. Send remembers the transaction id of each request and the connection id the
// tracker gave; an answer is taken only with the awaited action and transaction id (and, for an
// announce, after a connect reply of this connection), so a forged or stale datagram is dropped.
class CBtUdpTrackDispatch : public CDispatch {
public:
    explicit CBtUdpTrackDispatch(CDataPool* pool) : CDispatch(pool) {}
    int OnRecv(const KEY& key, ConnRecord& record) override;
    int Send(const DataMsg& msg) override;
    void OnConnected(const KEY& key, int32_t transport) override;
    void OnClosed(const KEY& key, int32_t transport) override;
    // The connection id that an announce on this connection must carry; false before a connect reply.
    bool ConnectionId(const KEY& key, uint8_t out[8]);

private:
    struct Exchange {
        uint32_t action = 0xffffffffu;  // awaited answer
        uint32_t transaction = 0;
        bool connected = false;
        uint8_t connectionId[8] = {};
    };
    std::mutex m_lock;
    std::map<KEY, Exchange> m_exchanges;
};

// Protocol 6.
class CBtHttpTrackDispatch : public CDispatch {
public:
    // `listenPort` gives the engine's peer port (host order) for the announce.
    CBtHttpTrackDispatch(CDataPool* pool, std::function<uint16_t()> listenPort)
        : CDispatch(pool), m_listenPort(std::move(listenPort)) {}
    int OnRecv(const KEY& key, ConnRecord& record) override;
    int Send(const DataMsg& msg) override;
    void OnConnected(const KEY& key, int32_t transport) override;

private:
    std::function<uint16_t()> m_listenPort;
};
