#include "room/KXLiveControl.h"

#include <cfloat>

#include "chat/KXHotWordsView.h"
#include "gifts/KXPlayerGiftKeyboard.h"
#include "gifts/KXPlayerGiftUserDefView.h"
#include "gifts/KXPlayerGiftView.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"
#include "room/KXCdnTool.h"
#include "room/KXPlayLiveModel.h"
#include "room/KXPlayer.h"
#include "room/KXPlayerControls.h"
#include "room/KXPlayerNotifications.h"
#include "room/KXPlayerSettingView.h"
#include "room/KXPlayerSettingsAccess.h"
#include "room/KXPlayerTool.h"
#include "room/KXStreamQualityView.h"

namespace {

constexpr const char* kQualityTitles[] = {"超清", "高清", "标清"};

// Sizes of the overlay's pictures, so that the buttons sized by their picture keep their
// place even without the artwork.
void registerPictureSizes() {
    static const bool done = [] {
        const std::pair<const char*, ui::Size> sizes[] = {
            {"movie_back", {44, 40}},        {"movie_setting", {44, 40}},  {"movie_unlock", {44, 44}},
            {"movie_lock", {44, 44}},        {"audience", {16, 14}},       {"ic_live_gift", {36, 36}},
            {"ic_live_share", {36, 36}},     {"movie_play", {50, 50}},     {"movie_pause", {50, 50}},
            {"movie_mini", {50, 50}},        {"movie_subtitle_on", {50, 50}}, {"movie_subtitle_off", {50, 50}},
        };
        for (const auto& [name, size] : sizes) {
            if (ui::Image::named(name)->size().width <= 0) ui::Image::registerSize(name, size);
        }
        return true;
    }();
    (void)done;
}

ui::Size imageSize(const std::string& name) { return ui::Image::named(name)->size(); }

void centreY(ui::View& view, double y) { view.setCenter({view.center().x, y}); }

}  // namespace

std::string KXLiveControl::qualityTitle(int64_t quality) {
    return quality >= 0 && quality < 3 ? kQualityTitles[quality] : "";
}

KXLiveControl::KXLiveControl() = default;

KXLiveControl::~KXLiveControl() {
    base::cancelPreviousPerformRequests(this);
    if (orientationObserver_) base::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
}

std::shared_ptr<KXLiveControl> KXLiveControl::initWithParentView(const std::shared_ptr<KXPlayerControls>& parent,
                                                                 std::weak_ptr<LiveControlDelegate> controlDelegate,
                                                                 std::weak_ptr<KXStreamQualityDelegate> streamDelegate,
                                                                 std::weak_ptr<KXPlayerSettingProtocal> settingDelegate,
                                                                 const std::shared_ptr<KXPlayerConfig>& defaultConfig) {
    auto control = std::make_shared<KXLiveControl>();
    control->isShow = false;
    control->parentView = parent;
    control->controlDelegate = std::move(controlDelegate);
    control->streamDelegate = std::move(streamDelegate);
    control->settingDelegate = std::move(settingDelegate);
    control->initData();
    control->initUI();
    control->setPlayerConfig(defaultConfig);
    control->addNotification();
    return control;
}

std::shared_ptr<ui::View> KXLiveControl::container() const { return parentView.lock(); }

void KXLiveControl::initData() { bottomBarH = kBottomBarH; }

void KXLiveControl::addNotification() {
    std::weak_ptr<KXLiveControl> weak = weak_from_this();
    orientationObserver_ = base::NotificationCenter::defaultCenter().addObserver(
        ui::kApplicationWillChangeStatusBarOrientation, [weak](const base::Notification& n) {
            if (auto s = weak.lock()) s->statusBarOrientationWillChange(n);
        });
}

std::shared_ptr<KXPlayerButton> KXLiveControl::makeButton(const ui::Rect& frame, const std::string& image,
                                                          void (KXLiveControl::*action)(), bool touchDelegate) {
    auto button = KXPlayerButton::create(frame);
    if (!image.empty()) button->setImage(ui::Image::named(image));
    if (touchDelegate) button->delegate = std::static_pointer_cast<KXPlayerButtonDelegate>(shared_from_this());
    std::weak_ptr<KXLiveControl> weak = weak_from_this();
    button->addTarget(ui::TouchUpInside, [weak, action] {
        if (auto s = weak.lock()) ((*s).*action)();
    });
    return button;
}

void KXLiveControl::initUI() {
    registerPictureSizes();
    addTopBar();
    addCenter();
    addHotWords();
    addBottomBar();
    addStreamQuality();
    addSetting();
    addLandInput();
    if (KXPlayerTool::isPortrait()) {
        layoutPortrait();
    } else {
        layoutLand();
    }
}

void KXLiveControl::addTopBar() {
    auto parent = container();
    const double W = parent->bounds().width();
    const double a = ui::Device::current().systemVersionAtLeast("7.0") ? 20 : 0;
    topBar = KXPlayerToolBar::create({0, 0, W, a + 40});
    topBar->setAutoresizingMask(ui::FlexibleWidth);
    topBarH = a + 40;
    parent->addSubview(topBar);

    const ui::Size back = imageSize("movie_back");
    backBtn = makeButton({0, a, back.width, back.height}, "movie_back", &KXLiveControl::landBackBtnClick);
    topBar->addSubview(backBtn);
    const double t = backBtn->center().y;

    const ui::Size setting = imageSize("movie_setting");
    settingBtn = makeButton({W - setting.width, a, setting.width, setting.height}, "movie_setting",
                            &KXLiveControl::settingBtnClick);
    settingBtn->setAutoresizingMask(ui::FlexibleLeftMargin);
    centreY(*settingBtn, t);
    topBar->addSubview(settingBtn);

    const double q = W - setting.width - 40 - 5;
    qualityBtn = makeButton({q, 0, 40, 40}, "", &KXLiveControl::qualityBtnClick);
    qualityBtn->setTitle("超清");
    qualityBtn->setTitleColor(ui::Color::whiteColor());
    qualityBtn->setAutoresizingMask(ui::FlexibleLeftMargin);
    centreY(*qualityBtn, t);
    topBar->addSubview(qualityBtn);

    auto separator = ui::View::create({q - 1 - 5, 0, 1, 20});
    separator->setBackgroundColor(ui::Color::gray());
    separator->setAutoresizingMask(ui::FlexibleLeftMargin);
    centreY(*separator, qualityBtn->center().y);
    topBar->addSubview(separator);

    const double r = q - 1 - 5 - 50 - 5;
    routeBtn = makeButton({r, a, 50, 40}, "", &KXLiveControl::routeBtnClick);
    routeBtn->setTitle("主线");
    routeBtn->setTitleColor(ui::Color::whiteColor());
    routeBtn->setAutoresizingMask(ui::FlexibleLeftMargin);
    centreY(*routeBtn, t);
    topBar->addSubview(routeBtn);

    const double backRight = backBtn->frame().maxX();
    titleLabel = ui::Label::create({backRight, a, r - backRight - 10, 40});
    titleLabel->setBackgroundColor(ui::Color::clear());
    titleLabel->setTextColor(ui::Color::whiteColor());
    titleLabel->setTextAlignment(ui::TextAlignment::Left);
    titleLabel->setAutoresizingMask(ui::FlexibleWidth);
    centreY(*titleLabel, t);
    topBar->addSubview(titleLabel);
}

void KXLiveControl::addCenter() {
    auto parent = container();
    const double W = parent->bounds().width(), H = parent->bounds().height();

    const ui::Size lock = imageSize("movie_unlock");
    lockBtn = makeButton({lock.width * 0.5, 0, lock.width, lock.height}, "movie_unlock", &KXLiveControl::lockBtnClick);
    lockBtn->setImage(ui::Image::named("movie_lock"), ui::StateSelected);
    lockBtn->setAutoresizingMask(ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
    centreY(*lockBtn, H * 0.5);
    parent->addSubview(lockBtn);

    usersBg = ui::View::create({W - 70 - 10, topBar->frame().maxY() + 10, 70, 25});
    usersBg->setBackgroundColor(ui::Color::black().withAlpha(0.6));
    usersBg->layer().cornerRadius = 3;
    usersBg->setClipsToBounds(true);
    usersBg->setAutoresizingMask(ui::FlexibleLeftMargin);
    parent->addSubview(usersBg);
    const ui::Size audience = imageSize("audience");
    auto icon = ui::ImageView::create({10, 0, audience.width, audience.height});
    icon->setImage(ui::Image::named("audience"));
    centreY(*icon, 12.5);
    usersBg->addSubview(icon);
    usersLabel = ui::Label::create({icon->frame().maxX() + 10, 0, 20, 18});
    usersLabel->setBackgroundColor(ui::Color::clear());
    usersLabel->setFont(ui::Font::system(14));
    usersLabel->setTextColor(ui::Color::whiteColor());
    usersLabel->setTextAlignment(ui::TextAlignment::Left);
    centreY(*usersLabel, 12.5);
    usersBg->addSubview(usersLabel);

    giftBtn = makeButton({W - 36 - 10, H - 50 - 36 - 10, 36, 36}, "ic_live_gift", &KXLiveControl::giftBtnClick, false);
    giftBtn->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleTopMargin);
    parent->addSubview(giftBtn);
    shareBtn = makeButton({W - 36 - 10, giftBtn->frame().y() - 36 - 10, 36, 36}, "ic_live_share",
                          &KXLiveControl::shareBtnClick, false);
    shareBtn->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleTopMargin);
    shareBtn->setHidden(true);
    parent->addSubview(shareBtn);

    setUsersNum(0);
}

void KXLiveControl::addHotWords() {
    const double S = ui::Screen::main().shortSide();
    hotWordsView = KXHotWordsView::create({-150, 0, 150, S - 50});
    hotWordsView->setHidden(true);
    container()->addSubview(hotWordsView);
}

void KXLiveControl::addBottomBar() {
    auto parent = container();
    const double W = parent->bounds().width(), H = parent->bounds().height();
    bottomBar = KXPlayerToolBar::create({0, H - kBottomBarH, W, kBottomBarH});
    bottomBar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    parent->addSubview(bottomBar);
    const double mid = kBottomBarH / 2;

    const ui::Size play = imageSize("movie_play");
    playBtn = makeButton({0, 0, play.width, play.height}, "movie_play", &KXLiveControl::playBtnClick);
    playBtn->setImage(ui::Image::named("movie_pause"), ui::StateSelected);
    centreY(*playBtn, mid);
    bottomBar->addSubview(playBtn);

    hotBtn = makeButton({playBtn->frame().maxX(), 0, 60, 35}, "", &KXLiveControl::hotBtnClick);
    hotBtn->setTitle("热词");
    hotBtn->setTitleColor(ui::Color::whiteColor());
    hotBtn->setBackgroundColor(ui::Color::rgb(0, 145, 255));
    hotBtn->layer().cornerRadius = 5;
    hotBtn->setClipsToBounds(true);
    centreY(*hotBtn, mid);
    bottomBar->addSubview(hotBtn);

    const ui::Size mini = imageSize("movie_mini");
    smallBtn = makeButton({W - mini.width, 0, mini.width, mini.height}, "movie_mini", &KXLiveControl::smallBtnClick);
    smallBtn->setAutoresizingMask(ui::FlexibleLeftMargin);
    centreY(*smallBtn, mid);
    bottomBar->addSubview(smallBtn);

    const ui::Size subtitle = imageSize("movie_subtitle_on");
    hideSubtittleBtn = makeButton({W - mini.width - subtitle.width, 0, subtitle.width, subtitle.height},
                                  "movie_subtitle_on", &KXLiveControl::hideSubtittleBtnClick);
    hideSubtittleBtn->setImage(ui::Image::named("movie_subtitle_off"), ui::StateSelected);
    hideSubtittleBtn->setAutoresizingMask(ui::FlexibleLeftMargin);
    centreY(*hideSubtittleBtn, mid);
    bottomBar->addSubview(hideSubtittleBtn);

    const double i = hotBtn->frame().maxX() + 10;
    inputBtn = makeButton({i, 0, hideSubtittleBtn->frame().x() - i - 5, 35}, "", &KXLiveControl::inputBtnClick);
    inputBtn->setTitle(" 说点什么吧");
    inputBtn->setTitleColor(ui::Color::gray());
    inputBtn->setBackgroundColor(ui::Color::whiteColor());
    inputBtn->contentHorizontalAlignment = ui::ContentHorizontalAlignment::Left;
    inputBtn->layer().cornerRadius = 3;
    inputBtn->setClipsToBounds(true);
    inputBtn->setAutoresizingMask(ui::FlexibleWidth);
    centreY(*inputBtn, mid);
    bottomBar->addSubview(inputBtn);

    setPlayingState(true);
}

void KXLiveControl::addStreamQuality() {
    const auto& screen = ui::Screen::main();
    streamQualityView = KXStreamQualityView::create({0, 0, screen.longSide(), screen.shortSide()});
    streamQualityView->delegate = streamDelegate;
    container()->addSubview(streamQualityView);
}

void KXLiveControl::addSetting() {
    playerSettingView = KXPlayerSettingView::create({ui::Screen::main().longSide(), 0, 0, 0});
    playerSettingView->delegate = settingDelegate;
    playerSettingView->setHidden(true);
    container()->addSubview(playerSettingView);
}

void KXLiveControl::addLandInput() {
    auto parent = container();
    const double H = parent->bounds().height();
    std::weak_ptr<KXPlayerControls> weakParent = parentView;
    keyboardView = KXPlayerKeyboardView::initWithFrameControls(
        {0, H - 44, ui::Screen::main().longSide(), 44}, [weakParent]() -> int64_t {
            auto p = weakParent.lock();
            return p ? p->controlStyle() : 0;
        });
    keyboardView->setAutoresizingMask(ui::FlexibleTopMargin);
    keyboardView->delegate = std::static_pointer_cast<PlayerKeyboardDelegate>(shared_from_this());
    parent->addSubview(keyboardView);
}

// --- state

void KXLiveControl::setPlayerConfig(const std::shared_ptr<KXPlayerConfig>& config) {
    playerConfig = config;
    if (!config) return;
    auto settings = KXPlayerSettingsAccess::current();
    playerSettingView->setSettingWithConfig(config->barrageConfig, settings->barrageSizeType(),
                                            settings->barragePosType());
    playerSettingView->setDecodeType(config->isHardDecode ? 1 : 0);
    hideSubtittleBtn->setSelected(!config->barrageConfig.isOpen);
}

void KXLiveControl::setLiveModel(const std::shared_ptr<KXPlayLiveModel>& model) {
    liveModel = model;
    if (!model) return;
    streamQualityView->setCdnArray(model->cdnArray());
    streamQualityView->setQualityType(model->selectedQuality());
    streamQualityView->setStreamIndex(model->selectedRoute());
}

void KXLiveControl::updateStreamQuality() {
    auto model = liveModel.lock();
    if (!model) return;
    qualityBtn->setTitle(qualityTitle(model->selectedQuality()));
    routeBtn->setTitle(KXCdnTool::getRouteNameWithCdnArray(model->cdnArray(), model->selectedRoute(), false));
    streamQualityView->setQualityType(model->selectedQuality());
    streamQualityView->setStreamIndex(model->selectedRoute());
}

void KXLiveControl::setUsersNum(int64_t count) {
    usersNum = count;
    const std::string text = KXPlayerTool::getOnlinePeople(count);
    const ui::Rect label = usersLabel->frame();
    const ui::Size size = ui::TextMeasure::size(text, usersLabel->font(), {FLT_MAX, label.height()});
    usersLabel->setText(text);
    usersLabel->setFrame({label.x(), label.y(), size.width, size.height});
    const double width = size.width + label.x() + 10;
    const ui::Rect badge = usersBg->frame();
    auto parent = container();
    const double right = parent ? parent->frame().maxX() : badge.maxX() + 10;
    usersBg->setFrame({right - width - 10, badge.y(), width, badge.height()});
}

void KXLiveControl::setGiftes(const std::vector<KXGiftModelPtr>& gifts) {
    if (gifts != giftes) giftes = gifts;
}

void KXLiveControl::setPlayingState(bool playing) {
    playingState = playing;
    playBtn->setSelected(playing);
}

// --- showing and hiding

std::vector<std::shared_ptr<ui::View>> KXLiveControl::barItems() const {
    return {topBar, bottomBar, usersBg, shareBtn, giftBtn};
}

void KXLiveControl::setSubviewShow(bool show, bool animate) {
    const bool portrait = KXPlayerTool::isPortrait();
    const bool locked = lockBtn->isSelected();
    const double h = show ? 1 : 0;
    std::weak_ptr<KXLiveControl> weak = weak_from_this();
    auto change = [weak, portrait, locked, h, show] {
        auto s = weak.lock();
        if (!s) return;
        if (portrait) {
            KXPlayer::setStatusBarHidden(false, false);
            return;
        }
        for (const auto& view : s->barItems()) view->setAlpha(locked ? 0 : h);
        s->lockBtn->setAlpha(h);
        KXPlayer::setStatusBarHidden(locked || !show, false);
    };
    if (animate) {
        ui::Animator::animate(kBarFadeSeconds, change);
    } else {
        change();
    }
}

void KXLiveControl::scheduleHide() {
    std::weak_ptr<KXLiveControl> weak = weak_from_this();
    base::performAfterDelay(this, kAutoHideSeconds, [weak] {
        if (auto s = weak.lock()) s->hideControl();
    });
}

void KXLiveControl::willShow(bool show, bool isAnimate) {
    setSubviewShow(show, isAnimate);
    if (show) {
        base::cancelPreviousPerformRequests(this);
        scheduleHide();
    }
    isShow = show;
}

void KXLiveControl::hideControl() {
    if (isShow && hotWordsView->isHidden()) willShow(false, true);
}

void KXLiveControl::controlStyleWillChange(int64_t style) {
    if (style != 0) hideControl();
}

void KXLiveControl::controlStyleDidChange(int64_t style) {
    if (style == 0) willShow(true, false);
}

void KXLiveControl::gestureTap() {
    if (!keyboardView->isHidden()) {
        keyboardView->hide();
    } else if (!hotWordsView->isHidden()) {
        hotWordsShow(false);
    } else if (!playerSettingView->isHidden()) {
        showSetting(false);
    } else {
        willShow(!isShow, true);
    }
}

void KXLiveControl::closeAll() {
    base::cancelPreviousPerformRequests(this);
    if (!keyboardView->isHidden()) keyboardView->hide();
    hotWordsView->setHidden(true);
    hotWordsView->setCenter({-hotWordsView->bounds().width() * 0.5, hotWordsView->center().y});
    playerSettingView->setHidden(true);
    playerSettingView->setCenter(
        {ui::Screen::main().longSide() + playerSettingView->bounds().width() * 0.5, playerSettingView->center().y});
    streamQualityView->hideAnimate(false);
}

// --- orientation

void KXLiveControl::statusBarOrientationWillChange(const base::Notification& notification) {
    auto parent = parentView.lock();
    if (!parent || parent->controlStyle() != 0) return;
    const Json::Value& value = notification.userInfo["orientation"];
    const int orientation = value.isNumeric() ? value.asInt() : 0;
    if (orientation == 1) {
        layoutPortrait();
        streamQualityView->hideAnimate(false);
    } else if (orientation == 3 || orientation == 4) {
        layoutLand();
    }
}

void KXLiveControl::layoutPortrait() {
    if (!playerSettingView->isHidden()) showSetting(false);
    if (!keyboardView->isHidden()) keyboardView->hide();
    if (!hotWordsView->isHidden()) hotWordsShow(false);
    for (const auto& view : barItems()) view->setHidden(true);
    lockBtn->setHidden(true);
    KXPlayer::setStatusBarHidden(false, false);
}

void KXLiveControl::layoutLand() {
    for (const auto& view : barItems()) view->setHidden(false);
    lockBtn->setHidden(false);
}

// --- panels

void KXLiveControl::showSetting(bool show) {
    auto panel = playerSettingView;
    const double w = panel->bounds().width();
    const double L = ui::Screen::main().longSide();
    const ui::Point target{show ? L - w * 0.5 : L + w * 0.5, panel->center().y};
    if (show) panel->setHidden(false);
    ui::Animator::animate(
        kSettingSlideSeconds, [panel, target] { panel->setCenter(target); },
        [panel, show](bool) { panel->setHidden(!show); });
}

void KXLiveControl::hotWordsShow(bool show) {
    auto list = hotWordsView;
    const double w = list->bounds().width();
    const ui::Point target{show ? w * 0.5 : -w * 0.5, list->center().y};
    if (show) list->setHidden(false);
    for (const auto& view : {std::shared_ptr<ui::View>(topBar), usersBg, std::shared_ptr<ui::View>(shareBtn),
                             std::shared_ptr<ui::View>(giftBtn)})
        view->setHidden(show);
    ui::Animator::animate(
        kHotWordsSlideSeconds,
        [list, target, show] {
            list->setCenter(target);
            KXPlayer::setStatusBarHidden(show, false);
        },
        [list, show](bool) { list->setHidden(!show); });
}

// --- actions

void KXLiveControl::landBackBtnClick() {
    if (auto d = controlDelegate.lock()) d->livePortraitBackClick();
}

void KXLiveControl::settingBtnClick() {
    willShow(false, false);
    showSetting(true);
}

void KXLiveControl::qualityBtnClick() {
    willShow(false, false);
    playerSettingView->setDecodeType(0);
    streamQualityView->showQuality();
}

void KXLiveControl::routeBtnClick() {
    willShow(false, false);
    playerSettingView->setDecodeType(0);
    streamQualityView->showStream();
}

void KXLiveControl::inputBtnClick() {
    if (!hotWordsView->isHidden()) hotWordsShow(false);
    willShow(false, false);
    keyboardView->show();
}

void KXLiveControl::kxKeyBoardView(KXPlayerKeyboardView& view, const std::string& text) {
    view.hide();
    if (auto d = controlDelegate.lock()) d->liveSendText(text);
}

void KXLiveControl::lockBtnClick() {
    lockBtn->setSelected(!lockBtn->isSelected());
    willShow(true, false);
    if (auto d = controlDelegate.lock()) d->liveClickLock(lockBtn->isSelected());
}

void KXLiveControl::hideSubtittleBtnClick() {
    hideSubtittleBtn->setSelected(!hideSubtittleBtn->isSelected());
    if (auto d = controlDelegate.lock()) d->liveBarrageOpen(!hideSubtittleBtn->isSelected());
}

void KXLiveControl::playBtnClick() {
    const bool play = !playBtn->isSelected();
    if (auto d = controlDelegate.lock()) d->livePlayOrPauseClick(play);
    setPlayingState(play);
}

void KXLiveControl::smallBtnClick() { base::NotificationCenter::defaultCenter().post(kKXPlayerFullNotification); }

void KXLiveControl::hotBtnClick() { hotWordsShow(hotWordsView->isHidden()); }

void KXLiveControl::clickHotword(const std::string& text) {
    hotWordsShow(false);
    if (auto d = controlDelegate.lock()) d->liveClickHotword(text);
}

// --- gift panel

void KXLiveControl::giftBtnClick() {
    auto parent = container();
    if (!giftView) {
        giftView = KXPlayerGiftView::create(parent->bounds());
        parent->addSubview(giftView);
        giftView->setDelegate(std::static_pointer_cast<KXPlayerGiftProtocal>(shared_from_this()));
    }
    if (!giftes.empty()) giftView->setDataes(giftes);
    giftView->showWithAnimation(true);
}

void KXLiveControl::playerGiftSendClick(int64_t num, const std::shared_ptr<KXGiftModel>& gift) {
    if (auto d = controlDelegate.lock()) d->liveSendGift(std::any(gift), num);
}

void KXLiveControl::playerGiftSelectNumBtnClick() {
    auto parent = container();
    if (!giftUserDef) {
        giftUserDef = KXPlayerGiftUserDefView::create(parent->bounds());
        giftUserDef->setDelegate(std::static_pointer_cast<KXPlayerGiftProtocal>(shared_from_this()));
        parent->addSubview(giftUserDef);
    }
    giftUserDef->showWithAnimation(true);
}

void KXLiveControl::playerGiftUserDefineCellClick() {
    auto parent = container();
    if (!giftKeyboard) {
        giftKeyboard = KXPlayerGiftKeyboard::create(parent->bounds());
        giftKeyboard->setDelegate(std::static_pointer_cast<KXPlayerGiftProtocal>(shared_from_this()));
        parent->addSubview(giftKeyboard);
    }
    giftKeyboard->show();
}

void KXLiveControl::playerGiftSelectNum(int64_t num) {
    if (giftView) giftView->setSelectNum(num);
}

void KXLiveControl::playerGiftKeyboardSelectNum(int64_t num) {
    if (giftView) giftView->setSelectNum(num);
}

void KXLiveControl::playerGiftBgClick(ui::View* picker) {
    if (!picker) return;
    if (giftKeyboard && picker == giftKeyboard.get()) {
        giftKeyboard->hide();
    } else {
        picker->setHidden(true);
    }
}

// --- touches on the bar buttons keep the bars up while held

void KXLiveControl::playerButtonTouchedDown(KXPlayerButton&) { base::cancelPreviousPerformRequests(this); }
void KXLiveControl::playerButtonTouchedUpInside(KXPlayerButton&) { scheduleHide(); }
void KXLiveControl::playerButtonTouchedUpOutside(KXPlayerButton&) { scheduleHide(); }
void KXLiveControl::playerButtonTouchCancelled(KXPlayerButton&) { scheduleHide(); }

// --- player events

void KXLiveControl::playbackStateDidChange(int64_t state) {
    KXControlBase::playbackStateDidChange(state);
    if (state >= 0 && state <= 3) setPlayingState(state == 1);
}

void KXLiveControl::playerDidPrepared() {
    KXControlBase::playerDidPrepared();
    setPlayingState(true);
}

void KXLiveControl::playFinished() {
    KXControlBase::playFinished();
    setPlayingState(true);
}

void KXLiveControl::playerBufferBegin() {
    KXControlBase::playerBufferBegin();
    setPlayingState(false);
}

void KXLiveControl::playerBuffering(int32_t percent) {
    KXControlBase::playerBuffering(percent);
    if (percent >= 100) setPlayingState(true);
}

void KXLiveControl::playError() {
    KXControlBase::playError();
    setPlayingState(false);
}
