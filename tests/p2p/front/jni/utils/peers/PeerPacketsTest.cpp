#include "p2p/front/jni/utils/peers/PeerPackets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "tests/p2p/front/jni/PeerTestSupport.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "p2p/front/jni/utils/pieces/DataPacket.h"
#include "p2p/front/jni/utils/peers/Md5.h"
#include "p2p/front/jni/utils/peers/RequestRecord.h"

namespace front {
namespace {

using namespace peerwire;

std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(uint8_t(b));
  return v;
}

using peertest::address;

TEST(Md5, Rfc1321TestSuite) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, hex] : cases) EXPECT_EQ(Md5::hex(Md5::of(text.data(), text.size())), hex) << text;
  // Fed in odd pieces, the digest is the same.
  const std::string& text = cases[6].first;
  Md5 md5;
  for (size_t at = 0; at < text.size(); at += 7) md5.update(text.data() + at, std::min<size_t>(7, text.size() - at));
  EXPECT_EQ(Md5::hex(md5.finish()), cases[6].second);
}

TEST(PeerWire, SmallPacketsByteForByte) {
  uint8_t have[kHaveMapSize] = {};
  have[0] = 1;
  have[159] = 1;
  uint8_t status[kStatusSize];
  buildStatus(status, 0x01020304, have);
  EXPECT_EQ(std::vector<uint8_t>(status, status + 8), bytes({0xFF, 0x01, 0, 0, 0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(status[8], 1);
  EXPECT_EQ(status[167], 1);
  Status readBack;
  ASSERT_TRUE(readStatus(status, sizeof status, &readBack));
  EXPECT_EQ(readBack.base, 0x01020304u);
  EXPECT_EQ(std::memcmp(readBack.have, have, kHaveMapSize), 0);

  uint8_t hello[kHelloSize];
  buildHello(hello, 1);
  EXPECT_EQ(std::vector<uint8_t>(hello, hello + 20),
            bytes({0xFF, 0x03, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(readHello(hello, sizeof hello), 1);

  Introduction intro;
  intro.requester = address("10.1.2.3", 0x1234);
  intro.target = address("192.168.0.9", 20000);
  uint8_t packet[kIntroductionSize];
  buildIntroduction(packet, kIntroduction, intro);
  // Addresses in network order, ports little-endian.
  EXPECT_EQ(std::vector<uint8_t>(packet, packet + 20),
            bytes({0x04, 0xFF, 0, 0, 10, 1, 2, 3, 192, 168, 0, 9, 0, 0, 0x34, 0x12, 0, 0, 0x20, 0x4E}));
  Introduction back;
  ASSERT_TRUE(readIntroduction(packet, sizeof packet, &back));
  EXPECT_TRUE(sameAddress(back.requester, intro.requester));
  EXPECT_TRUE(sameAddress(back.target, intro.target));

  uint8_t keepAlive[kKeepAliveSize];
  buildKeepAlive(keepAlive);
  EXPECT_EQ(std::vector<uint8_t>(keepAlive, keepAlive + 20),
            bytes({0x02, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(PeerWire, RequestLayoutAndChecks) {
  Request r;
  r.count = 3;
  r.sendTime = 0x0102030405060708ull;
  r.deadline = 0x1112131415161718ull;
  r.indices[0] = 0;
  r.indices[1] = 5;
  r.indices[2] = 399;
  r.pieceId = 4294967295u;
  uint8_t packet[kRequestSize];
  ASSERT_EQ(buildRequest(packet, r), 0);
  EXPECT_EQ(std::vector<uint8_t>(packet, packet + 24),
            bytes({0xFF, 0x07, 0, 0, 3, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11}));
  EXPECT_EQ(std::vector<uint8_t>(packet + 24, packet + 30), bytes({0, 0, 5, 0, 0x8F, 0x01}));
  EXPECT_EQ(packet[30], 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(packet + 824), "4294967295");
  Request back;
  ASSERT_EQ(readRequest(packet, sizeof packet, &back), 0);
  EXPECT_EQ(back.count, 3u);
  EXPECT_EQ(back.indices[2], 399);
  EXPECT_EQ(back.pieceId, 4294967295u);
  EXPECT_EQ(back.deadline, r.deadline);

  struct Case {
    const char* name;
    std::function<void(uint8_t*)> spoil;
    int expected;
  };
  const Case cases[] = {
      {"a count of 0", [](uint8_t* p) { putLe32(p + 4, 0); }, -2},
      {"a count beyond the 400 indices of the packet", [](uint8_t* p) { putLe32(p + 4, 401); }, -2},
      {"a huge count", [](uint8_t* p) { putLe32(p + 4, 0xFFFFFFFF); }, -2},
      {"an id that is not a number", [](uint8_t* p) { std::memcpy(p + 824, "12a", 4); }, -3},
      {"an id past 32 bits", [](uint8_t* p) { std::memcpy(p + 824, "4294967296", 11); }, -3},
      {"an id without its terminator", [](uint8_t* p) { std::memset(p + 824, '7', 48); }, -3},
      {"an empty id", [](uint8_t* p) { std::memset(p + 824, 0, 48); }, -3},
  };
  for (const Case& c : cases) {
    uint8_t copy[kRequestSize];
    std::memcpy(copy, packet, sizeof copy);
    c.spoil(copy);
    EXPECT_EQ(readRequest(copy, sizeof copy, &back), c.expected) << c.name;
  }
  EXPECT_EQ(readRequest(packet, sizeof packet - 1, &back), -1);
  r.count = 401;
  EXPECT_EQ(buildRequest(packet, r), -1);
}

TEST(PeerWire, EveryTypeHasExactlyItsSize) {
  struct Case {
    uint16_t type;
    size_t size;
  };
  const Case cases[] = {{kStatus, 168}, {kHello, 20}, {kAccept, 20},          {kIntroduction, 20},
                        {kKeepAlive, 20}, {kRequest, 872}, {kData, 1248}};
  for (const Case& c : cases) {
    std::vector<uint8_t> d(c.size + 1, 0);
    putLe16(d.data(), c.type);
    EXPECT_EQ(classify(d.data(), c.size), c.type) << std::hex << c.type;
    EXPECT_EQ(classify(d.data(), c.size - 1), 0) << std::hex << c.type;
    EXPECT_EQ(classify(d.data(), c.size + 1), 0) << std::hex << c.type;
  }
  std::vector<uint8_t> other(20, 0);
  putLe16(other.data(), 0x0AFF);
  EXPECT_EQ(classify(other.data(), other.size()), 0);
  EXPECT_EQ(classify(other.data(), 1), 0);
}

TEST(PeerWire, DataPacketImageAndDigest) {
  std::vector<uint8_t> payload(1158);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 13);
  DataPacket d;
  ASSERT_EQ(d.fill(payload.data(), payload.size(), "8193", 2316, 1, 0xAABB, 0xCCDD), 0);
  uint8_t image[DataPacket::kImageSize];
  ASSERT_EQ(d.image(image), 1232);
  EXPECT_EQ(std::vector<uint8_t>(image, image + 16),
            bytes({0xFF, 0x08, 1, 0, 0x0C, 0x09, 0, 0, 0xBB, 0xAA, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(image + 16, image + 18), bytes({0xDD, 0xCC}));
  EXPECT_STREQ(reinterpret_cast<const char*>(image + 24), "8193");
  EXPECT_EQ(std::vector<uint8_t>(image + 72, image + 74), bytes({0x86, 0x04}));
  EXPECT_EQ(std::memcmp(image + 74, payload.data(), payload.size()), 0);
  // The digest is MD5 over the 1232 bytes; what follows the payload counts too.
  Md5::Digest digest = Md5::of(image, sizeof image);
  image[1231] ^= 1;
  EXPECT_NE(Md5::of(image, sizeof image), digest);
  EXPECT_EQ(d.fill(payload.data(), 1159, "1", 1, 0, 0, 0), -1);
  EXPECT_EQ(d.fill(payload.data(), 1, std::string(48, '1').c_str(), 1, 0, 0, 0), -2);
}

TEST(PeerWire, IdTexts) {
  const std::pair<const char*, bool> cases[] = {{"0", true},    {"8192", true}, {"4294967295", true}, {"4294967296", false},
                                                {"", false},    {"-1", false},  {" 1", false},        {"1 ", false},
                                                {"00000000001", false}};
  for (const auto& [text, ok] : cases) {
    char field[kIdTextSize] = {};
    std::strncpy(field, text, sizeof field - 1);
    uint32_t id = 0;
    EXPECT_EQ(parseIdText(field, sizeof field, &id), ok) << text;
  }
}

// --- the request record ---

TEST(RequestRecord, ImageLayout) {
  RequestRecord r;
  r.reset(0x0A0B0C0D);
  r.setCount(6);
  r.setState(0, RequestRecord::kReceived);
  r.setState(399, 20);
  r.setAskedFrom(2, address("127.0.0.1", 4242));
  const uint8_t* image = r.image();
  EXPECT_EQ(std::vector<uint8_t>(image, image + 12), bytes({0xFF, 0x07, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A, 0, 0, 6, 0}));
  EXPECT_EQ(image[12], 255);
  EXPECT_EQ(image[12 + 399], 20);
  // The third address: length byte 0, family 2, port and address in network order, 8 zeros.
  const uint8_t* a = image + 412 + 2 * 16;
  EXPECT_EQ(std::vector<uint8_t>(a, a + 16), bytes({0, 2, 0x10, 0x92, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(sameAddress(r.askedFrom(2), address("127.0.0.1", 4242)));
  EXPECT_EQ(r.askedFrom(3).sin_family, 0);
  EXPECT_EQ(r.state(400), RequestRecord::kReceived);  // past the array: never "wanted"
  r.setState(400, 0);                                // and never written

  RequestRecord copy;
  EXPECT_EQ(copy.copyIn(nullptr, 6812), -1);
  EXPECT_EQ(copy.copyIn(image, 6811), -2);
  std::vector<uint8_t> wrongType(image, image + 6812);
  wrongType[1] = 0x08;
  EXPECT_EQ(copy.copyIn(wrongType.data(), 6812), -9);
  EXPECT_EQ(copy.copyIn(image, 6812), 0);
  EXPECT_EQ(copy.id(), 0x0A0B0C0Du);
  EXPECT_EQ(copy.count(), 6);
}

TEST(RequestRecord, ApplyingDataPackets) {
  struct Case {
    const char* name;
    int64_t size;
    uint32_t index;
    int result;
    uint16_t count;
  };
  const Case cases[] = {
      {"3000 bytes: 3 sub-pieces", 3000, 2, 0, 3},
      {"exactly 400 sub-pieces", 463200, 399, 0, 400},
      {"one byte more than 400 sub-pieces", 463201, 0, -1, 401},
      {"index equal to the sub-piece count", 3000, 3, -2, 401},
      {"2316 bytes: 2 sub-pieces", 2316, 1, 0, 2},
      {"2317 bytes: 3 sub-pieces", 2317, 2, 0, 3},
  };
  for (const Case& c : cases) {
    RequestRecord r;
    r.reset(7);
    r.setCount(6);
    EXPECT_EQ(r.apply(c.size, c.index), c.result) << c.name;
    EXPECT_EQ(r.count(), c.count) << c.name;
    EXPECT_EQ(r.countValid(), c.count <= 400) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(r.state(c.index), RequestRecord::kReceived) << c.name;
    }
  }
  RequestRecord r;
  r.reset(7);
  EXPECT_EQ(r.apply(0, 0), -101);
  EXPECT_EQ(r.apply(-5, 0), -9);
  EXPECT_EQ(r.zeroSizeCount(), 2u);
  EXPECT_EQ(r.apply(3000, 0), 0);
  EXPECT_EQ(r.apply(3001, 1), -3);  // a size other than the one already seen
  EXPECT_EQ(r.count(), RequestRecord::kInvalidCount);
}

}  // namespace
}  // namespace front
