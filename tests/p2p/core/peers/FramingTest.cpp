// The four framings fed without sockets: captured exchanges split at every byte boundary give the
// same messages, and hostile lengths close the connection without allocating for them.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "p2p/core/base/tamm_common.h"
#include "p2p/core/net/Scrambler.h"
#include "p2p/core/peers/BtDispatch.h"
#include "p2p/core/peers/TammDispatch.h"
#include "p2p/core/peers/TammHttpDispatch.h"
#include "p2p/core/peers/TammPlusDispatch.h"
#include "p2p/core/peers/TliveDispatch.h"
#include "tests/p2p/core/peers/FramingTestSupport.h"

using namespace framing;

namespace {

// Gives a factory, not a dispatcher, because the Feeder owns the pool the dispatcher must queue
// into. Each Feeder therefore gets a fresh dispatcher, and no parser state passes from one chunk
// size or case to the next.
template <class D>
Feeder::Factory make() {
    return [](CDataPool* pool) { return std::unique_ptr<CDispatch>(new D(pool)); };
}

// Chunk sizes 1..97, then a few large ones and the whole exchange.
std::vector<size_t> chunkSizes(size_t total) {
    std::vector<size_t> sizes;
    for (size_t c = 1; c <= 97; ++c) sizes.push_back(c);
    for (size_t c : {255u, 1000u, 8191u}) sizes.push_back(c);
    // The whole exchange in one read makes the dispatcher find many messages in a single OnRecv,
    // the opposite of chunk size 1, where a message is put together over many calls.
    sizes.push_back(total);
    return sizes;
}

// Feeds the exchange afresh at each chunk size and compares the queue with `want` in order. The
// count is asserted before the loop so that `got[i]` stays in range. A failed ASSERT leaves only
// this helper, so a test that calls it twice still runs the second call.
void expectSameAtEveryChunkSize(const Feeder::Factory& factory, const Bytes& exchange, const std::vector<Msg>& want,
                                int32_t transport = TRANSPORT_TCP) {
    for (size_t chunk : chunkSizes(exchange.size())) {
        Feeder f(factory, transport);
        std::vector<Msg> got = f.split(exchange, chunk);
        ASSERT_EQ(want.size(), got.size()) << "chunk " << chunk;
        for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(want[i] == got[i]) << "chunk " << chunk << " message " << i;
        // With the exchange used up, nothing may be left in the record: a leftover byte would mean
        // that a message was cut at the wrong place.
        EXPECT_EQ(0u, f.record().length) << "chunk " << chunk;
        EXPECT_EQ(1, f.record().handshakeSeen);
    }
}

// The peer-wire messages of a task connection after its handshake.
std::vector<Bytes> peerWireMessages() {
    // The keep-alive is a bare zero length with no id, so it cannot come from message(), which
    // counts at least the id. The 8200-byte payload spans many reads at the small chunk sizes.
    return {message(5, filled(40, 1)), message(4, be32(7)),      be32(0) /* keep-alive */,
            message(6, filled(12, 2)), message(7, filled(8200, 3)), message(0, {}),
            message(10, filled(3000, 4))};
}

}  // namespace

TEST(PlainFraming, CapturedExchangeGivesTheSameMessagesAtEveryChunkSize) {
    Bytes exchange;
    std::vector<Msg> want;
    auto add = [&](const Bytes& m) {
        append(exchange, m);
        want.push_back(peerMsg(m));
    };
    add(message(13, {1}));
    add(message(12, filled(24, 9)));
    add(peerHandshake("BitTorrent protocol"));
    for (const Bytes& m : peerWireMessages()) add(m);
    expectSameAtEveryChunkSize(make<CBtDispatch>(), exchange, want);
    // Msg equality leaves out the transport, so the same `want` serves for both transports.
    expectSameAtEveryChunkSize(make<CBtDispatch>(), exchange, want, TRANSPORT_TUDP);
}

TEST(PlainFraming, HandshakeWaitsForAllItsBytesAndOtherFirstBytesWait) {
    Feeder f(make<CBtDispatch>());
    Bytes hs = peerHandshake("TAMM protocol");
    // One byte short of 68, the result is -1 and nothing is queued; the last byte alone completes
    // the handshake, which shows that the first 67 stayed in the record.
    EXPECT_EQ(-1, f.feed(hs.data(), 67));
    EXPECT_TRUE(f.take().empty());
    EXPECT_EQ(0, f.feed(hs.data() + 67, 1));
    EXPECT_EQ(1u, f.take().size());

    // Before a handshake only ids 13 and 12 pass, each only with its own length.
    Feeder g(make<CBtDispatch>());
    EXPECT_EQ(-1, g.feed(message(13, {1, 2})));  // id 13 with length 3
    EXPECT_EQ(-1, g.feed(message(4, be32(1))));
    EXPECT_TRUE(g.take().empty());
    EXPECT_FALSE(g.record().failed);
}

TEST(PlainFraming, LengthsAboveTheMaximumCloseTheConnection) {
    // The length field does not count its own 4 bytes, so kMaxFramedMessage - 3 makes a message
    // one byte over the maximum. The largest values would wrap if 4 were added in 32 bits:
    // 0xFFFFFFFC gives 0 and 0xFFFFFFFF gives 3, which would pass as tiny messages.
    const uint32_t lengths[] = {kMaxFramedMessage - 3, 0x7FFFFFFFu, 0xFFFFFFFBu, 0xFFFFFFFCu, 0xFFFFFFFDu, 0xFFFFFFFEu,
                                0xFFFFFFFFu};
    for (uint32_t length : lengths) {
        Feeder f(make<CBtDispatch>());
        f.feed(peerHandshake("TAMM protocol"));
        // Drops the queued handshake, so that the one message counted below can only be the close
        // event.
        f.take();
        Bytes hostile = be32(length);
        append(hostile, {7, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(-1, f.feed(hostile)) << length;
        std::vector<Msg> got = f.take();
        ASSERT_EQ(1u, got.size()) << length;
        EXPECT_TRUE(got[0] == closedEvent(DATAMSG_PEER_WIRE, 0));
        EXPECT_TRUE(f.record().failed);
        EXPECT_EQ(0u, f.record().capacity);  // nothing kept for it
    }
    // The longest allowed message just waits for its bytes.
    Feeder f(make<CBtDispatch>());
    f.feed(peerHandshake("TAMM protocol"));
    f.take();
    // With its 4 length bytes this message is exactly kMaxFramedMessage long. OnRecv gives -1 here
    // as it does for a refused length, so only `failed` tells waiting from closing.
    Bytes longest = be32(kMaxFramedMessage - 4);
    longest.push_back(7);
    EXPECT_EQ(-1, f.feed(longest));
    EXPECT_FALSE(f.record().failed);
}

TEST(TunnelFraming, CapturedExchangeGivesTheSameMessagesAtEveryChunkSize) {
    const uint32_t ip = inet_addr("127.0.0.1");
    const uint16_t port = htons(9000);
    Bytes exchange;
    std::vector<Msg> want;
    // Puts several framed messages into one HTTP body but adds them to `want` one by one: the
    // framing must strip the heads and split the body. The head is built last because its
    // Content-Length is the size of the finished body.
    auto request = [&](const std::vector<Bytes>& body) {
        Bytes all;
        for (const Bytes& m : body) {
            append(all, m);
            want.push_back(peerMsg(m));
        }
        std::string head = CTammHttpDispatch::BuildRequestHead(ip, port, uint32_t(all.size()));
        exchange.insert(exchange.end(), head.begin(), head.end());
        append(exchange, all);
    };
    request({message(13, {0}), peerHandshake("TAMM protocol")});
    std::vector<Bytes> messages = peerWireMessages();
    // Two messages share this request, while the loop below gives each of the others its own, down
    // to the keep-alive with a body of only 4 bytes.
    request({messages[0], messages[1]});
    for (size_t i = 2; i < messages.size(); ++i) request({messages[i]});
    expectSameAtEveryChunkSize(make<CTammHttpDispatch>(), exchange, want);
}

TEST(TunnelFraming, RequestHeadsWithoutAUsableContentLengthCloseTheConnection) {
    // The bound is inclusive: 133120 is accepted and 133121 refused. The 20-digit value does not
    // fit in 64 bits either, so it must not wrap into range. In the last case the header name
    // follows the blank line, where it is body text and cannot supply the missing length.
    const struct {
        const char* what;
        std::string head;
        bool closes;
    } cases[] = {
        {"no Content-Length", "POST /service HTTP/1.1\r\nHost: a\r\n\r\n", true},
        {"not a number", "POST /service HTTP/1.1\r\nContent-Length: x\r\n\r\n", true},
        {"above the bound", "POST /service HTTP/1.1\r\nContent-Length: 133121\r\n\r\n", true},
        {"huge", "POST /service HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", true},
        {"head never ends", "POST /service HTTP/1.1\r\n" + std::string(5000, 'a'), true},
        {"at the bound", "POST /service HTTP/1.1\r\nContent-Length: 133120\r\n\r\n", false},
        {"only in the body", "POST /service HTTP/1.1\r\n\r\nContent-Length: 5\r\n\r\n", true},
    };
    for (const auto& c : cases) {
        Feeder f(make<CTammHttpDispatch>());
        f.feed(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size());
        EXPECT_EQ(c.closes, f.record().failed) << c.what;
        std::vector<Msg> got = f.take();
        // A refused head leaves one queued message. The accepted one leaves none, because its body
        // has not arrived yet.
        EXPECT_EQ(c.closes ? 1u : 0u, got.size()) << c.what;
    }
}

TEST(TunnelFraming, SmallMessagesGoOutInOneSendAndTheHeadNamesTheConnection) {
    std::string head = CTammHttpDispatch::BuildRequestHead(inet_addr("10.1.2.3"), htons(4567), 511);
    EXPECT_EQ(
        "POST /service HTTP/1.1\r\nAccept: */*\r\nCache-Control: no-cache\r\nConnection: Keep-Alive\r\n"
        "Content-Length: 511\r\nHost: 10.1.2.3:4567\r\n"
        "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1;)\r\n\r\n",
        head);
    EXPECT_LT(head.size() + 511, 1024u);
}

namespace {

// An exchange of the scrambled framing: id-13 and id-12 frames, the handshake frame, then frames
// of every size class and one unscrambled message.
Bytes scrambledExchange(const ScrambleScheme& scheme, std::vector<Msg>& want) {
    Bytes exchange;
    uint32_t k = 0x9E3779B9u;
    uint8_t pad = 0;
    auto add = [&](const Bytes& m) {
        // Unsigned arithmetic wraps, so the keys change from frame to frame yet are the same in
        // every run, and a failure can be repeated. Stepping the pad by 5 modulo 16 visits all 16
        // values before one repeats; AlignScrambledPad then adjusts it as a sender would.
        k = k * 1664525u + 1013904223u;
        pad = uint8_t((pad + 5) % 16);
        append(exchange, frame(m, k, k ^ 0xA5A5A5A5u, AlignScrambledPad(pad, uint32_t(m.size()), scheme), scheme));
        want.push_back(peerMsg(m));
    };
    add(message(13, {1}));
    add(message(13, {2}));
    add(message(12, filled(24, 5)));
    add(peerHandshake("TAMM protocol"));
    std::vector<Bytes> messages = peerWireMessages();
    for (size_t i = 0; i < 4; ++i) add(messages[i]);
    // A peer may send a message unscrambled.
    Bytes plain = message(2, {});
    // This goes in without frame(), between two scrambled frames, so the receiver has to decide
    // for each message whether it is scrambled.
    append(exchange, plain);
    want.push_back(peerMsg(plain));
    for (size_t i = 4; i < messages.size(); ++i) add(messages[i]);
    add(message(9, filled(1100, 6)));  // longer than either head window
    return exchange;
}

}  // namespace

TEST(ScrambledFraming, CapturedExchangeGivesTheSameMessagesAtEveryChunkSize) {
    std::vector<Msg> want;
    Bytes exchange = scrambledExchange(ScrambleScheme100(), want);
    expectSameAtEveryChunkSize(make<CTammDispatch>(), exchange, want);
    // scrambledExchange appends to the list it is given, so the second scheme needs an empty one.
    // Each dispatcher is paired with its own scheme.
    std::vector<Msg> wantPlus;
    Bytes plus = scrambledExchange(ScrambleScheme1024(), wantPlus);
    expectSameAtEveryChunkSize(make<CTammPlusDispatch>(), plus, wantPlus);
}

TEST(ScrambledFraming, SendersPadToWholeWordsBelowTheAlignmentLimitAndNeverAbove15) {
    for (const ScrambleScheme* scheme : {&ScrambleScheme100(), &ScrambleScheme1024()}) {
        // Starts at 5, the shortest message with an id (4 length bytes and the id), and runs past
        // alignLimit so that both branches below are reached.
        for (uint32_t length = 5; length < scheme->alignLimit + 8; ++length) {
            for (uint8_t pad = 0; pad < 16; ++pad) {
                uint8_t p = AlignScrambledPad(pad, length, *scheme);
                EXPECT_LE(p, 15);
                // The message starts 17 + pad bytes into the frame. The pad first asked for
                // decides the case: if the frame would be shorter than the limit, the pad is
                // changed to make whole words, otherwise it is kept. For length 5 and pad 0 the
                // sum is 22, so p must leave remainder 2 when divided by 4.
                if (17 + pad + length < scheme->alignLimit) {
                    EXPECT_EQ(0u, (17 + p + length) % 4) << length << " " << int(pad);
                } else {
                    EXPECT_EQ(pad, p);
                }
            }
        }
    }
    // A 5-byte message gives a frame of 22 + p bytes with p 2, 6, 10 or 14.
    for (uint8_t pad = 0; pad < 16; ++pad) {
        uint8_t p = AlignScrambledPad(pad, 5, ScrambleScheme100());
        EXPECT_TRUE(p == 2 || p == 6 || p == 10 || p == 14) << int(p);
    }
    // Only the first W + 8 bytes of a long frame are scrambled.
    Bytes m = message(7, filled(300, 1));
    Bytes f = frame(m, 1, 2, 3, ScrambleScheme100());
    // W is 100 here, so scrambling ends at byte 108. With a pad of 3 the message starts at byte
    // 20, so frame byte 108 is message byte 88, and from there on both must be equal.
    EXPECT_TRUE(std::equal(f.begin() + 108, f.end(), m.begin() + (108 - 20)));
}

TEST(ScrambledFraming, HandshakeFramePadAbove15AndOversizeFramesClose) {
    const ScrambleScheme& s = ScrambleScheme100();
    Bytes hs = peerHandshake("TAMM protocol");
    {
        Feeder f(make<CTammDispatch>());
        f.feed(frame(hs, 11, 22, 15, s));
        ASSERT_EQ(1u, f.take().size());
        EXPECT_EQ(1, f.record().handshakeSeen);
    }
    {
        Feeder f(make<CTammDispatch>());
        // frame() passes the pad on unadjusted, which lets the test build the 16 that
        // AlignScrambledPad would not give. A pad of 15 makes a 100-byte handshake frame and is
        // the largest accepted.
        EXPECT_EQ(-1, f.feed(frame(hs, 11, 22, 16, s)));
        std::vector<Msg> got = f.take();
        ASSERT_EQ(1u, got.size());
        EXPECT_TRUE(got[0] == closedEvent(DATAMSG_PEER_WIRE, 0));
    }
    // A message frame announcing more than the maximum, and lengths near 2^32.
    for (uint32_t m : {kMaxFramedMessage - 20, 0xFFFFFFF0u, 0xFFFFFFFDu, 0xFFFFFFFFu}) {
        Feeder f(make<CTammDispatch>());
        f.feed(frame(hs, 11, 22, 3, s));
        f.take();
        Bytes hostile = be32(m);
        append(hostile, filled(20, 1));
        EXPECT_EQ(-1, f.feed(frame(hostile, 5, 6, 2, s))) << m;
        EXPECT_TRUE(f.record().failed);
    }
}

TEST(ScrambledFraming, AnUnscrambledHandshakeNeeds85Bytes) {
    Feeder f(make<CTammDispatch>());
    Bytes hs = peerHandshake("TAMM protocol");
    // 85 is 17 + 68, the size of a scrambled handshake frame without pad. The plain 68 bytes
    // therefore wait until the next frame, 17 + 2 + 5 = 24 bytes, brings the record to 92; then
    // both messages come out.
    f.feed(hs);
    EXPECT_TRUE(f.take().empty());
    Bytes next = frame(message(1, {}), 7, 8, 2, ScrambleScheme100());
    f.feed(next);
    std::vector<Msg> got = f.take();
    ASSERT_EQ(2u, got.size());
    EXPECT_TRUE(got[0] == peerMsg(hs));
    EXPECT_TRUE(got[1] == peerMsg(message(1, {})));
}

TEST(ScrambledFraming, PreHandshakeFramesAreReadEachByItsOwnLength) {
    // Two id-13 frames and the handshake frame arrive in one read of more than 85 bytes.
    const ScrambleScheme& s = ScrambleScheme100();
    Bytes a = message(13, {1}), b = message(13, {2}), hs = peerHandshake("TAMM protocol");
    // The frames are 29, 33, 100 and 28 bytes long. The read is long enough for a handshake from
    // its first byte, but the handshake frame starts only at byte 62, so each earlier frame has to
    // be taken off by its own length.
    Bytes all = frame(a, 1, 2, 6, s);
    append(all, frame(b, 3, 4, 10, s));
    append(all, frame(hs, 5, 6, 15, s));
    append(all, frame(message(4, be32(9)), 7, 8, 2, s));
    Feeder f(make<CTammDispatch>());
    EXPECT_EQ(0, f.feed(all));
    std::vector<Msg> got = f.take();
    ASSERT_EQ(4u, got.size());
    EXPECT_TRUE(got[0] == peerMsg(a));
    EXPECT_TRUE(got[1] == peerMsg(b));
    EXPECT_TRUE(got[2] == peerMsg(hs));
    EXPECT_TRUE(got[3] == peerMsg(message(4, be32(9))));
}

TEST(LiveFraming, CapturedExchangeGivesTheSameMessagesAtEveryChunkSize) {
    const ScrambleScheme& s = ScrambleScheme100();
    Bytes exchange;
    std::vector<Msg> want;
    uint8_t pad = 3;
    auto add = [&](const Bytes& m) {
        pad = uint8_t((pad + 7) % 16);
        // In the live framing the second key is the CRC of the message, not a free value. Since
        // this handshake turns CRC checks on, any other value here would close the connection.
        append(exchange, frame(m, 0x1000u + pad, CTliveDispatch::MessageCrc(m.data(), uint32_t(m.size())),
                               AlignScrambledPad(pad, uint32_t(m.size()), s), s));
        want.push_back(liveMsg(m));
    };
    add(liveHandshake(0x80));                   // asks for CRC checks
    Bytes heartbeat = message(202, filled(416, 1));
    add(heartbeat);
    add(message(203, filled(8, 2)));            // request
    // The second word matches the number of pieces, 1 here and 8 in the run below. The 20 bytes
    // come once per message, not once per piece, so the run is 5 + 8 + 20 + 8 * 8084 = 64705
    // bytes.
    Bytes piece = be32(1);
    append(piece, be32(1));
    append(piece, filled(20 + 8084, 3));
    add(message(204, piece));                   // one piece
    add(message(205, filled(8, 4)));            // time-out
    Bytes run = be32(2);
    append(run, be32(8));
    append(run, filled(20 + 8 * 8084, 5));
    add(message(204, run));                     // eight pieces
    add(message(203, filled(8, 6)));
    // Loops here instead of calling expectSameAtEveryChunkSize because crcMode has to be checked
    // on each record as well.
    for (size_t chunk : chunkSizes(exchange.size())) {
        Feeder f(make<CTliveDispatch>());
        std::vector<Msg> got = f.split(exchange, chunk);
        ASSERT_EQ(want.size(), got.size()) << chunk;
        for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(want[i] == got[i]) << chunk << " " << i;
        EXPECT_EQ(1, f.record().crcMode);
    }
}

TEST(LiveFraming, ShortDataWaitsForWholeWords) {
    // Two complete 40-byte frames and 2 bytes of a third: 82 bytes, below 108 and not a multiple of 4.
    const ScrambleScheme& s = ScrambleScheme100();
    Feeder f(make<CTliveDispatch>());
    Bytes hs = liveHandshake(0);
    f.feed(frame(hs, 1, 2, 3, s));
    ASSERT_EQ(1u, f.take().size());
    Bytes m = message(203, filled(14, 1));  // 19 bytes: 17 + 4 + 19 = 40 with a pad of 4
    Bytes two = frame(m, 5, 6, 4, s);
    ASSERT_EQ(40u, two.size());
    append(two, frame(m, 7, 8, 4, s));
    Bytes third = frame(m, 9, 10, 4, s);
    two.insert(two.end(), third.begin(), third.begin() + 2);
    EXPECT_EQ(-1, f.feed(two));
    EXPECT_TRUE(f.take().empty());
    // The other 38 bytes bring the record to 120, which is whole words, and the two frames held
    // back come out together with the third.
    f.feed(third.data() + 2, third.size() - 2);
    EXPECT_EQ(3u, f.take().size());
}

TEST(LiveFraming, CrcModeFollowsByte64AndAWrongCrcClosesOnlyInCrcMode) {
    const ScrambleScheme& s = ScrambleScheme100();
    Bytes m = message(203, filled(8, 1));
    uint32_t wrong = CTliveDispatch::MessageCrc(m.data(), uint32_t(m.size())) ^ 1;
    // 0x7F sets every bit but the top one and must still leave CRC mode off: only bit 0x80 counts.
    for (uint8_t byte64 : {uint8_t(0x80), uint8_t(0x00), uint8_t(0x7F)}) {
        Feeder f(make<CTliveDispatch>());
        Bytes hs = liveHandshake(byte64);
        // The handshake carries its true CRC over all 72 bytes, because with 0x80 set it is itself
        // checked. That leaves the wrong CRC of the next frame as the only cause of a close.
        f.feed(frame(hs, 1, CTliveDispatch::MessageCrc(hs.data(), 72), 2, s));
        ASSERT_EQ(1u, f.take().size());
        bool crc = (byte64 & 0x80) != 0;
        EXPECT_EQ(crc ? 1 : 0, f.record().crcMode);
        f.feed(frame(m, 3, wrong, 6, s));
        std::vector<Msg> got = f.take();
        ASSERT_EQ(1u, got.size());
        // The same bad frame has two outcomes: in CRC mode only the close event is queued,
        // otherwise the message is delivered as if the CRC were right.
        EXPECT_TRUE(got[0] == (crc ? closedEvent(DATAMSG_LIVE, 1) : liveMsg(m)));
    }
    // A handshake whose own CRC is wrong, in CRC mode, is refused.
    Feeder f(make<CTliveDispatch>());
    Bytes hs = liveHandshake(0x80);
    f.feed(frame(hs, 1, 12345, 2, s));
    std::vector<Msg> got = f.take();
    ASSERT_EQ(1u, got.size());
    EXPECT_TRUE(got[0] == closedEvent(DATAMSG_LIVE, 1));
}

TEST(LiveFraming, TheCrcCoversTheMessageLengthModulo256) {
    Bytes m = message(204, filled(295, 1));  // 300 bytes
    // 300 is 256 + 44, so the CRC of this message is that of its first 44 bytes. A CRC over the
    // full length would not match what the framing expects.
    EXPECT_EQ(CalcCrc32(m.data(), 44), CTliveDispatch::MessageCrc(m.data(), 300));
}

TEST(LiveFraming, EveryLengthFieldNearTwoToThe32ClosesTheConnection) {
    const ScrambleScheme& s = ScrambleScheme100();
    for (uint8_t pad = 0; pad < 16; ++pad) {
        // The frame size is 21 + pad + m, which in 32 bits wraps to 21 + pad - back. With pad 0,
        // back 1 gives 20 and back 21 gives 0, while back 32 falls below zero and wraps to a huge
        // value. The two loops cover sums on both sides of zero.
        for (uint32_t back = 1; back <= 32; ++back) {
            const uint32_t m = uint32_t(0) - back;
            Feeder f(make<CTliveDispatch>());
            f.feed(frame(liveHandshake(0), 1, 2, 3, s));
            f.take();
            // A filler that makes the frame whole words, as senders do.
            Bytes hostile = be32(m);
            // Pad 0 gives 21 % 4 = 1, hence 3 extra bytes and a frame of 28. Without them a short
            // frame that is not whole words would just wait, and the length would not be judged.
            append(hostile, filled(4 + (4 - (21 + pad) % 4) % 4, 1));
            EXPECT_EQ(-1, f.feed(frame(hostile, 9, 10, pad, s))) << m;
            std::vector<Msg> got = f.take();
            ASSERT_EQ(1u, got.size()) << m << " pad " << int(pad);
            EXPECT_TRUE(got[0] == closedEvent(DATAMSG_LIVE, 1));
        }
    }
    // A frame announcing 1,000,000 bytes is beyond the engine's maximum too.
    Feeder f(make<CTliveDispatch>());
    f.feed(frame(liveHandshake(0), 1, 2, 3, s));
    f.take();
    Bytes big = be32(1000000);
    append(big, filled(8, 1));
    EXPECT_EQ(-1, f.feed(frame(big, 9, 10, 4, s)));
}

TEST(LiveFraming, AHeadWhoseKeysCannotBeCheckedYetIsNeverReadAsAPlainLength) {
    // K1 whose stored bytes read as the plain length 20: a 24-byte "message" for the plain rule.
    const ScrambleScheme& s = ScrambleScheme100();
    // The frame stores K1 low byte first, so 0x14000000 starts it with 00 00 00 14, which read as
    // a big-endian length is 20.
    const uint32_t k1 = 0x14000000u;
    Bytes m = message(202, filled(100, 1));
    Bytes f1 = frame(m, k1, 77, 15, s);
    ASSERT_EQ(20u, ReadBe32(f1.data()));
    for (bool live : {true, false}) {
        Feeder f(live ? make<CTliveDispatch>() : make<CTammDispatch>());
        // Set by hand so that the frame is read by the rules that hold after a handshake, without
        // sending one.
        f.record().handshakeSeen = 1;
        for (size_t i = 0; i < f1.size(); ++i) {
            f.feed(&f1[i], 1);
            // The frame is 17 + 15 + 105 = 137 bytes. A reader that took the 20 as a plain length
            // would queue something at the 24th byte; nothing may come out before the last one.
            if (i + 1 < f1.size()) {
                ASSERT_TRUE(f.take().empty()) << i;
            }
        }
        std::vector<Msg> got = f.take();
        ASSERT_EQ(1u, got.size());
        // Only the bytes are compared, since the two dispatchers queue under different families.
        EXPECT_EQ(str(m), got[0].bytes);
    }
}

TEST(Events, ConnectionEventsAreSixBytesOfTheDispatchersFamily) {
    Feeder plain(make<CBtDispatch>());
    plain.dispatch().OnConnected(plain.key, TRANSPORT_TCP);
    plain.dispatch().OnClosed(plain.key, TRANSPORT_TUDP);
    plain.dispatch().PostEvent32(plain.key, TRANSPORT_TCP);
    std::vector<Msg> got = plain.take();
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ(str({0, 0, 0, 2, 30, 0}), got[0].bytes);
    EXPECT_EQ(str({0, 0, 0, 2, 31, 0}), got[1].bytes);
    // Checked on its own because Msg equality ignores the transport.
    EXPECT_EQ(TRANSPORT_TUDP, got[1].transport);
    EXPECT_EQ(str({0, 0, 0, 2, 32, 0}), got[2].bytes);
    for (const Msg& m : got) EXPECT_EQ(DATAMSG_PEER_WIRE, m.family);

    Feeder live(make<CTliveDispatch>());
    live.dispatch().OnConnected(live.key, TRANSPORT_TCP);
    live.dispatch().OnClosed(live.key, TRANSPORT_TCP);
    got = live.take();
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(str({0, 0, 0, 2, 30, 0}), got[0].bytes);
    // The last byte of a close event depends on the family: 1 for live, 0 for peer-wire. The
    // connected event carries 0 in both.
    EXPECT_EQ(str({0, 0, 0, 2, 31, 1}), got[1].bytes);
    EXPECT_EQ(DATAMSG_LIVE, got[1].family);
}
