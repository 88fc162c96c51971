// The task peer wire: handshake texts and flags, every message byte-exact and cut at every byte
// through the plain framing, and the reader's length rules and task checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FramingTestSupport.h"
#include "p2p/core/peers/BtDispatch.h"
#include "p2p/core/peers/PeerWire.h"

using namespace peerwire;
using framing::Feeder;

namespace {

// Fills the 20 bytes with consecutive values from `seed`, wrapping past 255, so a shifted or
// shortened copy of the hash shows up in a comparison. `hashOf(0)` yields 00 to 13 hex, the run
// spelled out in the metafile request's expected text.
HASH hashOf(uint8_t seed) {
    HASH h;
    for (int i = 0; i < 20; ++i) h.data[i] = uint8_t(seed + i);
    return h;
}

// Digits come out in lower case, so the expected strings compared with this must be lower case
// too.
std::string hex(const Bytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// Reads two digits per byte. `i + 1 < s.size()` avoids the unsigned underflow that `size() - 1`
// would have on an empty string, and it drops an odd last digit. `std::stoul` throws when a pair
// does not start with a hex digit.
Bytes fromHex(const std::string& s) {
    Bytes b;
    for (size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
    return b;
}

}  // namespace

TEST(PeerWireHandshake, TextsFlagsAndIds) {
    const uint8_t flags[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    const HASH hash = hashOf(1);
    uint8_t id[20];
    std::memcpy(id, "TAMM0057ABCD00112233", 20);

    uint8_t vendor[kHandshakeSize];
    BuildHandshake(vendor, true, flags, hash, id);
    // The length byte stays 19 although the vendor text has only 13 characters; offsets 14 to 20
    // are zero padding, which keeps the flags at 21, the hash at 28 and the id at 48.
    EXPECT_EQ(19, vendor[0]);
    EXPECT_EQ(0, std::memcmp(vendor + 1, "TAMM protocol", 13));
    for (int i = 14; i <= 20; ++i) EXPECT_EQ(0, vendor[i]) << i;
    EXPECT_EQ(0, std::memcmp(vendor + 21, flags, 4));
    for (int i = 25; i <= 27; ++i) EXPECT_EQ(0, vendor[i]) << i;
    EXPECT_EQ(0, std::memcmp(vendor + 28, hash.data, 20));
    EXPECT_EQ(0, std::memcmp(vendor + 48, id, 20));

    // The 21-byte text covers offset 21: only flags 2-4 remain.
    uint8_t theirs[20];
    std::memcpy(theirs, "-XX1234-abcdefghijkl", 20);
    uint8_t echoed[20];
    // The echo keeps the peer's first 19 bytes and puts 0x51 in the last one: the final 'l' is
    // gone from the id checked below. The notifypeers message in `everyMessage` ends its id the
    // same way.
    EchoedPeerId(theirs, echoed);
    uint8_t bt[kHandshakeSize];
    BuildHandshake(bt, false, flags, hash, echoed);
    EXPECT_EQ(0, std::memcmp(bt + 1, "BitTorrent protocolex", 21));
    EXPECT_EQ(0, std::memcmp(bt + 22, flags + 1, 3));
    EXPECT_EQ(0, std::memcmp(bt + 48, "-XX1234-abcdefghijk\x51", 20));

    // No flags yet from the tracker: zero.
    uint8_t noFlags[kHandshakeSize];
    BuildHandshake(noFlags, true, nullptr, hash, id);
    EXPECT_EQ(0u, uint32_t(noFlags[21] | noFlags[22] | noFlags[23] | noFlags[24]));

    const struct {
        const char* text;
        bool vendor, vendorEx;
    } cases[] = {
        {"TAMM protocol", true, false},
        {"TAMM protocolex", true, true},
        {"BitTorrent protocol", false, false},
        {"TAMM protocoL", false, false},
    };
    // An unfamiliar text is still a readable handshake; it only leaves both vendor flags false.
    // "TAMM protocoL" differs in the case of one letter, so the match has to be exact.
    for (const auto& c : cases) {
        Bytes h = framing::peerHandshake(c.text);
        Handshake got;
        ASSERT_TRUE(ReadHandshake(h.data(), uint32_t(h.size()), got)) << c.text;
        EXPECT_EQ(c.vendor, got.vendor) << c.text;
        EXPECT_EQ(c.vendorEx, got.vendorEx) << c.text;
        // The expected values equal the offsets at which hash and id start in the handshake, 28
        // and 48, so a reader that copied from a neighbouring offset would fail here.
        EXPECT_EQ(28, got.hash.data[0]);
        EXPECT_EQ(48, got.peerId[0]);
    }
    Handshake got;
    Bytes h = framing::peerHandshake("TAMM protocol");
    // One byte short of the full 68 is refused. The next check passes the full size but a length
    // byte of 18, so both conditions are needed.
    EXPECT_FALSE(ReadHandshake(h.data(), 67, got));
    h[0] = 18;
    EXPECT_FALSE(ReadHandshake(h.data(), 68, got));

    // The remaining bytes of each id are zero, so the leading characters alone decide.
    uint8_t exbc[20] = {'e', 'x', 'b', 'c'}, bc[20] = {'-', 'B', 'C'}, other[20] = {'-', 'B', 'X'};
    EXPECT_TRUE(WantsExtensionGreeting(exbc));
    EXPECT_TRUE(WantsExtensionGreeting(bc));
    EXPECT_FALSE(WantsExtensionGreeting(other));
}

namespace {

struct Case {
    const char* name;
    Bytes bytes;
    std::string hexWant;  // empty: checked by its length and head only
};

// Order matters here: `EveryMessageByteExact` picks entries 11 and 16 by position and takes the
// largest block with `back()`. Add new messages between notifypeers and the largest block, or
// adjust those indexes.
std::vector<Case> everyMessage() {
    const uint8_t bits[3] = {0xF0, 0x0F, 0x80};
    const uint8_t data[4] = {9, 8, 7, 6};
    // Kept in a variable because the request timeout message carries all 17 bytes of the request,
    // its length field included: 1 id byte + 17 = 0x12 in the outer length field.
    Bytes request = BuildRequest(1, 8192, 8192);
    uint8_t ownId[20];
    std::memcpy(ownId, "TAMM0057ABCD00112233", 20);
    return {
        {"choke", BuildSimple(kChoke), "0000000100"},
        {"unchoke", BuildSimple(kUnchoke), "0000000101"},
        {"interested", BuildSimple(kInterested), "0000000102"},
        {"not interested", BuildSimple(kNotInterested), "0000000103"},
        {"have", BuildHave(0x01020304), "000000050401020304"},
        {"bitfield", BuildBitField(bits, 3), "0000000405f00f80"},
        {"request", request, "0000000d06000000010000200000002000"},
        {"piece", BuildPiece(2, 16, data, 4), "0000000d07000000020000001009080706"},
        {"cancel", BuildCancel(3, 0, 100), "0000000d08000000030000000000000064"},
        {"metafile request", BuildMetafileReq(hashOf(0)),
         "0000001509000102030405060708090a0b0c0d0e0f10111213"},
        {"metafile response", BuildMetafileRsp(data, 4), "000000050a09080706"},
        {"request timeout", BuildReqTimeout(request.data()),
         "000000120b0000000d06000000010000200000002000"},
        {"unhave", BuildUnhave(7), "000000050e00000007"},
        {"miner user id", BuildMinerUserId(0x11223344), "000000086d00000011223344"},
        {"cmddeclare", BuildCmdDeclare(), "0000000da0a0a1a2a3a4a5a6a9aaacadc0"},
        {"fixcmd", BuildFixCmd(), "0000000da1000000000000001c00000000"},
        {"notifypeers", BuildNotifyPeers(ownId, 0x1F90),
         "00000025a2000000000000001c" + hex(Bytes(ownId, ownId + 19)) + "51" + "00000000" + "1f90" + "0000"},
        {"connected", BuildEvent(kConnected), "000000021e00"},
        {"closed", BuildEvent(kClosed), "000000021f00"},
        {"largest block", BuildPiece(0, 0, Bytes(kBlockSize, 0x33).data(), kBlockSize), ""},
    };
}

}  // namespace

TEST(PeerWireMessages, EveryMessageByteExact) {
    for (const Case& c : everyMessage()) {
        if (!c.hexWant.empty()) {
            EXPECT_EQ(c.hexWant, hex(c.bytes)) << c.name;
        }
        // Must stop the test on failure, since the next line reads four bytes from the buffer.
        ASSERT_GE(c.bytes.size(), 5u) << c.name;
        // The length field does not count itself: a have message is 9 bytes long and says 5.
        EXPECT_EQ(c.bytes.size() - 4, ReadBe32(c.bytes.data())) << c.name;
    }
    EXPECT_EQ(41u, everyMessage()[16].bytes.size());
    EXPECT_EQ(22u, everyMessage()[11].bytes.size());
    EXPECT_EQ(kMaxPieceMessage, everyMessage().back().bytes.size());
    EXPECT_EQ(fromHex("0000000d06000000010000200000002000"), BuildRequest(1, 8192, 8192));
}

// Each message after a handshake, cut in two at every byte, comes out of the plain framing whole.
TEST(PeerWireMessages, EachMessageCutAtEveryByteComesOutWhole) {
    const Bytes handshake = framing::peerHandshake("TAMM protocol");
    for (const Case& c : everyMessage()) {
        // Both parts are non-empty at every cut. Cuts 1 to 3 split the length field itself, so the
        // framing has to wait before it even knows the message size.
        for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
            // A new feeder for each cut, so bytes left over from one cut cannot complete or spoil
            // the next.
            Feeder f([](CDataPool* pool) { return std::unique_ptr<CDispatch>(new CBtDispatch(pool)); });
            f.feed(handshake);
            f.feed(c.bytes.data(), cut);
            f.feed(c.bytes.data() + cut, c.bytes.size() - cut);
            std::vector<framing::Msg> got = f.take();
            // Exactly two: the handshake at 0 and the message at 1. A fragment handed out early
            // would raise the count.
            ASSERT_EQ(2u, got.size()) << c.name << " cut " << cut;
            ASSERT_EQ(framing::str(c.bytes), got[1].bytes) << c.name << " cut " << cut;
            Message m;
            EXPECT_EQ(Verdict::kOk, ReadMessage(reinterpret_cast<const uint8_t*>(got[1].bytes.data()),
                                                uint32_t(got[1].bytes.size()), false, m))
                << c.name;
        }
    }
}

TEST(PeerWireReader, LengthRulesAndCaps) {
    Message m;
    auto read = [&](const Bytes& b, bool zero = false) { return ReadMessage(b.data(), uint32_t(b.size()), zero, m); };
    const struct {
        const char* name;
        Bytes bytes;
        Verdict want;
    } cases[] = {
        {"keep-alive", Bytes{0, 0, 0, 0}, Verdict::kKeepAlive},
        {"choke with payload", framing::message(0, {1}), Verdict::kBadLength},
        {"have short", framing::message(4, {0, 0, 1}), Verdict::kBadLength},
        {"length field disagrees", Bytes{0, 0, 0, 9, 4, 0, 0, 0, 1}, Verdict::kBadLength},
        {"request 16384", BuildRequest(0, 0, 16384), Verdict::kOk},
        {"request 16385", BuildRequest(0, 0, 16385), Verdict::kBadBlock},
        {"request 0", BuildRequest(0, 0, 0), Verdict::kBadBlock},
        {"piece without data", framing::message(7, Bytes(8, 0)), Verdict::kBadLength},
        {"piece 8206", framing::message(7, Bytes(8201, 0)), Verdict::kBadLength},
        {"metafile request short", framing::message(9, Bytes(19, 0)), Verdict::kBadLength},
        {"request timeout short", framing::message(11, Bytes(16, 0)), Verdict::kBadLength},
        {"miner id", BuildMinerUserId(5), Verdict::kOk},
        {"unknown id", framing::message(12, {}), Verdict::kUnknownId},
        {"unknown id 200", framing::message(200, {1, 2}), Verdict::kUnknownId},
        {"above the cap", framing::message(10, Bytes(kMaxMessage, 0)), Verdict::kBadLength},
        {"at the cap", framing::message(10, Bytes(kMaxMessage - 5, 0)), Verdict::kOk},
    };
    // Some limits by number: the piece of 8201 payload bytes is 8 for index and begin plus 8193 of
    // data. The cap counts the whole message, so a payload of `kMaxMessage - 5` leaves room for 4
    // length bytes and the id and just fits.
    for (const auto& c : cases) EXPECT_EQ(c.want, read(c.bytes)) << c.name;
    EXPECT_EQ(Verdict::kOk, read(framing::message(7, Bytes(8201, 0)), true));  // zero-version peer
    // The zero-version allowance is larger but still bounded: 65537 data bytes are refused.
    EXPECT_EQ(Verdict::kBadLength, read(framing::message(7, Bytes(8 + 65537, 0)), true));
    // A null buffer is reported as a bad length even though the size claims 5 bytes.
    EXPECT_EQ(Verdict::kBadLength, ReadMessage(nullptr, 5, false, m));
    // Otherwise the general cap would refuse pieces that the zero-version limit allows.
    EXPECT_GT(kMaxMessage, kMaxZeroVersionPieceMessage);
}

TEST(PeerWireReader, ChecksAgainstTheTask) {
    TaskShape task;
    task.pieceCount = 10;
    task.pieceLength = 32768;
    // The `ull` makes the product 64-bit. The total is 304912 bytes, and piece 9 holds the last
    // 10000.
    task.totalSize = 9 * 32768ull + 10000;  // the last piece is short
    Message m;
    // A parse failure is returned unchanged, so a case expecting `kOutsideTask` passes only if the
    // message was well formed and the task check refused it.
    auto check = [&](const Bytes& b) {
        Verdict v = ReadMessage(b.data(), uint32_t(b.size()), true, m);
        return v == Verdict::kOk ? CheckAgainstTask(m, task) : v;
    };
    // Ten pieces need two bytes: FF C0 sets bits 0 to 9 and leaves the six spare bits clear.
    const uint8_t two[2] = {0xFF, 0xC0}, three[3] = {};
    const struct {
        const char* name;
        Bytes bytes;
        Verdict want;
    } cases[] = {
        {"bitfield of the piece count", BuildBitField(two, 2), Verdict::kOk},
        {"bitfield one byte long", BuildBitField(three, 3), Verdict::kOutsideTask},
        {"bitfield one byte short", BuildBitField(two, 1), Verdict::kOutsideTask},
        {"have last", BuildHave(9), Verdict::kOk},
        {"have past the end", BuildHave(10), Verdict::kOutsideTask},
        {"have huge", BuildHave(0xFFFFFFFF), Verdict::kOutsideTask},
        {"unhave past the end", BuildUnhave(10), Verdict::kOutsideTask},
        {"request inside", BuildRequest(0, 16384, 16384), Verdict::kOk},
        {"request past the piece", BuildRequest(0, 24576, 16384), Verdict::kOutsideTask},
        {"request index outside", BuildRequest(10, 0, 8192), Verdict::kOutsideTask},
        {"request in the short piece", BuildRequest(9, 8192, 1808), Verdict::kOk},
        {"request past the short piece", BuildRequest(9, 8192, 1809), Verdict::kOutsideTask},
        {"request begin wraps", BuildRequest(0, 0xFFFFFFF0, 0x100), Verdict::kOutsideTask},
        {"piece past the piece", BuildPiece(0, 32768 - 4, Bytes(8, 0).data(), 8), Verdict::kOutsideTask},
        {"piece inside", BuildPiece(1, 0, Bytes(8192, 0).data(), 8192), Verdict::kOk},
    };
    // In the short piece 8192 + 1808 = 10000 just fits, and 1809 is one byte too many. The
    // wrapping request begins at 0xFFFFFFF0 with length 0x100: a 32-bit sum would come to 0xF0 and
    // look inside the piece, so the check must not rely on one.
    for (const auto& c : cases) EXPECT_EQ(c.want, check(c.bytes)) << c.name;

    TaskShape noMeta;
    // With no piece count known, a three-byte bitfield is accepted. The comma expression parses
    // into `m` first and then passes it on; the temporary buffer lives until the whole statement
    // ends, so it still exists during the check.
    EXPECT_EQ(Verdict::kOk, CheckAgainstTask((ReadMessage(BuildBitField(three, 3).data(), 8, false, m), m), noMeta));
    // The reader accepts this size, so the refusal comes from the task check: an unknown piece
    // count does not make a bitfield of any length acceptable.
    Bytes big = BuildBitField(Bytes(2044, 0).data(), 2044);  // 2049 bytes in all
    ASSERT_EQ(Verdict::kOk, ReadMessage(big.data(), uint32_t(big.size()), false, m));
    EXPECT_EQ(Verdict::kOutsideTask, CheckAgainstTask(m, noMeta));
    Bytes req = BuildRequest(0, 0, 10);
    ASSERT_EQ(Verdict::kOk, ReadMessage(req.data(), 17, false, m));
    EXPECT_EQ(Verdict::kOutsideTask, CheckAgainstTask(m, noMeta));  // nothing is served without metainfo
    EXPECT_EQ(10000u, task.PieceSize(9));
    // An index past the last piece has size 0.
    EXPECT_EQ(0u, task.PieceSize(10));
}
