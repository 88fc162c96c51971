/*
 * Runs the live room page: it builds the player and side panels, loads the room's information and
 * gifts, plays the stream over P2P or from the CDN address and passes chat packets to the views.
 * The information reply fills model_, from which play(), the controls and the route report take
 * their settings. Late room and stream answers are checked against left_, the room ID or
 * playSession_ and dropped when they no longer fit. stop() and play() both advance playSession_;
 * leaveRoom() sets left_ and ends the page's work. Views are built before the requests go out,
 * because the replies write to them.
 */
#include "room/KXPlayController.h"

#include <algorithm>

#include "Network/Barrage/BarrageTool.h"
#include "account/KXAccountEnvironment.h"
#include "account/KXUserRich.h"
#include "account/KXUserSLevel.h"
#include "app/net/KXNetWorkManager.h"
#include "app/net/LiveTool.h"
#include "app/net/UserTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXNotifications.h"
#include "app/ui/KXSafe.h"
#include "chat/KXChatEnvironment.h"
#include "chat/KXEmojiFile.h"
#include "chat/KXPlayerBarrageView.h"
#include "chat/KXRoomBar.h"
#include "gifts/KXPlayerFullGiftView.h"
#include "gifts/KXPresentWebTool.h"
#include "gifts/KXTvrUserController.h"
#include "room/KXLiveControl.h"
#include "room/KXPlayerControls.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/ModelMap.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Screen.h"
#include "room/KXLiveRouteTool.h"
#include "room/KXLoadingManager.h"
#include "room/KXP2PGateway.h"
#include "room/KXPlayerNotifications.h"
#include "room/KXPlayerSettingsAccess.h"
#include "room/KXPlayerView.h"
#include "room/KXRoomGestureView.h"
#include "room/KXRoomHooks.h"
#include "room/KXRoomInfoView.h"

namespace {
constexpr const char* kEnterRoomPage = "enterRoom";

double longSide() { return ui::Screen::main().longSide(); }
double shortSide() { return ui::Screen::main().shortSide(); }
}  // namespace

std::shared_ptr<KXPlayController> KXPlayController::initWithPlayItem(const KXRoomConfig& config) {
    auto page = std::make_shared<KXPlayController>(config);
    // The hook gets its own copy, so a later change to one config doesn't show in the other. It
    // runs before the post, so observers of the page entry already find the room set.
    if (auto& set = KXRoomHooks::shared().setRoomConfig) set(std::make_shared<KXRoomConfig>(config));
    base::NotificationCenter::defaultCenter().post(kEnterRoomPage);
    return page;
}

KXPlayController::KXPlayController(const KXRoomConfig& config) : config_(std::make_shared<KXRoomConfig>(config)) {
    setTitle("直播间 " + config.ID);
}

KXPlayController::~KXPlayController() {
    // Repeats the last steps of leaveRoom() for a page that is freed without it; otherwise the
    // observers would stay registered under a dead pointer.
    base::NotificationCenter::defaultCenter().removeObserver(this);
    if (player_) player_->destory();
}

BarrageTool& KXPlayController::chat() const { return KXChatEnvironment::chatClient(); }

// ---------------------------------------------------------------- views

void KXPlayController::loadView() {
    // Laid out for landscape from the start: the long side is the width, whichever way the screen
    // is held.
    auto root = ui::View::create({0, 0, longSide(), shortSide()});
    root->setBackgroundColor(ui::Color::rgb(240, 240, 240));
    setView(root);
}

void KXPlayController::viewDidLoad() {
    // The order matters. setupData() comes last because startTigerTimer() returns at once without
    // roomFuncView_, and the gift panel filled by the gift reply hangs in barrageView_.
    addPlayer();
    setupSubviews();
    observe();
    setupData();
}

void KXPlayController::addPlayer() {
    if (player_) return;
    KXPlayerConfig config;
    auto settings = KXPlayerSettingsAccess::current();
    auto barrage = KXChatEnvironment::barrageConfig();
    config.barrageConfig.alpha = barrage->alpha;
    config.barrageConfig.isOpen = barrage->isOpen;
    // Without a settings object the player decodes in software.
    config.isHardDecode = settings && settings->hardDecode();
    // The page owns the player, and the player may keep these factories, so they hold the page
    // weakly; strong pointers could keep both alive for ever.
    std::weak_ptr<KXPlayController> weak = weakSelf();
    config.makeBarrageView = [weak]() -> std::shared_ptr<ui::View> {
        auto layer = KXPlayerBarrageView::create();
        // The page keeps only a weak pointer to the layer, so each use has to lock it and cope
        // with null.
        if (auto self = weak.lock()) self->flying_ = layer;
        return layer;
    };
    config.makePlayView = [weak](const ui::Rect& frame) -> std::shared_ptr<ui::View> {
        auto view = KXPlayerView::initWithFrame(frame);
        view->giftView->sendGiftHandle = [weak](const KXGiftModelPtr& gift, int64_t count) {
            if (auto self = weak.lock()) self->sendGift(gift, count);
        };
        if (auto self = weak.lock()) self->playView_ = view;
        return view;
    };
    player_ = KXPlayer::initWithParentView(view(), std::weak_ptr<KXPlayerDelegate>(self()), config);
}

// Splits the page at 66 % of the long side: with L = 1000 the info bar spans x 0 to 660, the
// function menu and the chat panel 660 to 1000. The chat panel starts where the menu ends and runs
// down to the bottom.
void KXPlayController::setupSubviews() {
    const double L = longSide(), S = shortSide();
    const ui::Rect small = KXPlayer::smallFrame();
    infoView_ = KXRoomInfoView::create({0, small.maxY(), 0.66 * L, kInfoBarHeight});
    view()->addSubview(infoView_);

    funcView_ = ui::View::create({0.66 * L, 0, 0.34 * L, kPanelTop});
    funcView_->setBackgroundColor(ui::Color::whiteColor());
    view()->addSubview(funcView_);
    roomFuncView_ = KXRoomFuncView::create(funcView_->bounds());
    roomFuncView_->delegate = std::weak_ptr<KXRoomFuncViewDelegate>(self());
    funcView_->addSubview(roomFuncView_);

    const ui::Rect func = funcView_->frame();
    barrageView_ = KXRoomBarrageView::create({0.66 * L, func.maxY(), func.width(), S - func.maxY()});
    barrageView_->delegate = std::weak_ptr<KXBarrageViewDelegate>(self());
    view()->addSubview(barrageView_);

    const ui::Rect panel = barrageView_->bounds();
    // Starts one row height above the panel's bottom, so the rest of its 265 points lies below the
    // edge.
    roomBar_ = KXRoomBar::create({0, panel.height() - KXRoomBar::kRowHeight, panel.width(), 265});
    roomBar_->setBackgroundColor(ui::Color::lightGray());
    roomBar_->delegate = std::weak_ptr<KXRoomBarDelegate>(self());
    barrageView_->addSubview(roomBar_);
    roomGesture_ = KXRoomGestureView::initWithFrame(panel, roomBar_->barHandle());
    // The gesture view covers the whole panel, so it goes below the bar, which then keeps the
    // touches in its own area.
    barrageView_->insertSubviewBelow(roomGesture_, roomBar_);
    roomBar_->setGestureView(roomGesture_);
    if (auto& show = KXRoomHooks::shared().showRecommendations) show(*this);
}

// All observers are registered under this, so a single removeObserver(this) drops them together,
// and they hold the page weakly.
void KXPlayController::observe() {
    auto& center = base::NotificationCenter::defaultCenter();
    std::weak_ptr<KXPlayController> weak = weakSelf();
    center.addObserver(kKXDecodeTypeChangedNotification, [weak](const base::Notification&) {
        // No stop() is needed for the P2P side: play() closes that path, takes a new session and,
        // for a CDN stream, reads the decoder setting again.
        if (auto self = weak.lock()) self->play();
    }, this);
    center.addObserver(KX_NOTIFICATION_USER_NEED_LOGIN, [weak](const base::Notification&) {
        if (auto self = weak.lock()) self->userNeedLogin();
    }, this);
    center.addObserver(KX_NOTI_PLAYER_NEED_BINDMOBILE, [weak](const base::Notification&) {
        if (auto self = weak.lock()) self->userNeedBindMobile();
    }, this);
    // Reloads whichever room is shown when the notification comes, not the one shown when the
    // observer was added. One block serves sign-in, sign-out and the network change.
    auto reload = [weak](const base::Notification&) {
        if (auto self = weak.lock(); self && !self->left_) self->reloadPlayItem(*self->config_);
    };
    center.addObserver(KX_NOTIFICATION_USER_SIGN_IN, reload, this);
    center.addObserver(KX_NOTIFICATION_USER_SIGN_OUT, reload, this);
    center.addObserver(KX_NOTIFICATION_NETWORK_CHANGED, [reload](const base::Notification& n) {
        // Only a true boolean under wifi reloads; a change to another network, or a notification
        // without the flag, leaves the room as it is.
        if (n.userInfo.isObject() && n.userInfo["wifi"].isBool() && n.userInfo["wifi"].asBool()) reload(n);
    }, this);
    // Full screen: the chat list only collects lines while the flying layer shows them.
    center.addObserver(KXChatEnvironment::kBarrageConfigChangedNotification, [weak](const base::Notification&) {
        if (auto self = weak.lock()) self->applyBarrageConfig();
    }, this);
    center.addObserver(kKXPlayerFullNotification, [weak](const base::Notification&) {
        // This notification is also what asks for the switch, as in portraitBackClickByStyle().
        // Reading isFullScreen() on a later turn lets the other observers act first, so the new
        // mode is seen whatever order they run in.
        base::dispatchMain([weak] {
            if (auto self = weak.lock(); self && self->barrageView_) self->barrageView_->setIsStopRefresh(self->isFullScreen());
        });
    }, this);
}

void KXPlayController::setupData() {
    // Set before loadRoomInfo(), whose reply leads to the chat connection, so the first packets
    // already have a listener.
    chat().setBarrageDelegate(std::weak_ptr<KXBarrageDelegate>(self()));
    chat().startTimer();
    startTigerTimer();
    loadRoomInfo();
    loadGifts();
}

// ---------------------------------------------------------------- room information

void KXPlayController::loadRoomInfo() {
    std::weak_ptr<KXPlayController> weak = weakSelf();
    // Copied for the reply to compare with, because config_ is replaced when the page switches
    // rooms.
    const std::string id = config_->ID;
    infoRequest_ = LiveTool::loadRoomInfoWithRoomId(
        id,
        [weak, id](const Json::Value& reply) {
            auto self = weak.lock();
            if (!self || self->left_ || self->config_->ID != id) return;  // left or switched meanwhile
            self->loadInfoSucceed(reply["data"]);
        },
        [weak](const Json::Value& reply) {
            base::log(base::LogLevel::Warning, "room information refused: " + KXSafe::stringFor(reply, "message"));
            // The server's own message goes to the log only; the viewer sees the fixed text.
            if (auto self = weak.lock(); self && !self->left_) KXLoadingManager::sharedKXLoadingManager().showLoadingError(kLoadFailedText);
        },
        [weak](const NetError& error) {
            base::log(base::LogLevel::Warning, "room information failed: " + error.message);
            if (auto self = weak.lock(); self && !self->left_) KXLoadingManager::sharedKXLoadingManager().showLoadingError(kLoadFailedText);
        });
}

// Rebuilds what depends on the room. The model comes first, since feedControls() and play() return
// without one; then the stream, the chat connection and the panels. Data that isn't an object
// changes nothing.
void KXPlayController::loadInfoSucceed(const Json::Value& data) {
    if (!data.isObject()) return;
    roomInfo_ = KXRoomInfo::fromJson(data);
    if (auto& set = KXRoomHooks::shared().setRoomInfo) set(roomInfo_);
    model_ = KXPlayLiveModel::initWithRoomInfo(*roomInfo_);
    feedControls();
    // Ends the previous room's stream, which reloadPlayItem() leaves running until the new
    // information is here.
    stop();
    play();

    auto& client = chat();
    // A room without flashvars passes a null JSON value in place of its server list.
    Json::Value servers = roomInfo_->flashvars ? roomInfo_->flashvars->getIPPort() : Json::Value();
    client.loadBarrageServerInfo(roomInfo_->uid, roomInfo_->nickname, roomInfo_->ID, servers);
    std::weak_ptr<KXPlayController> weak = weakSelf();
    // The result flag is ignored, so the panels refresh either way. The step goes through the main
    // queue because it touches views.
    client.loadChatRoomInfo(roomInfo_->uid, [weak](bool) {
        base::dispatchMain([weak] {
            auto self = weak.lock();
            if (!self || self->left_) return;
            if (self->infoView_) self->infoView_->refresh();
            if (self->barrageView_) self->barrageView_->updateFollowState(self->chat().isFollowed);
        });
    });
    if (barrageView_) barrageView_->updateBarrageView(roomInfo_->nickname);
    if (infoView_) infoView_->setRoomInfo(*roomInfo_);
    if (auto& show = KXRoomHooks::shared().showRecommendations) show(*this);
    rankView()->loadFansDataWithRoomId(roomInfo_->ID, roomInfo_->fansTitle);
    loadLoginUserInfo();
}

// ---------------------------------------------------------------- play and stop

bool KXPlayController::p2pAllowed() const { return model_ && KXP2PGateway::current() && model_->canOpenP2P(); }

// Starts the stream for the model's current route and quality, over P2P when the gateway and the
// model allow it, else from the CDN address. It closes an open P2P path but doesn't stop the
// player; that is the job of stop().
void KXPlayController::play() {
    if (!model_ || !player_ || left_) return;
    auto gateway = KXP2PGateway::current();
    if (gateway) gateway->closeP2P();
    // Each start gets its own number. If this call takes 5 and a stop() makes it 6, an address
    // that arrives for 5 no longer matches and is dropped.
    const uint64_t session = ++playSession_;
    if (p2pAllowed()) {
        model_->isPlayingByp2p = true;
        std::weak_ptr<KXPlayController> weak = weakSelf();
        // The engines answer on their own threads: every answer goes to the main queue and is
        // dropped once the page left or moved on to another session.
        auto onMain = [weak, session](std::function<void(KXPlayController&)> step) {
            base::dispatchMain([weak, session, step = std::move(step)] {
                auto self = weak.lock();
                if (self && !self->left_ && self->playSession_ == session) step(*self);
            });
        };
        gateway->createP2PType(
            model_->p2pType(), model_->getPlayUrl(),
            [onMain](const std::string& address) {
                onMain([address](KXPlayController& self) {
                    // A P2P stream is decoded in software whatever the user has set; only the CDN
                    // branch reads the setting. Both branches choose the decoder before they hand
                    // over the address.
                    self.model_->hardDecode = false;
                    self.player_->setCurrentUseSoftDecode(true);
                    self.player_->setPlayerContentString(address);
                    // The engines may still call the clock block after the player is gone, so it
                    // holds the player weakly and then answers 0.
                    std::weak_ptr<KXPlayer> player = self.player_;
                    if (auto g = KXP2PGateway::current()) {
                        g->setPlayerCurrentPlaytimeCB(
                            [player] {
                                auto p = player.lock();
                                return p ? p->getCurrentPlaybackTime() : 0.0;
                            },
                            self.model_->p2pType() == 0);  // 0: the front client reads the clock
                    }
                });
            },
            [onMain] {
                onMain([](KXPlayController& self) {
                    // stop() takes a new session, so further answers from the failed attempt are
                    // dropped. Both flags are set before play(), which asks the model again
                    // whether P2P may be used.
                    self.stop();
                    self.model_->isPlayingByp2p = false;
                    self.model_->p2pFailed = true;
                    self.play();
                });
            },
            [onMain] { onMain([](KXPlayController& self) { self.player_->playerBufferBegin(); }); },
            [onMain] { onMain([](KXPlayController& self) { self.player_->playerBufferingWithPercent(100); }); });
    } else {
        model_->isPlayingByp2p = false;
        auto settings = KXPlayerSettingsAccess::current();
        model_->hardDecode = settings && settings->hardDecode();
        player_->setCurrentUseSoftDecode(!model_->hardDecode);
        player_->setPlayerContentString(model_->getPlayUrl());
    }
    // Sent for both branches; with P2P it doesn't wait for the local address.
    sendCdnCommand();
}

void KXPlayController::stop() {
    // Comes before anything is closed, so answers set off by the closing are already out of date.
    ++playSession_;
    if (player_) player_->stop();
    if (auto gateway = KXP2PGateway::current()) gateway->closeP2P();
}

void KXPlayController::sendCdnCommand() {
    if (!model_) return;
    const auto& routes = model_->cdnArray();
    const auto route = static_cast<size_t>(model_->selectedRoute());
    // A negative route becomes a huge size_t, so this one test covers both ends of the range. With
    // two routes, 2 and -1 both fall back to the model's own cdn(), as does a route whose entry is
    // empty.
    std::string code = route < routes.size() && !routes[route].empty() ? routes[route][0] : model_->cdn();
    chat().sendCdnCommand(code, model_->selectedQuality());
}

// Both pickers end here, one keeping the quality and the other the route. A pick also leaves
// chat-only mode in the model and clears the retry count, so the new stream has its full number of
// replays.
void KXPlayController::selectRoute(int64_t route, int64_t quality) {
    if (!model_) return;
    model_->chatMode = false;
    model_->liveOrVideo = true;
    model_->retryCount = 0;
    model_->setSelectedRoute(route, quality);
    // Read back from the model, so the remembered choice is the one the model took, even if it
    // differs from the one asked for.
    KXLiveRouteTool::putRoute(model_->selectedRoute(), model_->selectedQuality());
    if (player_) player_->buildControls()->liveControl()->updateStreamQuality();
    stop();
    play();  // reports the route to the chat server
}

void KXPlayController::streamSelectIndex(int64_t route) { selectRoute(route, model_ ? model_->selectedQuality() : 0); }
void KXPlayController::qualitySelectWithType(int64_t quality) {
    selectRoute(model_ ? model_->selectedRoute() : 0, quality);
}

void KXPlayController::playerBarrageOpen(bool open) {
    // The config is shared, so it is changed before the announcement; observers that read it then
    // see the new value.
    KXChatEnvironment::barrageConfig()->isOpen = open;
    KXChatEnvironment::barrageConfigChanged();
    if (auto layer = flying_.lock()) layer->setHidden(!open);
}

void KXPlayController::playerSendText(const std::string& text, bool isHot) { chat().sendMsgCommand(text, isHot); }

void KXPlayController::playerSelectSoftDecode(bool soft) {
    // The setting is kept as hard decoding, hence the negation. The stream is reopened because
    // play() applies the decoder just before it sets the address.
    if (auto settings = KXPlayerSettingsAccess::current()) settings->setHardDecode(!soft);
    stop();
    play();
}

// ---------------------------------------------------------------- player events

bool KXPlayController::isOnline() const { return KXNetWorkManager::defaultManager().isReachable(); }
bool KXPlayController::isFullScreen() const { return player_ && player_->isFullScreen(); }
void KXPlayController::setChatClock(double stamp) { chat().setBeganTimeStamp(stamp); }

// Sets the chat clock from the player's events, reports play statistics through an optional hook
// and replays a live stream that ended. Events that come before the room information, or after
// leaving, are ignored.
void KXPlayController::playerEvent(int64_t event) {
    if (!model_ || left_) return;
    const bool live = model_->liveOrVideo;
    auto gateway = KXP2PGateway::current();
    // Use this only where p2pAllowed() holds, as that includes a gateway that isn't null. The core
    // engine is told that the picture is up and the clock gets -1; otherwise the clock takes the
    // front client's play position.
    auto asPlaying = [&] {
        if (model_->p2pType() == KXPlayLiveModel::kP2PCore) {
            gateway->notifyChannelPlayed();
            setChatClock(-1);
        } else {
            setChatClock(gateway->getCurrentPlayTime());
        }
    };
    switch (event) {
        case kKXPlayerEventPrepared:
            if (!live) break;
            if (auto& track = KXRoomHooks::shared().trackEvent) {
                Json::Value params(Json::objectValue);
                params["title"] = roomInfo_ ? roomInfo_->title : "";
                params["anchor"] = roomInfo_ ? roomInfo_->nickname : "";
                track("live_play_success", roomInfo_ ? roomInfo_->gameName : "", params);
            }
            if (p2pAllowed()) {
                asPlaying();
            } else {
                // A CDN stream has no engine clock, so the chat follows the player's own time.
                setChatClock(player_->currenttime());
            }
            break;
        case kKXPlayerEventPaused:
        case kKXPlayerEventStopped:
        case kKXPlayerEventInterrupted:
            // With no running picture there is no position to follow, so the chat clock gets -1.
            setChatClock(-1);
            break;
        case kKXPlayerEventPlaying:
            if (live && p2pAllowed()) asPlaying();
            break;
        case kKXPlayerEventBufferBegin:
            // Stalls are reported only while the network is reachable, so a lost connection
            // doesn't count as one.
            if (live && isOnline()) {
                if (auto& track = KXRoomHooks::shared().trackEvent) track("live_play_loading", "卡顿", Json::Value());
            }
            break;
        case kKXPlayerEventPlayError:
            if (live && isOnline() && !model_->chatMode) {
                if (auto& track = KXRoomHooks::shared().trackEvent) track("live_play_error", "解码失败", Json::Value());
            }
            break;
        case kKXPlayerEventFinished: {
            // An end calls for a replay only with a live picture and liveStatus 4, a value the
            // chat server's status notice can change during play.
            if (!live || model_->chatMode || model_->liveStatus != 4) break;
            // Tested before the count goes up. With a limit of 3, counts 0 to 3 each allow a
            // replay, which makes four, and the fifth end shows the error. selectRoute() and
            // playerChatStyleGoLive() set the count back to 0.
            if (model_->retryCount > kMaxRetries) {
                KXLoadingManager::sharedKXLoadingManager().showLoadingError(kLoadFailedText);
                break;
            }
            ++model_->retryCount;
            // Replaying opens a new media player: not inside the old one's notification.
            std::weak_ptr<KXPlayController> weak = weakSelf();
            base::dispatchMain([weak] {
                auto self = weak.lock();
                if (!self || self->left_ || !self->model_) return;
                self->stop();
                // A P2P stream that ended is marked as failed after stop() and before play(), so
                // the model already knows when it is asked about P2P again.
                if (self->model_->isPlayingByp2p) {
                    self->model_->p2pFailed = true;
                    self->model_->isPlayingByp2p = false;
                }
                self->play();
            });
            break;
        }
        default:
            break;
    }
}

// ---------------------------------------------------------------- chat

void KXPlayController::addChatLine(const Json::Value& packet, int64_t type) {
    if (barrageView_) barrageView_->addMessage(packet, type);
}

void KXPlayController::didRecivedCntChange(int64_t count) {
    // Kept as well as shown, because feedControls() needs the count when it fills the controls
    // again.
    viewers_ = count;
    if (infoView_) infoView_->setOnline(count);
    if (player_) player_->buildControls()->liveControl()->setUsersNum(count);
}

// The gift pack item in the menu is shown only for a game with a partner name; for other games the
// method ends there. The panel gets its game name for everyone, but the list is requested only for
// a signed-in user.
void KXPlayController::didLoginBarrageServer(const Json::Value& packet) {
    addChatLine(packet, 5);
    const std::string game = partnerGameName(roomInfo_ ? roomInfo_->gameId : "");
    if (roomFuncView_) roomFuncView_->setPresentItemHidden(game.empty());
    if (game.empty()) return;
    presentView()->setGameName(game);
    if (!KXRoomHooks::shared().signedIn()) return;
    std::weak_ptr<KXPlayController> weak = weakSelf();
    KXPresentWebTool::requestUserPresentInfo([weak](const std::vector<KXPresentInfoPtr>& list, int64_t) {
        auto self = weak.lock();
        if (self && !self->left_) self->presentView()->updateSubviewsWithModels(list);
    });
}

// An empty name means that the game has no partner panel, which is the answer for any ID but these
// two.
std::string KXPlayController::partnerGameName(const std::string& gameId) {
    if (gameId == "13") return "霜河令";
    if (gameId == "105") return "霜河令手游";
    return "";
}

void KXPlayController::didRecivedGift(const Json::Value& packet, const std::string&) { addChatLine(packet, 1); }

void KXPlayController::didRecivedBarrage(const Json::Value& packet, const std::string& text, const ui::Color& color) {
    addChatLine(packet, 0);
    // The chat list gets the line in either mode; the flying layer gets it only in full screen,
    // where the list stops refreshing.
    if (isFullScreen()) sendToPlayerBarrage({KXBarrageData::TypeChat, text, color});
}

void KXPlayController::didRecivedNotice(const Json::Value&, const std::string& text) {
    ui::AlertView::create(kNoticeTitle, text, "确定")->show();
}

void KXPlayController::didRecivedBarrageMessage(const Json::Value&, const std::string& text) {
    // System messages appear on the flying layer alone, so outside full screen nothing is shown
    // for them.
    if (isFullScreen()) sendToPlayerBarrage({KXBarrageData::TypeSystem, text, ui::Color::rgb(255, 255, 0)});
}

void KXPlayController::didRecivedWelcome(const Json::Value& packet, const std::string&) { addChatLine(packet, 2); }

void KXPlayController::didRecivedFirework(const Json::Value& packet) {
    const std::string cmdid = KXSafe::stringFor(packet, "cmdid");
    if (cmdid == "firebro") {
        if (barrageView_) barrageView_->addFireworks(packet);
    } else if (cmdid == "Level.FwGet") {
        if (barrageView_) barrageView_->getFireworkAward(packet);
    } else if (cmdid == "Level.FwList") {
        if (barrageView_) barrageView_->explodeFirework(packet);
    } else if (cmdid == "usefire") {
        const std::string code = KXSafe::stringFor(packet, "code");
        // Only a code that is neither 0 nor empty counts as a failure; a successful use shows no
        // message here.
        if (code != "0" && !code.empty()) CommonFunc::showMessage(kFireworkFailed, view());
    }
}

void KXPlayController::didRecivedBlockUserNotify(const Json::Value& packet) {
    auto user = KXRoomHooks::shared().currentUser();
    const std::string blocked = KXSafe::stringFor(packet, "blockuid");
    // The notice about the signed-in user's own block stays out of the list. The test for an empty
    // uid keeps an empty blockuid from matching a user who has none.
    if (user && KXRoomHooks::shared().signedIn() && !user->uid.empty() && blocked == user->uid) return;
    addChatLine(packet, 4);
}

void KXPlayController::didRecivedLiveStatusChangedNotify(const Json::Value& packet) {
    if (model_ && packet.isObject() && packet.isMember("status")) {
        // atoll gives 0 for text that isn't a number; like any value but 4, that keeps
        // playerEvent() from replaying an ended stream.
        model_->liveStatus = std::atoll(KXSafe::stringFor(packet, "status").c_str());
    }
}

void KXPlayController::connectionStatusChanged(int64_t state) {
    base::logf(base::LogLevel::Debug, "room %s: chat connection state %lld", config_->ID.c_str(),
               static_cast<long long>(state));
    if (state != BarrageTool::StateLoggedIn) return;
    auto& client = chat();
    if (client.userFansPermission == 40) client.setGirlEmoPermission(0x7FFF);
    // play() has sent this before, but loadInfoSucceed() calls play() ahead of naming the chat
    // server, so the route is reported again once the login is through.
    sendCdnCommand();
    if (model_) model_->permisType = client.userFansPermission;
    startTigerTimer();
    if (infoView_) infoView_->refresh();
    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_PLAYER_LOGIN_CHAT);
}

void KXPlayController::didRecivedErrorCode(const std::string& code) {
    // Other codes are ignored. For 59 the sign-out request goes first; the local user data is
    // reset and the alert shown only when it succeeds.
    if (code != "59") return;
    UserTool::logout(
        [](const Json::Value&) {
            if (auto& reset = KXRoomHooks::shared().resetUserData) reset();
            CommonFunc::showAlert(kSignedInElsewhere);
        },
        {}, {});
}

void KXPlayController::didRecivedTips(const Json::Value& packet) {
    if (KXSafe::stringFor(packet, "cmdid") != "notetips") return;
    const std::string tips = KXSafe::stringFor(packet, "tips");
    if (!tips.empty()) CommonFunc::showMessage(tips, view());
}

void KXPlayController::updateFollowState(bool followed) {
    // The chat client holds the follow state, so it is updated before the info view refreshes.
    chat().setIsFollowed(followed);
    if (infoView_) infoView_->refresh();
}

void KXPlayController::sendToPlayerBarrage(KXBarrageData data) {
    if (data.text.empty()) return;
    // Only text with both brackets can hold an emoji code, so other lines skip the filter. The
    // filter may leave nothing over, and an empty line isn't flown.
    if (data.text.find('[') != std::string::npos && data.text.find(']') != std::string::npos) {
        data.text = KXEmojiFile::sharedKXEmojiFile().filterEmojiTextByText(data.text);
        if (data.text.empty()) return;
    }
    if (auto layer = flying_.lock()) layer->addBarrage(data);
}

// ---------------------------------------------------------------- gifts

void KXPlayController::loadGifts() {
    std::weak_ptr<KXPlayController> weak = weakSelf();
    const std::string id = config_->ID;
    // Ends a request still under way, so two lists don't compete. The ID test in the reply also
    // drops a list for a room left meanwhile.
    KXNetWorkManager::defaultManager().cancel(giftRequest_);
    giftRequest_ = LiveTool::loadLiveGift(
        id,
        [weak, id](const Json::Value& reply) {
            auto self = weak.lock();
            if (!self || self->left_ || self->config_->ID != id) return;
            // One list feeds the full-screen gift view, the chat panel's gift view and the live
            // control; gifts_ keeps it for a later feedControls().
            self->gifts_ = KXGiftModel::listFromJson(reply["data"]);
            if (auto view = self->playView_.lock()) view->giftView->setGiftArr(self->gifts_);
            self->giftView()->setDataArr(self->gifts_);
            if (self->player_) self->player_->buildControls()->liveControl()->setGiftes(self->gifts_);
        },
        [](const Json::Value& reply) {
            base::log(base::LogLevel::Warning, "gift list refused: " + KXSafe::stringFor(reply, "message"));
        },
        [](const NetError& error) { base::log(base::LogLevel::Warning, "gift list failed: " + error.message); });
}

// Built hidden on first use, inside the chat panel. The result is null as long as there is no chat
// panel.
const std::shared_ptr<KXNewGiftView>& KXPlayController::giftView() {
    if (!giftView_ && barrageView_) {
        giftView_ = KXNewGiftView::create(barrageView_->bounds());
        giftView_->setHidden(true);
        giftView_->setDelegate(std::weak_ptr<KXNewGiftViewDelegate>(self()));
        barrageView_->addSubview(giftView_);
    }
    return giftView_;
}

std::shared_ptr<ui::Button> KXPlayController::roomBarGiftButton() const {
    return roomBar_ ? roomBar_->giftBtn.lock() : nullptr;
}

void KXPlayController::barGiftBtnClicked() {
    auto& panel = giftView();
    if (!panel) return;
    barrageView_->bringSubviewToFront(panel);
    panel->setHidden(false);
    panel->showViewWithAnimation();
}

void KXPlayController::newGiftViewSendGiftWithModel(const KXGiftModelPtr& model, int64_t num) { sendGift(model, num); }

void KXPlayController::playerSendGift(const std::any& gift, int64_t count) {
    // The pointer form of any_cast gives null for another type instead of throwing, and sendGift()
    // answers a null gift with its alert.
    const auto* model = std::any_cast<KXGiftModelPtr>(&gift);
    sendGift(model ? *model : nullptr, count);
}

// Works in two steps: it fetches the user's balances, and acceptRich() then checks them and sends
// the gift. If the server refuses the balances, its message is shown and no gift goes out.
void KXPlayController::sendGift(const std::shared_ptr<KXGiftModel>& gift, int64_t num) {
    if (!gift) {
        CommonFunc::showAlert(kNoGift);
        return;
    }
    // The balances belong to a signed-in user: ask for a sign-in rather than send a request
    // the server can only refuse.
    if (!KXRoomHooks::shared().signedIn()) {
        userNeedLogin();
        return;
    }
    std::weak_ptr<KXPlayController> weak = weakSelf();
    UserTool::getUserRich(
        [weak, gift, num](const Json::Value& reply) {
            if (auto self = weak.lock()) self->acceptRich(gift, num, reply["data"]);
        },
        [](const Json::Value& reply) { CommonFunc::showAlert(KXSafe::stringFor(reply, "message")); }, {});
}

// Decides on the balances just fetched. Five gifts at 10 cost 50: with 120 gold and 30 coins a
// gold gift goes out and leaves 70 and 30, while a coin gift is refused.
void KXPlayController::acceptRich(const std::shared_ptr<KXGiftModel>& gift, int64_t num, const Json::Value& data) {
    auto rich = KXUserRich::fromJson(data);
    if (auto user = KXRoomHooks::shared().currentUser()) user->rich = rich;
    // A balance missing from the reply counts as 0, so only a gift that costs nothing can pass on
    // it.
    const int64_t coin = rich && rich->coin ? rich->coin->count : 0;
    const int64_t gold = rich && rich->gold ? rich->gold->count : 0;
    const int64_t cost = gift->price * std::max<int64_t>(num, 0);
    // Coin gifts are type 1; every other type is paid in gold, so none goes out unchecked.
    const bool coinGift = gift->coinType == 1;
    if (coinGift && coin < cost) {
        CommonFunc::showAlert(kNoCoin);
        return;
    }
    if (!coinGift && gold < cost) {
        auto alert = ui::AlertView::create("提示", kNoGold, "取消", {kRecharge});
        std::weak_ptr<KXPlayController> weak = weakSelf();
        alert->onButton = [weak](ui::AlertBase& a, int index) {
            // A negative index has no title, so it is ruled out before the lookup. The button is
            // known by its title, not by its position.
            if (index < 0 || a.buttonTitles()[static_cast<size_t>(index)] != kRecharge) return;
            auto self = weak.lock();
            if (self && KXRoomHooks::shared().presentPopup) {
                KXRoomHooks::shared().presentPopup(*self, KXRoomHooks::Popup::Recharge);
            }
        };
        alert->show();
        return;
    }
    Json::Value send(Json::objectValue);
    send["name"] = gift->name;
    send["gift"] = gift->ID;
    send["count"] = Json::Int64(num);
    send["classifier"] = gift->classifier;
    send["mobileimg"] = gift->mobileimg;
    send["icon"] = gift->icon;
    chat().sendGiftCommand(send);
    // Only the balance that pays goes down. The figures are worked out here, without waiting for
    // the server's answer to the gift, and go to both the full-screen view and the optional
    // callback.
    const int64_t goldLeft = coinGift ? gold : gold - cost;
    const int64_t coinLeft = coinGift ? coin - cost : coin;
    if (auto view = playView_.lock()) view->giftView->updateAccountInfo(goldLeft, coinLeft);
    if (updateAccountInfo) updateAccountInfo(goldLeft, coinLeft);
}

// ---------------------------------------------------------------- overlays

void KXPlayController::feedControls() {
    // Fills the controls from what has arrived so far and skips the rest, since the viewer count,
    // the room information and the gifts come separately.
    if (!player_ || !model_) return;
    auto& controls = player_->buildControls();
    controls->liveControl()->setLiveModel(model_);
    controls->liveControl()->updateStreamQuality();
    // A count from the chat server wins, even 0; -1 means none yet. With viewers_ at -1 and online
    // "250" the controls show 250, and with neither source the count is left alone.
    const int64_t viewers = viewers_ >= 0 ? viewers_ : roomInfo_ ? std::atoll(roomInfo_->online.c_str()) : -1;
    if (viewers >= 0) controls->liveControl()->setUsersNum(viewers);
    if (roomInfo_) controls->setVideoTitle(roomInfo_->title);
    if (!gifts_.empty()) controls->liveControl()->setGiftes(gifts_);
    if (model_->chatMode) controls->setControlStyle(KXPlayerControls::kChat);
}

void KXPlayController::setChatMode(bool on) {
    if (!model_) return;
    // The model's flag and the control style change together. While the flag is set, playerEvent()
    // neither replays an ended stream nor reports play errors.
    model_->chatMode = on;
    if (player_) player_->buildControls()->setControlStyle(on ? KXPlayerControls::kChat : KXPlayerControls::kLive);
}

void KXPlayController::portraitBackClickByStyle(int64_t) {
    // The notification asks for a switch of mode, so it is posted only when there is a full screen
    // to leave.
    if (isFullScreen()) base::NotificationCenter::defaultCenter().post(kKXPlayerFullNotification);
}

void KXPlayController::playerChatStyleGoLive() {
    setChatMode(false);
    // Live play starts over with its full number of replays, whatever was used up before.
    if (model_) model_->retryCount = 0;
    stop();
    play();
}

void KXPlayController::applyBarrageConfig() {
    auto config = KXChatEnvironment::barrageConfig();
    auto layer = flying_.lock();
    // The layer exists only once the player has asked for it, and a change of config may come
    // earlier or after it is gone.
    if (!config || !layer) return;
    layer->setAlpha(config->alpha);
    layer->setHidden(!config->isOpen);
}

// ---------------------------------------------------------------- popups

void KXPlayController::userNeedLogin() {
    if (auto& present = KXRoomHooks::shared().presentPopup) present(*this, KXRoomHooks::Popup::Login);
}

void KXPlayController::userNeedBindMobile() {
    if (auto& present = KXRoomHooks::shared().presentPopup) present(*this, KXRoomHooks::Popup::BindPhone);
}

// ---------------------------------------------------------------- switching and leaving

void KXPlayController::reloadPlayItem(const KXRoomConfig& requested) {
    // A page that has left can't take another room, because leaveRoom() has destroyed its player.
    if (left_) return;
    // The caller may pass *config_ itself, which the assignment below frees: copy it first.
    const KXRoomConfig config = requested;
    config_ = std::make_shared<KXRoomConfig>(config);
    if (auto& set = KXRoomHooks::shared().setRoomConfig) set(std::make_shared<KXRoomConfig>(config));
    setTitle("直播间 " + config.ID);
    // The lottery panel outlives a switch: its draws go to the room now shown.
    if (lotteryView_) lotteryView_->roomId = config.ID;
    viewers_ = -1;  // the next room's own count until its chat server reports one
    // The old information request ends here and the old gift request inside loadGifts(), so
    // neither reply reaches the new room.
    KXNetWorkManager::defaultManager().cancel(infoRequest_);
    // The chat is closed and emptied before the new room is requested, so lines of two rooms don't
    // mix. The player isn't stopped here; loadInfoSucceed() does that.
    chat().closeSocket();
    chat().resetBarrageData();
    if (barrageView_) barrageView_->resetUI();
    KXLoadingManager::sharedKXLoadingManager().showFirstLoading();
    loadRoomInfo();
    loadGifts();
}

// Takes the page apart once. left_ is set first, so replies and player events that come in during
// the teardown return early, and a second call does nothing.
void KXPlayController::leaveRoom() {
    if (left_) return;
    left_ = true;
    KXNetWorkManager::defaultManager().cancelAllMainRequests();
    auto& client = chat();
    client.stopTimer();
    if (auto layer = flying_.lock()) layer->stopBarrageRoll();
    if (barrageView_) barrageView_->stopFireWorkTimer();
    if (tiger_) tiger_->resetManager();
    KXNetWorkManager::defaultManager().cancel(giftRequest_);
    auto& hooks = KXRoomHooks::shared();
    // Null tells the holders behind the hooks that no room is open any more.
    if (hooks.setRoomConfig) hooks.setRoomConfig(nullptr);
    if (hooks.setRoomInfo) hooks.setRoomInfo(nullptr);
    client.closeSocket();
    client.resetBarrageData();
    // The new session makes engine answers still in the queue out of date. The player is stopped
    // and the P2P path closed before the player is destroyed.
    ++playSession_;
    if (player_) player_->stop();
    if (auto gateway = KXP2PGateway::current()) gateway->closeP2P();
    if (player_) player_->destory();
    base::NotificationCenter::defaultCenter().removeObserver(this);
    if (presentingViewController()) dismissViewController(true);
}

// ---------------------------------------------------------------- side panels

std::shared_ptr<KXFansRankView> KXPlayController::rankView() {
    if (!rankView_) {
        const ui::Rect screen = ui::Screen::main().bounds();
        // The bounds may be portrait or landscape, so the sides are sorted. The panel's left edge
        // at L puts it just past the right edge of the page, out of sight until it is shown.
        // loadInfoSucceed() already builds it to load its data.
        const double L = std::max(screen.width(), screen.height());
        const double S = std::min(screen.width(), screen.height());
        rankView_ = KXFansRankView::create({L, 20, 0.34 * L, S});
        rankView_->setTitle("排行榜");
        if (barrageView_) view()->insertSubviewAbove(rankView_, barrageView_);
        else view()->addSubview(rankView_);
    }
    return rankView_;
}

std::shared_ptr<KXLotteryView> KXPlayController::lotteryView() {
    if (!lotteryView_) {
        lotteryView_ = KXLotteryView::create(view()->bounds());
        lotteryView_->roomId = config_ ? config_->ID : "";
        lotteryView_->setHidden(true);
        std::weak_ptr<KXRoomFuncView> menu = roomFuncView_;
        // Brings the menu badge up to date after a draw. No user, no lottery information or no
        // chance left all hide it; otherwise it shows the chances that remain.
        lotteryView_->finishHandle = [menu] {
            auto m = menu.lock();
            auto user = KXRoomHooks::shared().currentUser();
            if (!m) return;
            const int64_t chance = user && user->lotteryInfo ? user->lotteryInfo->chance : 0;
            if (chance <= 0) m->hideBadgeLabel(true, true);
            else m->updateRemainTimes(chance, true);
        };
        view()->addSubview(lotteryView_);
    }
    return lotteryView_;
}

std::shared_ptr<KXPresentView> KXPlayController::presentView() {
    if (!presentView_) {
        const ui::Rect screen = ui::Screen::main().bounds();
        const double L = std::max(screen.width(), screen.height());
        const double S = std::min(screen.width(), screen.height());
        presentView_ = KXPresentView::create({L, 20, 0.34 * L, S});
        // The page owns the panel and the panel keeps this block, so a strong pointer here would
        // form a cycle.
        std::weak_ptr<KXPlayController> weak = weakSelf();
        presentView_->recieveBlk = [weak](const std::string& needTime) {
            auto self = weak.lock();
            if (!self || self->left_) return;
            KXTvrUserController::presentFrom(self, needTime, self->presentView_->gameName());
        };
        if (barrageView_) view()->insertSubviewAbove(presentView_, barrageView_);
        else view()->addSubview(presentView_);
    }
    return presentView_;
}

void KXPlayController::roomFuncViewSelectedItemWithType(KXRoomFuncView&, int64_t type) {
    switch (type) {
        case KXRoomFuncView::kLottery: showTiger(); break;
        case KXRoomFuncView::kRank: rankView()->showWithAnimation(); break;
        case KXRoomFuncView::kPresent: presentView()->showWithAnimation(); break;
        default: break;
    }
}

// Opens the lottery only after four checks in turn: signed in, phone bound, phone verified, at
// least one chance left. The first one that fails shows its own prompt and ends the call, so the
// user meets them one at a time.
void KXPlayController::showTiger() {
    auto& hooks = KXRoomHooks::shared();
    auto user = hooks.currentUser();
    if (!hooks.signedIn() || !user) {
        userNeedLogin();
        return;
    }
    if (CommonFunc::isEmptyString(user->bindMobile)) {
        userNeedBindMobile();
        return;
    }
    if (user->istrust == 0) {
        auto alert = ui::AlertView::create("提示", kVerifyPhone, "取消", {"去验证"});
        std::weak_ptr<KXPlayController> weak = weakSelf();
        alert->onButton = [weak](ui::AlertBase& a, int index) {
            if (index < 0 || a.buttonTitles()[static_cast<size_t>(index)] != "去验证") return;
            auto self = weak.lock();
            if (self && KXRoomHooks::shared().presentPopup) KXRoomHooks::shared().presentPopup(*self, KXRoomHooks::Popup::VerifyPhone);
        };
        alert->show();
        return;
    }
    if (!user->lotteryInfo || user->lotteryInfo->chance <= 0) {
        CommonFunc::showAlert(kNoChance);
        return;
    }
    auto lottery = lotteryView();
    if (!lottery->drawing()) lottery->resetSlots();  // the chances now; a draw in flight keeps its state
    lottery->setHidden(false);
    view()->bringSubviewToFront(lottery);
}

void KXPlayController::loadLoginUserInfo() {
    auto& hooks = KXRoomHooks::shared();
    auto user = hooks.currentUser();
    if (!hooks.signedIn() || !user) return;
    auto& net = KXNetWorkManager::defaultManager();
    // A second call, after a reload for example, replaces both requests. They are independent, and
    // either reply may come first.
    net.cancel(userInfoRequest_);
    net.cancel(richRequest_);
    std::weak_ptr<KXPlayController> weak = weakSelf();
    // The replies change the user they were asked for, even if another signed in since.
    userInfoRequest_ = UserTool::getUserInfo(
        [weak, user](const Json::Value& reply) {
            auto self = weak.lock();
            const Json::Value& data = base::jsonMember(reply, "data");
            if (!self || self->left_ || !data.isObject()) return;
            // The level and the lottery information are replaced only when the reply carries them,
            // so a partial reply keeps the old ones.
            if (data.isMember("slevel")) user->slevel = KXUserSLevel::fromJson(data["slevel"]);
            base::mapString(data, "bindEmail", user->bindEmail);
            base::mapString(data, "bindMobile", user->bindMobile);
            const bool lottery = data["lotteryInfo"].isObject();
            if (lottery) user->lotteryInfo = KXLotteryInfo::fromJson(data["lotteryInfo"]);
            KXAccountEnvironment::saveData();
            // Runs after lotteryInfo is in place, and only if this reply brought it.
            if (lottery) self->startTigerTimer();
        },
        nullptr, nullptr);
    richRequest_ = UserTool::getUserRich(
        [weak, user](const Json::Value& reply) {
            auto self = weak.lock();
            const Json::Value& data = base::jsonMember(reply, "data");
            if (!self || self->left_ || !data.isObject()) return;
            user->rich = KXUserRich::fromJson(data);
        },
        nullptr, nullptr);
}

void KXPlayController::startTigerTimer() {
    // Without the menu there is no badge to drive. The first call builds the manager and returns;
    // later calls go to that same manager, so the several callers never create a second one.
    if (!roomFuncView_) return;
    if (!tiger_) {
        // The manager's blocks hold the menu weakly, so they do nothing once it is gone.
        std::weak_ptr<KXRoomFuncView> menu = roomFuncView_;
        tiger_ = KXTigerManager::managerWithStateBlk(
            [menu](bool hidden, bool which) {
                if (auto m = menu.lock()) m->hideBadgeLabel(hidden, which);
            },
            [menu](int64_t number, bool which) {
                if (auto m = menu.lock()) m->updateRemainTimes(number, which);
            });
        return;
    }
    tiger_->startTigerTimer();
}
