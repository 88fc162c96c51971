#pragma once
// The room page: loads the room's information, plays its stream (through P2P when the room
// and the gateway allow it, else the signed CDN address), logs in to its chat server and shows
// the chat in its chat list (and, in full screen, on the player's flying layer), sends gifts,
// switches rooms in place and cleans everything up when it leaves. Main thread only.
#include <cstdint>
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "Network/Barrage/KXBarrageDelegate.h"
#include "app/net/KXNetTypes.h"
#include "room/KXRoomPage.h"
#include "chat/KXBarrageData.h"
#include "chat/KXRoomBarrageView.h"
#include "chat/KXRoomBarDelegate.h"
#include "gifts/KXFansRankView.h"
#include "gifts/KXGiftModel.h"
#include "gifts/KXNewGiftView.h"
#include "gifts/KXLotteryView.h"
#include "gifts/KXPresentView.h"
#include "gifts/KXTigerManager.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "room/KXPlayLiveModel.h"
#include "room/KXPlayer.h"
#include "room/KXPlayerDelegate.h"
#include "room/KXRoomConfig.h"
#include "room/KXRoomFuncView.h"
#include "room/KXRoomInfo.h"

class BarrageTool;
class KXPlayerBarrageView;
class KXPlayerView;
class KXRoomBar;
class KXRoomGestureView;
class KXRoomInfoView;

class KXPlayController : public ui::ViewController,
                         public KXRoomPage,
                         public KXPlayerDelegate,
                         public KXBarrageDelegate,
                         public KXBarrageViewDelegate,
                         public KXRoomBarDelegate,
                         public KXNewGiftViewDelegate,
                         public KXRoomFuncViewDelegate {
public:
    static constexpr const char* kLoadFailedText = "加载失败.请切换其他线路";
    static constexpr const char* kNoticeTitle = "管理员发来通知";
    static constexpr const char* kSignedInElsewhere = "您已经在其他地方登录";
    static constexpr const char* kNoCoin = "您的柯维币不足";
    static constexpr const char* kNoGold = "您的金币不足";
    static constexpr const char* kRecharge = "前往充值";
    static constexpr const char* kNoGift = "操作失败，请稍后再试";
    static constexpr const char* kFireworkFailed = "点燃烟花失败";
    static constexpr const char* kNoChance = "目前没有抽奖机会";
    static constexpr const char* kVerifyPhone = "请验证您的绑定手机";
    static constexpr int64_t kMaxRetries = 2;
    static constexpr double kPanelTop = 150;
    static constexpr double kInfoBarHeight = 60;

    // Records the room as the open one and posts "enterRoom".
    static std::shared_ptr<KXPlayController> initWithPlayItem(const KXRoomConfig& config);
    explicit KXPlayController(const KXRoomConfig& config);
    ~KXPlayController() override;

    // --- page
    void loadView() override;
    void viewDidLoad() override;
    void reloadPlayItem(const KXRoomConfig& config) override;
    // Leaves the room and dismisses the page.
    void leaveRoom();

    // --- steps
    void loadRoomInfo();
    void loadInfoSucceed(const Json::Value& data);
    void play();
    void stop();
    void selectRoute(int64_t route, int64_t quality);
    void sendGift(const std::shared_ptr<KXGiftModel>& gift, int64_t num);
    void sendToPlayerBarrage(KXBarrageData data);
    void userNeedLogin();
    void userNeedBindMobile();
    // The room's gift list, handed to the room panel, the full-screen panel and the overlay.
    void loadGifts();
    // Chat-only mode: the player's chat-mode overlay instead of the live one.
    void setChatMode(bool on);

    // --- KXPlayerDelegate
    void playerEvent(int64_t event) override;
    void streamSelectIndex(int64_t route) override;
    void qualitySelectWithType(int64_t quality) override;
    void playerBarrageOpen(bool open) override;
    void playerSendText(const std::string& text, bool isHot) override;
    void playerSelectSoftDecode(bool soft) override;
    void playerSendGift(const std::any& gift, int64_t count) override;
    // The overlays' back buttons leave full screen.
    void portraitBackClickByStyle(int64_t style) override;
    void playerChatStyleGoLive() override;

    // --- KXBarrageDelegate
    void didRecivedCntChange(int64_t count) override;
    void didLoginBarrageServer(const Json::Value& packet) override;
    void didRecivedGift(const Json::Value& packet, const std::string& text) override;
    void didRecivedBarrage(const Json::Value& packet, const std::string& text, const ui::Color& color) override;
    void didRecivedNotice(const Json::Value& packet, const std::string& text) override;
    void didRecivedBarrageMessage(const Json::Value& packet, const std::string& text) override;
    void didRecivedWelcome(const Json::Value& packet, const std::string& text) override;
    void didRecivedFirework(const Json::Value& packet) override;
    void didRecivedBlockUserNotify(const Json::Value& packet) override;
    void didRecivedLiveStatusChangedNotify(const Json::Value& packet) override;
    void connectionStatusChanged(int64_t state) override;
    void didRecivedErrorCode(const std::string& code) override;
    void didRecivedTips(const Json::Value& packet) override;

    // --- KXBarrageViewDelegate / KXRoomBarDelegate
    void updateFollowState(bool followed) override;
    // Un-hides the room gift panel and plays its show animation.
    void barGiftBtnClicked() override;
    // --- KXNewGiftViewDelegate
    void newGiftViewSendGiftWithModel(const KXGiftModelPtr& model, int64_t num) override;

    // --- side-panel menu
    void roomFuncViewSelectedItemWithType(KXRoomFuncView& view, int64_t type) override;
    // The lottery entry: sign-in, a verified phone and a chance first, then the lottery view.
    void showTiger();
    // The chance countdown on the lottery entry (signed in, chat logged in).
    void startTigerTimer();
    // The signed-in user's information (level, bindings, the room's lottery record) and
    // balances, asked when a room's information has loaded; the user is saved with them.
    void loadLoginUserInfo();

    // --- state
    const std::shared_ptr<KXRoomConfig>& roomConfig() const { return config_; }
    const std::shared_ptr<KXRoomInfo>& roomInfo() const { return roomInfo_; }
    int64_t viewers_ = -1;  // the last viewer count (chat server, else the room's); -1 before any
    const std::shared_ptr<KXPlayLiveModel>& liveModel() const { return model_; }
    const std::shared_ptr<KXPlayer>& player() const { return player_; }
    const std::shared_ptr<KXRoomBarrageView>& barrageView() const { return barrageView_; }
    // The room gift panel over the chat list, built hidden on first use.
    const std::shared_ptr<KXNewGiftView>& giftView();
    const std::vector<KXGiftModelPtr>& gifts() const { return gifts_; }
    // The room chat bar's gift button.
    std::shared_ptr<ui::Button> roomBarGiftButton() const;
    std::shared_ptr<KXPlayerBarrageView> playerBarrageView() const { return flying_.lock(); }
    std::shared_ptr<KXPlayerView> playerView() const { return playView_.lock(); }
    const std::shared_ptr<KXRoomInfoView>& infoView() const { return infoView_; }
    const std::shared_ptr<ui::View>& funcView() const { return funcView_; }
    bool hasLeft() const { return left_; }
    // Side panels, each created on first use: the fans rank (off-screen right, above the chat
    // list) and the lottery (over the whole room, hidden).
    std::shared_ptr<KXFansRankView> rankView();
    std::shared_ptr<KXLotteryView> lotteryView();
    // The partner game's gift-pack panel (off-screen right like the rank); its claim opens the
    // account page over the room.
    std::shared_ptr<KXPresentView> presentView();
    const std::shared_ptr<KXRoomFuncView>& roomFuncView() const { return roomFuncView_; }
    const std::shared_ptr<KXTigerManager>& tigerManager() const { return tiger_; }
    // "霜河令" for game 13, "霜河令手游" for 105, "" for other games.
    static std::string partnerGameName(const std::string& gameId);
    // Whether the stream may go through P2P now: the room allows it and a gateway is installed.
    bool p2pAllowed() const;

    // Told the balances (gold, coin) after a send, besides the full-screen panel's line.
    std::function<void(int64_t gold, int64_t coin)> updateAccountInfo;

private:
    std::shared_ptr<KXPlayController> self() {
        return std::static_pointer_cast<KXPlayController>(shared_from_this());
    }
    std::weak_ptr<KXPlayController> weakSelf() { return self(); }
    BarrageTool& chat() const;
    void addPlayer();
    void setupSubviews();
    void setupData();
    void observe();
    void addChatLine(const Json::Value& packet, int64_t type);
    void sendCdnCommand();
    void setChatClock(double stamp);
    void acceptRich(const std::shared_ptr<KXGiftModel>& gift, int64_t num, const Json::Value& data);
    bool isOnline() const;
    bool isFullScreen() const;
    // The room's data for the player's overlays (built hidden ahead of full screen).
    void feedControls();
    void applyBarrageConfig();

    std::shared_ptr<KXRoomConfig> config_;
    std::shared_ptr<KXRoomInfo> roomInfo_;
    std::shared_ptr<KXPlayLiveModel> model_;
    std::shared_ptr<KXPlayer> player_;
    std::weak_ptr<KXPlayerBarrageView> flying_;
    std::weak_ptr<KXPlayerView> playView_;
    std::shared_ptr<ui::View> funcView_;
    std::shared_ptr<KXRoomBarrageView> barrageView_;
    std::shared_ptr<KXNewGiftView> giftView_;
    std::vector<KXGiftModelPtr> gifts_;
    KXRequest giftRequest_;
    std::shared_ptr<KXRoomBar> roomBar_;
    std::shared_ptr<KXRoomGestureView> roomGesture_;
    std::shared_ptr<KXRoomInfoView> infoView_;
    std::shared_ptr<KXFansRankView> rankView_;
    std::shared_ptr<KXLotteryView> lotteryView_;
    std::shared_ptr<KXPresentView> presentView_;
    std::shared_ptr<KXRoomFuncView> roomFuncView_;
    std::shared_ptr<KXTigerManager> tiger_;
    KXRequest infoRequest_;
    KXRequest userInfoRequest_, richRequest_;
    // Bumped by every play and stop: P2P answers for an earlier session are dropped.
    uint64_t playSession_ = 0;
    bool left_ = false;
};
