// The bencode reader's bounds, the metainfo reader (CSeed) and the seed builder of shared files:
// files the builder writes load back with the geometry and identity they were built from.
#include <gtest/gtest.h>

#include "TaskFilesSupport.h"
#include "p2p/core/base/SHA1.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/net/Scrambler.h"
#include "p2p/core/tasks/Bencode.h"
#include "p2p/core/tasks/BuildSeed.h"
#include "p2p/core/tasks/CSeed.h"

using namespace taskfiles;

namespace {

bool Parses(const std::string& text, const bencode::Limits& limits = bencode::Limits()) {
    bencode::Value v;
    return bencode::Parse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), v, limits);
}

std::string Digests(size_t count) { return Bytes(count * 20, 9); }

// A single-file metainfo with the given values, keys in the builder's order.
std::string Meta(const std::string& info, const std::string& outerTail = "8:announce4:t://e") {
    return "d8:encoding3:GBK4:infod" + info + "e" + outerTail;
}

std::string Info(uint64_t length, uint32_t piece, size_t count, const std::string& name = "a.mkv") {
    return "6:lengthi" + std::to_string(length) + "e4:name" + std::to_string(name.size()) + ":" + name +
           "12:piece lengthi" + std::to_string(piece) + "e6:pieces" + std::to_string(count * 20) + ":" +
           Digests(count);
}

bool LoadsAs(const DataFolder& data, const std::string& bytes, CSeed& seed) {
    Write(data(seed.GetSeedName() + ".torrent"), bytes);
    return seed.Load();
}

}  // namespace

TEST(BencodeTest, AcceptsOneCanonicalValueAndNothingElse) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"d3:agei42e4:name3:bobe", true}, {"li-7ei0e0:e", true},    {"i9223372036854775807e", true},
        {"d3:agei42eee", false},          {"i42ejunk", false},      {"i042e", false},
        {"i-0e", false},                  {"ie", false},            {"i9223372036854775808e", false},
        {"5:abc", false},                 {"03:abc", false},        {"l", false},
        {"d0:i1ee", false},               {"di1ei2ee", false},      {"x", false},
        {"", false},                      {"4:name", true},         {"d4:infod6:lengthi1eee", true},
    };
    for (const Case& c : cases) EXPECT_EQ(Parses(c.text), c.ok) << c.text;

    bencode::Limits tight;
    tight.maxDepth = 4;
    EXPECT_TRUE(Parses("llllee" "ee", tight));
    EXPECT_FALSE(Parses("lllllee" "eee", tight));
    EXPECT_FALSE(Parses(std::string(100000, 'l') + std::string(100000, 'e')));
    tight = bencode::Limits();
    tight.maxElements = 3;
    EXPECT_TRUE(Parses("li1ei2ei3ee", tight));
    EXPECT_FALSE(Parses("li1ei2ei3ei4ee", tight));
}

TEST(BencodeTest, RecordsSpansOfValues) {
    const std::string text = "d4:infod1:xi5ee4:name3:abce";
    bencode::Value v;
    ASSERT_TRUE(bencode::Parse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), v));
    const bencode::Value* info = v.Find("info");
    ASSERT_TRUE(info);
    EXPECT_EQ(text.substr(info->begin, info->length), "d1:xi5ee");
    const bencode::Value* name = v.Find("name");
    ASSERT_TRUE(name);
    EXPECT_EQ(text.substr(name->begin, name->length), "abc");
}

TEST(MetaInfoTest, RefusesMetainfoWhoseGeometryDisagrees) {
    DataFolder data;
    struct Case {
        std::string bytes;
        bool ok;
        const char* what;
    } cases[] = {
        {Meta(Info(40000, 16384, 3)), true, "3 pieces of 16 KiB for 40000 bytes"},
        {Meta(Info(40000, 16384, 2)), false, "too few digests"},
        {Meta(Info(40000, 16384, 4)), false, "too many digests"},
        {Meta(Info(40000, 512, 79)), false, "piece size below the bound"},
        {Meta("6:lengthi40000e12:piece lengthi16384e6:pieces50:" + Bytes(50)), false, "half a digest"},
        {Meta("12:piece lengthi16384e6:pieces60:" + Digests(3)), false, "no length"},
        {Meta("6:lengthi40000e6:pieces60:" + Digests(3)), false, "no piece length"},
        {Meta("6:lengthi40000e12:piece lengthi16384e"), false, "no pieces"},
        {Meta(Info(40000, 16384, 3) + "6:lengthi40000e"), true, "length twice, same value"},
        {Meta(Info(40000, 16384, 3) + "6:lengthi40001e"), false, "length twice, different values"},
        {Meta(Info(40000, 16384, 3)) + "x", false, "trailing garbage"},
        {Meta(Info(40000, 16384, 3)).substr(0, Meta(Info(40000, 16384, 3)).size() - 1), false, "truncated"},
        {Meta(Info(40000, 16384, 3), "0:4:abcde"), false, "empty key"},
        {Meta("6:lengthi-1e12:piece lengthi16384e6:pieces20:" + Digests(1)), false, "negative length"},
    };
    for (const Case& c : cases) {
        CSeed seed("AB");
        EXPECT_EQ(LoadsAs(data, c.bytes, seed), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(seed.GetPieceCount(), 0) << c.what;
            EXPECT_TRUE(seed.GetPieceHashes().empty()) << c.what;
        }
    }
}

TEST(MetaInfoTest, MultiFileNamesEncodingsAndTrackers) {
    DataFolder data;
    const std::string files = "5:filesld6:lengthi3e4:pathl3:cd15:a.aviee" "d6:lengthi4e4:pathl5:b.aviee" "e";
    const std::string info = files + "4:name6:Sh:o?w12:piece lengthi16384e6:pieces20:" + Digests(1);
    CSeed seed("M");
    ASSERT_TRUE(LoadsAs(data, "d8:announce3:t:18:encoding3:GBK4:infod" + info +
                                  "10:name.utf-83:xyze13:announce-listll3:t:2el3:t:3eee",
                        seed));
    EXPECT_EQ(seed.GetFileLength(), 7u);
    EXPECT_EQ(seed.GetFileCount(), 2u);
    EXPECT_EQ(seed.GetName(), "Sh o w");  // GBK: "name.utf-8" does not count
    EXPECT_EQ(seed.GetFilePathAt(0), "Sh o w/cd1/a.avi");
    EXPECT_EQ(seed.GetFilePathAt(1), "Sh o w/b.avi");
    EXPECT_EQ(seed.GetFilePath(2), "Sh o w");
    EXPECT_EQ(seed.GetFileLengthAt(1), 4);
    EXPECT_EQ(seed.GetFileLengthAt(2), 7);
    EXPECT_EQ(seed.GetTrackers(), (std::vector<std::string>{"t:1", "t:2", "t:3"}));
    EXPECT_EQ(seed.GetAnnounce(), "t:1");
    std::vector<uint8_t> infoBytes = seed.GetInfoData();
    EXPECT_EQ(std::string(infoBytes.begin(), infoBytes.end()), "d" + info + "10:name.utf-83:xyze");

    CSeed big5("B");
    ASSERT_TRUE(LoadsAs(data, "d8:encoding4:Big54:infod" + info + "10:name.utf-83:xyzee", big5));
    EXPECT_EQ(big5.GetName(), "xyz");

    // A path element that is empty is refused with the whole file.
    CSeed bad("C");
    EXPECT_FALSE(LoadsAs(data, Meta("5:filesld6:lengthi3e4:pathl0:eee4:name1:x12:piece lengthi16384e6:pieces20:" +
                                    Digests(1)),
                         bad));
}

TEST(MetaInfoTest, ReceivedBytesAndClear) {
    DataFolder data;
    const std::string bytes = Meta(Info(20000, 16384, 2));
    CSeed seed("R");
    ASSERT_TRUE(seed.SetBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_FALSE(seed.SetBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() - 1));
    ASSERT_TRUE(seed.Parse());
    ASSERT_TRUE(seed.Save());
    EXPECT_EQ(Read(data("R.torrent")), bytes);
    const std::string digests = Digests(2);
    HASH expected;
    CSHA1::HashBuffer(digests.data(), digests.size(), expected.data);
    EXPECT_EQ(seed.GetPiecesHash(), expected);
    uint8_t digest[20];
    std::memcpy(digest, digests.data() + 20, 20);
    EXPECT_TRUE(seed.CheckPieceHash(1, digest));
    EXPECT_FALSE(seed.CheckPieceHash(2, digest));
    seed.Clear();
    EXPECT_EQ(seed.GetFileLength(), 0u);
    EXPECT_FALSE(seed.CheckPieceHash(1, digest));
    EXPECT_TRUE(seed.Delete());
    EXPECT_FALSE(seed.Delete());
}

// Builder output read back by the reader.
TEST(SeedBuilderTest, MediaFileSeedLoadsWithItsGeometry) {
    DataFolder data;
    const std::string content = Bytes(3u << 20);
    const std::string path = data("Film.MKV");
    Write(path, content);
    ASSERT_EQ(BuildSeedFile(path, "Film.MKV", data("Film"), "http://ad", "http://tracker", "", "http://pause"), 0);
    const std::string file = Read(data("Film.torrent"));
    const std::string head = "d8:encoding3:GBK4:infod6:lengthi3145728e4:name8:Film.MKV12:piece lengthi16384e6:pieces3840:";
    ASSERT_EQ(file.compare(0, head.size(), head), 0);
    const std::string tail = file.substr(head.size() + 3840);
    const std::string ads = "e8:announce15:http://tracker/5:adurl9:http://ad9:textadurl0:10:pauseadurl12:http://pause";
    EXPECT_EQ(tail.compare(0, ads.size(), ads), 0) << tail;
    EXPECT_NE(tail.find("13:creation date10:"), std::string::npos);

    CSeed seed("Film");
    ASSERT_TRUE(seed.Load());
    EXPECT_EQ(seed.GetFileLength(), 3145728u);
    EXPECT_EQ(seed.GetPieceLength(), 16384u);
    EXPECT_EQ(seed.GetPieceCount(), 192);
    EXPECT_EQ(seed.GetName(), "Film.MKV");
    EXPECT_EQ(seed.GetAnnounce(), "http://tracker/");
    for (uint32_t i : {0u, 191u}) {
        uint8_t digest[20];
        CSHA1::HashBuffer(content.data() + size_t(i) * 16384, 16384, digest);
        EXPECT_TRUE(seed.CheckPieceHash(i, digest)) << i;
    }
}

TEST(SeedBuilderTest, HashedFilesMustHashToTheirName) {
    DataFolder data;
    for (bool quick : {false, true}) {
        const size_t block = quick ? 8192 : 16384;
        const std::string plain = Bytes(50000, quick ? 5 : 6);
        // The name is the task hash: SHA-1 of the piece digests of the plain bytes.
        std::string digests;
        for (size_t at = 0; at < plain.size(); at += 16384) {
            uint8_t d[20];
            CSHA1::HashBuffer(plain.data() + at, std::min<size_t>(16384, plain.size() - at), d);
            digests.append(reinterpret_cast<char*>(d), 20);
        }
        HASH hash;
        CSHA1::HashBuffer(digests.data(), digests.size(), hash.data);
        const std::string name = HashToHex(hash) + (quick ? ".qdata" : ".data");
        const uint32_t key = uint32_t(hash.data[0]) | uint32_t(hash.data[1]) << 8 | uint32_t(hash.data[2]) << 16 |
                             uint32_t(hash.data[3]) << 24;
        std::string scrambled = plain;
        for (size_t at = 0; at < scrambled.size(); at += block) {
            const int32_t n = int32_t(std::min(block, scrambled.size() - at));
            uint8_t* p = reinterpret_cast<uint8_t*>(&scrambled[at]);
            EncodeBuffer(p, p, n, key);
        }
        Write(data(name), scrambled);
        ASSERT_EQ(BuildSeedFile(data(name), name, data("h"), "", "t", "", ""), 0) << name;
        CSeed seed("h");
        ASSERT_TRUE(seed.Load());
        EXPECT_EQ(seed.GetPiecesHash(), hash);

        // The same bytes under another hash's name: the data file goes.
        std::string other = name;
        other[0] = other[0] == 'A' ? 'B' : 'A';
        Write(data(other), scrambled);
        EXPECT_EQ(BuildSeedFile(data(other), other, data("o"), "", "t", "", ""), -1);
        EXPECT_FALSE(Exists(data(other)));
        EXPECT_FALSE(Exists(data("o.torrent")));
    }
}

TEST(SeedBuilderTest, RefusedNamesAndFiles) {
    DataFolder data;
    Write(data("x"), "abc");
    for (const char* name : {"film.!mv", "film", "notes.txt", "ABCDEF.data"})
        EXPECT_EQ(BuildSeedFile(data("x"), name, data("s"), "", "t", "", ""), -1) << name;
    EXPECT_FALSE(Exists(data("s.torrent")));

    // An empty file leaves an old seed alone; a missing one removes it.
    Write(data("s.torrent"), "old");
    Write(data("empty.mp4"), "");
    EXPECT_EQ(BuildSeedFile(data("empty.mp4"), "empty.mp4", data("s"), "", "t", "", ""), -1);
    EXPECT_EQ(Read(data("s.torrent")), "old");
    EXPECT_EQ(BuildSeedFile(data("gone.mp4"), "gone.mp4", data("s"), "", "t", "", ""), -1);
    EXPECT_FALSE(Exists(data("s.torrent")));

    // One byte: one piece whose digest is that byte's.
    Write(data("one.mp3"), "Z");
    ASSERT_EQ(BuildSeedFile(data("one.mp3"), "one.mp3", data("one"), "", "t", "", ""), 0);
    CSeed seed("one");
    ASSERT_TRUE(seed.Load());
    EXPECT_EQ(seed.GetFileLength(), 1u);
    uint8_t d[20];
    CSHA1::HashBuffer("Z", 1, d);
    EXPECT_TRUE(seed.CheckPieceHash(0, d));
}
