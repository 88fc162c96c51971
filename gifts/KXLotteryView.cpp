/*
 * Drives one lottery draw from the start tap to the result line. startAnim leads to tigerRun,
 * which goes either through the captcha or straight on; both ways meet in sendDraw, and its reply
 * sets the counter rolling. The counter reports back through slotsDidStart and slotsDidFinish. The
 * chance count lives in the current user's lotteryInfo, not in the view, and is read afresh each
 * time. Callbacks hold the view weakly, so a late answer finds either a live view or nothing.
 */
#include "gifts/KXLotteryView.h"

#include <cstdio>

#include "account/KXGTVerify.h"
#include "app/net/LiveTool.h"
#include "app/ui/CommonFunc.h"
#include "gifts/KXGiftHooks.h"
#include "platform/base/ModelMap.h"
#include "platform/ui/Image.h"

namespace {
// The machine's picture size when the bundle gives none.
const ui::Size kMachineSize{320, 230};

// Null when there is no user or the user has no lottery data; callers have to handle both.
std::shared_ptr<KXLotteryInfo> lotteryInfo() {
    auto user = KXGiftHooks::shared().currentUser();
    return user ? user->lotteryInfo : nullptr;
}
}  // namespace

// The subviews are built after construction because setupSubviews calls shared_from_this, which
// throws until a shared_ptr owns the view.
std::shared_ptr<KXLotteryView> KXLotteryView::create(const ui::Rect& frame) {
    auto view = std::make_shared<KXLotteryView>(frame);
    view->setupSubviews();
    return view;
}

KXLotteryView::KXLotteryView(const ui::Rect& frame) : ui::View(frame) { setBackgroundColor(ui::Color::clear()); }

std::weak_ptr<KXLotteryView> KXLotteryView::weakSelf() {
    return std::static_pointer_cast<KXLotteryView>(shared_from_this());
}

std::string KXLotteryView::chancesText(int64_t chance) {
    char text[64];
    std::snprintf(text, sizeof text, "还有%ld次机会哦", static_cast<long>(chance));
    return text;
}

std::string KXLotteryView::wonText(int64_t amount) {
    char text[64];
    std::snprintf(text, sizeof text, "恭喜你获得%ld枚金币", static_cast<long>(amount));
    return text;
}

// Without lottery data the count reads as 0, so the result line still has a number to show.
int64_t KXLotteryView::currentChance() const {
    auto info = lotteryInfo();
    return info ? info->chance : 0;
}

void KXLotteryView::setupSubviews() {
    auto dim = ui::View::create(bounds());
    dim->setBackgroundColor(ui::Color::black());
    dim->setAlpha(0.5);
    addSubview(dim);

    auto machine = ui::Image::named("slots_bg");
    // A missing picture and one of zero width both fall back to 320 × 230, so the buttons and the
    // counter keep a machine frame to sit in.
    ui::Size size = machine && machine->size().width > 0 ? machine->size() : kMachineSize;
    backView = ui::ImageView::create({0, 0, size.width, size.height});
    backView->setImage(machine);
    backView->setCenter({bounds().width() / 2, bounds().height() / 2});
    backView->setUserInteractionEnabled(true);
    addSubview(backView);

    slotsView = KXSlotsView::create({60, 80, 220, 60});
    slotsView->delegate = weakSelf();
    slotsView->textAttr.font = ui::Font::boldSystem(32);
    slotsView->textAttr.textColor = ui::Color::whiteColor();
    slotsView->textAttr.backgroundColor = ui::Color::clear();
    slotsView->textAttr.alignment = ui::TextAlignment::Center;
    slotsView->charSize = {40, 60};
    slotsView->verticalMargin = 10;
    slotsView->horizontalMargin = 15;
    slotsView->incrementRoll = false;
    slotsView->downRoll = false;
    backView->addSubview(slotsView);

    // A pill behind the result line: radius 10 is half the height of 20. It is added before the
    // label of the same frame, so the text lies on top.
    auto resultBack = ui::View::create({80, 55, 160, 20});
    resultBack->setBackgroundColor(ui::Color::rgb(137, 51, 0));
    resultBack->layer().cornerRadius = 10;
    backView->addSubview(resultBack);
    resultLabel = ui::Label::create({80, 55, 160, 20});
    resultLabel->setFont(ui::Font::system(12));
    resultLabel->setTextColor(ui::Color::whiteColor());
    resultLabel->setTextAlignment(ui::TextAlignment::Center);
    resultLabel->setText(chancesText(currentChance()));
    backView->addSubview(resultLabel);

    // The view owns the buttons and they own these handlers, so a strong pointer here would keep
    // the view alive for good.
    auto weak = weakSelf();
    startBtn = ui::Button::create(ui::Rect{60, 155, 200, 34});
    startBtn->setImage(ui::Image::named("btn_slots_start_n"));
    startBtn->setImage(ui::Image::named("btn_slots_start_h"), ui::StateHighlighted);
    startBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto self = weak.lock()) self->startAnim();
    });
    backView->addSubview(startBtn);

    closeBtn = ui::Button::create(ui::Rect{242, 48, 44, 44});
    closeBtn->setImage(ui::Image::named("btn_slots_close_n"));
    closeBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto self = weak.lock()) self->hideSlotsView();
    });
    backView->addSubview(closeBtn);
}

// A second call during a running request does nothing. Order matters below: resetSlots enables the
// start button, and tigerRun must come after it to disable it again.
void KXLotteryView::startAnim() {
    if (drawing_) return;
    resetSlots();
    tigerRun();
}

void KXLotteryView::resetSlots() {
    startBtn->setEnabled(true);
    closeBtn->setEnabled(true);
    resultLabel->setText(chancesText(currentChance()));
}

void KXLotteryView::tigerRun() {
    drawing_ = true;
    startBtn->setEnabled(false);
    auto info = lotteryInfo();
    // The captcha is asked for only while the count is untouched: 3 of 3 chances leads to it, 2 of
    // 3 goes straight to the draw. Missing lottery data goes straight on too.
    if (!info || info->chance != info->totalChance) {
        runTigerWithoutGT();
        return;
    }
    auto weak = weakSelf();
    // A network failure of the captcha ends the draw attempt quietly; a closed captcha too.
    auto giveUp = [weak] {
        if (auto self = weak.lock()) {
            CommonFunc::clearAllMessages(self);
            self->drawEnded();
        }
    };
    // giveUp serves both for the network failure and for the closed captcha; without it drawing_
    // would stay set and startAnim would ignore further taps.
    auto captcha = KXGTVerify::initWithNetFailed(giveUp);
    captcha->requestGTestShowView(
        shared_from_this(),
        [weak](const std::string& code, const Json::Value& result, const std::string& message) {
            if (auto self = weak.lock()) self->seconderyValidate(code, result, message);
        },
        giveUp,
        [weak] {
            // This last callback carries on with a plain draw instead of ending the attempt.
            if (auto self = weak.lock()) self->runTigerWithoutGT();
        });
}

// The empty texts are never sent, since the false flag picks the request without captcha fields.
void KXLotteryView::runTigerWithoutGT() { sendDraw("", "", "", false); }

// Only code "1" with an object as result leads to a draw. Each other outcome calls drawEnded,
// because no request will follow to do it.
void KXLotteryView::seconderyValidate(const std::string& code, const Json::Value& result, const std::string&) {
    if (code.empty() || !result.isObject()) {
        drawEnded();
        return;
    }
    if (code == "1") {
        std::string challenge, seccode, validate;
        base::mapString(result, "geetest_challenge", challenge);
        base::mapString(result, "geetest_seccode", seccode);
        base::mapString(result, "geetest_validate", validate);
        // drawing_ stays set here; the reply to the request clears it.
        sendDraw(challenge, seccode, validate, true);
    } else {
        drawEnded();
    }
    CommonFunc::clearAllMessages(shared_from_this());
}

bool KXLotteryView::unitOf(const Json::Value& reply, int64_t& unit) {
    // The type is tested before the key lookup because jsoncpp rejects a lookup by name on an
    // array or a plain value. A missing "data" comes back as null and fails the next test.
    if (!reply.isObject()) return false;
    const Json::Value& data = reply["data"];
    if (!data.isObject() || !data.isMember("unit")) return false;
    // Zero is a valid amount, a negative one is not. After false the caller must not use unit.
    return base::jsonToInt64(data["unit"], unit) && unit >= 0;
}

// Every outcome of the request calls drawEnded, so the start button comes back whatever the
// service answers. roomId has to be set before this runs.
void KXLotteryView::sendDraw(const std::string& challenge, const std::string& seccode, const std::string& validate,
                             bool captcha) {
    auto weak = weakSelf();
    auto success = [weak](const Json::Value& reply) {
        auto self = weak.lock();
        if (!self) return;
        self->drawEnded();
        int64_t unit = 0;
        // A reply without a usable amount shows the broken text, rolls nothing and leaves the
        // chance count as it was.
        if (!unitOf(reply, unit)) {
            self->resultLabel->setText(kBrokenText);
            return;
        }
        self->slotsView->setInteger(unit);
        // Lowers the count in the user's shared data. After the first draw 3 of 3 becomes 2 of 3,
        // so the next tigerRun skips the captcha and resetSlots shows the new number.
        if (auto info = lotteryInfo()) info->chance -= 1;
    };
    // The alert appears even when the view is already gone, since it does not depend on self.
    auto error = [weak](const Json::Value& reply) {
        if (auto self = weak.lock()) self->drawEnded();
        std::string message;
        base::mapString(reply, "message", message);
        CommonFunc::showAlert(message);
    };
    auto failure = [weak](const NetError&) {
        if (auto self = weak.lock()) self->drawEnded();
    };
    request_ = captcha ? LiveTool::getLotteryTriger(roomId, challenge, seccode, validate, success, error, failure)
                       : LiveTool::getLotteryTriger(roomId, success, error, failure);
}

// Ends the request phase only. When a roll follows, slotsDidStart disables the button again.
void KXLotteryView::drawEnded() {
    drawing_ = false;
    startBtn->setEnabled(true);
}

void KXLotteryView::slotsDidStart() {
    startBtn->setEnabled(false);
    // Closing is blocked as well while the digits roll; slotsDidFinish enables both buttons again.
    closeBtn->setEnabled(false);
    resultLabel->setText(kRollingText);
}

void KXLotteryView::slotsDidFinish(int64_t number) {
    startBtn->setEnabled(true);
    closeBtn->setEnabled(true);
    resultLabel->setText(wonText(number));
    // Runs last, when the buttons and the result line already show the finished state; it may be
    // unset.
    if (finishHandle) finishHandle();
}

// Only hides the view: a request under way goes on, and its reply still updates the hidden panel.
void KXLotteryView::hideSlotsView() { setHidden(true); }
