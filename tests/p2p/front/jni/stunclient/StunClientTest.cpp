#include "p2p/front/jni/stunclient/client/StunClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "p2p/front/jni/stunclient/stuncore/CStunMessageReader.h"
#include "p2p/front/jni/stunclient/stuncore/CStunTestRunner.h"
#include "tools/standin/StunServer.h"

namespace front {
namespace {

using namespace stun;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const uint8_t kTxid[16] = {0x21, 0x12, 0xA4, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

void put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

struct Attr {
  uint16_t type;
  Bytes value;
};

// A STUN message written out by hand; the length field is right unless `length` overrides it.
Bytes message(uint16_t type, const uint8_t* txid, const std::vector<Attr>& attrs, int length = -1) {
  Bytes body;
  for (const Attr& a : attrs) {
    put16(body, a.type);
    put16(body, uint16_t(a.value.size()));
    body.insert(body.end(), a.value.begin(), a.value.end());
    while (body.size() % 4) body.push_back(0);
  }
  Bytes m;
  put16(m, type);
  put16(m, uint16_t(length >= 0 ? length : int(body.size())));
  m.insert(m.end(), txid, txid + 16);
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

Bytes ipv4Value(uint16_t port, uint32_t ip) {
  return {0, 1, uint8_t(port >> 8), uint8_t(port), uint8_t(ip >> 24), uint8_t(ip >> 16), uint8_t(ip >> 8), uint8_t(ip)};
}

TEST(StunMessageReader, ValidatesWholeDatagrams) {
  Bytes mapped = ipv4Value(4000, 0x7F000001);
  std::vector<Attr> many(31, Attr{0x8022, {1, 2, 3, 4}});
  struct Case {
    const char* name;
    Bytes bytes;
    bool valid;
  };
  Bytes good = message(0x0101, kTxid, {{0x0001, mapped}});
  Bytes longer = good;
  longer.push_back(0);
  Bytes topBits = good;
  topBits[0] |= 0x80;
  Bytes overhang = message(0x0101, kTxid, {{0x0001, mapped}});
  overhang[23] = 12;  // the value claims 12 bytes, 8 are there
  const std::vector<Case> cases = {
      {"binding success with MAPPED-ADDRESS", good, true},
      {"header only", message(0x0101, kTxid, {}), true},
      {"shorter than a header", Bytes(good.begin(), good.begin() + 19), false},
      {"top bits set", topBits, false},
      {"length not a multiple of 4", message(0x0101, kTxid, {}, 2), false},
      {"datagram longer than the message", longer, false},
      {"value length 781", message(0x0101, kTxid, {{0x8022, Bytes(781, 1)}}), false},
      {"value length 780", message(0x0101, kTxid, {{0x8022, Bytes(780, 1)}}), true},
      {"31 attributes", message(0x0101, kTxid, many), false},
      {"30 attributes", message(0x0101, kTxid, std::vector<Attr>(30, Attr{0x8022, {1, 2, 3, 4}})), true},
      {"attribute running past the end", overhang, false},
      {"message length above 800", message(0x0101, kTxid, {{0x8022, Bytes(780, 1)}, {0x8022, Bytes(20, 1)}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStunMessageReader reader;
    EXPECT_EQ(reader.parse(c.bytes.data(), c.bytes.size()), c.valid);
  }

  CStunMessageReader reader;
  ASSERT_TRUE(reader.parse(good.data(), good.size()));
  EXPECT_EQ(reader.messageClass(), MessageClass::SuccessResponse);
  EXPECT_EQ(reader.method(), kMethodBinding);
  EXPECT_TRUE(reader.hasMagicCookie());
  CSocketAddress a;
  ASSERT_TRUE(reader.addressAttribute(kAttrMappedAddress, &a));
  EXPECT_EQ(a.toString(), "127.0.0.1:4000");

  // The older form without the cookie is read and marked; a short address value is no address.
  uint8_t oldId[16] = {9, 9, 9, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  Bytes old = message(0x0101, oldId, {{0x0001, Bytes(mapped.begin(), mapped.begin() + 6)}});
  ASSERT_TRUE(reader.parse(old.data(), old.size()));
  EXPECT_FALSE(reader.hasMagicCookie());
  EXPECT_FALSE(reader.addressAttribute(kAttrMappedAddress, &a));
}

TEST(StunMessageReader, XorMappedAddressMapsBack) {
  // Port bytes 3C 32 XOR 21 12 give 0x1D20 = 7456; the address XOR the cookie.
  Bytes value = {0, 1, 0x3C, 0x32, 0x7F ^ 0x21, 0x00 ^ 0x12, 0x00 ^ 0xA4, 0x01 ^ 0x42};
  Bytes m = message(0x0101, kTxid, {{kAttrMappedAddress, ipv4Value(9, 0x0A000001)}, {kAttrXorMappedAddress, value}});
  CStunMessageReader reader;
  ASSERT_TRUE(reader.parse(m.data(), m.size()));
  CSocketAddress a;
  ASSERT_TRUE(reader.xorMappedAddress(&a));
  EXPECT_EQ(a.port(), 7456);
  EXPECT_EQ(a.toString(), "127.0.0.1:7456");
}

TEST(StunBindingTest, RequestBytesAndWhichAnswersComplete) {
  CStunBindingTest test;
  auto first = test.buildRequest();
  ASSERT_EQ(first->size(), 28u);
  const uint8_t* b = first->data();
  const Bytes head = {0x00, 0x01, 0x00, 0x08, 0x21, 0x12, 0xA4, 0x42};
  EXPECT_EQ(Bytes(b, b + 8), head);
  EXPECT_EQ(Bytes(b + 20, b + 28), (Bytes{0x00, 0x03, 0x00, 0x04, 0, 0, 0, 0}));
  EXPECT_EQ(0, std::memcmp(b + 4, test.transactionId(), 16));
  auto again = test.buildRequest();
  EXPECT_EQ(0, std::memcmp(again->data(), b, 28));  // retransmissions keep the id

  test.setTransactionId(kTxid);
  uint8_t other[16];
  std::memcpy(other, kTxid, 16);
  other[15] ^= 1;
  Bytes xorValue = {0, 1, 0x3C, 0x32, 0x7F ^ 0x21, 0x12, 0xA4, 0x01 ^ 0x42};
  test.processResponse(message(0x0101, other, {{kAttrXorMappedAddress, xorValue}}).data(), 32);
  EXPECT_FALSE(test.completed());  // another transaction
  Bytes bad = message(0x0101, kTxid, {{kAttrXorMappedAddress, Bytes(781, 0)}});
  test.processResponse(bad.data(), bad.size());
  EXPECT_FALSE(test.completed());
  Bytes none = message(0x0101, kTxid, {{0x8022, {1, 2, 3, 4}}});
  test.processResponse(none.data(), none.size());
  EXPECT_FALSE(test.completed());

  Bytes good = message(0x0101, kTxid, {{kAttrMappedAddress, ipv4Value(9, 0x0A000001)}, {0x8020, xorValue}});
  test.processResponse(good.data(), good.size());
  ASSERT_TRUE(test.completed());
  StunClientResults r;
  test.fillResults(&r);
  EXPECT_TRUE(r.bindingTestSucceeded);
  EXPECT_EQ(r.mappedAddress.toString(), "127.0.0.1:7456");  // XOR beats MAPPED
}

TEST(StunTestRunner, RetransmitsOnceASecondAndGivesUpAfterSixRequests) {
  StunClientConfig config;
  config.server = CSocketAddress(0x7F000001, 20000);
  CStunTestRunner runner;
  runner.initialize(config);
  std::shared_ptr<CBuffer> msg;
  CSocketAddress dest;
  using Next = CStunTestRunner::Next;
  // 32-bit milliseconds that wrap in the middle of the test.
  const uint32_t t0 = 0xFFFFF000u;
  int sent = 0;
  for (uint32_t ms = 0; ms <= 7000; ms += 250) {
    Next n = runner.nextRequest(t0 + ms, &msg, &dest);
    if (n == Next::Send) {
      EXPECT_EQ(ms % 1000, 0u) << ms;
      EXPECT_EQ(dest.toString(), "127.0.0.1:20000");
      ++sent;
    }
    if (n == Next::AllDone) {
      EXPECT_EQ(ms, 6000u);
      break;
    }
  }
  EXPECT_EQ(sent, 6);
  StunClientResults r;
  runner.results(&r);
  EXPECT_FALSE(r.bindingTestSucceeded);

  // An answer to the third request completes the test.
  runner.initialize(config);
  for (uint32_t ms : {0u, 1000u, 2000u}) ASSERT_EQ(runner.nextRequest(ms, &msg, &dest), Next::Send);
  std::string answer = standin::StunServer::buildAnswer(standin::StunServer::Mode::XorAndMapped,
                                                        std::string(msg->data(), msg->data() + msg->size()),
                                                        0x7F000001, 5555);
  runner.handleResponse(reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
  EXPECT_EQ(runner.nextRequest(2100, &msg, &dest), Next::AllDone);
  runner.results(&r);
  EXPECT_TRUE(r.bindingTestSucceeded);
  EXPECT_EQ(r.mappedAddress.toString(), "127.0.0.1:5555");
}

class StunRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::Service::Options options;
    options.features = {"stun"};
    service = std::make_unique<standin::Service>(options);
    ASSERT_TRUE(service->start()) << service->lastError();
    server = service->feature<standin::StunServer>("stun");
    StunClient::setServerPort(uint16_t(server->port()));
    sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    socklen_t len = sizeof bound;
    getsockname(sock, reinterpret_cast<sockaddr*>(&bound), &len);
  }
  void TearDown() override {
    StunClient::setServerPort(20000);
    close(sock);
    service->stop();
  }
  static std::string text(const sockaddr_in& a) {
    return CSocketAddress(reinterpret_cast<const sockaddr*>(&a)).toString();
  }

  std::unique_ptr<standin::Service> service;
  std::shared_ptr<standin::StunServer> server;
  int sock = -1;
  sockaddr_in bound{};
};

TEST_F(StunRoundTrip, LearnsTheSocketAddressFromEachAnswerForm) {
  using Mode = standin::StunServer::Mode;
  for (Mode mode : {Mode::XorAndMapped, Mode::XorWithDecoy, Mode::OldXorType, Mode::MappedOnly}) {
    SCOPED_TRACE(int(mode));
    server->setMode(mode);
    StunClient client;
    sockaddr_in out{};
    EXPECT_EQ(client.runTest("127.0.0.1", &out, sock), StunClient::kOk);
    EXPECT_EQ(text(out), text(bound));
  }
  EXPECT_EQ(server->requestCount(), 4);
  EXPECT_EQ(server->lastRequest().size(), 28u);
}

TEST_F(StunRoundTrip, RetransmitsUntilAnsweredAndUsesTheDefaultHost) {
  server->answerFrom(2);
  StunClient client;
  sockaddr_in out{};
  auto t0 = Clock::now();
  EXPECT_EQ(client.runTest("", &out, sock), StunClient::kOk);  // loopback by default
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(900));
  EXPECT_EQ(server->requestCount(), 2);
  EXPECT_EQ(text(out), text(bound));
}

TEST_F(StunRoundTrip, RefusedAnswersAndSilenceKeepTheEarlierAddress) {
  StunClient client;
  StunClient::Timing quick;
  quick.maxAttempts = 1;
  client.setTiming(quick);
  server->setMode(standin::StunServer::Mode::Silent);
  sockaddr_in out{};
  EXPECT_EQ(client.runTest("127.0.0.1", &out, sock), StunClient::kFailed);
  EXPECT_EQ(out.sin_addr.s_addr, 0u);  // zero before any success
  EXPECT_EQ(out.sin_port, 0u);

  server->setMode(standin::StunServer::Mode::XorAndMapped);
  ASSERT_EQ(client.runTest("127.0.0.1", &out, sock), StunClient::kOk);
  const std::string learned = text(out);

  using Mode = standin::StunServer::Mode;
  for (Mode mode : {Mode::BadAttributeLength, Mode::WrongTransaction, Mode::NoAddress, Mode::Silent}) {
    SCOPED_TRACE(int(mode));
    server->setMode(mode);
    int before = server->requestCount();
    sockaddr_in again{};
    EXPECT_EQ(client.runTest("127.0.0.1", &again, sock), StunClient::kFailed);
    EXPECT_EQ(text(again), learned);
    EXPECT_EQ(server->requestCount(), before + 1);
  }
}

TEST_F(StunRoundTrip, AnswersFromAnyoneButTheServerAreIgnored) {
  server->setMode(standin::StunServer::Mode::Silent);
  int spoofer = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  std::thread forger([&] {
    auto deadline = Clock::now() + std::chrono::seconds(3);
    while (server->requestCount() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string answer = standin::StunServer::buildAnswer(standin::StunServer::Mode::XorAndMapped, server->lastRequest(),
                                                          0x01020304, 1234);
    sendto(spoofer, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&bound), sizeof bound);
  });
  StunClient client;
  StunClient::Timing quick;
  quick.maxAttempts = 1;
  client.setTiming(quick);
  sockaddr_in out{};
  EXPECT_EQ(client.runTest("127.0.0.1", &out, sock), StunClient::kFailed);
  forger.join();
  close(spoofer);
  EXPECT_EQ(out.sin_addr.s_addr, 0u);
}

TEST_F(StunRoundTrip, StopEndsARunningTestAndEveryLaterOne) {
  server->setMode(standin::StunServer::Mode::Silent);
  StunClient client;
  sockaddr_in out{};
  int rc = 0;
  auto t0 = Clock::now();
  std::thread run([&] { rc = client.runTest("127.0.0.1", &out, sock); });
  while (server->requestCount() == 0 && Clock::now() - t0 < std::chrono::seconds(3))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  client.stop();
  run.join();
  EXPECT_EQ(rc, StunClient::kStopped);
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(2000));  // not the 6 s of a time-out

  server->setMode(standin::StunServer::Mode::XorAndMapped);
  int before = server->requestCount();
  out.sin_port = 77;
  EXPECT_EQ(client.runTest("127.0.0.1", &out, sock), StunClient::kStopped);
  EXPECT_EQ(out.sin_port, 0u);  // the kept (zero) address
  EXPECT_EQ(server->requestCount(), before);
}

}  // namespace
}  // namespace front
