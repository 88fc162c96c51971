#pragma once
// The app's only door into the core engine: class methods over one process-wide facade that
// start the engine, create, close, pause and resume the live channel, pass the player's notices
// and turn engine events into delegate calls (on the engine's callback thread; the delegate hops
// to its own thread before touching UI). -14: the engine is not up; other results are the
// engine's own.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class HaldorNetDelegate {
public:
    virtual ~HaldorNetDelegate() = default;
    // id 0, 3, 1000 (the channel moved; text = play URL), 1001 (the channel failed; text = stream
    // URL); text absent when the engine gave none.
    virtual void callback(int32_t /*id*/, int32_t /*result*/, const std::optional<std::string>& /*buf*/) {}
};

class HaldorNet {
public:
    static constexpr int kNotUp = -14;
    static constexpr uint32_t kSpaceLimitMB = 1024;
    static constexpr uint32_t kPlaytimeIntervalMs = 2000;

    // Starts the engine on first use (folders "<documents>/config/" and "<documents>/cache/");
    // every call sets the delegate. 0, or -5, -15, -1 from the engine.
    static int NXInitHaldorNet(std::weak_ptr<HaldorNetDelegate> delegate);
    // Stops the engine and drops the facade. The player-time timer stops too: left running,
    // it would call a block of a page long gone; the next NXSetPlayerCurrentPlaytimeCB makes
    // a new one.
    static void ClearNxNet();
    static int NXGetPrivateVersion(std::string& out);
    static int NXEnableLog(bool enabled);
    // On 0, `playUrl` is "http://127.0.0.1:<port>/nxlive/<40 hex>"; left as it was otherwise.
    static int NXCreateChannel(const std::string& url, std::string& playUrl);
    static int NXCloseChannel();
    static int NXPauseChannel();
    static int NXResumeChannel();
    // The current channel's stream URL, what it took in over its life and what it sent to peers
    // (the demo and korvel-engine print them): 0, -12 without a current channel.
    struct ChannelTotals {
        std::string url;
        uint64_t cdnBytes = 0;
        uint64_t peerBytes = 0;
        uint64_t sentBytes = 0;  // to peers
        int peers = 0;
    };
    static int NXGetChannelTotals(ChannelTotals& out);
    static int NXNotifyChannelPlayed();
    static int NXNotifyChannelBuffering();
    // Needs the facade only: 0, or -14 before the first NXInitHaldorNet. The timer ticks
    // where `post` runs what it is given: the caller's run loop, so that the block runs on
    // the thread that set it (empty: on the timer's own thread).
    using Post = std::function<void(std::function<void()>)>;
    static int NXSetPlayerCurrentPlaytimeCB(std::function<double()> block, Post post = {});
    // The app's background and active notices (the app forwards them, the engine sees no
    // app notifications): pause and resume the player-time timer.
    static void NXApplicationDidEnterBackground();
    static void NXApplicationDidBecomeActive();

    // The documents folder the engine's folders go under: $KORVEL_HOME, else
    // ~/.local/share/korvel.
    static std::string DocumentsFolder();
    // Timer state (diagnostics and tests): exists, paused, and the number of ticks so far.
    static bool PlaytimeTimerValid();
    static bool PlaytimeTimerPaused();
    static uint64_t PlaytimeTicks();
    static bool EngineUp();
};
