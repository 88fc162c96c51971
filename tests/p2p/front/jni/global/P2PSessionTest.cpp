#include "p2p/front/jni/global/P2PSession.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "p2p/front/jni/utils/base/ClientSettings.h"
#include "p2p/front/jni/utils/base/ClientHooks.h"
#include "p2p/front/jni/global/StreamFailureHistory.h"
#include "p2p/front/jni/utils/base/CommonUtils.h"
#include "p2p/front/jni/utils/stats/RealTimeStats.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TempDir.h"
#include "tools/standin/FrontPlayInfo.h"

namespace front {
namespace {

using Script = standin::FrontPlayInfo::Script;

void installEvents(std::function<int(int)> sink) {
  ClientHooks::Sinks s;
  s.statusEvent = std::move(sink);
  ClientHooks::install(std::move(s));
}

Script silentReply() {
  Script s;
  s.silent = true;
  return s;
}

struct EventLog {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<int, double>> events;  // code, seconds since the log began
  double t0 = monotonicNow();

  int record(int code) {
    {
      std::lock_guard<std::mutex> g(lock);
      events.emplace_back(code, monotonicNow() - t0);
    }
    changed.notify_all();
    return 0;
  }
  // Seconds at which `code` arrived, or -1 after the time-out.
  double waitFor(int code, double timeout) {
    std::unique_lock<std::mutex> l(lock);
    double at = -1;
    changed.wait_for(l, std::chrono::duration<double>(timeout), [&] {
      for (auto& [c, t] : events)
        if (c == code) return at = t, true;
      return false;
    });
    return at;
  }
  std::vector<int> codes() {
    std::lock_guard<std::mutex> g(lock);
    std::vector<int> out;
    for (auto& e : events) out.push_back(e.first);
    return out;
  }
};

struct FakeSource : StreamSource {
  explicit FakeSource(std::atomic<int>& destroyed) : destroyed(destroyed) {}
  ~FakeSource() override { ++destroyed; }
  double playTime() const override { return 12.5; }
  std::atomic<int>& destroyed;
};

struct FakeSources : StreamSourceFactory {
  std::mutex lock;
  int flvCalls = 0;
  bool failFlv = false;
  std::string confUrl;
  std::string sid;
  int pipeFd = -2;
  std::atomic<int> destroyed{0};

  std::unique_ptr<StreamSource> createFlv(const std::string& conf, std::shared_ptr<ChannelPlayInfoManager> info,
                                          int fd) override {
    std::lock_guard<std::mutex> g(lock);
    ++flvCalls;
    confUrl = conf;
    sid = info->currentSid();
    pipeFd = fd;
    if (failFlv) return nullptr;
    return std::make_unique<FakeSource>(destroyed);
  }
};

class P2PSessionTest : public ::testing::Test {
 protected:
  P2PSessionTest() : standin(options()) {}
  static standin::Service::Options options() {
    standin::Service::Options o;
    o.features = {"frontplayinfo"};
    return o;
  }
  void SetUp() override {
    ClientSettings::resetForTesting();
    ChannelPlayInfoManager::resetForTesting();
    StatResetForTesting();
    StatSetReportUrl(standin.url("ZivuvI2RUziroriRud/RealTimeReport").c_str());
    info = standin.service().feature<standin::FrontPlayInfo>("frontplayinfo");
    installEvents([this](int code) { return log.record(code); });
    sources = std::make_shared<FakeSources>();
  }
  void TearDown() override {
    ClientHooks::reset();
    EXPECT_TRUE(StatWaitForReportThreads(10000));
    ChannelPlayInfoManager::resetForTesting();
  }

  P2PSession::Options sessionOptions(double stagger = 1.0, double timeout = 6.0, double tail = 5.0) {
    P2PSession::Options o;
    o.sources = sources;
    o.playInfoBase = "http://127.0.0.1:" + std::to_string(standin.service().httpPort());
    o.timing = {timeout, stagger, tail, 5};
    return o;
  }

  std::vector<standin::Request> playInfoRequests() { return standin.service().requestsTo(standin::FrontPlayInfo::kPlayInfoPath); }

  testsupport::StandinFixture standin;
  std::shared_ptr<standin::FrontPlayInfo> info;
  std::shared_ptr<FakeSources> sources;
  EventLog log;
};

TEST_F(P2PSessionTest, RequestCarriesTheStreamUrlAndStartsTheFlvSource) {
  const double before = now();
  P2PSession session("http://127.0.0.1:6060/FrontEndConfServer/Conf", "rtmp://a/b", -1, sessionOptions());
  ASSERT_GE(log.waitFor(0, 10), 0) << "event 0 once the source started";
  auto requests = playInfoRequests();
  ASSERT_EQ(requests.size(), 1u) << "a fast first reply starts no further worker";
  EXPECT_EQ(session.workersStarted(), 1);
  const standin::Request& r = requests[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.uri.rfind("/p2pcoop/playinfo?rtmp=rtmp%3A%2F%2Fa%2Fb&partnerId=Korvel&expire=", 0), 0u) << r.uri;
  EXPECT_EQ(r.query.at("rtmp"), "rtmp://a/b");
  EXPECT_EQ(r.query.at("partnerId"), "Korvel");
  EXPECT_EQ(r.query.at("sign"), "ddd");
  const double expire = std::stod(r.query.at("expire"));
  EXPECT_GE(expire, std::floor(before) + 120 - 1);
  EXPECT_LE(expire, now() + 121);
  EXPECT_EQ(r.header("accept-encoding"), "gzip") << "workers 0 to 2 accept gzip";

  EXPECT_EQ(session.state(), 2);
  EXPECT_EQ(session.sourceType(), 1);
  EXPECT_DOUBLE_EQ(session.playTime(), 12.5);
  EXPECT_EQ(P2PSession::cdnShare().load(), 5);
  {
    std::lock_guard<std::mutex> g(sources->lock);
    EXPECT_EQ(sources->flvCalls, 1);
    EXPECT_EQ(sources->confUrl, "http://127.0.0.1:6060/FrontEndConfServer/Conf");
    EXPECT_EQ(sources->sid, "korvel-live");
    EXPECT_EQ(sources->pipeFd, -1);
  }
  EXPECT_EQ(ChannelPlayInfoManager::streamIdentity(), "rtmp%3A%2F%2Fa%2Fb");
  EXPECT_EQ(StatCurrent().flv.load(), 1);
  EXPECT_EQ(StatCurrent().fifo_cr.load(), 1);
  EXPECT_EQ(StatCurrent().play_cp.load(), 1);
  session.teardown();
  EXPECT_EQ(sources->destroyed.load(), 1);
  EXPECT_EQ(session.sourceType(), 0);
  EXPECT_EQ(log.codes(), std::vector<int>({0}));
  EXPECT_EQ(StatSessionMode(), 2);
}

TEST_F(P2PSessionTest, WorkersStartOneStaggerApartUntilOneAnswers) {
  // Scaled: workers 0.2 s apart, a 1-s time-out each, 0.6 s after the sixth.
  info->scriptNext(silentReply());
  {
    P2PSession session("conf", "rtmp://a/b", -1, sessionOptions(0.2, 1.0, 0.6));
    double at = log.waitFor(0, 5);
    ASSERT_GE(at, 0);
    EXPECT_GE(at, 0.18) << "the second worker starts one stagger later";
    EXPECT_LT(at, 1.5);
    EXPECT_EQ(session.workersStarted(), 2);
    auto requests = playInfoRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("accept-encoding"), "gzip");
  }
  standin.service().clearRequests();
  for (int i = 0; i < 6; ++i) info->scriptNext(silentReply());
  P2PSession silent("conf", "rtmp://a/b", -1, sessionOptions(0.2, 1.0, 0.6));
  log.t0 = monotonicNow();
  double at = log.waitFor(100, 6);
  ASSERT_GE(at, 0) << "event 100 when nobody answers";
  EXPECT_GE(at, 6 * 0.2 + 0.6 - 0.1);
  EXPECT_LT(at, 6 * 0.2 + 0.6 + 1.5);
  EXPECT_EQ(silent.workersStarted(), P2PSession::kWorkers);
  auto requests = playInfoRequests();
  ASSERT_EQ(requests.size(), 6u) << "never more than six workers";
  EXPECT_EQ(requests[2].header("accept-encoding"), "gzip");
  EXPECT_EQ(requests[3].header("accept-encoding"), "") << "workers 3 to 5 ask for plain replies";
  EXPECT_EQ(requests[5].header("accept-encoding"), "");
  EXPECT_EQ(silent.state(), 0);
}

TEST_F(P2PSessionTest, RepliesOfTwelveBytesOrLessAreNotAccepted) {
  struct Case {
    std::string reply;
    int event;
    int state;
  };
  const Case cases[] = {
      {"{\"e\":123456}", 100, 0},   // 12 bytes: every worker's reply is refused
      {"{\"e\":1234567}", 105, 2},  // 13 bytes: accepted, then no error_code
      {"not json at all!", 105, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    ASSERT_TRUE(c.reply.size() == 12 || c.reply.size() >= 13);
    info->setPlayInfoRaw(c.reply);
    EventLog local;
    installEvents([&](int code) { return local.record(code); });
    P2PSession session("conf", "rtmp://x", -1, sessionOptions(0.05, 0.5, 0.2));
    ASSERT_GE(local.waitFor(c.event, 5), 0);
    while (!session.requestPhaseDone()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(session.state(), c.state);
    EXPECT_EQ(local.codes(), std::vector<int>({c.event}));
    session.teardown();
    installEvents([this](int code) { return log.record(code); });
  }
}

TEST_F(P2PSessionTest, TeardownDuringTheRequestPhaseIsPromptAndSilent) {
  for (int i = 0; i < 6; ++i) info->scriptNext(silentReply());
  P2PSession session("conf", "rtmp://a/b", -1, sessionOptions());  // the real 6-s time-outs
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_EQ(session.workersStarted(), 2);
  const double t0 = monotonicNow();
  session.teardown();
  EXPECT_LT(monotonicNow() - t0, 2.0) << "workers stop when the pending flag drops, long before their 6-s time-out";
  EXPECT_TRUE(session.requestPhaseDone());
  EXPECT_TRUE(log.codes().empty()) << "no event 100 while stopping";
  EXPECT_EQ(ClientSettings::stopFlag().load(), 1);
  EXPECT_EQ(StatCurrent().closeCount.load(), 1);
}

TEST_F(P2PSessionTest, NoUsableStreamEndsWithAFailureEvent) {
  Json::Value ts = standin::FrontPlayInfo::samplePlayInfo("127.0.0.1:1/live/");
  ts["streamList"][0]["streamType"] = "hls";
  info->setPlayInfo(ts);
  {
    P2PSession session("conf", "rtmp://a/b", -1, sessionOptions(0.2, 1.0, 0.6));
    ASSERT_GE(log.waitFor(106, 5), 0);
    while (!session.requestPhaseDone()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(session.sourceType(), 0);
    EXPECT_EQ(StatCurrent().play_cpnull.load(), 1);
    EXPECT_EQ(log.codes(), std::vector<int>({106}));
  }
  // A source that cannot start: the stream is recorded as failed and tried again, 20 times at most.
  Json::Value two = standin::FrontPlayInfo::samplePlayInfo("127.0.0.1:1/live/", "first");
  Json::Value second = two["streamList"][0];
  second["sid"] = "second";
  second["ssrc"] = "second-src";
  two["streamList"].append(second);
  info->setPlayInfo(two);
  sources->failFlv = true;
  EventLog local;
  installEvents([&](int code) { return local.record(code); });
  P2PSession session("conf", "rtmp://a/b", -1, sessionOptions(0.2, 1.0, 0.6));
  ASSERT_GE(local.waitFor(106, 5), 0);
  while (!session.requestPhaseDone()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  {
    std::lock_guard<std::mutex> g(sources->lock);
    EXPECT_EQ(sources->flvCalls, 1 + P2PSession::kMaxRetries);
  }
  EXPECT_EQ(local.codes(), std::vector<int>({106}));
  EXPECT_EQ(StatCurrent().flv.load(), 1 + P2PSession::kMaxRetries);
  EXPECT_FALSE(StreamFailureHistory::instance().records().empty());
}

TEST_F(P2PSessionTest, PipePathConstructorMakesTheFifo) {
  testsupport::TempDir dir;
  const std::string path = dir.file("PlayFile");
  { std::ofstream(path) << "stale"; }
  P2PSession session("conf", "rtmp://a/b", path, sessionOptions());
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_GE(session.pipeFd(), 0);
  ASSERT_GE(log.waitFor(0, 10), 0);
  EXPECT_EQ(sources->pipeFd, session.pipeFd());
  const int fd = session.pipeFd();
  session.teardown();
  EXPECT_EQ(session.pipeFd(), -1);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the pipe is closed at teardown";
}

TEST(P2PSessionUserAgent, FromSystemProperties) {
  testsupport::TempDir dir(false);
  const std::string path = dir.file("build.prop");
  struct Case {
    std::string text;
    std::string header;
  };
  const Case cases[] = {
      {"ro.product.locale.language=zh\r\nro.build.version.release=4.4\nro.product.model=M1\nro.build.id=KOT49H\n",
       "User-Agent: Mozilla/5.0(Linux; U; zh; Android 4.4; M1/KOT49H)"},
      {"ro.product.model=old\nro.product.locale.language=en\nro.build.version.release=9\nro.build.id=X\n"
       "ro.product.model=new",
       "User-Agent: Mozilla/5.0(Linux; U; en; Android 9; new/X)"},
      {"ro.product.model=M1\nro.build.id=KOT49H\n", P2PSession::kDefaultUserAgent},
  };
  for (const Case& c : cases) {
    { std::ofstream(path, std::ios::binary) << c.text; }
    EXPECT_EQ(P2PSession::buildUserAgent(path.c_str()), c.header);
  }
  EXPECT_EQ(P2PSession::buildUserAgent(dir.file("missing").c_str()), P2PSession::kDefaultUserAgent);
}

}  // namespace
}  // namespace front
