/*
 * Runs transfers against a local HTTP server and checks how the asynchronous engine and the
 * blocking fetcher report success, redirects, failures and size limits. The engine works on
 * records owned by the caller and calls a success or failure function from the scheduler's loop,
 * so the tests start transfers first and then run that loop until a condition holds. Cancelled
 * transfers must stay silent. The engine tests run with handle reuse off and on.
 */
#include "p2p/front/jni/utils/sched/TransferEngine.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "p2p/front/jni/utils/base/ClientSettings.h"
#include "p2p/front/jni/utils/http/SyncFetcher.h"
#include "tools/standin/Http10Server.h"

namespace front {
namespace {

using Script = standin::Http10Server::Script;

// The copy leaves the buffer undrained. It has to be taken inside the callback, because the
// record's body is gone once the transfer has finished.
std::string bodyText(TransferRecord* r) {
  if (!r->body) return "";
  size_t n = evbuffer_get_length(r->body);
  std::string s(n, '\0');
  evbuffer_copyout(r->body, s.data(), n);
  return s;
}

// The call count shows a transfer that reports twice, which the other fields would hide by being
// overwritten.
struct Outcome {
  bool success = false;
  int calls = 0;
  std::string code, url, body;
};

class TransferEngineTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    standin::Service::Options options;
    options.features = {"http10"};
    service = std::make_unique<standin::Service>(options);
    ASSERT_TRUE(service->start()) << service->lastError();
    server = service->feature<standin::Http10Server>("http10");
  }
  void TearDown() override { service->stop(); }

  // Runs the loop until `done` holds (checked every 10 ms) or the deadline passes.
  static void run(LibEventTaskScheduler& s, const std::function<bool()>& done, double seconds = 5) {
    struct Poll {
      LibEventTaskScheduler* s;
      const std::function<bool()>* done;
      std::atomic<int> stop{0};
      int left;
      // Each tick tests the condition and schedules the next one. For 0.2 seconds, left starts at
      // 20 and the twentieth tick stops the loop, after 19 waits of 10 ms.
      static void tick(void* p) {
        auto* self = static_cast<Poll*>(p);
        if ((*self->done)() || --self->left <= 0) {
          // The stopping tick returns without scheduling another, so no task is left pointing at
          // poll when run returns.
          self->stop = 1;
          return;
        }
        self->s->scheduleDelayedTask(10000, tick, p);
      }
    } poll{&s, &done, {0}, int(seconds / 0.01)};
    s.scheduleDelayedTask(0, Poll::tick, &poll);
    s.doEventLoop(&poll.stop);
  }

  std::unique_ptr<standin::Service> service;
  std::shared_ptr<standin::Http10Server> server;
};

TEST_P(TransferEngineTest, ConcurrentTransfersWith404RedirectFailureAndCancel) {
  const bool reuse = GetParam();
  constexpr int kPlain = 30;
  for (int i = 0; i < kPlain; ++i) server->route("/piece/" + std::to_string(i), Script::ok("body-" + std::to_string(i)));
  server->route("/final", Script::ok("landed"));
  server->route("/moved", Script::redirect(server->url("/final")));
  server->route("/gone", Script::reply(404, "Not Found", "error page"));
  Script silent;
  silent.silent = true;
  server->route("/stuck", silent);

  LibEventTaskScheduler s;
  TransferEngine engine(s, {"X-Front: 1"}, reuse);
  std::map<std::string, Outcome> out;
  auto recordTo = [&](const std::string& key, bool success) {
    // Key and success are copied because the returned function outlives this call, while out is
    // captured by reference and must last until the transfers end.
    return [&out, key, success](TransferRecord* r) {
      Outcome& o = out[key];
      ++o.calls;
      o.success = success;
      o.code = r->responseCode;
      o.url = r->url;
      o.body = bodyText(r);
    };
  };
  // The engine gets references to the records, so they are held by pointer. Storing them directly
  // in the vector would move them when it grows.
  std::vector<std::unique_ptr<TransferRecord>> records;
  auto start = [&](const std::string& key, const std::string& url) {
    records.push_back(std::make_unique<TransferRecord>());
    ASSERT_EQ(engine.startTransfer(url, *records.back(), recordTo(key, true), recordTo(key, false)), 0);
  };
  for (int i = 0; i < kPlain; ++i) start("p" + std::to_string(i), server->url("/piece/" + std::to_string(i)));
  start("moved", server->url("/moved"));
  start("gone", server->url("/gone"));
  // The connection fails before any HTTP reply, so this ends in the failure function with code
  // "0".
  start("refused", "http://127.0.0.1:1/nothing");
  start("stuck", server->url("/stuck"));
  EXPECT_EQ(engine.lastUrl(), server->url("/stuck"));

  // Cancel the stuck one from a task on the loop once the others are under way.
  struct CancelCtx {
    TransferEngine* engine;
    std::string url;
  } cancelCtx{&engine, server->url("/stuck")};
  // The scheduler takes a plain function pointer, so the lambda captures nothing and gets its
  // context through the void pointer.
  s.scheduleDelayedTask(100000, [](void* p) {
    auto* c = static_cast<CancelCtx*>(p);
    c->engine->cancel(c->url, "");
  }, &cancelCtx);

  // Thirty plain transfers plus moved, gone and refused make 33 outcomes. The pending count
  // reaches 0 after the stuck transfer is cancelled, so the wait covers that too.
  run(s, [&] { return out.size() >= size_t(kPlain) + 3 && engine.pendingCount() == 0; });
  // Give a wrongly kept stuck transfer time to report.
  run(s, [] { return false; }, 0.2);

  for (int i = 0; i < kPlain; ++i) {
    const Outcome& o = out["p" + std::to_string(i)];
    EXPECT_TRUE(o.success) << i;
    EXPECT_EQ(o.calls, 1) << i;
    EXPECT_EQ(o.code, "200") << i;
    EXPECT_EQ(o.body, "body-" + std::to_string(i)) << i;
  }
  EXPECT_TRUE(out["moved"].success);
  // After a redirect the record's url is the final address and not the one the transfer was
  // started with.
  EXPECT_EQ(out["moved"].url, server->url("/final"));
  EXPECT_EQ(out["moved"].body, "landed");
  EXPECT_FALSE(out["gone"].success);
  EXPECT_EQ(out["gone"].code, "404");
  // A 404 goes to the failure function, and the server's error page is not passed on as a body.
  EXPECT_EQ(out["gone"].body, "");
  EXPECT_FALSE(out["refused"].success);
  EXPECT_EQ(out["refused"].code, "0");
  // count does not insert, unlike the indexing above, so the check itself cannot create an entry
  // for the cancelled transfer.
  EXPECT_EQ(out.count("stuck"), 0u);
  EXPECT_EQ(engine.pendingCount(), 0u);
  // Handles are kept only when reuse is on.
  EXPECT_EQ(records[0]->easy != nullptr, reuse);
  EXPECT_EQ(records[0]->body, nullptr);

  auto heads = server->received();
  ASSERT_FALSE(heads.empty());
  EXPECT_NE(heads[0].head.find("X-Front: 1\r\n"), std::string::npos);
}

TEST_P(TransferEngineTest, RangesCancelByUrlAndRangeAndRecordsRestartInCallbacks) {
  const bool reuse = GetParam();
  Script silent;
  silent.silent = true;
  server->route("/slow.data", silent);
  server->route("/a.data", Script::ok("A"));

  LibEventTaskScheduler s;
  TransferEngine engine(s, {}, reuse);
  TransferRecord one, two, other;
  one.range = two.range = "100-";
  // Two records set the flag that sends their range to the server. The range also serves as a key
  // for cancel, which is how the third record is picked out below.
  one.sendRange = two.sendRange = true;
  other.range = "0-9";
  int calls = 0;
  auto count = [&](TransferRecord*) { ++calls; };
  std::string url = server->url("/slow.data");
  // Both outcomes use the same counter, so a cancelled transfer that reports either way makes the
  // final check for 0 calls fail.
  engine.startTransfer(url, one, count, count);
  engine.startTransfer(url, two, count, count);
  engine.startTransfer(url, other, count, count);
  EXPECT_EQ(engine.lastRange(), "0-9");
  EXPECT_EQ(engine.pendingCount(), 3u);
  // Cancelling waits until the server has seen the three requests. Otherwise one could be dropped
  // before its Range header was sent.
  run(s, [&] { return server->count("/slow.data") >= 3; }, 3);
  // One call removes both records that match this URL and range, taking the pending count from 3
  // to 1.
  engine.cancel(url, "100-");
  EXPECT_EQ(engine.pendingCount(), 1u);
  engine.cancel(url, "0-9");
  EXPECT_EQ(engine.pendingCount(), 0u);
  bool sawRange = false;
  for (auto& r : server->received()) sawRange |= r.head.find("Range: bytes=100-\r\n") != std::string::npos;
  EXPECT_TRUE(sawRange);

  // A record started again from its own callback, then one destroyed by its callback.
  TransferRecord again;
  int rounds = 0;
  std::string lastBody;
  // The type is spelled out because the function passes itself on to the next transfer. It
  // restarts its record after rounds 1 and 2 and stops at 3, reading the body before the restart.
  std::function<void(TransferRecord*)> onDone = [&](TransferRecord* r) {
    lastBody = bodyText(r);
    if (++rounds < 3) engine.startTransfer(server->url("/a.data"), *r, onDone, onDone);
  };
  engine.startTransfer(server->url("/a.data"), again, onDone, onDone);
  auto* doomed = new TransferRecord;
  bool doomedDone = false;
  auto destroy = [&](TransferRecord* r) {
    doomedDone = bodyText(r) == "A";
    // The engine must not touch the record after this callback returns. The body is read first
    // because the record owns it.
    delete r;
  };
  engine.startTransfer(server->url("/a.data"), *doomed, destroy, destroy);
  // And one destroyed while still running.
  auto* dropped = new TransferRecord;
  engine.startTransfer(url, *dropped, count, count);
  // Destroying a record takes its running transfer out of the engine without a callback: calls
  // stays 0 and nothing is left pending.
  delete dropped;
  run(s, [&] { return rounds == 3 && doomedDone; });
  EXPECT_EQ(rounds, 3);
  EXPECT_EQ(lastBody, "A");
  EXPECT_TRUE(doomedDone);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(engine.pendingCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ReuseHandles, TransferEngineTest, ::testing::Bool());

// Borrows the server setup but runs with TEST_F, so there is no parameter and GetParam must not be
// called here.
class SyncFetcherTest : public TransferEngineTest {};

TEST_F(SyncFetcherTest, FetchesFollowsRedirectsAndBoundsTheBody) {
  // The flag is reached through a static call and outlives a single test, so it is cleared here
  // and not assumed to be 0.
  ClientSettings::stopFlag() = 0;
  server->route("/info", Script::ok("stream-info"));
  server->route("/moved", Script::redirect(server->url("/info")));
  server->route("/big", Script::ok(std::string(5000, 'b')));
  SyncFetcher fetcher;
  // The handle belongs to the test, serves two fetches in a row and is cleaned up at the end. The
  // third fetch passes null in its place.
  CURL* easy = curl_easy_init();
  std::string effective;
  FetchBody body;
  EXPECT_EQ(fetcher.fetch(server->url("/moved"), easy, {"X-A: b"}, effective, &body), 1);
  EXPECT_EQ(effective, server->url("/info"));
  EXPECT_EQ(std::string(body.data.begin(), body.data.end()), "stream-info");
  // A path without a route fails with 0, and a null body is accepted when the caller does not want
  // the data.
  EXPECT_EQ(fetcher.fetch(server->url("/missing"), easy, {}, effective, nullptr), 0);
  FetchBody small(1000);
  // The 5000-byte reply exceeds the limit of 1000, so the fetch counts as failed and the body
  // holds no more than the limit.
  EXPECT_EQ(fetcher.fetch(server->url("/big"), nullptr, {}, effective, &small), 0);
  EXPECT_LE(small.data.size(), 1000u);
  curl_easy_cleanup(easy);
}

}  // namespace
}  // namespace front
