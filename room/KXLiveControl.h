#pragma once
// The full-screen live player's control layer: a top bar (back, title, route, quality,
// settings), a lock button, the viewer count and the gift and share buttons over the
// picture, a bottom bar (play/pause, hot words, chat input, barrage on/off, leave full
// screen), and the panels these open (settings, route and quality picker, hot words,
// landscape chat input, gift panel). It shows on a tap, fades out 3 s after the last
// touch, follows the orientation and hands every decision to its control delegate.
#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gifts/KXGiftModel.h"
#include "gifts/KXPlayerGiftProtocal.h"
#include "chat/KXPlayerKeyboardView.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Label.h"
#include "room/KXControlBase.h"
#include "room/KXPlayerButton.h"
#include "room/KXPlayerConfig.h"
#include "room/KXPlayerControlsDelegate.h"
#include "room/KXPlayerToolBar.h"

class KXPlayerControls;
class KXPlayLiveModel;
class KXHotWordsView;
class KXPlayerSettingView;
class KXStreamQualityView;
class KXPlayerGiftView;
class KXPlayerGiftUserDefView;
class KXPlayerGiftKeyboard;

class KXLiveControl : public KXControlBase,
                      public KXPlayerButtonDelegate,
                      public PlayerKeyboardDelegate,
                      public KXPlayerGiftProtocal,
                      public std::enable_shared_from_this<KXLiveControl> {
public:
    static constexpr double kAutoHideSeconds = 3.0;
    static constexpr double kBarFadeSeconds = 0.23;
    static constexpr double kSettingSlideSeconds = 0.3;
    static constexpr double kHotWordsSlideSeconds = 0.2;
    static constexpr double kBottomBarH = 50;

    // Builds every view into the container; the delegates are the player's (they may be the
    // same object or none).
    static std::shared_ptr<KXLiveControl> initWithParentView(const std::shared_ptr<KXPlayerControls>& parent,
                                                             std::weak_ptr<LiveControlDelegate> controlDelegate,
                                                             std::weak_ptr<KXStreamQualityDelegate> streamDelegate,
                                                             std::weak_ptr<KXPlayerSettingProtocal> settingDelegate,
                                                             const std::shared_ptr<KXPlayerConfig>& defaultConfig);
    KXLiveControl();
    ~KXLiveControl() override;
    KXLiveControl(const KXLiveControl&) = delete;
    KXLiveControl& operator=(const KXLiveControl&) = delete;

    // The quality titles by the selected quality.
    static std::string qualityTitle(int64_t quality);

    void setPlayerConfig(const std::shared_ptr<KXPlayerConfig>& config);
    void setLiveModel(const std::shared_ptr<KXPlayLiveModel>& model);
    void updateStreamQuality();
    void setUsersNum(int64_t count);
    void setGiftes(const std::vector<KXGiftModelPtr>& gifts);
    void setPlayingState(bool playing);

    // --- KXControlBase
    void willShow(bool show, bool isAnimate) override;
    void hideControl() override;
    void controlStyleWillChange(int64_t style) override;
    void controlStyleDidChange(int64_t style) override;
    void gestureTap() override;
    void playbackStateDidChange(int64_t state) override;
    void playerDidPrepared() override;
    void playFinished() override;
    void playerBufferBegin() override;
    void playerBuffering(int32_t percent) override;
    void playError() override;

    // --- panels
    void showSetting(bool show);
    void hotWordsShow(bool show);
    void setSubviewShow(bool show, bool animate);
    void layoutPortrait();
    void layoutLand();
    // Leaving full screen: closes the panels and drops the pending hide (no animation).
    void closeAll();

    // --- button actions
    void landBackBtnClick();
    void portraitBackBtnClick() { landBackBtnClick(); }
    void settingBtnClick();
    void qualityBtnClick();
    void routeBtnClick();
    void lockBtnClick();
    void giftBtnClick();
    void shareBtnClick() {}
    void playBtnClick();
    void hotBtnClick();
    void inputBtnClick();
    void hideSubtittleBtnClick();
    void smallBtnClick();
    void clickHotword(const std::string& text);

    // --- callbacks
    void kxKeyBoardView(KXPlayerKeyboardView& view, const std::string& text) override;
    void playerGiftSendClick(int64_t num, const std::shared_ptr<KXGiftModel>& gift) override;
    void playerGiftBgClick(ui::View* picker) override;
    void playerGiftSelectNumBtnClick() override;
    void playerGiftUserDefineCellClick() override;
    void playerGiftSelectNum(int64_t num) override;
    void playerGiftKeyboardSelectNum(int64_t num) override;
    void playerButtonTouchedDown(KXPlayerButton& button) override;
    void playerButtonTouchedUpInside(KXPlayerButton& button) override;
    void playerButtonTouchedUpOutside(KXPlayerButton& button) override;
    void playerButtonTouchCancelled(KXPlayerButton& button) override;
    void statusBarOrientationWillChange(const base::Notification& notification);

    // --- properties
    std::weak_ptr<KXPlayerControls> parentView;
    std::weak_ptr<LiveControlDelegate> controlDelegate;
    std::weak_ptr<KXStreamQualityDelegate> streamDelegate;
    std::weak_ptr<KXPlayerSettingProtocal> settingDelegate;
    std::weak_ptr<KXPlayerConfig> playerConfig;
    std::weak_ptr<KXPlayLiveModel> liveModel;
    std::vector<KXGiftModelPtr> giftes;
    double topBarH = 60;
    double bottomBarH = kBottomBarH;
    int64_t usersNum = 0;
    bool playingState = false;

    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<KXPlayerToolBar> topBar, bottomBar;
    std::shared_ptr<KXPlayerButton> backBtn, settingBtn, qualityBtn, routeBtn, lockBtn, playBtn, hotBtn, inputBtn,
        hideSubtittleBtn, smallBtn, giftBtn, shareBtn;
    std::shared_ptr<ui::View> usersBg;
    std::shared_ptr<ui::Label> usersLabel;
    std::shared_ptr<KXPlayerSettingView> playerSettingView;
    std::shared_ptr<KXStreamQualityView> streamQualityView;
    std::shared_ptr<KXHotWordsView> hotWordsView;
    std::shared_ptr<KXPlayerKeyboardView> keyboardView;
    std::shared_ptr<KXPlayerGiftView> giftView;
    std::shared_ptr<KXPlayerGiftUserDefView> giftUserDef;
    std::shared_ptr<KXPlayerGiftKeyboard> giftKeyboard;

private:
    void initData();
    void initUI();
    void addTopBar();
    void addCenter();
    void addHotWords();
    void addBottomBar();
    void addStreamQuality();
    void addSetting();
    void addLandInput();
    void addNotification();
    void scheduleHide();
    std::shared_ptr<KXPlayerButton> makeButton(const ui::Rect& frame, const std::string& image,
                                               void (KXLiveControl::*action)(), bool touchDelegate = true);
    // The views the bars show and hide together (the lock button is handled apart).
    std::vector<std::shared_ptr<ui::View>> barItems() const;
    std::shared_ptr<ui::View> container() const;

    base::NotificationCenter::ObserverId orientationObserver_ = 0;
};
