/*
 * Wraps one media engine at a time in a container view with a barrage layer, a loading overlay
 * and, for full screen, a set of controls. setPlayerContentString replaces the engine; the
 * engine's notifications come back through handlers that update isPlaying_ and the loading
 * overlay, queue calls to control_ and send events to the delegate. User actions on the overlays
 * travel the other way, mostly straight to the delegate. The engine pointer is guarded by
 * playerMutex_, while the delegate and parent view are held weakly. destory() is the full
 * teardown; stop() drops just the current engine.
 */
#include "room/KXPlayer.h"

#include <algorithm>

#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "room/KXLoadingManager.h"
#include "room/KXPlayerControls.h"
#include "room/KXPlayerNotifications.h"
#include "room/KXPlayerSettingsAccess.h"

namespace {

// The order matters: installMovieNotificationObservers pairs each name with the handler at the
// same index.
constexpr const char* kMovieNotifications[] = {
    media::kPlayerLoadStateDidChangeNotification,
    media::kPlayerPlaybackDidFinishNotification,
    media::kPlayerIsPreparedToPlayDidChangeNotification,
    media::kPlayerPlaybackStateDidChangeNotification,
};

KXLoadingManager& overlay() { return KXLoadingManager::sharedKXLoadingManager(); }

// any_cast needs the exact stored type, so both the const and non-const pointer are tried. Null,
// for any other sender, matches no observed engine.
const media::Player* senderOf(const base::Notification& n) {
    if (auto* p = std::any_cast<media::Player*>(&n.object)) return *p;
    if (auto* p = std::any_cast<const media::Player*>(&n.object)) return *p;
    return nullptr;
}

}  // namespace

KXPlayer::KXPlayer() = default;

KXPlayer::~KXPlayer() {
    base::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
    std::shared_ptr<media::Player> player;
    {
        // The pointer is swapped out under the lock and shut down after it is released. The mutex
        // is not recursive, so a call to player() from within shutdown() would otherwise deadlock.
        // discardPlayer and destory follow the same pattern.
        std::lock_guard<std::mutex> lock(playerMutex_);
        player.swap(player_);
    }
    if (player) player->shutdown();
}

std::shared_ptr<KXPlayer> KXPlayer::initWithParentView(const std::shared_ptr<ui::View>& parent,
                                                       std::weak_ptr<KXPlayerDelegate> delegate,
                                                       const KXPlayerConfig& config) {
    auto player = std::make_shared<KXPlayer>();
    player->parentView_ = parent;
    player->delegate_ = std::move(delegate);
    player->initData();
    player->addPlayerSubviewsWithConfig(config);
    // The observer holds a weak pointer, so the notification center does not keep the player
    // alive. The raw pointer passed as owner is the key by which the destructor and destory()
    // remove it.
    std::weak_ptr<KXPlayer> weak = player;
    base::NotificationCenter::defaultCenter().addObserver(
        kKXPlayerFullNotification,
        [weak](const base::Notification&) {
            if (auto self = weak.lock()) self->full();
        },
        player.get());
    return player;
}

void KXPlayer::initData() {
    isFullScreen_ = false;
    currentUseSoftDecode_ = true;
    isPlaying_ = false;
    isVideoLoaded_ = false;
    // -1 means no time is known yet; opening an address and finishing playback put both times back
    // to it.
    currenttime_ = -1.0;
    publishedtime_ = -1.0;
}

// A long side of 1000 gives a frame 660 wide and about 423 high, placed 20 points down.
ui::Rect KXPlayer::smallFrame() {
    const double longSide = ui::Screen::main().longSide();
    return {0, 20, longSide * 0.66, longSide * 0.66 * 436 / 680};
}

// Full short-side width at 16:9, so a short side of 640 gives a height of 360.
ui::Rect KXPlayer::getPortraitFrame() {
    const double shortSide = ui::Screen::main().shortSide();
    return {0, 20, shortSide, shortSide / 320 * 180};
}

// Views are added from back to front: video, barrage layer, loading overlay, play view. The
// controls join later through buildControls. Surfaces created afterwards go inside playerView_,
// which keeps the video beneath the barrage.
void KXPlayer::addPlayerSubviewsWithConfig(const KXPlayerConfig& config) {
    container_ = ui::View::create(smallFrame());
    container_->setBackgroundColor(ui::Color::black());
    container_->setIdentifier("playerContainer");
    if (auto parent = parentView_.lock()) parent->addSubview(container_);

    playerView_ = ui::View::create(container_->bounds());
    playerView_->setBackgroundColor(ui::Color::black());
    playerView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    container_->addSubview(playerView_);

    barrageView_ = config.makeBarrageView ? config.makeBarrageView() : nullptr;
    if (!barrageView_) barrageView_ = ui::View::create();
    barrageView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    container_->addSubview(barrageView_);
    const ui::Rect bounds = container_->bounds();
    barrageView_->setFrame({0, 0, bounds.width(), bounds.height() - 60});
    // The container's centre in the parent's coordinates: in the small layout the layer sits
    // 20 points below the container's middle.
    barrageView_->setCenter(container_->center());
    barrageView_->setAlpha(config.barrageConfig.alpha);
    barrageView_->setHidden(!config.barrageConfig.isOpen);

    overlay().addWithParentView(container_);
    overlay().showFirstLoading();

    playView_ = config.makePlayView ? config.makePlayView(container_->bounds()) : nullptr;
    if (!playView_) playView_ = ui::View::create(container_->bounds());
    container_->addSubview(playView_);
}

// Returns an owning copy, so the engine outlives the caller's use of it even if discardPlayer
// swaps it out meanwhile. Callers must expect null between streams.
std::shared_ptr<media::Player> KXPlayer::player() const {
    std::lock_guard<std::mutex> lock(playerMutex_);
    return player_;
}

void KXPlayer::discardPlayer() {
    std::shared_ptr<media::Player> player;
    {
        std::lock_guard<std::mutex> lock(playerMutex_);
        player.swap(player_);
    }
    // Without an engine this does nothing, so stop() may be followed by another discard, as
    // setPlayerContentString does.
    if (!player) return;
    player->shutdown();
    if (surface_) surface_->removeFromSuperview();
    surface_.reset();
    removeMovieNotificationObservers();
}

// Opens a new address in a new engine; engines are not reused. An engine that is still buffering
// has isPlaying_ false and skips stop(), so the separate discardPlayer() call is what removes it.
void KXPlayer::setPlayerContentString(const std::string& address) {
    if (isPlaying_) stop();
    discardPlayer();

    // Must follow the stop() above, which clears this flag.
    isVideoLoaded_ = true;
    publishedtime_ = -1.0;
    currenttime_ = -1.0;
    overlay().showFirstLoading();
    queueControl([](KXPlayerControlTarget& c) { c.playerBufferBegin(); });

    std::shared_ptr<media::Player> player;
    // The decoder is chosen when the address is opened, so changing currentUseSoftDecode_ takes
    // effect with the next address and not on the running engine.
    if (currentUseSoftDecode_) {
        media::PlayerOptions options = media::PlayerOptions::defaultOptions();
        // Loop filter skipped on non-reference frames; no frame skipped.
        options.setCodecOptionInt("skip_loop_filter", 8);
        options.setCodecOptionInt("skip_frame", -16);
        media::Player::setLogLevel(media::PlayerLogLevel::Debug);
        media::Player::setLogReport(true);
        player = media::Player::createSoftware(address, options);
    } else {
        player = media::Player::createMoviePlayer(address);
        player->setControlStyle(media::ControlStyle::None);
    }

    surface_ = ui::VideoSurfaceView::create(player->view());
    surface_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    surface_->setBackgroundColor(ui::Color::black());
    // Takes the container's present size, small or full screen; after that the autoresizing mask
    // keeps it in step when full() animates the container.
    surface_->setFrame(container_->bounds());
    surface_->setContentScaleFactor(ui::Screen::main().scale());
    surface_->setContentMode(ui::ContentMode::ScaleAspectFit);
    surface_->syncLook();
    player->setScalingMode(media::ScalingMode::AspectFit);
    player->setShouldAutoplay(true);
    playerView_->addSubview(surface_);

    {
        // Has to be stored before installMovieNotificationObservers, which takes the engine to
        // observe from player().
        std::lock_guard<std::mutex> lock(playerMutex_);
        player_ = player;
    }
    player->prepareToPlay();
    installMovieNotificationObservers();
}

void KXPlayer::play() {
    if (auto p = player()) p->play();
}

void KXPlayer::pause() {
    if (auto p = player()) p->pause();
}

// Ends the current stream but keeps the views, the controls and the full-screen observer, so
// another address can be opened afterwards.
void KXPlayer::stop() {
    isVideoLoaded_ = false;
    if (auto p = player()) p->stop();
    discardPlayer();
}

// Ends the settings and time updates of the controls before the engine goes. Unlike stop(), it
// also clears the loading overlay and drops the full-screen observer, so kKXPlayerFullNotification
// no longer reaches this object.
void KXPlayer::destory() {
    if (control_) {
        control_->destorySetting();
        control_->endUpdateTime();
    }
    removeMovieNotificationObservers();
    base::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
    std::shared_ptr<media::Player> player;
    {
        std::lock_guard<std::mutex> lock(playerMutex_);
        player.swap(player_);
    }
    if (player) {
        player->stop();
        player->shutdown();
    }
    if (surface_) surface_->removeFromSuperview();
    surface_.reset();
    overlay().removeAll();
}

double KXPlayer::getCurrentPlaybackTime() const {
    auto p = player();
    return p ? p->currentPlaybackTime() : 0;
}

double KXPlayer::getDuration() const {
    auto p = player();
    return p ? p->duration() : 0;
}

void KXPlayer::seekToPos(double seconds) {
    auto p = player();
    if (!p) return;
    const double duration = p->duration();
    // std::clamp requires the low bound not to exceed the high one, so a negative duration is
    // raised to 0. With a duration of 100, 130 seeks to 100 and -5 to 0; with a duration of 0
    // every request goes to the start.
    p->setCurrentPlaybackTime(std::clamp(seconds, 0.0, std::max(duration, 0.0)));
}

int64_t KXPlayer::getBufferingProgress() const {
    auto p = player();
    return p ? p->bufferingProgress() : 0;
}

// Toggles between the small frame and the whole screen. Each step reads isFullScreen_ as the state
// being left, so the flag must flip last.
void KXPlayer::full() {
    const ui::Rect target = isFullScreen_
        ? smallFrame()
        : ui::Rect{0, 0, ui::Screen::main().longSide(), ui::Screen::main().shortSide()};
    // The animation captures its own reference to the container, not the player.
    auto container = container_;
    // Full screen covers the page's info bar and chat column.
    if (!isFullScreen_) {
        if (auto parent = parentView_.lock()) parent->bringSubviewToFront(container_);
    }
    ui::Animator::animate(0.3, [container, target] { container->setFrame(target); });
    // Before the status bar: the overlays' first show must not show it again.
    showControls(!isFullScreen_);
    ui::Application::shared().setStatusBarHidden(!isFullScreen_);
    isFullScreen_ = !isFullScreen_;
}

// Builds the controls once and returns the same ones after that. They can be built hidden while
// the player is small, or by showControls on the first entry to full screen.
const std::shared_ptr<KXPlayerControls>& KXPlayer::buildControls() {
    if (controls_) return controls_;
    // The overlays start from the settings as they stand now.
    auto config = std::make_shared<KXPlayerConfig>();
    auto settings = KXPlayerSettingsAccess::current();
    config->isHardDecode = settings->hardDecode();
    config->barrageConfig.alpha = settings->barrageAlpha();
    // Taken from the layer itself, so a switch made through liveBarrageOpen or setPlayerConfig is
    // reflected here.
    config->barrageConfig.isOpen = !barrageView_->isHidden();
    // The controls get a weak pointer back to the player; a strong one would form a cycle, since
    // the player owns them.
    controls_ = KXPlayerControls::initWithFrame(container_->bounds(), weak_from_this(), config);
    controls_->setHidden(!isFullScreen_);
    container_->addSubview(controls_);
    // A control target that is already set stays in place.
    if (!control_) control_ = controls_;
    if (!isFullScreen_) controls_->closeAll();
    return controls_;
}

void KXPlayer::showControls(bool fullScreen) {
    // On the first entry full() has not flipped isFullScreen_ yet, so buildControls hides the new
    // controls and closes their overlays. That is why they are shown again right after.
    if (fullScreen && !controls_) {
        buildControls();
        controls_->setHidden(false);
        if (playView_) playView_->setHidden(true);
        return;
    }
    if (!controls_) return;
    if (fullScreen) {
        controls_->setHidden(false);
        // Hands the controls the style they already have, so re-entering full screen does not pick
        // a new one.
        controls_->setControlStyle(controls_->controlStyle());
    } else {
        controls_->closeAll();
        controls_->setHidden(true);
    }
    // The play view and the full-screen controls take turns: one is hidden while the other shows.
    if (playView_) playView_->setHidden(fullScreen);
}

// Goes further than the stalled branch of loadStateDidChange, which updates the overlay and
// controls but sends the delegate no event.
void KXPlayer::playerBufferBegin() {
    isPlaying_ = false;
    overlay().showLoading();
    queueControl([](KXPlayerControlTarget& c) { c.playerBufferBegin(); });
    sendEvent(kKXPlayerEventBufferBegin);
}

void KXPlayer::playerBufferingWithPercent(int32_t percent) {
    // 99 is passed on as progress; from 100 the stream counts as playing and the loading display
    // goes away.
    if (percent > 99) {
        isPlaying_ = true;
        overlay().hideAllLoading();
    }
    queueControl([percent](KXPlayerControlTarget& c) { c.playerBuffering(percent); });
}

// The argument is ignored. The delegate hears of the error at once, while the controls hear
// through queueControl, so the two must not depend on each other's order.
void KXPlayer::playError(const std::any&) {
    isPlaying_ = false;
    overlay().showLoadingError(kPlayErrorText);
    queueControl([](KXPlayerControlTarget& c) { c.playError(); });
    sendEvent(kKXPlayerEventPlayError);
}

// Null is stored and passed on like any other config, but leaves the barrage layer's visibility
// unchanged.
void KXPlayer::setPlayerConfig(const std::shared_ptr<KXPlayerConfig>& config) {
    playerConfig_ = config;
    if (control_) control_->setPlayerConfig(config);
    if (config) barrageView_->setHidden(!config->barrageConfig.isOpen);
}

// --- notifications

void KXPlayer::installMovieNotificationObservers() {
    auto p = player();
    // Kept for comparing addresses, not for access: it owns nothing and is not dereferenced by the
    // handlers.
    observed_ = p.get();
    if (!observed_) return;
    std::weak_ptr<KXPlayer> weak = weak_from_this();
    using Handler = void (KXPlayer::*)(const base::Notification&);
    // Same order as kMovieNotifications; a new entry needs its counterpart there and a change of
    // the loop bound.
    const Handler handlers[] = {&KXPlayer::loadStateDidChange, &KXPlayer::moviePlayBackDidFinish,
                                &KXPlayer::mediaIsPreparedToPlayDidChange, &KXPlayer::moviePlayBackStateDidChange};
    for (size_t i = 0; i < 4; ++i) {
        const Handler handler = handlers[i];
        base::NotificationCenter::defaultCenter().addObserver(
            kMovieNotifications[i],
            [weak, handler](const base::Notification& n) {
                auto self = weak.lock();
                // Drops notifications from other engines, such as one just replaced. The null
                // check matters because senderOf returns null for unknown senders, which would
                // otherwise equal a cleared observed_.
                if (!self || !self->observed_ || senderOf(n) != self->observed_) return;
                ((*self).*handler)(n);
            },
            this);
    }
}

// Removes by name so that the full-screen observer, registered under the same owner, survives a
// change of stream.
void KXPlayer::removeMovieNotificationObservers() {
    for (const char* name : kMovieNotifications)
        base::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this), name);
    // A notification that still arrives after this fails the observed_ check and is ignored.
    observed_ = nullptr;
}

void KXPlayer::loadStateDidChange(const base::Notification& n) {
    auto p = player();
    // The value carried by the notification is preferred to asking the engine, whose state may
    // have moved on or which may be gone already; with neither, it is 0.
    unsigned loadState = n.userInfo.isObject() && n.userInfo.isMember(media::kPlayerLoadStateUserInfoKey)
                             ? n.userInfo[media::kPlayerLoadStateUserInfoKey].asUInt()
                             : (p ? p->loadState() : 0u);
    const int playbackState = n.userInfo.isObject() && n.userInfo.isMember(media::kPlayerPlaybackStateUserInfoKey)
                                  ? n.userInfo[media::kPlayerPlaybackStateUserInfoKey].asInt()
                                  : (p ? static_cast<int>(p->playbackState()) : 0);
    base::logf(base::LogLevel::Debug, "player load state %u (playback %d)", loadState, playbackState);
    // The load state is a bit mask, and playable is tested before stalled, so a state with both
    // bits set counts as playable.
    if (loadState & media::LoadStatePlaythroughOK) {
        // Returning here leaves isPlaying_ and the loading overlay as they are until a later
        // notification.
        if (playbackState == 4 || playbackState == 5) return;  // seeking
        isPlaying_ = true;
        overlay().hideAllLoading();
        queueControl([](KXPlayerControlTarget& c) { c.playerBuffering(100); });
    } else if (loadState & media::LoadStateStalled) {
        isPlaying_ = false;
        overlay().showLoading();
        queueControl([](KXPlayerControlTarget& c) { c.playerBufferBegin(); });
    }
}

void KXPlayer::moviePlayBackDidFinish(const base::Notification& n) {
    // The object check is needed because indexing other JSON kinds by key is an error. On the
    // const object a missing key yields null, which ends up as reason -1.
    const Json::Value& reasonValue = n.userInfo.isObject() ? n.userInfo[media::kPlayerPlaybackDidFinishReasonUserInfoKey]
                                                           : Json::Value::nullSingleton();
    const int reason = reasonValue.isNumeric() ? reasonValue.asInt() : -1;
    base::logf(base::LogLevel::Info, "player finished, reason %d", reason);
    isPlaying_ = false;
    publishedtime_ = -1.0;
    currenttime_ = -1.0;
    isVideoLoaded_ = false;
    // The controls hear this for every reason, so after a playback error they get playFinished
    // first and playError next.
    queueControl([](KXPlayerControlTarget& c) { c.playFinished(); });
    // Reason -1 or an unknown number sends the delegate nothing.
    if (reason == static_cast<int>(media::FinishReason::PlaybackEnded) ||
        reason == static_cast<int>(media::FinishReason::UserExited)) {
        sendEvent(kKXPlayerEventFinished);
    } else if (reason == static_cast<int>(media::FinishReason::PlaybackError)) {
        playError();
    }
}

// Prepared does not mean playing: isPlaying_ waits for a playable load state, full buffering or
// playback state 1.
void KXPlayer::mediaIsPreparedToPlayDidChange(const base::Notification&) {
    base::log(base::LogLevel::Debug, "player prepared to play");
    queueControl([](KXPlayerControlTarget& c) { c.playerDidPrepared(); });
    sendEvent(kKXPlayerEventPrepared);
}

void KXPlayer::moviePlayBackStateDidChange(const base::Notification& n) {
    auto p = player();
    const int state = n.userInfo.isObject() && n.userInfo.isMember(media::kPlayerPlaybackStateUserInfoKey)
                          ? n.userInfo[media::kPlayerPlaybackStateUserInfoKey].asInt()
                          : (p ? static_cast<int>(p->playbackState()) : 0);
    base::logf(base::LogLevel::Debug, "player playback state %d", state);
    queueControl([state](KXPlayerControlTarget& c) { c.playbackStateDidChange(state); });
    switch (state) {
        case 0: isPlaying_ = false; sendEvent(kKXPlayerEventStopped); break;
        case 1: isPlaying_ = true; sendEvent(kKXPlayerEventPlaying); break;
        case 2: isPlaying_ = false; sendEvent(kKXPlayerEventPaused); break;
        case 3: isPlaying_ = false; sendEvent(kKXPlayerEventInterrupted); break;
        // isPlaying_ keeps its value here and no event is sent, so a seek during playback does not
        // look like a pause to the delegate.
        default: break;  // seeking and unknown states
    }
}

// Calls the delegate directly, on the caller's thread; once the delegate is gone, events are
// dropped.
void KXPlayer::sendEvent(int64_t event) {
    if (auto d = delegate_.lock()) d->playerEvent(event);
}

// control_ is looked up when the call runs, not when it is queued, so a target set in between
// still receives it. The weak pointer lets calls for a destroyed player lapse.
void KXPlayer::queueControl(std::function<void(KXPlayerControlTarget&)> call) {
    std::weak_ptr<KXPlayer> weak = weak_from_this();
    base::dispatchMain([weak, call = std::move(call)] {
        auto self = weak.lock();
        if (self && self->control_) call(*self->control_);
    });
}

// --- overlay actions

void KXPlayer::livePlayOrPauseClick(bool play) { play ? this->play() : pause(); }

void KXPlayer::videoPlayOrPauseClick(bool play) { play ? this->play() : pause(); }

void KXPlayer::liveBarrageOpen(bool open) {
    overlay().showMessage(open ? "弹幕已打开" : "弹幕已关闭");
    barrageView_->setHidden(!open);
    if (auto d = delegate_.lock()) d->playerBarrageOpen(open);
}

// The player stores no lock state of its own; it shows the message and leaves the rest to the
// delegate.
void KXPlayer::liveClickLock(bool locked) {
    overlay().showMessage(locked ? "屏幕已锁定" : "屏幕已解锁");
    if (auto d = delegate_.lock()) d->playerLock(locked);
}

void KXPlayer::videoClickLock(bool locked) { liveClickLock(locked); }

// Route and quality choices are passed on without touching the stream. The player knows no route
// table, so the picture changes when an address is opened through setPlayerContentString.
void KXPlayer::streamClickWithIndex(int64_t route) {
    if (auto d = delegate_.lock()) d->streamSelectIndex(route);
}

void KXPlayer::qualityClickWithType(int64_t quality) {
    if (auto d = delegate_.lock()) d->qualitySelectWithType(quality);
}

// The three back buttons differ just in the style number the delegate receives: 0 for live, 1 for
// video, 2 for chat.
void KXPlayer::livePortraitBackClick() {
    if (auto d = delegate_.lock()) d->portraitBackClickByStyle(0);
}

void KXPlayer::playerSettingTimeOn() { livePortraitBackClick(); }

void KXPlayer::videoPortraitBackClick() {
    if (auto d = delegate_.lock()) d->portraitBackClickByStyle(1);
}

void KXPlayer::chatBackClick() {
    if (auto d = delegate_.lock()) d->portraitBackClickByStyle(2);
}

void KXPlayer::liveSendGift(const std::any& gift, int64_t count) {
    if (auto d = delegate_.lock()) d->playerSendGift(gift, count);
}

void KXPlayer::liveSendText(const std::string& text) {
    if (auto d = delegate_.lock()) d->playerSendText(text, false);
}

// Shares playerSendText with typed text; the true flag is what marks a hotword.
void KXPlayer::liveClickHotword(const std::string& phrase) {
    if (auto d = delegate_.lock()) d->playerSendText(phrase, true);
}

void KXPlayer::chatGoLiveClick() {
    if (auto d = delegate_.lock()) d->playerChatStyleGoLive();
}

void KXPlayer::playerSettingSize(uint64_t index) {
    // The panel's order is the reverse of the stored one: index 0 stores 2, 1 stores 1 and 2
    // stores 0. Any other index stores 1.
    KXPlayerSettingsAccess::current()->setBarrageSizeType(index == 0 ? 2 : index == 2 ? 0 : 1);
}

void KXPlayer::playerSettingPos(uint64_t index) {
    // Index 0 stores 1, 1 stores 0 and 2 stores 2; a larger index is treated like 0.
    KXPlayerSettingsAccess::current()->setBarragePosType(index == 1 ? 0 : index == 2 ? 2 : 1);
}

// Applied to the visible layer at once and also stored, because buildControls reads the stored
// value when it sets up the controls.
void KXPlayer::playerSettingAlpha(double alpha) {
    barrageView_->setAlpha(alpha);
    KXPlayerSettingsAccess::current()->setBarrageAlpha(static_cast<float>(alpha));
}

void KXPlayer::playerSettingDecode(uint64_t type) {
    // Type 0 selects software decoding, any other value hardware. The delegate is just told;
    // currentUseSoftDecode_ is not changed here.
    if (auto d = delegate_.lock()) d->playerSelectSoftDecode(type == 0);
    if (control_) control_->showSetting(false);
}

void KXPlayer::playerSettingSleepIsOpen(bool) {}

void KXPlayer::playerSettingSleepTime(int64_t) {}

// --- status bar

void KXPlayer::setStatusBarHidden(bool hidden, bool isAnimation) {
    ui::Application::shared().setStatusBarHidden(
        hidden, isAnimation ? ui::StatusBarAnimation::None : ui::StatusBarAnimation::Fade);
}

void KXPlayer::setStatusBarStyle(int64_t style) {
    // Style 1 gives light content, and every other number falls back to the default style.
    ui::Application::shared().setStatusBarStyle(style == 1 ? ui::StatusBarStyle::LightContent
                                                           : ui::StatusBarStyle::Default);
}

void KXPlayer::setStatusBarHidden(bool hidden, bool isAnimation, int64_t style) {
    setStatusBarStyle(style);
    setStatusBarHidden(hidden, isAnimation);
}
