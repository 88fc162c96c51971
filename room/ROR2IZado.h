#pragma once
// The app's one gateway to both P2P engines: the core engine behind HaldorNet and the front
// client. It turns the core engine's numbered events and the front client's blocks and
// notifications into the room page's three callbacks (failed, caching, caching finished).
//
// One process-wide instance, installed as the room page's KXP2PGateway. The core engine starts
// the first time the gateway is used (the room page's first stop) and is never stopped by it.
//
// Threads: the room page calls in on the main thread. The stored blocks run on whatever thread
// reports (the engine's callback thread, the front client's threads, or the caller's thread for
// an immediate open result); the room page moves them to the main queue itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "p2p/core/api/HaldorNet.h"
#include "room/KXP2PGateway.h"

class ROR2IZado : public KXP2PGateway,
                  public HaldorNetDelegate,
                  public std::enable_shared_from_this<ROR2IZado> {
public:
    using Block = std::function<void()>;

    // The play model's p2pType values.
    static constexpr int64_t kFrontClient = 0;
    static constexpr int64_t kCoreEngine = 1;
    // Core engine event ids the gateway acts on.
    static constexpr int32_t kChannelWindowReset = 1000;
    static constexpr int32_t kChannelFailed = 1001;

    static constexpr const char* kStartCachingNotification = "RVP2PStartCachingNatification";
    static constexpr const char* kCachingDidFinishNotification = "RVP2PCachingDidFinishNatification";
    static constexpr const char* kRequestFailNotification = "RVP2PRequestFailNatification";
    static constexpr const char* kStreamPathKey = "RVP2PStreamPathKey";

    // The process-wide gateway, made once.
    static std::shared_ptr<ROR2IZado> sharedROR2IZado();
    // A gateway of its own (tests; the app uses the shared one). Registers the notification
    // handlers at once; the engine starts on first use.
    static std::shared_ptr<ROR2IZado> create();
    ~ROR2IZado() override;
    ROR2IZado(const ROR2IZado&) = delete;
    ROR2IZado& operator=(const ROR2IZado&) = delete;

    // Opens a path for `url` through engine `type`. Any block may be empty.
    void createP2PType(int64_t type, const std::string& url, Success success, Signal failed, Signal caching,
                       Signal finished) override;
    // Closes both paths; safe with nothing open.
    void closeP2P() override;
    void notifyChannelPlayed() override;
    void notifyChannelBuffering();
    // front: hand the clock to the front client, else to the core engine.
    void setPlayerCurrentPlaytimeCB(std::function<double()> block, bool front) override;
    double getCurrentPlayTime() override;

    // Core engine events (engine callback thread). Only events naming the open channel (its
    // source URL, its loopback URL or the hash in it) act: a late one from a closed channel
    // must not end the play that followed it.
    void callback(int32_t id, int32_t result, const std::optional<std::string>& buf) override;

    // Front client notifications (posting thread).
    void p2pStartCaching();
    void p2pCachingDidFinish();
    void p2pRequestFail();

    Block startCaching() const;
    Block cachingFinished() const;
    Block failed() const;
    void setStartCaching(Block block);
    void setCachingFinished(Block block);
    void setFailed(Block block);

    // Whether this gateway has started the core engine (diagnostics and tests).
    bool engineStarted() const;

private:
    ROR2IZado();
    void registerNotifications();
    void ensureEngine();
    static void run(const Block& block);
    bool namesOpenChannel(const std::string& text) const;

    mutable std::mutex mutex_;  // the stored blocks: set on the main thread, read on the engines'
    Block startCaching_;
    Block cachingFinished_;
    Block failed_;
    std::string channelUrl_, channelPlayUrl_;  // the core engine's open channel; empty when none

    std::once_flag engineOnce_;
    bool engineStarted_ = false;
};
