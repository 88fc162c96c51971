/*
 * Routes open, close and clock calls to two P2P engines and brings their reports back through
 * three stored blocks. createP2PType stores the blocks before it opens anything; later events and
 * notifications fetch them under the mutex and run them after it is released. Calls that may need
 * the core engine go through ensureEngine first, which configures and starts it once. Closing ends
 * the channels but leaves the blocks stored.
 */
#include "room/ROR2IZado.h"

#include <arpa/inet.h>

#include <utility>

#include "app/ui/KXAppConfig.h"
#include "p2p/core/base/EngineSettings.h"

#include "p2p/front/jni/NativeP2PNew/NativeP2PNew/ROZazeroD2U.h"
#include "p2p/front/jni/utils/P2PLog.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Application.h"

std::shared_ptr<ROR2IZado> ROR2IZado::sharedROR2IZado() {
    static const std::shared_ptr<ROR2IZado> instance = create();
    return instance;
}

std::shared_ptr<ROR2IZado> ROR2IZado::create() {
    // The handlers need weak_from_this, which is still empty inside the constructor, so
    // registration waits until a shared_ptr owns the object. The private constructor also rules
    // out make_shared.
    std::shared_ptr<ROR2IZado> gateway(new ROR2IZado());
    gateway->registerNotifications();
    return gateway;
}

ROR2IZado::ROR2IZado() = default;

// The observers were added with this pointer as their owner, so one call removes them together.
ROR2IZado::~ROR2IZado() { base::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this)); }

void ROR2IZado::registerNotifications() {
    auto& center = base::NotificationCenter::defaultCenter();
    // A strong pointer in the handlers would let the notification centre keep the gateway alive,
    // and the destructor that removes them would never run. With a weak one, a notification that
    // arrives during destruction finds nothing to lock.
    std::weak_ptr<ROR2IZado> weak = weak_from_this();
    const void* owner = this;
    center.addObserver(
        kStartCachingNotification,
        [weak](const base::Notification&) {
            if (auto self = weak.lock()) self->p2pStartCaching();
        },
        owner);
    center.addObserver(
        kCachingDidFinishNotification,
        [weak](const base::Notification&) {
            if (auto self = weak.lock()) self->p2pCachingDidFinish();
        },
        owner);
    center.addObserver(
        kRequestFailNotification,
        [weak](const base::Notification&) {
            if (auto self = weak.lock()) self->p2pRequestFail();
        },
        owner);
    // The engine sees no app notifications: its player-time timer follows the app's
    // background and active state through these.
    center.addObserver(
        ui::kApplicationDidEnterBackground, [](const base::Notification&) { HaldorNet::NXApplicationDidEnterBackground(); },
        owner);
    center.addObserver(
        ui::kApplicationDidBecomeActive, [](const base::Notification&) { HaldorNet::NXApplicationDidBecomeActive(); },
        owner);
    // The front client's log lines are debug lines of the app's log, never the terminal's output.
    front::setLogSink([](const std::string& line) { base::log(base::LogLevel::Debug, line); });
    // The front client posts through its hook; its notifications go to the app's centre.
    front::ROZazeroD2U::setNotificationHook(
        [](const std::string& name, const Json::Value& userInfo, const std::any& object) {
            base::NotificationCenter::defaultCenter().post(name, userInfo, object);
        });
}

namespace {

// The engine's deployment values from config.json ("engine.*": the demo points them at the
// stand-in); a key left out keeps the engine's own default.
void applyEngineConfig() {
    auto& config = KXAppConfig::shared();
    // Works on a copy of the current settings and stores it whole at the end, so the keys that are
    // absent or of the wrong type change nothing.
    CEngineSettings s = CEngineSettings::Get();
    std::string redirect = config.string("engine.redirectHost", "");
    if (!redirect.empty()) s.liveRedirectHost = redirect;
    Json::Value allow = config.value("engine.allowPrivateTargets");
    if (allow.isBool()) s.agentAllowPrivateTargets = allow.asBool();
    Json::Value restart = config.value("engine.firstChannelRestart");
    if (restart.isBool()) s.liveFirstChannelRestart = restart.asBool();
    std::string tracker = config.string("engine.trackerHost", "");
    // One configured host fills both the tracker's name and its fallback, so a fallback stays on
    // the configured tracker.
    if (!tracker.empty()) s.vendorTrackerHost = s.vendorTrackerFallbackAddress = tracker;
    Json::Value trackerPort = config.value("engine.trackerPort");
    // The range check comes before the narrowing cast: 65536 would otherwise turn into port 0.
    if (trackerPort.isIntegral() && trackerPort.asInt64() > 0 && trackerPort.asInt64() <= 65535)
        s.vendorTrackerPort = uint16_t(trackerPort.asInt64());
    in_addr listen{};
    // inet_pton returns 1 only for a dotted IPv4 address; other text leaves the setting alone. The
    // stored value is in network byte order.
    if (inet_pton(AF_INET, config.string("engine.peerListenIp", "").c_str(), &listen) == 1)
        s.peerListenIp = listen.s_addr;
    CEngineSettings::Set(s);
}

}  // namespace

void ROR2IZado::ensureEngine() {
    // Threads that arrive during the first call wait here until it ends, so none goes on to an
    // engine that is still starting. The settings are stored before the engine is initialised.
    std::call_once(engineOnce_, [this] {
        applyEngineConfig();
        // The result is not looked at: an engine that did not come up answers -14 to every
        // open, which reports failure.
        HaldorNet::NXInitHaldorNet(weak_from_this());
        // engineStarted() can be called from a thread that never passed through call_once, so the
        // flag is written under the mutex it is read with.
        std::lock_guard<std::mutex> guard(mutex_);
        engineStarted_ = true;
    });
}

bool ROR2IZado::engineStarted() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return engineStarted_;
}

void ROR2IZado::run(const Block& block) {
    if (block) block();
}

void ROR2IZado::createP2PType(int64_t type, const std::string& url, Success success, Signal failed, Signal caching,
                              Signal finished) {
    ensureEngine();
    {
        // The blocks are in place before the open, so an event raised while it runs already
        // reaches this play. The lock ends with this scope because the event handlers take the
        // same mutex.
        std::lock_guard<std::mutex> guard(mutex_);
        startCaching_ = std::move(caching);
        cachingFinished_ = std::move(finished);
        // Copied, not moved: the open below still needs it to report an immediate failure.
        failed_ = failed;
    }
    if (type == kCoreEngine) {
        std::string playUrl;
        // The core engine answers at once: 0 means playUrl is filled, and success or failed runs
        // before this method returns. The front client answers through the blocks given to it.
        if (HaldorNet::NXCreateChannel(url, playUrl) != 0) {
            run(failed);
        } else if (success) {
            success(playUrl);
        }
    } else if (type == kFrontClient) {
        front::ROZazeroD2U::creatP2PWithContentPath(
            url,
            [success](const Json::Value& info) {
                if (!success) return;
                // A reply that is no object, or that has no string under the key, reaches success
                // as an empty path, so the receiver has to check for that.
                const Json::Value& path = info.isObject() ? info[kStreamPathKey] : Json::Value::nullSingleton();
                success(path.isString() ? path.asString() : std::string());
            },
            [failed](const Json::Value&) { run(failed); });
    }
}

void ROR2IZado::closeP2P() {
    // Even a close starts the engine when it is the gateway's first call, so the start-up cost
    // falls on that call and not on the first open.
    ensureEngine();
    front::ROZazeroD2U::closeP2P();
    HaldorNet::NXCloseChannel();
}

void ROR2IZado::notifyChannelPlayed() {
    ensureEngine();
    HaldorNet::NXNotifyChannelPlayed();
}

void ROR2IZado::notifyChannelBuffering() {
    ensureEngine();
    HaldorNet::NXNotifyChannelBuffering();
}

void ROR2IZado::setPlayerCurrentPlaytimeCB(std::function<double()> block, bool isFront) {
    ensureEngine();
    if (isFront) {
        front::ROZazeroD2U::setPlayerCurrentPositionCB(std::move(block));
    } else {
        // The block reads the room page's player: its ticks run on the main queue.
        HaldorNet::NXSetPlayerCurrentPlaytimeCB(std::move(block), [](std::function<void()> tick) {
            base::dispatchMain(std::move(tick));
        });
    }
}

double ROR2IZado::getCurrentPlayTime() { return front::ROZazeroD2U::getCurrentPlayTime(); }

// Both ids end in the failed block. For kChannelFailed the channel is closed first, because the
// block may open a new channel, which a later close would end.
void ROR2IZado::callback(int32_t id, int32_t /*result*/, const std::optional<std::string>& /*buf*/) {
    if (id == kChannelWindowReset) {
        run(failed());
    } else if (id == kChannelFailed) {
        HaldorNet::NXCloseChannel();
        run(failed());
    }
}

void ROR2IZado::p2pStartCaching() { run(startCaching()); }
void ROR2IZado::p2pCachingDidFinish() { run(cachingFinished()); }
void ROR2IZado::p2pRequestFail() { run(failed()); }

// Hands out a copy, so the block runs without the mutex held. A block that opens another path or
// replaces a block would otherwise deadlock, since std::mutex is not recursive.
ROR2IZado::Block ROR2IZado::startCaching() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return startCaching_;
}
ROR2IZado::Block ROR2IZado::cachingFinished() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return cachingFinished_;
}
ROR2IZado::Block ROR2IZado::failed() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return failed_;
}
void ROR2IZado::setStartCaching(Block block) {
    std::lock_guard<std::mutex> guard(mutex_);
    startCaching_ = std::move(block);
}
void ROR2IZado::setCachingFinished(Block block) {
    std::lock_guard<std::mutex> guard(mutex_);
    cachingFinished_ = std::move(block);
}
void ROR2IZado::setFailed(Block block) {
    std::lock_guard<std::mutex> guard(mutex_);
    failed_ = std::move(block);
}
