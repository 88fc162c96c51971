#include "p2p/front/jni/utils/http/Http10Client.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "p2p/front/jni/utils/base/ClientSettings.h"
#include "p2p/front/jni/utils/base/CommonUtils.h"
#include "p2p/front/jni/utils/http/DnsCache.h"
#include "tools/standin/Http10Server.h"

namespace front {
namespace {

using Script = standin::Http10Server::Script;

std::string gzipped(const std::string& in) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, uLong(in.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = uInt(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = uInt(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

class Http10ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClientSettings::resetForTesting();
    standin::Service::Options options;
    options.features = {"http10"};
    service = std::make_unique<standin::Service>(options);
    ASSERT_TRUE(service->start()) << service->lastError();
    server = service->feature<standin::Http10Server>("http10");
    ASSERT_TRUE(server);
  }
  void TearDown() override { service->stop(); }

  struct Outcome {
    int rc;
    int len;
    std::string body;
    double seconds;
  };
  Outcome get(const std::string& path, size_t capacity = 4096, bool gzip = false, double timeout = 3.0,
              const std::atomic<int>* keepGoing = nullptr) {
    std::vector<char> buf(capacity + 64, '\x5e');
    int len = 12345;
    double t0 = monotonicNow();
    int rc = httpRequestUrl(keepGoing, server->url(path).c_str(), buf.data(), capacity, &len, gzip, nullptr, 0, timeout);
    double took = monotonicNow() - t0;
    for (size_t i = capacity; i < buf.size(); ++i) EXPECT_EQ(buf[i], '\x5e') << "wrote past the buffer at " << i;
    return {rc, len, rc == 0 ? std::string(buf.data(), size_t(len)) : std::string(), took};
  }

  std::unique_ptr<standin::Service> service;
  std::shared_ptr<standin::Http10Server> server;
};

TEST_F(Http10ClientTest, ResultCodesAgainstScriptedReplies) {
  std::string json = "{\"error_code\":0,\"streamList\":[]}";
  Script split = Script::ok(json);
  split.headSplit = 7;
  split.headSplitDelayMs = 5;
  Script longHead = Script::ok(json);
  for (int i = 0; i < 40; ++i) longHead.headers.emplace_back("X-Filler-" + std::to_string(i), std::string(40, 'f'));
  Script gz = Script::ok(json);
  gz.gzip = true;
  Script upperGz = Script::ok(gzipped(json));
  upperGz.headers.emplace_back("Content-Encoding", "GZIP");
  Script gzNoLength = gz;
  gzNoLength.sendLength = false;
  Script noLengthClose = Script::ok(json);
  noLengthClose.sendLength = false;
  Script truncated = Script::ok(std::string(100, 'b'));
  truncated.truncateAfter = 50;
  Script slow = Script::ok(std::string(100, 's'));
  slow.bodyChunk = 10;
  slow.bodyChunkDelayMs = 2000;
  slow.keepOpen = true;
  Script silent;
  silent.silent = true;
  Script hangUp;
  hangUp.hangUp = true;
  Script garbage;
  garbage.raw = "SSH-2.0-OpenSSH\r\n\r\n";
  Script emptyBody = Script::ok("");
  Script otherLength = Script::ok(json);
  otherLength.headers.emplace_back("X-Content-Length-Old", "9");

  struct Case {
    const char* path;
    Script script;
    int rc;
    std::string body;
  } cases[] = {
      {"/ok.json", Script::ok(json), kHttpOk, json},
      {"/split.json", split, kHttpOk, json},
      {"/longhead.json", longHead, kHttpOk, json},
      {"/gzip.json", gz, kHttpOk, json},
      {"/GZIP.json", upperGz, kHttpOk, json},
      {"/gzip-nolength.json", gzNoLength, kHttpGzipWithoutLength, ""},
      {"/close.json", noLengthClose, kHttpOk, json},
      {"/empty.json", emptyBody, kHttpOk, ""},
      {"/other-length.json", otherLength, kHttpOk, json},
      {"/missing.json", Script::reply(404, "Not Found", "nope"), kHttpStatusNot200, ""},
      {"/moved.json", Script::redirect(server->url("/ok.json")), kHttpStatusNot200, ""},
      {"/truncated.json", truncated, kHttpBodyShort, ""},
      {"/slow.json", slow, kHttpBodyTimeout, ""},
      {"/silent.json", silent, kHttpReplyTimeout, ""},
      {"/hangup.json", hangUp, kHttpClosedBeforeReply, ""},
      {"/garbage.json", garbage, kHttpNotHttp, ""},
  };
  for (auto& c : cases) server->route(c.path, c.script);
  for (auto& c : cases) {
    Outcome o = get(c.path, 4096, false, 0.8);
    EXPECT_EQ(o.rc, c.rc) << c.path;
    EXPECT_EQ(o.len, c.rc == 0 ? int(c.body.size()) : -1) << c.path;
    EXPECT_EQ(o.body, c.body) << c.path;
    // A reply that ends with the connection is taken at once, not after the quiet or stall limits.
    if (c.rc == kHttpOk) {
      EXPECT_LT(o.seconds, 0.5) << c.path;
    }
  }
}

TEST_F(Http10ClientTest, BodiesLargerThanTheBufferAreRefused) {
  std::string big(5000, 'x');
  Script withLength = Script::ok(big);
  Script noLength = Script::ok(big);
  noLength.sendLength = false;
  Script bomb = Script::ok(std::string(1 << 20, 'z'));
  bomb.gzip = true;
  Script huge = Script::ok("x");
  huge.lengthOverride = 99999999999LL;
  server->route("/length", withLength);
  server->route("/nolength", noLength);
  server->route("/bomb", bomb);
  server->route("/huge", huge);
  for (const char* path : {"/length", "/nolength", "/bomb", "/huge"}) {
    Outcome o = get(path, 1000);
    EXPECT_EQ(o.rc, kHttpBodyTooLarge) << path;
    EXPECT_EQ(o.len, -1) << path;
  }
  // Exactly the capacity fits.
  server->route("/fits", Script::ok(std::string(1000, 'y')));
  EXPECT_EQ(get("/fits", 1000).rc, kHttpOk);
}

TEST_F(Http10ClientTest, NoLengthBodyWithTheHeadIsTakenAfterOneQuietSecond) {
  Script s = Script::ok("partial");
  s.sendLength = false;
  s.keepOpen = true;
  server->route("/quiet", s);
  Outcome o = get("/quiet", 4096, false, 4.0);
  EXPECT_EQ(o.rc, kHttpOk);
  EXPECT_EQ(o.body, "partial");
  EXPECT_GE(o.seconds, 0.9);
  EXPECT_LT(o.seconds, 2.5);
}

TEST_F(Http10ClientTest, ClearingTheKeepGoingFlagEndsTheRequest) {
  Script silent;
  silent.silent = true;
  server->route("/wait", silent);
  std::atomic<int> keep{1};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    keep.store(0);
  });
  Outcome o = get("/wait", 4096, false, 5.0, &keep);
  stopper.join();
  EXPECT_EQ(o.rc, kHttpAbortedBeforeReply);
  EXPECT_LT(o.seconds, 1.0);
}

TEST_F(Http10ClientTest, RequestHeadsFollowTheTemplates) {
  server->route("/a/b/c.json", Script::ok("{}"));
  server->route("/report", Script::ok(""));
  server->route("/", Script::ok("root"));
  char out[64];
  int len = 0;
  std::string host = "127.0.0.1:" + std::to_string(server->port());
  ASSERT_EQ(httpRequestUrl(nullptr, ("http://" + host + "/a/b/c.json").c_str(), out, sizeof out, &len, true, nullptr,
                           0, 3.0),
            kHttpOk);
  std::string agent =
      "User-agent: Mozilla/5.0 (Windows NT 6.1; WOW64; rv:6.0.2) Gecko/20100101 Firefox/6.0.2 Korvel\r\n";
  std::string cookie = ClientSettings::fixedCookieText();
  ASSERT_EQ(cookie.size(), 453u);

  ClientSettings::setDebug(true);
  const char body[] = "a\0b";
  ASSERT_EQ(httpRequestUrl(nullptr, (host + "/report").c_str(), out, sizeof out, &len, false, body, 3, 3.0), kHttpOk);
  ClientSettings::setDebug(false);
  // Without a path: directory "/" and a file name of one blank.
  ASSERT_EQ(httpRequestUrl(nullptr, host.c_str(), out, sizeof out, &len, false, nullptr, 0, 3.0), kHttpOk);
  EXPECT_EQ(std::string(out, size_t(len)), "root");

  auto got = server->received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].head, "GET /a/b/c.json HTTP/1.0\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip\r\n" + agent + cookie +
                             "Conection: close\r\n\r\n");
  EXPECT_EQ(got[1].head, "POST /report HTTP/1.0\r\nHost: 127.0.0.1\r\n" + agent +
                             "Content-Type: application/binary\r\nContent-Length: 3\r\n" + cookie +
                             "; debug=110\r\nConection: close\r\n\r\n");
  EXPECT_EQ(got[1].body, std::string(body, 3));
  EXPECT_EQ(got[2].head.substr(0, 17), "GET /  HTTP/1.0\r\n");

  // No output buffer: success without a body.
  EXPECT_EQ(httpRequestUrl(nullptr, (host + "/a/b/c.json").c_str(), nullptr, 0, &len, false, nullptr, 0, 3.0), kHttpOk);
  EXPECT_EQ(len, 0);
  // A URL cannot add lines to the head.
  EXPECT_EQ(httpRequestUrl(nullptr, (host + "/a\r\nX: y").c_str(), out, sizeof out, &len, false, nullptr, 0, 1.0),
            kHttpBadRequest);
  EXPECT_EQ(len, -1);
  // A long URL is not cut or overflowed.
  std::string longPath = "/" + std::string(2000, 'p');
  server->route(longPath, Script::ok("long"));
  ASSERT_EQ(httpRequestUrl(nullptr, (host + longPath).c_str(), out, sizeof out, &len, false, nullptr, 0, 3.0), kHttpOk);
  EXPECT_EQ(std::string(out, size_t(len)), "long");
}

TEST(Http10Url, ParsesHostPortDirectoryAndFile) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    int port;
    const char* dir;
    const char* file;
  } cases[] = {
      {"example:8080/a/b/c.json", true, "example", 8080, "/a/b/", "c.json"},
      {"http://example/a/b/c.json", true, "example", 80, "/a/b/", "c.json"},
      {"http://example", true, "example", 80, "/", " "},
      {"http://example/", true, "example", 80, "/", ""},
      {"example:0/x", false, "", 0, "", ""},
      {"example:99999/x", false, "", 0, "", ""},
      {"example:80x/x", false, "", 0, "", ""},
      {"/no-host", false, "", 0, "", ""},
  };
  for (const auto& c : cases) {
    ParsedUrl u;
    EXPECT_EQ(parseUrl(c.url, u), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(u.host, c.host) << c.url;
    EXPECT_EQ(u.port, c.port) << c.url;
    EXPECT_EQ(u.dirPath, c.dir) << c.url;
    EXPECT_EQ(u.fileName, c.file) << c.url;
  }
}

TEST(Http10Dns, EntriesExpireAfterTenMinutesAndAreReplaced) {
  DnsCache::instance().clear();
  const double t0 = 1000.0;
  DnsCache::instance().store("localhost", "127.9.9.9", t0);
  ParsedUrl u;
  u.host = "localhost";
  ASSERT_EQ(resolveHost(u, t0 + 599), 0);
  EXPECT_EQ(u.ip, "127.9.9.9");
  ASSERT_EQ(resolveHost(u, t0 + 601), 0);
  EXPECT_EQ(u.ip, "127.0.0.1");
  EXPECT_EQ(DnsCache::instance().lookup("localhost", t0 + 602).value_or(""), "127.0.0.1");
  u.host = "no-such-host.invalid";
  EXPECT_EQ(resolveHost(u, t0), kHttpResolveFailed);
  DnsCache::instance().clear();
}

}  // namespace
}  // namespace front
