/*
 * Opens and closes plays for the app, with at most one session current, held in Entry. Opening
 * ends the old play, sets the pipe path, installs the client's hooks and then builds a P2PSession
 * from a copy of the stored options. Closing takes the session out, raises the stop flag and tears
 * the session down. Entry's `lock` is taken before either of its other two mutexes, and those two
 * are never held together. Getters copy the session pointer and answer with a default when there
 * is none.
 */
#include "p2p/front/jni/NativeP2PNew/NativeP2PNew/ROZazeroD2U.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <memory>

#include "p2p/front/jni/utils/base/ClientSettings.h"
#include "p2p/front/jni/global/ChannelPlayInfoManager.h"
#include "p2p/front/jni/utils/base/ClientHooks.h"
#include "p2p/front/jni/global/FifoWriter.h"
#include "p2p/front/jni/global/FrontServers.h"
#include "p2p/front/jni/utils/sources/ExternalPlaylistStream.h"
#include "p2p/front/jni/utils/peers/FlvPeers.h"
#include "p2p/front/jni/utils/base/P2PLog.h"
#include "p2p/front/jni/utils/stats/RealTimeStats.h"
#include "p2p/front/jni/utils/sources/TsLiveSource.h"

namespace front {
namespace {

// Builds the sources for a session when setSessionOptions supplied no factory.
class EntrySources : public StreamSourceFactory {
 public:
  explicit EntrySources(FlvLiveSourceOptions flv) : flv_(std::move(flv)) {
    // Filled only when unset, so a function given in the options wins; this default answers -1.0
    // without a player block.
    if (!flv_.cacheDuration) flv_.cacheDuration = &getPlayerCacheDuration;
  }
  std::unique_ptr<StreamSource> createFlv(const std::string& confUrl, std::shared_ptr<ChannelPlayInfoManager> playInfo,
                                          int pipeFd) override {
    // Works on a copy, because peers stored in flv_ would be shared with the next source. Peers
    // already given in the options are reused by each source.
    FlvLiveSourceOptions options = flv_;
    // Every play gets peers of its own: the tracker client and the UDP transport live and die
    // with their source.
    if (!options.peers) options.peers = std::make_shared<FlvPeers>(options.peerOptions);
    return std::make_unique<FlvLiveSource>(confUrl, std::move(playInfo), pipeFd, std::move(options));
  }
  std::unique_ptr<StreamSource> createTs(std::shared_ptr<ChannelPlayInfoManager> playInfo, int pipeFd,
                                         const std::string& userAgent) override {
    return std::make_unique<TsLiveSource>(std::move(playInfo), pipeFd, userAgent);
  }
  std::unique_ptr<StreamSource> createExternal(const std::string& infoUrl, int pipeFd,
                                               const std::string& userAgent) override {
    return ExternalPlaylistStream::open(infoUrl, pipeFd, userAgent);
  }

 private:
  FlvLiveSourceOptions flv_;
};

// Falls back to "unknown" when uname fails or gives an empty name.
std::string machineModel() {
  struct utsname u {};
  if (uname(&u) == 0 && u.machine[0]) return u.machine;
  return "unknown";
}

struct Entry {
  std::mutex lock;  // serialises opening and closing plays

  // The current session. Readers copy the pointer under `sessionLock` and use it outside, so a
  // getter never waits for a teardown (and a block that asks for the play time cannot deadlock).
  std::mutex sessionLock;
  std::shared_ptr<P2PSession> session;

  // Guards the fields below, which sessionOptions() reads for each open.
  std::mutex tuningLock;
  P2PSessionOptions options;
  FlvLiveSourceOptions flv;
  std::string deviceModel = machineModel();
};

Entry& entry() {
  static Entry e;
  return e;
}

// The copied pointer keeps the session alive for the caller even if endPlayLocked takes it out
// meanwhile.
std::shared_ptr<P2PSession> currentSession() {
  Entry& e = entry();
  std::lock_guard<std::mutex> g(e.sessionLock);
  return e.session;
}

// Runs before each session is constructed, so the sinks and the pipe writer factory are in place
// when it starts.
void installHooks() {
  ClientHooks::Sinks sinks;
  sinks.statusEvent = &cDispatchStatusEvent;
  sinks.countStall = &StatWriterStall;
  sinks.playerPosition = &getPlayerCurrentPosition;
  sinks.streamType = &ChannelPlayInfoManager::currentStreamType;
  sinks.statAdd = &StatAddByKey;
  sinks.sourceSwitch = &ReportSourceSwitch;
  ClientHooks::install(std::move(sinks));
  PipeWriter::installFactory([] { return std::make_unique<FifoWriter>(); });
}

P2PSessionOptions sessionOptions() {
  Entry& e = entry();
  std::lock_guard<std::mutex> g(e.tuningLock);
  P2PSessionOptions o = e.options;
  // Only the copy gets the default factory; e.options stays without one, so a later change to
  // e.flv reaches the next play.
  if (!o.sources) o.sources = std::make_shared<EntrySources>(e.flv);
  return o;
}

// The slot must be empty: replacing a session here would drop it without teardown().
void startSession(std::shared_ptr<P2PSession> session) {
  Entry& e = entry();
  std::lock_guard<std::mutex> g(e.sessionLock);
  e.session = std::move(session);
}

// Entry lock held, no session running.
std::string openLocked(const std::string& url) {
  std::string path = FifoWriter::playFilePath();
  int fd = ROZazeroD2U::createFifo(path);
  // Leaves before the pipe path or the hooks change; the empty string is the sign of failure.
  if (fd < 0) return "";
  // The session escapes the URL itself into the stream identity and the request's rtmp value;
  // handing it an escaped text would escape it twice.
  StatInitOnce();
  // Written on each open through here, over a model or player name that setClientInfo stored
  // earlier.
  ClientSettings::setModel(ROZazeroD2U::deviceModel());
  ClientSettings::setPlayerName(ROZazeroD2U::kPlayerName);
  P2PLOG("createP2P");
  // Set before the session exists, since a ready event reads this path.
  CCommunicatOC::setPipePath(path);
  installHooks();
  startSession(std::make_shared<P2PSession>(FrontServers::confUrl(), url, fd, sessionOptions()));
  return path;
}

}  // namespace

// The caller holds the entry lock. The slot is emptied first, so getters report no play at once
// instead of waiting for the teardown. Without a session nothing happens, and the stop flag stays
// as it was.
void ROZazeroD2U::endPlayLocked() {
  std::shared_ptr<P2PSession> session;
  {
    Entry& e = entry();
    std::lock_guard<std::mutex> g(e.sessionLock);
    session = std::move(e.session);
  }
  if (!session) return;
  // Raised before the teardown so that status events sent during it are dropped and do not reach
  // the app as failures.
  ClientSettings::stopFlag().store(1);
  session->teardown();
}

// The old play ends before the new blocks are stored, so events sent during its teardown cannot
// use them.
void ROZazeroD2U::creatP2PWithContentPath(const std::string& url, P2PResultBlock available,
                                          P2PResultBlock unavailable) {
  bool failed = false;
  {
    std::lock_guard<std::mutex> g(entry().lock);
    endPlayLocked();
    CCommunicatOC::setRequestBlocks(std::move(available), std::move(unavailable));
    if (deviceModel() == kSimulatorModel) {
      failed = true;
    } else {
      failed = openLocked(url).empty();
    }
  }
  // Outside the entry lock, so the block may open or close a play.
  if (failed) CCommunicatOC::callUnavailable();
}

// Signals failure by an empty path and leaves the stored request blocks as they are.
std::string ROZazeroD2U::creatP2PWithContentPath(const std::string& url) {
  std::lock_guard<std::mutex> g(entry().lock);
  endPlayLocked();
  return openLocked(url);
}

int ROZazeroD2U::createFifo(const std::string& path) { return FifoWriter::createFifo(path); }

// Creates no FIFO itself: the caller's path goes to the session as it is. The result is always 0.
int ROZazeroD2U::creatFifoWithFifoPath(const std::string& pipePath, const std::string& url) {
  std::lock_guard<std::mutex> g(entry().lock);
  endPlayLocked();
  CCommunicatOC::setPipePath(pipePath);
  installHooks();
  startSession(std::make_shared<P2PSession>(FrontServers::fakeConfUrl(), url, pipePath, sessionOptions()));
  return 0;
}

// Raises the stop flag even when no play runs. Blocks are cleared last, after the teardown and
// outside the entry lock, so their captures may call back in here when destroyed. The player
// blocks go too and have to be set again for the next play.
void ROZazeroD2U::closeP2P() {
  P2PLOG("closeP2P");
  {
    std::lock_guard<std::mutex> g(entry().lock);
    ClientSettings::stopFlag().store(1);
    endPlayLocked();
  }
  CCommunicatOC::clearBlocks();
}

bool ROZazeroD2U::isPlaying() { return currentSession() != nullptr; }

double ROZazeroD2U::getPlaytime() {
  auto s = currentSession();
  return s ? s->playTime() : 0.0;
}

double ROZazeroD2U::getCurrentPlayTime() {
  auto s = currentSession();
  return s ? s->currentPlayTime() : 0.0;
}

void ROZazeroD2U::setPlayerCurrentPositionCB(P2PTimeBlock block) { CCommunicatOC::setPositionBlock(std::move(block)); }

void ROZazeroD2U::setPlayerCacheDurationCB(P2PTimeBlock block) {
  CCommunicatOC::setCacheDurationBlock(std::move(block));
}

void ROZazeroD2U::playerPlayCard() { StatPlayerStall(); }
void ROZazeroD2U::playerVideoOut() { StatVideoOut(); }

std::string ROZazeroD2U::getRtmpUrl() {
  auto s = currentSession();
  // Either the session or its play info can be null; both cases give an empty string.
  auto info = s ? s->playInfo() : nullptr;
  return info ? info->rtmpUrl() : std::string();
}

void ROZazeroD2U::setClientId(const std::string& clientId) { ClientSettings::setClientId(clientId); }
void ROZazeroD2U::setPlatform(const std::string& platform) { ClientSettings::setPlatform(platform); }

// An empty argument leaves the stored value alone. partnerId is stored as the player name.
void ROZazeroD2U::setClientInfo(const std::string& platform, const std::string& clientId, const std::string& model,
                                const std::string& device, const std::string& partnerId) {
  if (!platform.empty()) ClientSettings::setPlatform(platform);
  if (!clientId.empty()) ClientSettings::setClientId(clientId);
  if (!model.empty()) ClientSettings::setModel(model);
  if (!device.empty()) ClientSettings::setDevice(device);
  if (!partnerId.empty()) ClientSettings::setPlayerName(partnerId);
  StatInitOnce();
}

void ROZazeroD2U::playerSetDebug(bool debug) { ClientSettings::setDebug(debug); }
void ROZazeroD2U::setWifiState(bool wifi) { ClientSettings::setWifiState(wifi); }
std::string ROZazeroD2U::getP2PVersion() { return ClientSettings::kVersion; }
void ROZazeroD2U::setNotificationHook(P2PNotificationHook hook) { CCommunicatOC::setNotificationHook(std::move(hook)); }

std::string ROZazeroD2U::deviceModel() {
  Entry& e = entry();
  std::lock_guard<std::mutex> g(e.tuningLock);
  return e.deviceModel;
}

// Read at the next open, where kSimulatorModel makes the block form of creatP2PWithContentPath
// fail without creating a pipe.
void ROZazeroD2U::setDeviceModel(const std::string& model) {
  Entry& e = entry();
  std::lock_guard<std::mutex> g(e.tuningLock);
  e.deviceModel = model;
}

// Works byte by byte: "a b" becomes "a%20b" and the byte 0xE9 becomes "%E9". A '%' is escaped as
// well, so text that is already escaped comes out escaped twice.
std::string ROZazeroD2U::encodeToPercentEscapeString(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // Unsigned, since a negative char would index outside kHex.
  for (unsigned char c : text) {
    bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string ROZazeroD2U::getDispatchNotificationNameWithDispatchStatus(int status) {
  return status == 0 ? "VideoDownloadStatus" : "";
}

void ROZazeroD2U::startP2PManagerWithUrl(const char* url, const char* cid) { (void)url, (void)cid; }

// These serve the next play; a running one was built from a copy of the earlier options.
void ROZazeroD2U::setSessionOptions(P2PSessionOptions options, FlvLiveSourceOptions flv) {
  Entry& e = entry();
  std::lock_guard<std::mutex> g(e.tuningLock);
  e.options = std::move(options);
  e.flv = std::move(flv);
}

void ROZazeroD2U::resetForTesting() {
  // Comes first so that the play is gone before its options and hooks are reset.
  closeP2P();
  {
    Entry& e = entry();
    std::lock_guard<std::mutex> g(e.tuningLock);
    e.options = {};
    e.flv = {};
    e.deviceModel = machineModel();
  }
  CCommunicatOC::resetForTesting();
  ClientHooks::reset();
}

}  // namespace front
