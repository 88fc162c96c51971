#pragma once
// The live video in the room page: a black container (picture, flying barrage layer, loading
// overlay and room player view) inside the page's view; opens stream addresses with one of the
// media player's two engines, turns the media player's notifications into numbered events for
// the room page, drives the loading overlay and toggles full screen on "full". In full
// screen its control overlays (KXPlayerControls) take the place of the room player view.
//
// Create it with initWithParentView and call it on the main thread; getCurrentPlaybackTime
// may be read from any thread (the P2P engines ask for it on theirs).
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/NotificationCenter.h"
#include "platform/media/Player.h"
#include "platform/ui/View.h"
#include "room/KXPlayerConfig.h"
#include "room/KXPlayerControlTarget.h"
#include "room/KXPlayerControlsDelegate.h"
#include "room/KXPlayerDelegate.h"
#include "platform/ui/render/VideoSurfaceView.h"

class KXPlayerControls;

class KXPlayer : public KXPlayerControlsDelegate, public std::enable_shared_from_this<KXPlayer> {
public:
    static constexpr const char* kPlayErrorText = "请切换其它线路";

    // Builds the views inside parent, shows the first-loading state and starts listening for
    // "full".
    static std::shared_ptr<KXPlayer> initWithParentView(const std::shared_ptr<ui::View>& parent,
                                                        std::weak_ptr<KXPlayerDelegate> delegate,
                                                        const KXPlayerConfig& config);
    ~KXPlayer() override;
    KXPlayer(const KXPlayer&) = delete;
    KXPlayer& operator=(const KXPlayer&) = delete;

    // --- playback
    // Discards the current media player, then opens address with the engine currentUseSoftDecode
    // chooses now.
    void setPlayerContentString(const std::string& address);
    void play();
    void pause();
    void stop();
    // Leaves the room: stops listening, shuts the media player down, detaches the overlay.
    void destory();
    // 0 without a media player.
    double getCurrentPlaybackTime() const;
    double getDuration() const;
    // Clamped to [0, duration].
    void seekToPos(double seconds);
    int64_t getBufferingProgress() const;
    static ui::Rect getPortraitFrame();

    void full();
    // The P2P front client's stall and refill reports.
    void playerBufferBegin();
    void playerBufferingWithPercent(int32_t percent);
    // A playback error (the argument is ignored).
    void playError(const std::any& ignored = {});
    void setPlayerConfig(const std::shared_ptr<KXPlayerConfig>& config);

    // --- the media player's notifications (registered for the current media player only)
    void loadStateDidChange(const base::Notification& notification);
    void moviePlayBackDidFinish(const base::Notification& notification);
    void mediaIsPreparedToPlayDidChange(const base::Notification& notification);
    void moviePlayBackStateDidChange(const base::Notification& notification);
    void installMovieNotificationObservers();
    void removeMovieNotificationObservers();

    // --- overlay actions
    void livePlayOrPauseClick(bool play) override;
    void videoPlayOrPauseClick(bool play);
    void liveBarrageOpen(bool open) override;
    void liveClickLock(bool locked) override;
    void videoClickLock(bool locked);
    void streamClickWithIndex(int64_t route) override;
    void qualityClickWithType(int64_t quality) override;
    void livePortraitBackClick() override;
    void videoPortraitBackClick();
    void chatBackClick() override;
    void liveSendGift(const std::any& gift, int64_t count) override;
    void liveSendText(const std::string& text) override;
    void liveClickHotword(const std::string& phrase) override;
    void chatGoLiveClick() override;
    // KXPlayerSettingProtocal
    void playerSettingSize(uint64_t index) override;
    void playerSettingPos(uint64_t index) override;
    void playerSettingAlpha(double alpha) override;
    void playerSettingDecode(uint64_t type) override;
    void playerSettingSleepIsOpen(bool open) override;
    void playerSettingSleepTime(int64_t minutes) override;
    void playerSettingTimeOn() override;

    // --- status bar (isAnimation true means at once, without the fade)
    static void setStatusBarHidden(bool hidden, bool isAnimation);
    static void setStatusBarStyle(int64_t style);
    static void setStatusBarHidden(bool hidden, bool isAnimation, int64_t style);

    // --- properties
    std::shared_ptr<ui::View> parentView() const { return parentView_.lock(); }
    const std::shared_ptr<ui::View>& container() const { return container_; }
    const std::shared_ptr<ui::View>& playerView() const { return playerView_; }
    std::shared_ptr<media::Player> player() const;
    // The current media player's picture in the tree; null between streams.
    const std::shared_ptr<ui::VideoSurfaceView>& videoSurface() const { return surface_; }
    const std::shared_ptr<ui::View>& barrageView() const { return barrageView_; }
    const std::shared_ptr<ui::View>& playView() const { return playView_; }
    std::shared_ptr<KXPlayerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KXPlayerDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::shared_ptr<KXPlayerControlTarget>& control() const { return control_; }
    // Another control target (tests); the player's own overlays come with full screen.
    void setControl(std::shared_ptr<KXPlayerControlTarget> control) { control_ = std::move(control); }
    // The control overlays, built the first time the player goes full screen (null before).
    const std::shared_ptr<KXPlayerControls>& controls() const { return controls_; }
    // The same, built now when they are not yet (hidden until full screen), so that the
    // room page can give them the room's routes, title and counts ahead of it.
    const std::shared_ptr<KXPlayerControls>& buildControls();
    std::shared_ptr<KXPlayerConfig> playerConfig() const { return playerConfig_.lock(); }

    bool isPlaying() const { return isPlaying_; }
    bool isVideoLoaded() const { return isVideoLoaded_; }
    bool isFullScreen() const { return isFullScreen_; }
    bool currentUseSoftDecode() const { return currentUseSoftDecode_; }
    void setCurrentUseSoftDecode(bool soft) { currentUseSoftDecode_ = soft; }
    // Always -1: nothing in this client learns the stream's publish time.
    double publishedtime() const { return publishedtime_; }
    double currenttime() const { return currenttime_; }

    // The container's frame outside full screen.
    static ui::Rect smallFrame();

    KXPlayer();  // use initWithParentView

private:
    void initData();
    void addPlayerSubviewsWithConfig(const KXPlayerConfig& config);
    // Shuts the media player down and takes its picture out of the tree.
    void discardPlayer();
    void sendEvent(int64_t event);
    void queueControl(std::function<void(KXPlayerControlTarget&)> call);
    // Full screen shows the overlays over the picture in place of the room player view.
    void showControls(bool fullScreen);

    std::weak_ptr<ui::View> parentView_;
    std::shared_ptr<ui::View> container_;
    std::shared_ptr<ui::View> playerView_;
    mutable std::mutex playerMutex_;
    std::shared_ptr<media::Player> player_;
    std::shared_ptr<ui::VideoSurfaceView> surface_;
    std::shared_ptr<ui::View> barrageView_;
    std::weak_ptr<KXPlayerDelegate> delegate_;
    std::shared_ptr<KXPlayerControlTarget> control_;
    std::shared_ptr<KXPlayerControls> controls_;
    std::shared_ptr<ui::View> playView_;
    std::weak_ptr<KXPlayerConfig> playerConfig_;
    const media::Player* observed_ = nullptr;  // the media player the four handlers listen to

    bool isPlaying_ = false;
    bool isVideoLoaded_ = false;
    bool isFullScreen_ = false;
    bool currentUseSoftDecode_ = true;
    double publishedtime_ = -1.0;
    double currenttime_ = -1.0;
};
