// The BitTorrent tracker exchange: the answer parsers and request builders, the two tracker
// dispatchers fed datagrams and texts directly, and the whole exchange over loopback against the
// stand-in's UDP and HTTP trackers (real dispatch manager and sockets; the pool's key table and
// the task side are small fakes that record what the handler gives them).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/net/FragmentPool.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/peers/BtTrackDispatch.h"
#include "p2p/core/peers/DispatchMgr.h"
#include "p2p/core/base/PeerId.h"
#include "p2p/core/peers/TrackHandle.h"
#include "tests/support/StandinFixture.h"
#include "tools/standin/BtTracker.h"

using namespace bttrack;

namespace {

using Clock = std::chrono::steady_clock;
// Already in network byte order, as inet_addr returns it, so it is copied raw into KEYs, socket
// addresses and compact entries; swapping it again would give another address.
const uint32_t kLoopback = inet_addr("127.0.0.1");
// Host byte order. Entry and the builders take it as it is; a KEY or a sockaddr needs a port
// through htons.
constexpr uint16_t kOwnPort = 7001;

std::string Str(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }
const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// One compact peer of 6 bytes: the address as it lies in memory, since it is in network order
// already, then the port, high byte first. Port 6881 (0x1AE1) ends the entry with 1A E1.
std::string Entry(uint32_t ip, uint16_t portHost) {
    std::string e(reinterpret_cast<const char*>(&ip), 4);
    e += char(portHost >> 8);
    e += char(portHost & 0xff);
    return e;
}

// The string is sized first because WriteBe32 writes into it in place. Be32(1800) gives 00 00 07
// 08.
std::string Be32(uint32_t v) {
    std::string s(4, '\0');
    WriteBe32(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
}

// Bytes A0 to B3. FakeTasks knows a task by this hash and no other, so a handler call under
// another hash finds no task.
HASH TaskHash() {
    HASH h;
    for (int i = 0; i < 20; ++i) h.data[i] = uint8_t(0xA0 + i);
    return h;
}

// Messages a dispatcher queued, taken from its pool.
std::vector<std::string> Drain(CDataPool& pool) {
    std::vector<std::string> out;
    DataMsg m;
    int32_t len = 0;
    // A popped message hands over its buffer, so the bytes are copied out before the delete;
    // without it each drained message would leak.
    while (pool.PopMsg(&m, &len)) {
        out.push_back(Str(m.data, size_t(m.length)));
        delete[] m.data;
    }
    return out;
}

// Stands for what a socket has read so far on one connection. OnRecv empties the record when it is
// done with the bytes, so a test that feeds a second answer makes a new one.
ConnRecord Record(const std::string& bytes, int32_t transport) {
    ConnRecord r;
    r.transport = transport;
    r.Append(U(bytes), uint32_t(bytes.size()));
    return r;
}

}  // namespace

TEST(BtTrackerWire, RequestsAreLaidOutByteForByte) {
    uint8_t connect[kUdpConnectSize];
    BuildUdpConnect(0x11223344u, connect);
    // The transaction id travels as it lies in memory, with no byte swap, so the expected bytes
    // are taken from the address of this variable instead of from Be32.
    uint32_t tid = 0x11223344u;
    // The length 12 is given because the literal holds NUL bytes; without it the string would end
    // before its first byte.
    EXPECT_EQ(std::string("\x00\x00\x04\x17\x27\x10\x19\x80\x00\x00\x00\x00", 12) + Str(reinterpret_cast<uint8_t*>(&tid), 4),
              Str(connect, sizeof connect));

    const uint8_t cid[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t peerId[20];
    std::memset(peerId, 'p', 20);
    const HASH hash = TaskHash();
    uint8_t a[kUdpAnnounceSize];
    BuildUdpAnnounce(cid, tid, hash.data, peerId, 0x1B59, a);
    EXPECT_EQ(Str(cid, 8), Str(a, 8));
    // Action 1 is announce. It is big-endian like the other numbers of the packet, unlike the
    // transaction id after it, which is compared raw.
    EXPECT_EQ(1u, ReadBe32(a + 8));
    EXPECT_EQ(0, std::memcmp(a + 12, &tid, 4));
    EXPECT_EQ(Str(hash.data, 20), Str(a + 16, 20));
    EXPECT_EQ(Str(peerId, 20), Str(a + 36, 20));
    EXPECT_EQ(std::string(8, '\0'), Str(a + 56, 8));
    // The "left" field: the 100 (0x64) sits in its upper four bytes and the lower four are zero. A
    // value other than zero tells the tracker that the announcer still lacks data.
    EXPECT_EQ(std::string("\x00\x00\x00\x64\x00\x00\x00\x00", 8), Str(a + 64, 8));
    // Uploaded (8 bytes), then event, address and key (4 bytes each). Event 0 is a plain announce,
    // and address 0 lets the tracker use the sender's own.
    EXPECT_EQ(std::string(8 + 12, '\0'), Str(a + 72, 20));
    // Peers wanted is -1, the tracker's default number. The port was passed in host order, 0x1B59
    // = 7001, and must come out as 1B 59 at offset 96, the last two bytes of the packet.
    EXPECT_EQ(std::string("\xff\xff\xff\xff\x1b\x59", 6), Str(a + 92, 6));

    const uint8_t odd[3] = {0x41, 0x00, 0xFF};
    EXPECT_EQ("A%00%FF", UrlEncode(odd, 3));

    EXPECT_EQ("/announce", AnnouncePath("http://127.0.0.1:80/announce"));
    // A URL with no path still needs one in the request line, so it gives "/".
    EXPECT_EQ("/", AnnouncePath("udp://tracker.example:6969"));
    EXPECT_EQ("", AnnouncePath("http://h/" + std::string(49, 'a')));  // does not fit the field
    // The longest path that fits: the slash and 48 letters make 49 characters, and with the
    // closing NUL they fill the 50-byte field. One letter more leaves no room for the NUL, and the
    // answer is an empty string, not a cut path.
    EXPECT_EQ("/" + std::string(48, 'a'), AnnouncePath("http://h/" + std::string(48, 'a')));
    // A space or a line break would end the path early and turn the rest into other parts of the
    // request, so such a URL gives no path at all.
    EXPECT_EQ("", AnnouncePath("http://h/a b\r\nX: y"));

    uint8_t params[kHttpParamsSize];
    ASSERT_TRUE(BuildHttpParams(hash.data, peerId, "/announce", params));
    const std::string get = BuildHttpAnnounce(params, sizeof params, kOwnPort, kLoopback);
    // Position 0 means the request starts with this text. The hash is percent-escaped, while the
    // letters of the peer id pass unchanged.
    EXPECT_EQ(0u, get.find("GET /announce?info_hash=" + UrlEncode(hash.data, 20) + "&peer_id=pppppppppppppppppppp&port=7001&"));
    EXPECT_NE(std::string::npos, get.find("\r\nHost: 127.0.0.1\r\nConnection: close\r\n"));
    // The first blank line is also the end of the text: nothing follows the headers, and no header
    // is cut off by an early blank line.
    EXPECT_EQ(get.size() - 4, get.find("\r\n\r\n"));
    params[40 + 49] = 'x';  // unterminated path
    // Fills all 50 bytes of the path field, which begins at offset 40, so no NUL is left in it.
    // The builder must notice this within the field and return nothing, not read on past the
    // block.
    std::memset(params + 40, 'a', 50);
    EXPECT_EQ("", BuildHttpAnnounce(params, sizeof params, kOwnPort, kLoopback));
    // One byte less than the 40 + 50 that the fields take: a short block is turned down as a
    // whole.
    EXPECT_EQ("", BuildHttpAnnounce(params, 89, kOwnPort, kLoopback));
}

TEST(BtTrackerWire, UdpAnswersAreCheckedForLengthAndKind) {
    // The fixed part of an announce answer is 20 bytes: action, transaction id, interval,
    // leechers, seeders. The "head cut" case passes 19 of them, one too few.
    const std::string head = Be32(1) + "TTTT" + Be32(1800) + Be32(0) + Be32(2);
    const std::string two = Entry(kLoopback, 6881) + Entry(kLoopback, 6882);
    const struct {
        const char* what;
        std::string bytes;
        int result;
        // The length of the list in bytes, not the number of peers: two entries of 6 give 12.
        uint32_t peers;
    } cases[] = {
        {"connect reply", Be32(0) + "TTTT" + "CCCCCCCC", kDone, 0},
        {"short connect reply", Be32(0) + "TTTT" + "CCCCCCC", kRefused, 0},
        {"announce with 2 peers", head + two, kDone, 12},
        {"announce without peers", head, kDone, 0},
        {"announce list of 13 bytes", head + two + "x", kRefused, 0},
        {"announce head cut", head.substr(0, 19), kRefused, 0},
        {"error", Be32(3) + "TTTT" + "failure", kRefused, 0},
        {"scrape", Be32(2) + "TTTT" + std::string(12, '\0'), kRefused, 0},
        {"three bytes", "abc", kRefused, 0},
    };
    for (const auto& c : cases) {
        UdpReply r;
        EXPECT_EQ(c.result, ParseUdpReply(U(c.bytes), uint32_t(c.bytes.size()), r)) << c.what;
        // The reply's fields are looked at for kDone alone; after a refusal the test expects
        // nothing of them.
        if (c.result == kDone) {
            EXPECT_EQ(c.peers, r.peersLength) << c.what;
            EXPECT_EQ(0, std::memcmp(&r.transaction, "TTTT", 4)) << c.what;
        }
    }
}

TEST(BtTrackerWire, HttpAnswersWaitRefuseOrGiveTheList) {
    const std::string list = Entry(kLoopback, 6881) + Entry(kLoopback, 6882);
    // The 40 is the exact body length for two peers: 17 for the interval with its opening "d", 7
    // for the key, 3 for "12:", 12 for the list and 1 for the closing "e".
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n";
    const std::string good = head + "d8:intervali1800e5:peers12:" + list + "e";
    // Every cut of a good answer waits; the whole one gives the 12 bytes.
    for (size_t cut = 1; cut < good.size() - 1; ++cut) {
        // The longest cut tried lacks two bytes, the last of the list and the closing "e". With
        // one byte more the list is complete, so that cut is not among those that must wait.
        uint32_t off = 0, len = 0;
        EXPECT_EQ(kWait, ParseHttpReply(U(good), uint32_t(cut), off, len)) << cut;
    }
    // The parser copies nothing: it gives an offset and a length into the buffer it was handed, so
    // they are of use only as long as those bytes stay in place.
    uint32_t off = 0, len = 0;
    ASSERT_EQ(kDone, ParseHttpReply(U(good), uint32_t(good.size()), off, len));
    EXPECT_EQ(list, good.substr(off, len));

    // None of these can become good with more bytes, so the result must be kRefused; kWait would
    // keep the exchange open for nothing. The 20-digit length is more than 64 bits can hold.
    // 120006 is a multiple of 6 (20001 entries), so it is the cap that has to stop it and not the
    // check for whole entries.
    const struct {
        const char* what;
        std::string bytes;
    } refused[] = {
        {"403", "HTTP/1.1 403 Forbidden\r\nContent-Length: 2\r\n\r\nno"},
        {"list of 13", head + "d8:intervali1800e5:peers13:" + list + "xe"},
        {"no number", head + "d8:intervali1800e5:peers1x:" + list + "e"},
        {"no digits", head + "d8:intervali1800e5:peers:" + list + "e"},
        {"huge length", head + "d8:intervali1800e5:peers99999999999999999999:" + list},
        {"length beyond the cap", head + "d8:intervali1800e5:peers120006:" + list},
        {"long status line", std::string(2000, 'H')},
        {"no peers in a long answer", head + "d8:intervali1800e" + std::string(kMaxHttpReply, 'x')},
    };
    for (const auto& c : refused)
        EXPECT_EQ(kRefused, ParseHttpReply(U(c.bytes), uint32_t(c.bytes.size()), off, len)) << c.what;
}

TEST(BtTrackerDispatch, UdpAnswersAreTakenOnlyForTheAwaitedRequest) {
    CDataPool pool;
    CBtUdpTrackDispatch udp(&pool);
    // Address and port are in network order. 77 is a made-up socket id: OnRecv is called directly,
    // so no socket is needed.
    const KEY key(kLoopback, htons(6969), 77);
    const std::string tid = "\x01\x02\x03\x04";
    const std::string cid = "CONNID!!";

    // A connect reply before any request, and an announce reply before a connect reply: dropped.
    ConnRecord early = Record(Be32(0) + tid + cid, TRANSPORT_UDP);
    // An answer nobody waits for is no failure: the result is 0, the record is emptied and nothing
    // is queued.
    EXPECT_EQ(0, udp.OnRecv(key, early));
    EXPECT_EQ(0u, early.length);
    EXPECT_TRUE(Drain(pool).empty());

    // The ready event is message 22.
    udp.OnConnected(key, TRANSPORT_UDP);
    // Queued messages share one frame: a big-endian count of what follows, one byte of id, then
    // the content. Here 2 counts the id 0x16 (22) and one zero byte.
    EXPECT_EQ(std::vector<std::string>{std::string("\x00\x00\x00\x02\x16\x00", 6)}, Drain(pool));

    // Sends are remembered (the socket id is no socket: the send itself fails).
    DataMsg connect;
    // A connect request written by hand: the fixed first 8 bytes, action 0, the transaction id.
    // The message below only points into this string, so the string has to outlive Send, and Send
    // must not free the buffer.
    std::string connectBytes = std::string("\x00\x00\x04\x17\x27\x10\x19\x80", 8) + Be32(0) + tid;
    connect.key = key;
    connect.length = int32_t(connectBytes.size());
    connect.data = reinterpret_cast<uint8_t*>(connectBytes.data());
    // The result is not checked, since there is no socket to send on. What counts is that the
    // dispatcher now awaits this transaction id on this key.
    udp.Send(connect);

    ConnRecord wrong = Record(Be32(0) + "\x09\x09\x09\x09" + cid, TRANSPORT_UDP);
    // Dropping a wrong answer must not use up the wait: the right reply further down is still
    // taken.
    udp.OnRecv(key, wrong);
    EXPECT_TRUE(Drain(pool).empty()) << "wrong transaction id";
    ConnRecord other = Record(Be32(0) + tid + cid, TRANSPORT_UDP);
    // The transaction id is right and the socket id is the same, but the port is 6970. The wait
    // belongs to the whole key, not to the transaction id alone.
    udp.OnRecv(KEY(kLoopback, htons(6970), 77), other);
    EXPECT_TRUE(Drain(pool).empty()) << "another connection";

    ConnRecord reply = Record(Be32(0) + tid + cid, TRANSPORT_UDP);
    udp.OnRecv(key, reply);
    std::vector<std::string> got = Drain(pool);
    ASSERT_EQ(1u, got.size());
    // The connect reply is passed on whole, because the handler needs the connection id at its
    // end: 17 is one byte of id and 16 of reply.
    EXPECT_EQ(Be32(17) + "\x17" + Be32(0) + tid + cid, got[0]);  // message 23, 16 bytes
    ConnRecord again = Record(Be32(0) + tid + cid, TRANSPORT_UDP);
    udp.OnRecv(key, again);
    EXPECT_TRUE(Drain(pool).empty()) << "one answer per request";

    // An announce must carry the connection id this tracker gave.
    HASH hash = TaskHash();
    uint8_t peerId[20] = {};
    uint8_t announce[kUdpAnnounceSize];
    const uint8_t badCid[8] = {'B', 'A', 'D', 'B', 'A', 'D', '!', '!'};
    BuildUdpAnnounce(badCid, 0x0A0B0C0Du, hash.data, peerId, kOwnPort, announce);
    DataMsg msg;
    msg.key = key;
    msg.length = int32_t(sizeof announce);
    msg.data = announce;
    // An announce with a connection id other than the one from the reply above must fail.
    EXPECT_EQ(-1, udp.Send(msg));
    // The same announce with the id from the reply. From here on the dispatcher awaits 0x0A0B0C0D;
    // as with the connect, the result of the send itself says nothing.
    BuildUdpAnnounce(U(cid), 0x0A0B0C0Du, hash.data, peerId, kOwnPort, announce);
    udp.Send(msg);
    const uint32_t atid = 0x0A0B0C0Du;
    // The 20 bytes before the list. The transaction id is again taken from memory unswapped, to
    // match what BuildUdpAnnounce put into the request.
    const std::string ahead = Be32(1) + Str(reinterpret_cast<const uint8_t*>(&atid), 4) + Be32(1800) + Be32(0) + Be32(2);
    const std::string two = Entry(kLoopback, 6881) + Entry(kLoopback, 6882);
    ConnRecord odd = Record(ahead + two + "x", TRANSPORT_UDP);
    // A malformed list is dropped without ending the wait, so the good answer after it still gets
    // through.
    udp.OnRecv(key, odd);
    EXPECT_TRUE(Drain(pool).empty()) << "a list of 13 bytes";
    ConnRecord peers = Record(ahead + two, TRANSPORT_UDP);
    udp.OnRecv(key, peers);
    got = Drain(pool);
    ASSERT_EQ(1u, got.size());
    // Unlike the connect reply, the announce answer loses its 20-byte head here: 13 is one byte of
    // id and the 12 bytes of the list.
    EXPECT_EQ(Be32(13) + "\x14" + two, got[0]);  // message 20, 12 bytes
}

TEST(BtTrackerDispatch, HttpAnswerWaitsAcrossReadsThenGivesTheList) {
    CDataPool pool;
    // The port comes from a function instead of a fixed value, so the dispatcher can ask for it
    // when it needs it.
    CBtHttpTrackDispatch http(&pool, [] { return kOwnPort; });
    const KEY key(kLoopback, htons(80), 78);
    http.OnConnected(key, TRANSPORT_TCP);
    EXPECT_EQ(std::vector<std::string>{std::string("\x00\x00\x00\x02\x15\x00", 6)}, Drain(pool));

    const std::string list = Entry(kLoopback, 6881) + Entry(kLoopback, 6882);
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\nd8:intervali1800e5:peers12:" + list + "e";
    ConnRecord r;
    r.transport = TRANSPORT_TCP;
    // The headers take 39 bytes, so the first read ends 11 bytes into the body, just after
    // "d8:interval". The record must keep these bytes, or the second read could not complete the
    // answer.
    r.Append(U(answer), 50);
    EXPECT_EQ(0, http.OnRecv(key, r));
    EXPECT_TRUE(Drain(pool).empty());
    r.Append(U(answer) + 50, uint32_t(answer.size() - 50));
    EXPECT_EQ(0, http.OnRecv(key, r));
    EXPECT_EQ(std::vector<std::string>{Be32(13) + "\x14" + list}, Drain(pool));
    // Once the list is queued the record is emptied; bytes left over would be parsed again with
    // the next read.
    EXPECT_EQ(0u, r.length);

    // A "min interval" (as opentracker gives it) goes to the handler just before the list.
    const std::string withLeast =
        "HTTP/1.1 200 OK\r\nContent-Length: 61\r\n\r\nd8:intervali1667e12:min intervali833e5:peers12:" + list + "e";
    ConnRecord least = Record(withLeast, TRANSPORT_TCP);
    EXPECT_EQ(0, http.OnRecv(key, least));
    // The order matters: the handler unbinds the tracker's key when it gets the list, so the
    // interval has to come first. 5 is one byte of id and a 4-byte number of seconds.
    EXPECT_EQ((std::vector<std::string>{Be32(5) + "\x18" + Be32(833), Be32(13) + "\x14" + list}), Drain(pool));
    // A negative number, one of ten digits and an empty one all give 0, the same as no min
    // interval at all.
    for (const char* bad : {"12:min intervali-5e", "12:min intervali1234567890e", "12:min intervalie"}) {
        const std::string body = std::string("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nd") + bad;
        EXPECT_EQ(0u, HttpMinInterval(U(body), uint32_t(body.size()))) << bad;
    }

    ConnRecord refused = Record("HTTP/1.1 404 Not Found\r\n\r\n", TRANSPORT_TCP);
    // A refused HTTP answer gives -1, where the UDP dispatcher drops a bad datagram and returns 0:
    // a stream that went wrong has no next datagram to wait for.
    EXPECT_EQ(-1, http.OnRecv(key, refused));
    EXPECT_EQ(0u, refused.length);
    EXPECT_TRUE(Drain(pool).empty());
}

namespace {

// The pool's key table and track outcomes as the handler sees them.
struct FakeTrackPool : ITrackPool {
    // Taken by the overrides that touch the tables, and by Bound. The tests fill urls before the
    // handler can ask for it, and read the recorded calls after Pump or the direct call has
    // returned.
    std::mutex lock;
    std::map<KEY, HASH> hashes;
    std::map<KEY, std::string> urls;
    std::vector<std::pair<std::string, int32_t>> answered;
    bool InsertKeyHash(const KEY& key, const HASH& hash) override {
        std::lock_guard<std::mutex> g(lock);
        // A key that is already bound keeps its first hash, and the result is false.
        return hashes.emplace(key, hash).second;
    }
    void DelKeyHash(const KEY& key) override {
        std::lock_guard<std::mutex> g(lock);
        hashes.erase(key);
    }
    void ShareTask(const HASH&) override {}
    void ActiveAllTrack() override {}
    std::vector<std::pair<std::string, uint32_t>> leastIntervals;
    void SetTrackMinInterval(const HASH&, const char* url, uint32_t seconds) override {
        std::lock_guard<std::mutex> g(lock);
        leastIntervals.emplace_back(url, seconds);
    }
    bool SetTrackAnswered(const HASH&, const char* url, int32_t type) override {
        std::lock_guard<std::mutex> g(lock);
        answered.emplace_back(url, type);
        return true;
    }
    HASH GetKeyHash(const KEY& key) override {
        std::lock_guard<std::mutex> g(lock);
        auto it = hashes.find(key);
        // An unknown key gives a default-made hash, not an error, so the caller has to recognise
        // that value as "no task".
        return it == hashes.end() ? HASH() : it->second;
    }
    bool GetTrackUrlByKey(const KEY& key, char out[56]) override {
        std::lock_guard<std::mutex> g(lock);
        auto it = urls.find(key);
        if (it == urls.end()) return false;
        std::memset(out, 0, 56);
        // At most 55 of the 56 bytes are copied over the zeros, so the text stays NUL-terminated;
        // a longer URL is cut.
        std::memcpy(out, it->second.data(), std::min<size_t>(55, it->second.size()));
        return true;
    }
};

// Stands for a single running task without limits. AddOnePeer accepts whatever it gets and records
// it; the other methods give fixed answers or read what was recorded.
struct FakeTasks : ITaskMgr {
    // The port is kept in host order, swapped in AddOnePeer. As a set it holds a repeated address
    // once, while fullIds gains an entry for each call.
    std::set<std::pair<uint32_t, uint16_t>> peers;  // address and port as added
    std::set<std::string> ids;       // tails
    std::vector<std::string> fullIds;  // as added
    bool IsUploadLimited(const HASH&) override { return false; }
    bool IsDownloadLimited(const HASH&) override { return false; }
    void OnTimer() override {}
    bool IsTaskExist(const HASH& hash) override { return hash == TaskHash(); }
    // Compares the last 12 bytes only, past an 8-byte prefix such as "-BT0000-". Two peers with
    // equal tails therefore count as one, whatever their prefixes.
    bool HasPeerId(const HASH&, const uint8_t id[20]) override { return ids.count(Str(id + 8, 12)) != 0; }
    int AddOnePeer(const HASH&, const KEY&, uint32_t ip, uint16_t port, bool, uint8_t, uint8_t, const uint8_t* id,
                   int) override {
        peers.emplace(ip, ntohs(port));
        ids.insert(Str(id + 8, 12));
        fullIds.push_back(Str(id, 20));
        return 0;
    }
    int DelOnePeer(const HASH&, const KEY&) override { return 0; }
    int GetTaskStatus(const HASH&) override { return 1; }
    bool IsTaskFinished(const HASH&) override { return false; }
    int GetTaskType(const HASH&) override { return 12; }
    int GetPeerCount(const HASH&, int) override { return int(peers.size()); }
    int GetDownloadMode(const HASH&) override { return 0; }
    bool CheckNeedPeers(const HASH&) override { return false; }
    void SetPeersRequested(const HASH&, bool) override {}
    uint64_t GetNextDownPos(const HASH&) override { return 0; }
    void CancelPeerRequest(const HASH&, const KEY&, uint32_t, uint32_t, uint32_t) override {}
    void UpdateDownPacing(const HASH&, int32_t) override {}
    void UpdateUpPacing(const HASH&, int32_t) override {}
    int GetPeerStatus(const HASH&, const KEY&) override { return 0; }
    bool PeerNeedPiece(const HASH&, const KEY&, uint32_t) override { return false; }
    bool HasUpLimit(const HASH&) override { return false; }
    bool HasDownLimit(const HASH&) override { return false; }
};

class BtTrackerExchange : public ::testing::Test {
protected:
    void SetUp() override {
        CEngineSettings settings = CEngineSettings::Get();
        // The settings are shared by the whole process, so the old ones are kept and put back in
        // TearDown; otherwise later tests would run with the loopback listen address.
        saved_ = settings;
        settings.peerListenIp = kLoopback;
        CEngineSettings::Set(settings);
        CNetworkInterface::Instance();
        CNetworkInterface::Start();
        mgr_ = std::make_unique<CDispatchMgr>(&pool_);
        udp_ = std::make_unique<CBtUdpTrackDispatch>(&pool_);
        http_ = std::make_unique<CBtHttpTrackDispatch>(&pool_, [] { return kOwnPort; });
        // The manager gets plain pointers, and the fixture keeps ownership. TearDown resets the
        // manager while both dispatchers still exist.
        mgr_->SetTrackerDispatcher(PROTOCOL_BT_UDP_TRACKER, udp_.get());
        mgr_->SetTrackerDispatcher(PROTOCOL_BT_HTTP_TRACKER, http_.get());
        // Plain pointers again: the fakes and the manager must outlive the handler, which is why
        // TearDown resets the handler before the manager.
        TrackHandleLinks links;
        links.pool = &trackPool_;
        links.tasks = &tasks_;
        links.dispatch = mgr_.get();
        links.listenPort = [] { return kOwnPort; };
        handle_ = std::make_unique<CTrackHandle>(links);
        standin::Service::Options options;
        options.features = {"btudp", "bthttp"};
        standin_ = std::make_unique<testsupport::StandinFixture>(options);
        udpTracker_ = standin_->service().feature<standin::BtTracker>("btudp");
        httpTracker_ = standin_->service().feature<standin::BtTracker>("bthttp");
        // Two peers the trackers know, listening so that the connects succeed.
        for (int i = 0; i < 2; ++i) {
            // The port is left 0, so the kernel picks a free one and getsockname reads it back.
            // Nothing calls accept: the kernel completes the connects by itself, and the backlog
            // of 4 has room for them.
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = kLoopback;
            ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
            ASSERT_EQ(0, ::listen(fd, 4));
            socklen_t len = sizeof a;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
            listeners_.push_back(fd);
            // Kept in host order to be compared with AddedPorts, while addPeer below gets the port
            // in network order, straight from the sockaddr.
            peerPorts_.insert(ntohs(a.sin_port));
            const std::string hash = Str(TaskHash().data, 20);
            udpTracker_->addPeer(hash, kLoopback, a.sin_port);
            httpTracker_->addPeer(hash, kLoopback, a.sin_port);
        }
    }
    void TearDown() override {
        // Users go before what they use: first the far end, then the handler, which points to the
        // manager, then the manager, and the network after both. The listeners are closed last.
        standin_.reset();
        handle_.reset();
        mgr_.reset();
        CNetworkInterface::Stop();
        CNetworkInterface::FreeInstance();
        CEngineSettings::Set(saved_);
        for (int fd : listeners_) ::close(fd);
    }
    // Runs the tracker steps of what arrives until `done` holds or 3 s pass; the ids handled.
    std::vector<int> Pump(const std::function<bool()>& done) {
        std::vector<int> ids;
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        // `done` is checked between rounds only. A round handles all that is queued, so more may
        // have been handled than was needed to make it true; if it holds at the start, nothing is
        // handled.
        while (!done() && Clock::now() < deadline) {
            CFragmentPool::Instance()->Wait(20);
            int32_t len = 0;
            // With a null message the call only tells whether something is waiting; the second
            // call takes it.
            while (mgr_->RecvData(nullptr, &len)) {
                DataMsg m;
                if (!mgr_->RecvData(&m, &len)) break;
                // The id is the byte after the 4-byte count. A message too short to have one is
                // noted as -1 and passed to no handler.
                const int id = m.length >= 5 ? m.data[4] : -1;
                ids.push_back(id);
                // Each handler call causes the next message: ready leads to the connect, its reply
                // to the announce, the answer to the peers. Other ids are noted but not handled.
                if (id == kMsgPeers) handle_->HdBtTrackerPeers(m);
                if (id == kMsgHttpReady) handle_->SendBtHttpAnnounce(m);
                if (id == kMsgUdpReady) handle_->SendBtUdpConnect(m);
                if (id == kMsgUdpConnected) handle_->SendBtUdpAnnounce(m);
                delete[] m.data;
            }
        }
        return ids;
    }
    KEY OpenUdp() {
        const uint16_t port = htons(uint16_t(udpTracker_->port()));
        const int sock = mgr_->CreateSock(TRANSPORT_UDP, kLoopback, port);
        EXPECT_NE(-1, sock);
        const KEY key(kLoopback, port, sock);
        // Hash and URL are entered before the connection is added, so the handler finds the task
        // as soon as the ready message arrives.
        trackPool_.InsertKeyHash(key, TaskHash());
        trackPool_.urls[key] = "udp://127.0.0.1:" + std::to_string(udpTracker_->port()) + "/announce";
        EXPECT_TRUE(mgr_->AddUdpConnection(PROTOCOL_BT_UDP_TRACKER, key));
        return key;
    }
    KEY OpenHttp() {
        const uint16_t port = htons(uint16_t(standin_->service().httpPort()));
        const int sock = mgr_->CreateSock(TRANSPORT_TCP, kLoopback, port);
        EXPECT_NE(-1, sock);
        const KEY key(kLoopback, port, sock);
        trackPool_.InsertKeyHash(key, TaskHash());
        trackPool_.urls[key] = "http://127.0.0.1:" + std::to_string(standin_->service().httpPort()) + "/announce";
        EXPECT_TRUE(mgr_->AddTcpConnection(PROTOCOL_BT_HTTP_TRACKER, key));
        return key;
    }
    std::set<uint16_t> AddedPorts() {
        std::set<uint16_t> out;
        // Ports are enough to tell the peers apart, since both listeners share the loopback
        // address.
        for (const auto& p : tasks_.peers) out.insert(p.second);
        return out;
    }
    // The handler removes the key's hash when it has dealt with a peer list, so "no longer bound"
    // is how the tests see that an exchange has ended.
    bool Bound(const KEY& key) {
        std::lock_guard<std::mutex> g(trackPool_.lock);
        return trackPool_.hashes.count(key) != 0;
    }

    CDataPool pool_;
    std::unique_ptr<CDispatchMgr> mgr_;
    std::unique_ptr<CBtUdpTrackDispatch> udp_;
    std::unique_ptr<CBtHttpTrackDispatch> http_;
    FakeTrackPool trackPool_;
    FakeTasks tasks_;
    std::unique_ptr<CTrackHandle> handle_;
    std::unique_ptr<testsupport::StandinFixture> standin_;
    std::shared_ptr<standin::BtTracker> udpTracker_, httpTracker_;
    std::vector<int> listeners_;
    std::set<uint16_t> peerPorts_;
    CEngineSettings saved_;
};

}  // namespace

TEST_F(BtTrackerExchange, UdpTrackerAnnounceGivesItsPeersToTheTask) {
    // Waiting for the key to be unbound, not for a number of peers, makes sure the last handler
    // step has run before anything is compared.
    const KEY key = OpenUdp();
    std::vector<int> ids = Pump([&] { return !Bound(key); });
    // The peers the answer added may connect before the tracker's key is seen unbound: their
    // connection events (30) are not the tracker's exchange.
    ids.erase(std::remove(ids.begin(), ids.end(), 30), ids.end());
    EXPECT_EQ((std::vector<int>{22, 23, 20}), ids);
    EXPECT_EQ(peerPorts_, AddedPorts());
    // Each peer is a BitTorrent peer of its own id, so both are kept and greeted as BitTorrent.
    ASSERT_EQ(2u, tasks_.fullIds.size());
    // Equal tails would make HasPeerId report the second peer as known, and it would be lost.
    EXPECT_NE(tasks_.fullIds[0].substr(8), tasks_.fullIds[1].substr(8));
    for (const std::string& id : tasks_.fullIds) {
        EXPECT_EQ("-BT0000-", id.substr(0, 8)) << id;
        int vendor = 0, version = 0;
        uint8_t zero = 0;
        ClassifyPeerId(U(id), vendor, zero, version);
        EXPECT_EQ(2, vendor) << id;
        EXPECT_EQ(0, zero) << id;
    }
    // One request of each kind: the exchange ended without a repeat.
    EXPECT_EQ(1, udpTracker_->connects());
    EXPECT_EQ(1, udpTracker_->announces());
    // The tracker keeps the announcer, at the port it announced.
    bool announced = false;
    for (const auto& p : udpTracker_->peers(Str(TaskHash().data, 20))) announced |= ntohs(p.port) == kOwnPort;
    EXPECT_TRUE(announced);
    ASSERT_EQ(1u, trackPool_.answered.size());
    EXPECT_EQ(2, trackPool_.answered[0].second);

    // A second exchange finds the same peers: nothing is added twice.
    const KEY again = OpenUdp();
    Pump([&] { return !Bound(again); });
    // By now the tracker also knows the engine itself at port 7001, so a size of 2 shows that this
    // entry was not added either.
    EXPECT_EQ(2u, tasks_.peers.size());
}

TEST_F(BtTrackerExchange, UdpTrackerAnswersThatAreWrongAddNoPeer) {
    using Fault = standin::BtTracker::Fault;
    const struct {
        Fault fault;
        // A wrong transaction id or an error already spoils the connect reply, so no announce
        // follows. The odd list sits in the announce answer, so the tracker has received one
        // announce by then.
        int announces;  // what the tracker gets before the exchange stops
    } cases[] = {{Fault::WrongTransaction, 0}, {Fault::OddList, 1}, {Fault::ErrorReply, 0}};
    for (const auto& c : cases) {
        udpTracker_->setFault(c.fault);
        // The tracker's counters run on across the cases, so each case compares with the values
        // from before it opened its connection.
        const int connects = udpTracker_->connects();
        const int announces = udpTracker_->announces();
        const KEY key = OpenUdp();
        // This holds once the tracker has received the requests; its answer may still be on the
        // way, hence the second Pump below.
        std::vector<int> ids = Pump([&] {
            return udpTracker_->connects() > connects && udpTracker_->announces() >= announces + c.announces;
        });
        // What has come back by now has been handled; one more short round for a late datagram.
        const auto until = Clock::now() + std::chrono::milliseconds(200);
        for (int id : Pump([&] { return Clock::now() > until; })) ids.push_back(id);
        EXPECT_EQ(0, std::count(ids.begin(), ids.end(), int(kMsgPeers))) << int(c.fault);
        if (c.fault == Fault::WrongTransaction) {
            EXPECT_EQ(0, std::count(ids.begin(), ids.end(), int(kMsgUdpConnected))) << "connect reply taken";
        }
        EXPECT_TRUE(tasks_.peers.empty()) << int(c.fault);
        // No list was accepted that could end the exchange, so the test closes the connection
        // itself before the next case.
        mgr_->CloseConnection(key);
    }
}

TEST_F(BtTrackerExchange, UdpTrackerRefusesAConnectionIdItDidNotGive) {
    // A plain socket is used because the engine's own dispatcher turns down an announce with a
    // connection id it was not given, and the request would not reach the tracker.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = kLoopback;
    to.sin_port = htons(uint16_t(udpTracker_->port()));
    const HASH hash = TaskHash();
    uint8_t peerId[20] = {};
    uint8_t announce[kUdpAnnounceSize];
    const uint8_t guessed[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    BuildUdpAnnounce(guessed, 0x01020304u, hash.data, peerId, kOwnPort, announce);
    ASSERT_EQ(ssize_t(sizeof announce),
              ::sendto(fd, announce, sizeof announce, 0, reinterpret_cast<sockaddr*>(&to), sizeof to));
    pollfd p{fd, POLLIN, 0};
    // Bounds the wait to 3 s: if no answer comes the test fails here and does not hang in recv.
    ASSERT_EQ(1, ::poll(&p, 1, 3000));
    uint8_t reply[256];
    const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
    ::close(fd);
    // Action and transaction id must be there before the first four bytes are read as a number.
    // Action 3 is an error reply.
    ASSERT_GE(n, 8);
    EXPECT_EQ(3u, ReadBe32(reply));
    EXPECT_EQ(1, udpTracker_->badConnectionIds());
    EXPECT_EQ(0, udpTracker_->announces());
}

TEST_F(BtTrackerExchange, HttpTrackerAnnounceGivesItsPeersToTheTask) {
    const KEY key = OpenHttp();
    std::vector<int> ids = Pump([&] { return !Bound(key); });
    // Counts, not the exact sequence: events of the newly added peers may be mixed in with the
    // tracker's messages.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), int(kMsgHttpReady)), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), int(kMsgPeers)), 1);
    EXPECT_EQ(peerPorts_, AddedPorts());
    EXPECT_EQ(1, httpTracker_->announces());
    bool announced = false;
    for (const auto& p : httpTracker_->peers(Str(TaskHash().data, 20))) announced |= ntohs(p.port) == kOwnPort;
    EXPECT_TRUE(announced);
    const std::vector<standin::Request> got = standin_->service().requestsTo("/announce");
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(Str(TaskHash().data, 20), got[0].query.at("info_hash"));
    EXPECT_EQ("1", got[0].query.at("compact"));
}

TEST_F(BtTrackerExchange, HttpTrackerAnswersThatAreWrongAddNoPeer) {
    using Fault = standin::BtTracker::Fault;
    for (Fault fault : {Fault::OddList, Fault::Refused, Fault::Garbled, Fault::ErrorReply}) {
        httpTracker_->setFault(fault);
        // Cleared in each round, so that a size of 1 in the wait below means this round's request
        // and not an earlier one.
        standin_->service().clearRequests();
        const KEY key = OpenHttp();
        std::vector<int> ids = Pump([&] { return standin_->service().requestsTo("/announce").size() == 1; });
        // The request is seen before its answer gets back, so another 200 ms are pumped; without
        // them a list wrongly accepted could be missed.
        const auto until = Clock::now() + std::chrono::milliseconds(200);
        for (int id : Pump([&] { return Clock::now() > until; })) ids.push_back(id);
        EXPECT_EQ(0, std::count(ids.begin(), ids.end(), int(kMsgPeers))) << int(fault);
        EXPECT_TRUE(tasks_.peers.empty()) << int(fault);
        mgr_->CloseConnection(key);
    }
}

// A compact list may name 2 000 peers; one answer connects no more than the cap, whatever it lists.
TEST_F(BtTrackerExchange, ALongListConnectsNoMoreThanTheCapOfOneAnswer) {
    const uint32_t entries = 2000;
    std::vector<uint8_t> msg(kMsgHead + entries * kCompactEntry);
    const uint32_t follows = 1 + entries * kCompactEntry;
    // Writes the count big-endian by shifts of 24, 16, 8 and 0. Here it is 1 + 2000 * 6 = 12001,
    // or 00 00 2E E1.
    for (int i = 0; i < 4; ++i) msg[i] = uint8_t(follows >> (24 - 8 * i));
    msg[4] = kMsgPeers;
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t* e = msg.data() + kMsgHead + i * kCompactEntry;
        std::memcpy(e, &kLoopback, 4);
        // Ports 30000 to 31999, all different, so the set of added peers counts each connect
        // separately.
        const uint16_t port = htons(uint16_t(30000 + i));  // nothing listens: each connect is refused
        std::memcpy(e + 4, &port, 2);
    }
    // The last part is a made-up socket id: the handler is called directly, so no connection to
    // the tracker is needed, only the key's hash.
    const KEY tracker(kLoopback, htons(uint16_t(httpTracker_->port())), 880001);
    trackPool_.InsertKeyHash(tracker, TaskHash());
    DataMsg m;
    m.key = tracker;
    // The buffer belongs to the vector. This works because the handler leaves freeing to its
    // caller, as Pump also expects.
    m.data = msg.data();
    m.length = int32_t(msg.size());
    handle_->HdBtTrackerPeers(m);
    EXPECT_EQ(size_t(CTrackHandle::kBtConnectsPerReply), tasks_.peers.size());
    EXPECT_FALSE(Bound(tracker));  // the exchange still ends
}

// A tracker on this host lists the announcer at 127.0.0.1 and its own port: that entry is the
// engine itself and is never connected; the other entries are.
TEST_F(BtTrackerExchange, TheEngineItselfListedOnLoopbackIsNotConnected) {
    std::vector<std::string> entries = {Entry(kLoopback, kOwnPort), Entry(inet_addr("127.0.0.9"), kOwnPort)};
    for (uint16_t port : peerPorts_) entries.push_back(Entry(kLoopback, port));
    // Counts the id byte and the entries: with the two own entries and the two listeners that is 1
    // + 4 * 6 = 25.
    std::string msg = Be32(uint32_t(1 + entries.size() * kCompactEntry));
    msg += char(kMsgPeers);
    for (const std::string& e : entries) msg += e;
    const KEY tracker(kLoopback, htons(uint16_t(httpTracker_->port())), 880002);
    trackPool_.InsertKeyHash(tracker, TaskHash());
    DataMsg m;
    m.key = tracker;
    m.data = const_cast<uint8_t*>(U(msg));
    m.length = int32_t(msg.size());
    handle_->HdBtTrackerPeers(m);
    EXPECT_EQ(peerPorts_, AddedPorts());
    // AddedPorts would hide a second address with the same port, so the number of peers is
    // compared as well.
    EXPECT_EQ(peerPorts_.size(), tasks_.peers.size());
}

// Message 24 gives the track its min interval, at most an hour whatever the tracker says.
TEST_F(BtTrackerExchange, AMinIntervalGoesToTheTrackCapped) {
    const KEY tracker(kLoopback, htons(uint16_t(httpTracker_->port())), 880003);
    trackPool_.InsertKeyHash(tracker, TaskHash());
    // The track is named by its URL, which the handler looks up through the key; the fake records
    // the interval under that URL.
    trackPool_.urls[tracker] = "http://127.0.0.1:1/announce";
    // One value on each side of the cap: 833 must pass unchanged, while 86400, a whole day, must
    // come out as kMaxBtMinInterval.
    for (uint32_t seconds : {833u, 86400u}) {
        std::string msg = Be32(5) + char(kMsgMinInterval) + Be32(seconds);
        DataMsg m;
        m.key = tracker;
        m.data = const_cast<uint8_t*>(U(msg));
        m.length = int32_t(msg.size());
        handle_->HdBtMinInterval(m);
    }
    using Least = std::pair<std::string, uint32_t>;
    EXPECT_EQ((std::vector<Least>{{"http://127.0.0.1:1/announce", 833u},
                                  {"http://127.0.0.1:1/announce", CTrackHandle::kMaxBtMinInterval}}),
              trackPool_.leastIntervals);
}
