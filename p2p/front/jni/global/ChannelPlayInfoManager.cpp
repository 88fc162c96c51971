/*
 * Turns the server's reply into a list of streams and weighted CDN hosts, picks one stream and
 * hands out CDN URLs for it. The constructor parses; chooseStream() has to come next, because it
 * sets the sid and prefix that go into each URL and shuffles the hosts. Per-object state sits
 * behind lock_, while the identity, sid, ssrc and type of the current play are shared by the whole
 * process. Where both locks are needed, lock_ is taken before the process-wide one. Recorded
 * failures of the current stream go into StreamFailureHistory and steer later choices.
 */
#include "p2p/front/jni/global/ChannelPlayInfoManager.h"

#include <json/value.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "p2p/front/jni/utils/base/ClientSettings.h"
#include "p2p/front/jni/utils/base/ClientHooks.h"
#include "p2p/front/jni/utils/base/PayloadUnscrambler.h"
#include "p2p/front/jni/global/StreamFailureHistory.h"
#include "p2p/front/jni/utils/base/CommonUtils.h"
#include "p2p/front/jni/utils/base/JsonText.h"
#include "p2p/front/jni/utils/base/P2PLog.h"
#include "p2p/front/jni/utils/stats/RealTimeStats.h"

namespace front {
namespace {

// Outlives the single manager, so a new manager for the same URL can tell that the play has not
// changed. The lock guards the four strings; the two counters are atomics and are read without it.
struct CurrentPlay {
  std::mutex lock;
  std::string identity;          // escaped stream URL of the play being set up
  std::string previousIdentity;  // the one of the last choice
  std::string sid;
  std::string ssrc;
  std::atomic<int> type{0};
  std::atomic<int> knownTypes{0};
};

// Allocated once and never deleted, so threads still running while the process exits can go on
// using it.
CurrentPlay& play() {
  static CurrentPlay* p = new CurrentPlay;
  return *p;
}

// Once the stop flag is set no event goes out, so a play being torn down reports no parse
// failures.
void sendEvent(int code) {
  if (ClientSettings::stopFlag().load() == 0) ClientHooks::dispatchStatusEvent(code);
}

// A value that is no string becomes an empty text. The limit counts bytes: 1024 or more are cut to
// 1023.
std::string boundedText(const Json::Value& v) {
  if (!v.isString()) return std::string();
  std::string s = v.asString();
  if (s.size() >= ChannelPlayInfoManager::kTextWidth) s.resize(ChannelPlayInfoManager::kTextWidth - 1);
  return s;
}

// A weight given as a JSON integer, an unsigned integer or a decimal string; false for any other type.
bool weightOf(const Json::Value& v, long long& out) {
  switch (v.type()) {
    case Json::intValue: out = v.asInt64(); return true;
    // Clamped before the conversion, so a huge unsigned weight cannot turn negative and be dropped
    // as below 1.
    case Json::uintValue: out = v.asUInt64() > (unsigned long long)INT_MAX ? INT_MAX : (long long)v.asUInt64(); return true;
    case Json::stringValue: {
      std::string s = v.asString();
      errno = 0;
      // Reads the leading digits only: "12abc" gives 12, "2.5" gives 2, and "abc" gives 0, which
      // parse() then drops.
      long long n = std::strtoll(s.c_str(), nullptr, 10);
      if (errno == ERANGE) n = n < 0 ? LLONG_MIN : LLONG_MAX;
      out = n;
      return true;
    }
    default: return false;
  }
}

}  // namespace

ChannelPlayInfoManager::ChannelPlayInfoManager(const uint8_t* reply, size_t length) : rng_(std::random_device{}()) {
  parse(reply, length);
}

// Works in stages, and the first one that fails sets parseResult_, sends its event and returns.
// Streams already read stay in streams_ when the CDN list is missing, but chooseStream() refuses
// any result other than kParsed.
void ChannelPlayInfoManager::parse(const uint8_t* reply, size_t length) {
  if (!reply) length = 0;
  length = std::min(length, kMaxReply);
  std::vector<uint8_t> text(reply, reply + length);
  // The unscrambled text is moved to the front of the buffer and is shorter or equal, so the
  // buffer is cut to the returned length before the NUL search.
  if (hasScrambleBit(text.data(), text.size())) text.resize(unscrambleToFront(text.data(), text.size(), FillerLengths::Signed));
  // The reply is a C text: it ends at its first NUL.
  size_t end = 0;
  while (end < text.size() && text[end] != 0) ++end;
  replyText_.assign(reinterpret_cast<const char*>(text.data()), end);

  Json::Value root;
  if (!parseJsonText(replyText_.data(), replyText_.size(), root) || !root.isObject()) {
    // Without an event the app would wait for this play for ever.
    parseResult_ = kNotJson;
    sendEvent(105);
    return;
  }
  // Looking up a missing key gives a null value, so a missing code and an explicit null take the
  // same path.
  const Json::Value& code = root["error_code"];
  if (code.isNull()) {
    parseResult_ = kErrorCode;
    sendEvent(105);
    return;
  }
  // The code must be a JSON number equal to zero: 0 and 0.0 pass, while the string "0" counts as
  // an error.
  if (!code.isNumeric() || code.asDouble() != 0.0) {
    parseResult_ = kErrorCode;
    sendEvent(105);
    P2PLOG("parseInfo error_code = %d", code.isInt() ? code.asInt() : -1);
    return;
  }
  const Json::Value& st = root["serverTime"];
  // Stays 0 when the field is absent, is no integer or does not fit into 32 bits.
  if (st.isUInt()) serverTime_ = st.asUInt();
  else if (st.isInt()) serverTime_ = uint32_t(st.asInt());
  rtmpUrl_ = boundedText(root["rtmpurl"]);

  // The fields set above are written only during construction and are read without the lock; the
  // lists from here on need it.
  std::lock_guard<std::mutex> g(lock_);
  const Json::Value& list = root["streamList"];
  if (!list.isArray() || list.empty()) {
    parseResult_ = kNoStreams;
    sendEvent(106);
    return;
  }
  // An entry that is no object is still added, with type 0, so streams() mirrors the server's
  // list; chooseStream() passes over it.
  for (const Json::Value& e : list) {
    Stream s;
    if (e.isObject()) {
      s.sid = boundedText(e["sid"]);
      s.ssrc = boundedText(e["ssrc"]);
      s.cdnPrefix = boundedText(e["cdnString"]);
      const Json::Value& t = e["streamType"];
      s.type = (t.isString() && t.asString() == "flv") ? 1 : 0;
    }
    streams_.push_back(std::move(s));
  }
  const Json::Value& cdns = root["cdnList"];
  if (!cdns.isArray() || cdns.empty()) {
    parseResult_ = kNoCdnList;
    sendEvent(107);
    return;
  }
  for (const Json::Value& e : cdns) {
    if (!e.isObject()) continue;
    long long w = 0;
    // Entries without a text key or with a weight below 1 are skipped. If none is left, the result
    // is still kParsed and nextUrl() answers -2.
    if (!e["key"].isString() || !weightOf(e["value"], w) || w < 1) continue;
    cdnHosts_.push_back(boundedText(e["key"]));
    // The cap is 2097151, so a weight of 3000000 is stored as 2097151. Up to 2048 such hosts add
    // up to less than 2^32, the range of one draw of the generator.
    cdnWeights_.push_back(int(std::min<long long>(w, INT_MAX / 1024)));
  }
  parseResult_ = kParsed;
}

// Each path that chooses nothing also sets the process-wide type to 0, so readers do not go on
// with the type of an earlier play.
int ChannelPlayInfoManager::chooseStream() {
  type_ = 0;
  CurrentPlay& p = play();
  if (parseResult_ != kParsed) {
    setCurrentStreamType(0);
    return 0;
  }
  std::lock_guard<std::mutex> g(lock_);
  if (streams_.empty()) {
    setCurrentStreamType(0);
    return 0;
  }
  StreamFailureHistory& history = StreamFailureHistory::instance();
  {
    std::lock_guard<std::mutex> pg(p.lock);
    if (p.identity != p.previousIdentity) {
      history.clear();
      p.previousIdentity = p.identity;
    }
  }
  int known = 0;
  for (const Stream& s : streams_)
    if (s.type >= 1 && s.type <= 4) ++known;
  p.knownTypes = known;
  // Leaving here also guarantees that the search below ends: it needs at least one stream of type
  // 1 to 4.
  if (known == 0) {
    setCurrentStreamType(0);
    return 0;
  }
  // Both sid and ssrc must match, so a failure of one stream does not hold back another with the
  // same sid.
  for (const auto& r : history.records())
    for (Stream& s : streams_)
      if (s.sid == r.sid && s.ssrc == r.ssrc) s.lastFailure = r.failedAt;

  const double t = now();
  // Seconds a failed stream is avoided, narrowed until one qualifies: 900, 450, 225, then 120. If
  // the only stream failed 300 s ago, the first two passes reject it and 225 accepts it. Within a
  // pass the server's order decides, not the age of the failure.
  double w = 900;
  const Stream* chosen = nullptr;
  while (!chosen) {
    for (const Stream& s : streams_) {
      if (s.type < 1 || s.type > 4) continue;
      if (s.lastFailure <= 0 || t - s.lastFailure >= w) {
        chosen = &s;
        break;
      }
    }
    if (chosen) break;
    if (w > 120 && w < 240) {
      w = 120;
    } else if (w == 120) {
      // Every known stream failed less than 120 s ago. The times are wiped, so the next pass takes
      // the first known stream instead of looping on.
      history.forgetTimes();
      for (Stream& s : streams_) s.lastFailure = -1.0;
      w = 900;
    } else {
      w /= 2;
    }
  }
  currentSid_ = chosen->sid;
  currentSsrc_ = chosen->ssrc;
  cdnPrefix_ = chosen->cdnPrefix;
  {
    // Copied out of the object so that recordCurrentStreamFailure() can name the stream without
    // having the manager.
    std::lock_guard<std::mutex> pg(p.lock);
    p.sid = currentSid_;
    p.ssrc = currentSsrc_;
  }
  StatSetStreamSid(currentSid_);
  // The chosen stream starts with a clean record; only a new failure puts it back.
  history.remove(currentSid_, currentSsrc_);
  orderCdnsByWeight();
  type_ = chosen->type;
  setCurrentStreamType(chosen->type);
  return chosen->type;
}

// Draws hosts one by one without putting them back, each with a chance of its weight over the
// remaining total. With weights 3 and 1 the total is 4: r of 0 to 2 puts the first host in front,
// r of 3 the second; the total then shrinks to what is left.
void ChannelPlayInfoManager::orderCdnsByWeight() {
  long long total = 0;
  for (int w : cdnWeights_) total += w;
  std::vector<std::string> hosts;
  std::vector<int> weights;
  std::vector<bool> drawn(cdnHosts_.size(), false);
  for (size_t k = 0; k < cdnHosts_.size() && total > 0; ++k) {
    long long r = (long long)(rng_() % (unsigned long long)total);
    long long sum = 0;
    for (size_t j = 0; j < cdnHosts_.size(); ++j) {
      if (drawn[j]) continue;
      sum += cdnWeights_[j];
      if (r < sum) {
        drawn[j] = true;
        hosts.push_back(cdnHosts_[j]);
        weights.push_back(cdnWeights_[j]);
        total -= cdnWeights_[j];
        break;
      }
    }
  }
  cdnHosts_ = std::move(hosts);
  cdnWeights_ = std::move(weights);
  if (currentIndex_ >= int(cdnHosts_.size())) currentIndex_ = 0;
}

std::string ChannelPlayInfoManager::currentSid() const {
  std::lock_guard<std::mutex> g(lock_);
  return currentSid_;
}

std::string ChannelPlayInfoManager::currentSsrc() const {
  std::lock_guard<std::mutex> g(lock_);
  return currentSsrc_;
}

std::string ChannelPlayInfoManager::cdnPrefix() const {
  std::lock_guard<std::mutex> g(lock_);
  return cdnPrefix_;
}

std::vector<ChannelPlayInfoManager::Stream> ChannelPlayInfoManager::streams() const {
  std::lock_guard<std::mutex> g(lock_);
  return streams_;
}

std::vector<std::string> ChannelPlayInfoManager::cdnHosts() const {
  std::lock_guard<std::mutex> g(lock_);
  return cdnHosts_;
}

std::vector<int> ChannelPlayInfoManager::cdnWeights() const {
  std::lock_guard<std::mutex> g(lock_);
  return cdnWeights_;
}

int ChannelPlayInfoManager::cdnCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return int(cdnHosts_.size());
}

// The index is not checked here; callers test it against cdnHosts_ first.
std::string ChannelPlayInfoManager::urlOf(size_t i) const { return cdnPrefix_ + cdnHosts_[i] + currentSid_; }

int ChannelPlayInfoManager::nextUrl(int purpose, std::string& out) {
  if (purpose < 0 || purpose >= kPurposes) return -1;
  std::lock_guard<std::mutex> g(lock_);
  if (cdnHosts_.empty()) return -2;
  // The use that reaches the limit already gets the next host. With a limit of 3, calls 1 and 2
  // return host A, calls 3 to 5 host B and call 6 host C. The counts are per purpose but the index
  // is shared, so one purpose moving on moves the others too.
  if (++useCounts_[purpose] >= kUseLimits[purpose]) {
    useCounts_[purpose] = 0;
    currentIndex_ = (currentIndex_ + 1) % int(cdnHosts_.size());
  }
  out = urlOf(size_t(currentIndex_));
  return 0;
}

void ChannelPlayInfoManager::resetUseCount(int purpose) {
  if (purpose < 0 || purpose >= kPurposes) return;
  std::lock_guard<std::mutex> g(lock_);
  useCounts_[purpose] = 0;
}

int ChannelPlayInfoManager::currentUrl(std::string* out) const {
  if (!out) return -1;
  std::lock_guard<std::mutex> g(lock_);
  if (cdnHosts_.empty()) return -1;
  *out = urlOf(size_t(currentIndex_));
  return 0;
}

int ChannelPlayInfoManager::cdnUrl(int i, std::string& out) const {
  std::lock_guard<std::mutex> g(lock_);
  if (i < 0 || i >= int(cdnHosts_.size())) return -1;
  out = urlOf(size_t(i));
  return 0;
}

// The use counts are left alone, so the newly set host may be passed over before its full number
// of uses.
void ChannelPlayInfoManager::setCurrentCdnIndex(int i) {
  std::lock_guard<std::mutex> g(lock_);
  if (i >= 0 && i < int(cdnHosts_.size())) currentIndex_ = i;
}

int ChannelPlayInfoManager::currentCdnIndex() const {
  std::lock_guard<std::mutex> g(lock_);
  return currentIndex_;
}

// A fixed seed makes the host order repeatable, provided it is set before chooseStream() draws.
void ChannelPlayInfoManager::seedRandom(uint32_t seed) {
  std::lock_guard<std::mutex> g(lock_);
  rng_.seed(seed);
}

void ChannelPlayInfoManager::setStreamIdentity(const std::string& escapedUrl) {
  std::lock_guard<std::mutex> g(play().lock);
  play().identity = escapedUrl;
}

std::string ChannelPlayInfoManager::streamIdentity() {
  std::lock_guard<std::mutex> g(play().lock);
  return play().identity;
}

int ChannelPlayInfoManager::currentStreamType() { return play().type.load(); }

// Changing the type through here keeps the statistics in step with the atomic.
void ChannelPlayInfoManager::setCurrentStreamType(int type) {
  play().type = type;
  StatSetStreamType(type);
}

int ChannelPlayInfoManager::knownTypeCount() { return play().knownTypes.load(); }
void ChannelPlayInfoManager::setKnownTypeCount(int count) { play().knownTypes = count; }

std::string ChannelPlayInfoManager::currentStreamSid() {
  std::lock_guard<std::mutex> g(play().lock);
  return play().sid;
}

std::string ChannelPlayInfoManager::currentStreamSsrc() {
  std::lock_guard<std::mutex> g(play().lock);
  return play().ssrc;
}

bool ChannelPlayInfoManager::recordCurrentStreamFailure(double at) {
  std::string sid, ssrc;
  {
    // Copies sid and ssrc under one lock, so the pair belongs to the same choice, and releases it
    // before calling the history.
    std::lock_guard<std::mutex> g(play().lock);
    sid = play().sid;
    ssrc = play().ssrc;
  }
  if (sid.empty()) return false;
  return StreamFailureHistory::instance().add(sid, ssrc, currentStreamType(), at);
}

void ChannelPlayInfoManager::resetForTesting() {
  {
    std::lock_guard<std::mutex> g(play().lock);
    play().identity.clear();
    play().previousIdentity.clear();
    play().sid.clear();
    play().ssrc.clear();
  }
  setCurrentStreamType(0);
  play().knownTypes = 0;
  StreamFailureHistory::instance().clear();
}

}  // namespace front
