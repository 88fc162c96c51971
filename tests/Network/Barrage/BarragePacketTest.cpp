#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "Network/Barrage/BarragePacket.h"
#include "Network/Barrage/BarragePacketReader.h"
#include "Network/Barrage/XWBaseBuffer.h"
#include "platform/base/Json.h"
#include "support/JsonSameTree.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes header(uint32_t uncompressed, uint32_t bodyLength, uint16_t command = BarrageCommandJson,
             uint8_t m0 = 0xCC, uint8_t m1 = 0xBB) {
    BarragePacketHeader h;
    h.magic[0] = m0;
    h.magic[1] = m1;
    h.uncompressedLength = uncompressed;
    h.bodyLength = bodyLength;
    h.command = command;
    Bytes out(12);
    h.writeTo(out.data());
    return out;
}

Bytes plain(const std::string& text) {
    Bytes out = header(0, uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

Bytes compressed(const std::string& text) {
    uLongf len = compressBound(text.size());
    Bytes body(len);
    compress(body.data(), &len, reinterpret_cast<const Bytef*>(text.data()), text.size());
    body.resize(len);
    Bytes out = header(uint32_t(text.size()), uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Feeds chunks and records the cmdid of every object handed on.
struct Feeder {
    BarragePacketReader reader;
    std::vector<std::string> seen;
    void feed(const Bytes& chunk) {
        reader.receive(chunk.data(), chunk.size(),
                       [this](const Json::Value& o) { seen.push_back(o.get("cmdid", "?").asString()); });
    }
};

TEST(XWBaseBufferTest, GrowsToTwiceTheRequestIn4096Units) {
    XWBaseBuffer b;
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.GetBuffer(), nullptr);
    b.SetSize(5000);
    EXPECT_EQ(b.GetCapacity(), 12288);
    EXPECT_EQ(b.GetSize(), 5000);

    XWBaseBuffer c;
    c.initBuffer(4096);
    EXPECT_EQ(c.GetCapacity(), 4096);
    uint8_t* before = c.GetBuffer();
    c.Alloc(4096);
    EXPECT_EQ(c.GetBuffer(), before);
    EXPECT_EQ(c.GetCapacity(), 4096);
    c.initBuffer(1);
    EXPECT_EQ(c.GetCapacity(), 4096);
    c.initBuffer(0);
    EXPECT_EQ(c.GetBuffer(), nullptr);
}

TEST(XWBaseBufferTest, AppendRemoveCleanKeepContentAndStorageRules) {
    XWBaseBuffer b;
    b.Append("abcdef", 6);
    b.Append("gh", 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.GetBuffer()), 8), "abcdefgh");
    b.Remove(b.GetBuffer() + 1, b.GetBuffer() + 3);  // drop "bc"
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.GetBuffer()), size_t(b.GetSize())), "adefgh");
    b.Remove(b.GetBuffer() + 2);  // drop "ad"
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.GetBuffer()), size_t(b.GetSize())), "efgh");
    // A range past the content is refused, not executed.
    b.Remove(b.GetBuffer(), b.GetBuffer() + 100);
    EXPECT_EQ(b.GetSize(), 4);

    b.Clean();
    EXPECT_EQ(b.GetSize(), 0);
    ASSERT_NE(b.GetBuffer(), nullptr);
    EXPECT_EQ(b.GetBuffer()[0], 0);
    b.RemoveAll();
    EXPECT_EQ(b.GetBuffer(), nullptr);
    EXPECT_EQ(b.GetCapacity(), 0);
}

TEST(BarragePacketTest, HeartbeatBytesAreExact) {
    Bytes expected = {0xCC, 0xBB, 0, 0, 0, 0, 0, 0, 0, 0, 0x59, 0x27};
    EXPECT_EQ(BarragePacket::heartbeat().encode(), expected);
}

TEST(BarragePacketTest, JsonPacketCountsUtf8BytesOfPrettyText) {
    Json::Value o;
    o["cmdid"] = "chatmessage";
    o["content"] = "你好";
    auto packet = BarragePacket::jsonPacket(o);
    ASSERT_TRUE(packet);
    Bytes wire = packet->encode();
    BarragePacketHeader h = BarragePacketHeader::readFrom(wire.data());
    EXPECT_EQ(h.command, BarrageCommandJson);
    EXPECT_EQ(h.uncompressedLength, 0u);
    EXPECT_EQ(h.bodyLength, wire.size() - 12);
    std::string body(wire.begin() + 12, wire.end());
    EXPECT_NE(body.find("你好"), std::string::npos);  // raw UTF-8, not \u escapes
    EXPECT_NE(body.find('\n'), std::string::npos);   // pretty-printed
    Json::Value back;
    ASSERT_TRUE(BarrageJson::parse(wire.data() + 12, h.bodyLength, back));
    EXPECT_EQ(back, o);

    EXPECT_FALSE(BarragePacket::jsonPacket(Json::Value("text")));
    Json::Value nan;
    nan["x"] = std::nan("");
    EXPECT_FALSE(BarragePacket::jsonPacket(nan));
}

TEST(BarragePacketReaderTest, TwoPacketsInOneChunkInOrderAndBufferFreed) {
    Feeder f;
    f.feed(cat({plain(R"({"cmdid":"a"})"), compressed(R"({"cmdid":"b"})")}));
    EXPECT_EQ(f.seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(f.reader.receiveBuffer().GetBuffer(), nullptr);
}

TEST(BarragePacketReaderTest, PacketSplitOverThreeChunksIsHandledOnItsLastByte) {
    Bytes p = plain(R"({"cmdid":"split"})");
    Feeder f;
    f.feed(Bytes(p.begin(), p.begin() + 5));
    f.feed(Bytes(p.begin() + 5, p.begin() + 16));
    EXPECT_TRUE(f.seen.empty());
    f.feed(Bytes(p.begin() + 16, p.end()));
    EXPECT_EQ(f.seen, std::vector<std::string>{"split"});
    EXPECT_EQ(f.reader.pendingSize(), 0);
}

TEST(BarragePacketReaderTest, EverySplitPointGivesTheSameObjects) {
    Bytes stream = cat({plain(R"({"cmdid":"a"})"), header(0, 0, BarrageCommandHeartbeat),
                        compressed(R"([{"cmdid":"b"},{"cmdid":"c"}])"), plain(R"({"cmdid":"d"})")});
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        Feeder f;
        f.feed(Bytes(stream.begin(), stream.begin() + long(cut)));
        f.feed(Bytes(stream.begin() + long(cut), stream.end()));
        EXPECT_EQ(f.seen, (std::vector<std::string>{"a", "b", "c", "d"})) << "cut at " << cut;
    }
}

TEST(BarragePacketReaderTest, HeartbeatEchoAloneWaitsThenCountsAsEmptyPacket) {
    Feeder f;
    f.feed(BarragePacket::heartbeat().encode());
    EXPECT_EQ(f.reader.pendingSize(), 12);
    f.feed(plain(R"({"cmdid":"next"})"));
    EXPECT_EQ(f.seen, std::vector<std::string>{"next"});
    EXPECT_EQ(f.reader.pendingSize(), 0);
}

TEST(BarragePacketReaderTest, OversizedPacketDropsBufferedBytesThenRecovers) {
    Feeder f;
    // 12 + 104,857,588 is exactly the limit: no drop, but too long to read, so that packet
    // is skipped as it comes and nothing of it is kept.
    f.feed(header(0, 104857588));
    f.feed({'x'});
    EXPECT_EQ(f.reader.pendingSize(), 0);
    EXPECT_EQ(f.reader.oversizeDrops(), 0u);
    EXPECT_EQ(f.reader.skipping(), 104857587u);
    // One byte more than the limit: everything buffered goes.
    Feeder g;
    g.feed(cat({header(0, 104857589), plain(R"({"cmdid":"lost"})")}));
    EXPECT_EQ(g.reader.pendingSize(), 0);
    g.feed(plain(R"({"cmdid":"ok"})"));
    EXPECT_EQ(g.seen, std::vector<std::string>{"ok"});
}

TEST(BarragePacketReaderTest, BadBodiesAreSkippedAndTheNextPacketIsHandled) {
    Bytes notZlib = cat({header(50, 4), Bytes{'a', 'b', 'c', 'd'}});
    Bytes hugeStated = compressed(R"({"cmdid":"huge"})");
    // The stated inflated length is beyond what the reader allocates: skipped, no allocation.
    BarragePacketHeader h = BarragePacketHeader::readFrom(hugeStated.data());
    h.uncompressedLength = 0xFFFFFFFFu;
    h.writeTo(hugeStated.data());
    struct Case {
        const char* name;
        Bytes bad;
    } cases[] = {
        {"not a zlib stream", notZlib},
        {"uncompressedLength past the ceiling", hugeStated},
        {"invalid utf-8", plain("{\"cmdid\":\"\xff\"}")},
        {"not json", plain("hello")},
        {"json string", plain("\"x\"")},
        {"trailing garbage", plain(R"({"cmdid":"x"} junk)")},
        {"empty body", header(0, 0)},
    };
    for (const auto& c : cases) {
        Feeder f;
        f.feed(cat({c.bad, plain(R"({"cmdid":"good"})")}));
        EXPECT_EQ(f.seen, std::vector<std::string>{"good"}) << c.name;
    }
}

// The reader keeps the last packet's tree for the next one to fill: whatever the shapes in
// between, each packet's objects are exactly a fresh strict reading of its text.
TEST(BarragePacketReaderTest, ConsecutivePacketsOfChangingShapesGiveTheirOwnObjects) {
    const std::vector<std::string> texts = {
        R"([{"cmdid":"a","uid":1,"msg":"x"},{"cmdid":"b","uid":2}])",
        R"([{"uid":3,"cmdid":"c","msg":"y"},{"cmdid":"d","uid":4,"gift":{"id":7}}])",
        R"([{"cmdid":"c2"},{"cmdid":"d2","uid":4,"gift":{"id":8,"n":2}}])",  // keys fewer, more
        R"({"cmdid":"e","uid":5})",
        R"([{"cmdid":"f","cmdid":"g"}])",
        R"({"cmdid":"h","list":[1,2,3]})",
        R"([{"cmdid":"i"},{"cmdid":"j"},{"cmdid":"k","uid":-1}])",
        R"([{"cmdid":"l","lead":01}])",  // a number form only jsoncpp reads
        R"([{"cmdid":"m","uid":6,"msg":"z"}])",
    };
    std::vector<Json::Value> expected;
    Bytes stream;
    for (size_t i = 0; i < texts.size(); ++i) {
        Json::Value v;
        ASSERT_TRUE(base::parseStrictJson(texts[i], v)) << texts[i];
        if (v.isArray())
            for (const auto& o : v) expected.push_back(o);
        else
            expected.push_back(v);
        stream = cat({stream, i % 2 ? compressed(texts[i]) : plain(texts[i])});
        if (i == 3) stream = cat({stream, plain(R"([{"cmdid":"bad",}])")});
    }
    // A compressed body may state more text than it holds, and carry bytes after its stream.
    Bytes roomy = compressed(R"({"cmdid":"n"})");
    BarragePacketHeader h = BarragePacketHeader::readFrom(roomy.data());
    h.uncompressedLength += 100;
    h.bodyLength += 3;
    h.writeTo(roomy.data());
    roomy.insert(roomy.end(), {'x', 'y', 'z'});
    stream = cat({stream, roomy});
    expected.push_back(Json::Value());
    ASSERT_TRUE(base::parseStrictJson(R"({"cmdid":"n"})", expected.back()));

    BarragePacketReader reader;
    std::vector<std::string> differences;
    size_t seen = 0;
    for (int round = 0; round < 2; ++round) {
        seen = 0;
        reader.receive(stream.data(), stream.size(), [&](const Json::Value& o) {
            if (seen < expected.size()) differences.push_back(testsupport::jsonTreeDifference(o, expected[seen]));
            ++seen;
        });
        EXPECT_EQ(seen, expected.size());
    }
    EXPECT_EQ(differences, std::vector<std::string>(2 * expected.size(), ""));
}

TEST(BarragePacketReaderTest, ObjectsBuiltFromTheTextCheckAreTheParsedObjects) {
    // Through the text check into each command's kept tree, in a stream where a command's next
    // object often has the same keys, some in another order, another value form, an inner
    // object that changes shape, or a tree the handler took away.
    const std::vector<std::string> texts = {
        R"([{"cmdid":"g","data":{"id":1,"n":"a"},"uid":1},{"cmdid":"s","content":"x"}])",
        R"([{"cmdid":"g","data":{"id":2,"n":"bb"},"uid":2},{"cmdid":"s","content":"y"}])",
        R"([{"uid":3,"cmdid":"g","data":{"n":"c","id":3}},{"cmdid":"s","content":7}])",
        R"([{"cmdid":"g","data":{"id":4,"m":"c"},"uid":4},{"cmdid":"s","content":null}])",
        R"([{"cmdid":"g","data":{"id":5},"uid":5,"more":{"x":1}},{"cmdid":"s","cmdid":"s"}])",
        R"([{"cmdid":"g","data":{"i\u0064":6},"uid":6},{"cmdid":"s","content":"x","content":"z"}])",
        R"([{"cmdid":"g","data":{"id":[7]},"uid":7},{"cmdid":"s","content":"\u00e9"}])",
        R"([{"cmdid":"g","data":{"id":8,"n":"a"},"uid":8},{"cmdid":"s","cotent":"x"}])",
        R"([{"cmdid":"g","data":{},"uid":9},{"cmdid":"s","content":true}])",
        R"([{"cmdid":"g","data":{"id":10,"n":"a"},"uid":10},{"cmdid":"s","content":"x"}])",
        R"([{"cmdid":"g","uid":11,"data":{"id":11,"n":"a"}},{"cmdid":"s","content":"x","t":1.5}])",
    };
    std::vector<Json::Value> expected;
    Bytes stream;
    for (const std::string& text : texts) {
        Json::Value v;
        ASSERT_TRUE(base::parseStrictJson(text, v)) << text;
        for (const auto& o : v) expected.push_back(o);
        stream = cat({stream, compressed(text)});
    }
    BarragePacketReader reader;
    std::vector<std::string> differences;
    size_t seen = 0;
    for (int round = 0; round < 2; ++round) {
        reader.receive(
            stream.data(), stream.size(),
            [&](Json::Value& o) {
                if (seen < 2 * expected.size())
                    differences.push_back(testsupport::jsonTreeDifference(o, expected[seen % expected.size()], "",
                                                                          false));
                // Every third object is taken, as a chat line takes its packet.
                if (seen++ % 3 == 0) Json::Value().swap(o);
            },
            [](const BarrageFlatReader::Object&) { return false; });
    }
    EXPECT_EQ(seen, 2 * expected.size());
    EXPECT_EQ(differences, std::vector<std::string>(2 * expected.size(), ""));
}

TEST(BarragePacketReaderTest, AHostileBodyCostsThatPacketOnly) {
    // 2000 nested arrays made jsoncpp throw out of the reader and left it deaf for good.
    const std::string nested = std::string(2000, '[') + std::string(2000, ']');
    std::string manyValues = "[0";
    for (int i = 0; i < 70000; ++i) manyValues += ",0";
    manyValues += "]";
    struct Case {
        const char* name;
        Bytes bad;
    } cases[] = {
        {"nested", plain(nested)},
        {"nested, compressed", compressed(nested)},
        {"more values than a packet may carry", plain(manyValues)},
        {"nested inside an object", plain("{\"cmdid\":" + nested + "}")},
    };
    for (const auto& c : cases) {
        Feeder f;
        f.feed(cat({c.bad, plain(R"({"cmdid":"good"})")}));
        f.feed(plain(R"({"cmdid":"later"})"));
        EXPECT_EQ(f.seen, (std::vector<std::string>{"good", "later"})) << c.name;
    }
    // A throwing handler loses its own packet, not the reader.
    BarragePacketReader reader;
    std::vector<std::string> seen;
    Bytes stream = cat({plain(R"({"cmdid":"boom"})"), plain(R"({"cmdid":"after"})")});
    for (int round = 0; round < 2; ++round)
        reader.receive(stream.data(), stream.size(), [&](const Json::Value& o) {
            if (o["cmdid"] == "boom") throw std::runtime_error("handler failed");
            seen.push_back(o["cmdid"].asString());
        });
    EXPECT_EQ(seen, (std::vector<std::string>{"after", "after"}));
}

TEST(BarragePacketReaderTest, TextTooLongToReadIsSkippedUnbufferedAndUninflated) {
    // Just under the old 16 MiB ceiling, of the tiniest values: inflated and parsed, that
    // was close to a gigabyte and seconds of the main thread.
    std::string zeros = "[0";
    while (zeros.size() < (16u << 20) - 4) zeros += ",0";
    zeros += "]";
    Bytes bomb = compressed(zeros);
    ASSERT_LT(bomb.size(), 100000u);
    // A plain body one byte past the limit, cut anywhere: never buffered, the stream goes on.
    const std::string longText = "{\"cmdid\":\"" + std::string(BarragePacketReader::kMaxBodyLength, 'x') + "\"}";
    Bytes longPlain = plain(longText);
    Bytes stream = cat({bomb, longPlain, plain(R"({"cmdid":"good"})")});
    for (size_t cut : {size_t(5), bomb.size() + 20, bomb.size() + 500000, stream.size() - 3}) {
        Feeder f;
        f.feed(Bytes(stream.begin(), stream.begin() + long(cut)));
        EXPECT_LE(f.reader.pendingSize(), int32_t(bomb.size() + 12)) << cut;
        f.feed(Bytes(stream.begin() + long(cut), stream.end()));
        EXPECT_EQ(f.seen, std::vector<std::string>{"good"}) << cut;
        EXPECT_EQ(f.reader.skippedBodies(), 2u) << cut;
        EXPECT_EQ(f.reader.decompressBuffer().GetBuffer(), nullptr) << cut;
        EXPECT_EQ(f.reader.pendingSize(), 0) << cut;
    }
    // A new connection forgets the rest of a skipped packet.
    Feeder g;
    g.feed(Bytes(longPlain.begin(), longPlain.begin() + 100));
    EXPECT_GT(g.reader.skipping(), 0u);
    g.reader.discardPending();
    g.feed(plain(R"({"cmdid":"fresh"})"));
    EXPECT_EQ(g.seen, std::vector<std::string>{"fresh"});
}

TEST(BarragePacketReaderTest, ArrayBodyAndForeignHeaderFieldsAreHandled) {
    Feeder f;
    Bytes odd = plain(R"([{"cmdid":"one"},3,{"cmdid":"two"}])");
    odd[0] = 0x00;   // magic is not read
    odd[10] = 0x01;  // nor the command
    f.feed(odd);
    EXPECT_EQ(f.seen, (std::vector<std::string>{"one", "two"}));
}

TEST(BarragePacketReaderTest, DiscardPendingDropsAPartialPacket) {
    Feeder f;
    Bytes p = plain(R"({"cmdid":"old"})");
    f.feed(Bytes(p.begin(), p.begin() + 20));
    f.reader.discardPending();
    f.feed(plain(R"({"cmdid":"new"})"));
    EXPECT_EQ(f.seen, std::vector<std::string>{"new"});
}

}  // namespace
