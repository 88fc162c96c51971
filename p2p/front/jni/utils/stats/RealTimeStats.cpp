/*
 * Counts playback and transfer events in process-wide atomics and posts the changes as JSON.
 * Counting functions add to the current snapshot; a build subtracts the baseline from it and then
 * copies current onto the baseline, so a report covers the time since the one before. StatStart
 * resets both snapshots and starts a detached report thread, which posts periodically and once
 * more after its thread state becomes 5, set by StatStop or the next StatStart. Separate locks
 * guard the texts, the builds and the thread list.
 */
#include "p2p/front/jni/utils/stats/RealTimeStats.h"

#include <json/writer.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "p2p/front/jni/utils/base/ClientSettings.h"
#include "p2p/front/jni/utils/base/CommonUtils.h"
#include "p2p/front/jni/utils/http/Http10Client.h"

namespace front {

void StatSnapshot::reset(double at) {
// The macros are expanded for every entry of the counter lists, so a counter added to a list is
// zeroed here and copied in copyFrom with no further change. A member outside the lists needs its
// own line.
#define FRONT_STAT_ZERO(key, member) member.store(0);
// A mark has two members, a count and a sum of times, which are cleared together.
#define FRONT_STAT_ZERO_MARK(key, member, timeKey) \
  member.store(0);                                 \
  timeKey.store(0);
  FRONT_STAT_BYTES(FRONT_STAT_ZERO)
  FRONT_STAT_EVENTS(FRONT_STAT_ZERO)
  FRONT_STAT_MARKS(FRONT_STAT_ZERO_MARK)
  peerNum = 0;
  conn = 0;
  flvCDNRecveiveTime = 0;
  playerState = 0;
  play_vo = 0;
  vot = 0;
  real_vot = 0;
  closeCount = 0;
  clt = 0;
  m3u8FailedSwitch = 0;
  real_cl = 0;
  real_clt = 0;
  realStart = 0;
  // Both times begin at the same moment, so the first report's dl is counted from the reset.
  startTime = at;
  reportTime = at;
}

// Copies member by member, since atomics cannot be assigned from one another. conn,
// flvCDNRecveiveTime and playerState are left out because the report takes them from the current
// snapshot as they stand; realStart serves only the marks and StatStart.
void StatSnapshot::copyFrom(const StatSnapshot& from) {
#define FRONT_STAT_COPY(key, member) member.store(from.member.load());
#define FRONT_STAT_COPY_MARK(key, member, timeKey) \
  member.store(from.member.load());                \
  timeKey.store(from.timeKey.load());
  FRONT_STAT_BYTES(FRONT_STAT_COPY)
  FRONT_STAT_EVENTS(FRONT_STAT_COPY)
  FRONT_STAT_MARKS(FRONT_STAT_COPY_MARK)
  peerNum.store(from.peerNum.load());
  startTime.store(from.startTime.load());
  reportTime.store(from.reportTime.load());
  play_vo.store(from.play_vo.load());
  vot.store(from.vot.load());
  real_vot.store(from.real_vot.load());
  closeCount.store(from.closeCount.load());
  clt.store(from.clt.load());
  m3u8FailedSwitch.store(from.m3u8FailedSwitch.load());
  real_cl.store(from.real_cl.load());
  real_clt.store(from.real_clt.load());
}

namespace {

constexpr size_t kCdnNameWidth = 20;

double defaultClock() { return now(); }

struct ThreadStateEntry {
  std::thread::id thread;
  int32_t state;
};

// Allocated once and never destroyed: the detached report thread may still be posting while the
// process exits.
struct Stats {
  StatSnapshot current;
  // The values as they stood at the last build; only the difference from current is reported.
  StatSnapshot baseline;
  std::atomic<double (*)()> clock{&defaultClock};

  std::atomic<int> sessionMode{2};
  std::atomic<int> streamType{0};
  // This flag and firstStall let the first video and the first stall count once per session;
  // StatStart clears them.
  std::atomic<bool> firstVideoOut{false};
  std::atomic<bool> firstStall{false};
  // Set by StatCountSourceSwitch and cleared by the next StatStart, which then keeps realStart, so
  // the real_ times run on across a switch.
  std::atomic<bool> sourceSwitch{false};
  std::atomic<bool> running{false};
  std::atomic<bool> initDone{false};

  std::atomic<int> dataOrder{0};
  std::mutex dataOrderMutex;

  std::mutex textLock;  // report URL, CDN name, sid
  std::string reportUrl = kDefaultReportUrl;
  std::string cdnName;
  std::string sid;

  // Held for a build together with its baseline update, and for a reset of the snapshots.
  std::mutex builderMutex;

  std::mutex threadLock;  // thread-state list, report thread bookkeeping, timing
  std::condition_variable threadChanged;
  std::list<ThreadStateEntry> threadStates;  // newest first
  // The thread StatStop will signal; an empty id when there is none.
  std::thread::id reportThread;
  int threadsAlive = 0;    // report threads not yet ended
  int finalsPending = 0;   // report threads whose final report is not yet built
  StatReportTiming timing;

  Stats() {
    // Calls now() directly: clockNow goes through S(), whose static is still being initialised at
    // this point.
    current.reset(now());
    baseline.reset(now());
  }
};

Stats& S() {
  static Stats* s = new Stats;
  return *s;
}

double clockNow() { return S().clock.load()(); }
// The clock counts seconds: a start at 100.0 and a clock at 101.5 give 1500.
double msSince(double since) { return (clockNow() - since) * 1000.0; }

// Relaxed order makes each addition atomic but orders nothing around it, so a report may see the
// new value of one counter beside the old value of another.
void add(std::atomic<double>& v, double amount) { v.fetch_add(amount, std::memory_order_relaxed); }
void add(std::atomic<int32_t>& v, int32_t amount) { v.fetch_add(amount, std::memory_order_relaxed); }

// Members by key for StatAddByKey.
using Counter = void (*)(long long amount);
const std::unordered_map<std::string_view, Counter>& countersByKey() {
  static const auto* table = [] {
    // The keys are views of string literals, which last as long as the program, so they need no
    // copies.
    auto* t = new std::unordered_map<std::string_view, Counter>;
#define FRONT_STAT_KEY_ADD(key, member) (*t)[#key] = [](long long a) { StatAdd_##key(int32_t(a)); };
#define FRONT_STAT_KEY_INC(key, member) (*t)[#key] = [](long long) { StatInc_##key(); };
#define FRONT_STAT_KEY_MARK(key, member, timeKey) (*t)[#key] = [](long long) { StatMark_##key(); };
    FRONT_STAT_BYTES(FRONT_STAT_KEY_ADD)
    FRONT_STAT_EVENTS(FRONT_STAT_KEY_INC)
    FRONT_STAT_MARKS(FRONT_STAT_KEY_MARK)
    (*t)["peerNum"] = [](long long a) { StatAdd_peerNum(int32_t(a)); };
    (*t)["flvCDNRecveiveTime"] = [](long long a) { StatAdd_flvCDNRecveiveTime(int32_t(a)); };
    (*t)["conn"] = [](long long a) {
      // Only the sign counts: -3 takes one connection away, 0 or 5 adds one.
      if (a < 0) StatDec_conn();
      else StatInc_conn();
    };
    (*t)["m3u8FailedSwitch"] = [](long long) { StatInc_m3u8FailedSwitch(); };
    (*t)["play_vo"] = [](long long) { StatMark_play_vo(); };
    (*t)["clt"] = [](long long) { StatMark_clt(); };
    return t;
  }();
  return *table;
}

void stallByType(bool first) {
  // The argument chooses between the once-per-session key and the running one; stream types other
  // than 1 to 3 count in neither.
  switch (S().streamType.load()) {
    case 1: first ? StatInc_flvCard() : StatInc_nFlvCard(); break;
    case 2: first ? StatInc_tsCard() : StatInc_nTsCard(); break;
    case 3: first ? StatInc_directCard() : StatInc_nDirectCard(); break;
    default: break;
  }
}

// Truncates toward zero: from 1.2 to 3.9 the difference is 2.
long long delta(double cur, double base) { return (long long)(cur - base); }

void setIfPositive(Json::Value& obj, const char* key, long long v) {
  // A value of 0 or below leaves the key out of the report.
  if (v > 0) obj[key] = Json::Int64(v);
}

// Stall keys: the counter itself as 1 and its freeze bucket min(2 * (d / 4), 16) as 1.
void stallKeys(Json::Value& obj, const char* key, const char* freezePrefix, long long d) {
  if (d <= 0) return;
  obj[key] = 1;
  // 3 stalls give bucket 0, 9 stalls give 2 × 2 = 4, and 32 or more give 16.
  long long bucket = std::min<long long>(2 * (d / 4), 16);
  obj[std::string(freezePrefix) + std::to_string(bucket)] = 1;
}

std::string writeDocument(const Json::Value& doc) {
  Json::StreamWriterBuilder b;
  // Empty indentation keeps the document on one line; the loop below takes off a trailing line
  // end.
  b["indentation"] = "";
  b["emitUTF8"] = true;
  std::string out = Json::writeString(b, doc);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\r')) out.pop_back();
  return out;
}

// Called with no lock held, so a slow server delays only the report thread. The baseline has
// already moved on and the result is not examined, so nothing here sends a failed report again.
void postReport(const std::string& body) {
  if (body.empty()) return;
  std::string url = StatReportUrl();
  int len = 0;
  httpRequestUrl(nullptr, url.c_str(), nullptr, 0, &len, false, body.data(), int(body.size()), 7.0);
}

// The builder mutex keeps two builds (and a build and the reset of StatStart) apart.
std::string buildAndAdvance() {
  Stats& s = S();
  std::lock_guard<std::mutex> g(s.builderMutex);
  // Set before the build, because dl is the difference of the two report times; copyFrom then
  // makes it the start of the next period.
  s.current.reportTime = clockNow();
  std::string body = StatBuildReport(s.baseline, s.current);
  s.baseline.copyFrom(s.current);
  return body;
}

void reportThreadMain() {
  Stats& s = S();
  const std::thread::id self = std::this_thread::get_id();
  // StatStart set the baseline's report time just before this thread began.
  StatReportTiming timing;
  {
    std::lock_guard<std::mutex> g(s.threadLock);
    // Copied once, so StatSetReportTiming affects report threads that start later, not one already
    // running.
    timing = s.timing;
  }
  if (timing.tickMs < 1) timing.tickMs = 1;
  // This is the divisor of the modulo below, so it must not be 0.
  if (timing.ticksPerReport < 1) timing.ticksPerReport = 1;
  for (long long c = 0;; ++c) {
    if (s.initDone.load() && ThreadStateGet(self) == 5) break;
    // With 4 ticks per report this posts at c = 3, 7 and 11, so the first report follows three
    // full waits.
    if (c % timing.ticksPerReport == timing.ticksPerReport - 1) postReport(buildAndAdvance());
    std::unique_lock<std::mutex> l(s.threadLock);
    // Ends early only when this thread's own entry turns to 5; other notifications just test
    // again. The list is read directly because the predicate runs with threadLock held, and
    // ThreadStateGet would try to take it a second time.
    s.threadChanged.wait_for(l, std::chrono::milliseconds(timing.tickMs), [&] {
      for (const auto& e : s.threadStates)
        if (e.thread == self) return e.state == 5;
      return false;
    });
  }
  std::string body;
  {
    // The steps of buildAndAdvance, with two values that are not differences zeroed under the same
    // lock, so a reset by StatStart cannot fall in between.
    std::lock_guard<std::mutex> g(s.builderMutex);
    s.current.reportTime = clockNow();
    body = StatBuildReport(s.baseline, s.current);
    s.baseline.copyFrom(s.current);
    s.current.conn = 0;
    s.current.flvCDNRecveiveTime = 0;
  }
  ThreadStateRemove(self);
  {
    std::lock_guard<std::mutex> g(s.threadLock);
    // Lowered before the post: StatStart waits for this count, so it waits for the build but not
    // for the network.
    --s.finalsPending;
  }
  s.threadChanged.notify_all();
  postReport(body);
  {
    std::lock_guard<std::mutex> g(s.threadLock);
    // Lowered only after the post, so StatWaitForReportThreads covers the network time too.
    --s.threadsAlive;
  }
  s.threadChanged.notify_all();
}

}  // namespace

// --- counting operations ---

#define FRONT_STAT_DEFINE_ADD(key, member) \
  void StatAdd_##key(int32_t amount) { add(S().current.member, double(amount)); }
#define FRONT_STAT_DEFINE_INC(key, member) \
  void StatInc_##key() { add(S().current.member, 1); }
// Times are summed: marks 1000 ms and 1500 ms after the start leave 2500 in the time member beside
// a count of 2.
#define FRONT_STAT_DEFINE_MARK(key, member, timeKey) \
  void StatMark_##key() {                            \
    StatSnapshot& c = S().current;                   \
    add(c.member, 1);                                \
    add(c.timeKey, msSince(c.startTime.load()));     \
  }
FRONT_STAT_BYTES(FRONT_STAT_DEFINE_ADD)
FRONT_STAT_EVENTS(FRONT_STAT_DEFINE_INC)
FRONT_STAT_MARKS(FRONT_STAT_DEFINE_MARK)

void StatAdd_peerNum(int32_t amount) { add(S().current.peerNum, double(amount)); }
void StatAdd_flvCDNRecveiveTime(int32_t ms) { add(S().current.flvCDNRecveiveTime, ms); }
void StatInc_conn() { add(S().current.conn, 1); }
void StatDec_conn() { add(S().current.conn, -1); }

void StatInc_m3u8FailedSwitch() {
  add(S().current.m3u8FailedSwitch, 1);
  // Counted a second time under its own key while the session has shown no video yet.
  if (!S().firstVideoOut.load()) add(S().current.m3u8FailedSwitchAtStart, 1);
}

void StatMark_play_vo() {
  StatSnapshot& c = S().current;
  add(c.play_vo, 1);
  add(c.vot, msSince(c.startTime.load()));
  // vot runs from this session's start and real_vot from realStart, which survives a source
  // switch. A first start at 100 s, a switch at 110 s and video at 112 s give 2000 and 12000.
  add(c.real_vot, msSince(c.realStart.load()));
  c.playerState = 4;
}

void StatMark_clt() {
  StatSnapshot& c = S().current;
  add(c.closeCount, 1);
  add(c.clt, msSince(c.startTime.load()));
  // After a source switch the next StatStart carries realStart on, so the real_ close values are
  // left alone here.
  if (!S().sourceSwitch.load()) {
    add(c.real_cl, 1);
    add(c.real_clt, msSince(c.realStart.load()));
  }
}

// A null or unknown key counts nothing. Event and mark keys ignore the amount and count one.
void StatAddByKey(const char* key, long long amount) {
  if (!key) return;
  const auto& table = countersByKey();
  auto it = table.find(std::string_view(key));
  if (it != table.end()) it->second(amount);
}

// --- event rules ---

void StatVideoOut() {
  // exchange returns the old value, so of several simultaneous callers just one goes on to count.
  if (S().firstVideoOut.exchange(true)) return;
  StatMark_play_vo();
  switch (S().streamType.load()) {
    case 1: StatInc_flvVon(); break;
    case 2: StatInc_tsVon(); break;
    case 3: StatInc_directVon(); break;
    default: break;
  }
}

// A stall counts in cardCounts and in its stream type's running key; the first of a session also
// counts in play_pc and the first-stall key.
void StatPlayerStall() {
  StatInc_cardCounts();
  stallByType(false);
  if (!S().firstStall.exchange(true)) {
    StatInc_play_pc();
    stallByType(true);
  }
}

void StatWriterStall() {
  // Outside session mode 0 a stall of the writer counts nothing.
  if (S().sessionMode.load() == 0) StatPlayerStall();
}

void StatCountSourceSwitch(int reason) {
  // Set for every reason, even one the switch below does not list; play_blk counts those as well.
  S().sourceSwitch = true;
  switch (reason) {
    case 0: StatInc_cpFailedSwitch(); break;
    case 1: StatInc_timeoutSwitch(); break;
    case 2: StatInc_cardLongSwitch(); break;
    case 3: StatInc_m3u8FailedSwitch(); break;
    case 4: StatInc_m3u8NotUpdateSwitch(); break;
    case 5: StatInc_m3u8ExcepSwitch(); break;
    case 6: StatInc_tsFailedSwitch(); break;
    case 7: StatInc_startFailedSwitch(); break;
    default: break;
  }
  StatInc_play_blk();
}

void StatDataOrderInc() { S().dataOrder.fetch_add(1); }
int StatDataOrderGet() { return S().dataOrder.load(); }
void StatDataOrderLock() { S().dataOrderMutex.lock(); }
void StatDataOrderUnlock() { S().dataOrderMutex.unlock(); }

void StatDataOrderArrived() {
  StatDataOrderInc();
  std::lock_guard<std::mutex> g(S().dataOrderMutex);
  // The second arrival brings the count to 2 and is pushed on to 3, so play_fsd counts once per
  // session. If two arrivals both raise the count before either has the lock, the first to get it
  // sees 2 and the other sees 3.
  if (StatDataOrderGet() == 2) {
    StatDataOrderInc();
    StatInc_play_fsd();
  }
}

// --- lifecycle ---

void StatInitOnce() { S().initDone.store(true); }

void StatStart() {
  Stats& s = S();
  StatInitOnce();
  {
    // A report thread left running (no StatStop) is told to end, and a previous session's final
    // report is built before the snapshots are reset under it.
    std::unique_lock<std::mutex> l(s.threadLock);
    for (auto& e : s.threadStates)
      if (e.state != 5) e.state = 5;
    s.threadChanged.notify_all();
    // The wait releases threadLock, which the old thread needs to remove its state and lower
    // finalsPending. After 2 seconds the start goes on regardless.
    s.threadChanged.wait_for(l, std::chrono::seconds(2), [&] { return s.finalsPending == 0; });
  }
  s.firstStall = false;
  s.firstVideoOut = false;
  s.running = true;
  s.dataOrder = 0;
  {
    std::lock_guard<std::mutex> g(s.builderMutex);
    double t = clockNow();
    // Saved first, because reset sets realStart to 0.
    double realStart = s.current.realStart.load();
    s.current.reset(t);
    s.baseline.reset(t);
    s.current.realStart = s.sourceSwitch.load() ? realStart : t;
  }
  s.sourceSwitch = false;
  // Held across the thread's creation: the new thread stops at its first read of the timing until
  // its id, its state and both counts are recorded. Otherwise it could look for an entry that is
  // not there yet.
  std::lock_guard<std::mutex> g(s.threadLock);
  std::thread t(reportThreadMain);
  s.reportThread = t.get_id();
  s.threadStates.push_front({s.reportThread, 1});
  ++s.threadsAlive;
  ++s.finalsPending;
  t.detach();
}

// Signals the report thread and returns without waiting for its final report.
void StatStop() {
  Stats& s = S();
  s.running = false;
  s.current.playerState = 5;
  std::thread::id t;
  {
    std::lock_guard<std::mutex> g(s.threadLock);
    t = s.reportThread;
    // Cleared so that a second stop signals nobody; ThreadStateSet would otherwise add a new entry
    // for a thread that may have ended.
    s.reportThread = std::thread::id();
  }
  // Called after the block above has released threadLock, which ThreadStateSet takes itself.
  if (t != std::thread::id()) ThreadStateSet(t, 5);
}

bool StatRunning() { return S().running.load(); }

void StatSetSessionMode(int mode) { S().sessionMode = mode; }
int StatSessionMode() { return S().sessionMode.load(); }
void StatSetStreamType(int type) { S().streamType = type; }
int StatStreamType() { return S().streamType.load(); }

void StatSetStreamSid(const std::string& sid) {
  std::lock_guard<std::mutex> g(S().textLock);
  S().sid = sid;
}

// Accepts a plain http URL with something after the 7 characters of the scheme, shorter than
// kReportUrlWidth and without spaces, control characters or DEL. On false the previous URL stays
// in use.
bool StatSetReportUrl(const char* url) {
  if (!url) return false;
  size_t n = std::strlen(url);
  if (n >= kReportUrlWidth || std::strncmp(url, "http://", 7) != 0 || n == 7) return false;
  for (size_t i = 0; i < n; ++i)
    if ((unsigned char)url[i] <= 0x20 || url[i] == 0x7f) return false;
  std::lock_guard<std::mutex> g(S().textLock);
  S().reportUrl = url;
  return true;
}

std::string StatReportUrl() {
  std::lock_guard<std::mutex> g(S().textLock);
  return S().reportUrl;
}

void StatSetCdnName(const char* name) {
  // Keeps at most 19 bytes of the name; null gives an empty one.
  std::string v = name ? std::string(name).substr(0, kCdnNameWidth - 1) : std::string();
  std::lock_guard<std::mutex> g(S().textLock);
  S().cdnName = std::move(v);
}

std::string StatCdnName() {
  std::lock_guard<std::mutex> g(S().textLock);
  return S().cdnName;
}

void ThreadStateSet(std::thread::id thread, int32_t state) {
  Stats& s = S();
  {
    std::lock_guard<std::mutex> g(s.threadLock);
    bool found = false;
    for (auto& e : s.threadStates)
      if (e.thread == thread) {
        e.state = state;
        found = true;
        break;
      }
    // An unlisted thread gets an entry, so a state can be set before the thread has registered
    // itself.
    if (!found) s.threadStates.push_front({thread, state});
  }
  s.threadChanged.notify_all();
}

int32_t ThreadStateGet(std::thread::id thread) {
  std::lock_guard<std::mutex> g(S().threadLock);
  for (const auto& e : S().threadStates)
    if (e.thread == thread) return e.state;
  // 0 stands for a thread without an entry.
  return 0;
}

void ThreadStateRemove(std::thread::id thread) {
  std::lock_guard<std::mutex> g(S().threadLock);
  S().threadStates.remove_if([&](const ThreadStateEntry& e) { return e.thread == thread; });
}

// --- the report ---

StatSnapshot& StatCurrent() { return S().current; }
StatSnapshot& StatBaseline() { return S().baseline; }

// Changes cur as well as reading it: peerNum is taken out and a playerState of 5 becomes 0. The
// report thread's builds call this with builderMutex held.
void StatBuildCounters(Json::Value& i, const StatSnapshot& base, StatSnapshot& cur) {
  Stats& s = S();
  // Read everything first; the counters keep moving while the object is filled.
  std::vector<std::pair<const char*, long long>> deltas;
#define FRONT_STAT_READ_DELTA(key, member) deltas.emplace_back(#key, delta(cur.member.load(), base.member.load()));
#define FRONT_STAT_READ_MARK(key, member, timeKey)                                \
  deltas.emplace_back(#key, delta(cur.member.load(), base.member.load()));        \
  deltas.emplace_back(#timeKey, delta(cur.timeKey.load(), base.timeKey.load()));
  FRONT_STAT_BYTES(FRONT_STAT_READ_DELTA)
  FRONT_STAT_EVENTS(FRONT_STAT_READ_DELTA)
  FRONT_STAT_MARKS(FRONT_STAT_READ_MARK)
  FRONT_STAT_READ_DELTA(play_vo, play_vo)
  FRONT_STAT_READ_DELTA(vot, vot)
  FRONT_STAT_READ_DELTA(real_vot, real_vot)
  FRONT_STAT_READ_DELTA(clt, clt)
  FRONT_STAT_READ_DELTA(m3u8FailedSwitch, m3u8FailedSwitch)
  FRONT_STAT_READ_DELTA(real_cl, real_cl)
  FRONT_STAT_READ_DELTA(real_clt, real_clt)
#undef FRONT_STAT_READ_DELTA
#undef FRONT_STAT_READ_MARK
  const long long dl = (long long)((cur.reportTime.load() - base.reportTime.load()) * 1000.0);
  const long long cdbDelta = delta(cur.cdb.load(), base.cdb.load());
  const long long cardDelta = delta(cur.cardCounts.load(), base.cardCounts.load());
  const long long flvCardDelta = delta(cur.nFlvCard.load(), base.nFlvCard.load());
  const long long tsCardDelta = delta(cur.nTsCard.load(), base.nTsCard.load());
  const long long directCardDelta = delta(cur.nDirectCard.load(), base.nDirectCard.load());
  const long long conn = cur.conn.load();
  const long long receiveTime = cur.flvCDNRecveiveTime.load();
  // Read and zeroed in one step, so an amount added meanwhile falls into the next report.
  const long long peerNum = (long long)cur.peerNum.exchange(0);
  const int playerState = cur.playerState.load();
  const bool firstVideoOut = s.firstVideoOut.load();
  const int sessionMode = s.sessionMode.load();
  const int streamType = s.streamType.load();
  const std::string cdnName = StatCdnName();

  for (const auto& [key, v] : deltas) setIfPositive(i, key, v);
  setIfPositive(i, "dl", dl);
  setIfPositive(i, "conn", conn);
  setIfPositive(i, "flvCDNRecveiveTime", receiveTime);
  setIfPositive(i, "peerNum", peerNum);
  // The CDN name itself is the key: with the name self and 5000 new bytes in cdb, the object gets
  // self with the value 5000.
  if (cdbDelta > 0) i[cdnName] = Json::Int64(cdbDelta);
  i["onlineSession"] = 1;
  // State 4 is set by the first video and 5 by StatStop. The second case asks for firstVideoOut,
  // so a session stopped before any video is not counted as a player session.
  if ((playerState == 4 || (playerState == 5 && firstVideoOut)) && sessionMode == 0) {
    i["playerSession"] = 1;
    if (streamType == 1) i["nFlvSession"] = 1;
    if (streamType == 2) i["nTsSession"] = 1;
    if (streamType == 3) i["nDirectSession"] = 1;
  }
  // Used up here, so the next report does not count the same stop again.
  if (playerState == 5) cur.playerState = 0;
  // These come after the loop over the differences, because they overwrite an entry under the same
  // key with 1.
  stallKeys(i, "cardCounts", "freeze_", cardDelta);
  stallKeys(i, "nFlvCard", "flvFreeze_", flvCardDelta);
  stallKeys(i, "nTsCard", "tsFreeze_", tsCardDelta);
  stallKeys(i, "nDirectCard", "directFreeze_", directCardDelta);
}

std::string StatBuildReport(const StatSnapshot& base, StatSnapshot& cur) {
  Json::Value counters(Json::objectValue);
  StatBuildCounters(counters, base, cur);
  const std::string name = ClientSettings::playerName();
  const std::string platform = ClientSettings::platform();
  const std::string version = ClientSettings::kVersion;
  std::string sid;
  {
    std::lock_guard<std::mutex> g(S().textLock);
    sid = S().sid;
  }
  Json::Value doc(Json::objectValue);
  doc["id"] = ClientSettings::clientId();
  doc["code"] = "000";
  doc["i"] = counters;
  doc["sysinfo"] = ClientSettings::model();
  // The same counters are sent under three names; only bz and s differ between the documents.
  const std::string names[3] = {name + "App_" + version, "MobilePlatform" + platform + "_" + name,
                                "AllMobile_" + platform + "_" + name + "_" + version + "_" + sid};
  std::string body;
  for (int k = 0; k < 3; ++k) {
    doc["bz"] = names[k];
    doc["s"] = names[k];
    std::string text = writeDocument(doc);
    // From the second document on, one byte more is needed for the zero byte that separates them.
    // A document that would pass the capacity is left out with those after it; if the first does
    // not fit, the body stays empty and postReport sends nothing.
    size_t need = text.size() + (k > 0 ? 1 : 0);
    if (body.size() + need > kReportBodyCapacity) break;
    if (k > 0) body.push_back('\0');
    body += text;
  }
  return body;
}

void StatSetReportTiming(StatReportTiming timing) {
  std::lock_guard<std::mutex> g(S().threadLock);
  S().timing = timing;
}

// Null brings back the default clock.
void StatSetClock(double (*clock)()) { S().clock = clock ? clock : &defaultClock; }

bool StatWaitForReportThreads(int timeoutMs) {
  Stats& s = S();
  std::unique_lock<std::mutex> l(s.threadLock);
  // False means that a report thread was still alive when the time ran out.
  return s.threadChanged.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return s.threadsAlive == 0; });
}

// Leaves the clock, the thread list and running report threads as they are. The three locks are
// taken one after another and not nested.
void StatResetForTesting() {
  Stats& s = S();
  s.running = false;
  s.sessionMode = 2;
  s.streamType = 0;
  s.firstVideoOut = false;
  s.firstStall = false;
  s.sourceSwitch = false;
  s.dataOrder = 0;
  {
    std::lock_guard<std::mutex> g(s.builderMutex);
    s.current.reset(clockNow());
    s.baseline.reset(clockNow());
  }
  {
    std::lock_guard<std::mutex> g(s.textLock);
    s.reportUrl = kDefaultReportUrl;
    s.cdnName.clear();
    s.sid.clear();
  }
  std::lock_guard<std::mutex> g(s.threadLock);
  s.timing = StatReportTiming{};
}

}  // namespace front
