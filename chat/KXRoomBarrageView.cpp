/*
 * Adds moderation and fireworks to a chat list. A long tap stores the line in actionDict, which
 * the menu and then the notice dialog read later, so both act on the line tapped last. Fireworks
 * wait in a queue view; an explode packet looks one up by uid and starts its show, and awards that
 * arrive meanwhile are held in awardList until the show with the same uid finishes. Queue and
 * shows come from the installed KXFireworkStage, and without one the rest copes with a null queue.
 */
#include "chat/KXRoomBarrageView.h"

#include "Network/Barrage/BarrageTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXSafe.h"
#include "chat/KXChatEnvironment.h"
#include "chat/KXFireworkStage.h"
#include "chat/KXUtf16.h"
#include "platform/base/Log.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

// A null value counts as missing. The isObject() test comes first because isMember() may not be
// called on values such as strings or arrays.
bool present(const Json::Value& dict, const char* key) {
    return dict.isObject() && dict.isMember(key) && !dict[key].isNull();
}

}  // namespace

KXRoomBarrageView::KXRoomBarrageView(const ui::Rect& frame) : KXBarrageView(frame) {}

std::shared_ptr<KXRoomBarrageView> KXRoomBarrageView::create(const ui::Rect& frame) {
    auto view = std::make_shared<KXRoomBarrageView>(frame);
    // Runs after make_shared so that a shared owner already exists during set-up.
    view->setUp();
    return view;
}

// ---------------------------------------------------------------- moderation

void KXRoomBarrageView::cellContentDidLongTap(UUMessageCell& cell) {
    auto message = cell.messageData();
    // Only chat lines open the menu, and only for a viewer whose permission reaches
    // kModeratorPermission; otherwise actionDict keeps its earlier value.
    if (!message || message->type != UUMessage::TypeChat) return;
    if (KXChatEnvironment::chatClient().userFansPermission < kModeratorPermission) return;
    actionDict = message->originMessage;

    const std::string title = "对'" + KXSafe::stringFor(actionDict, "fromname") + "'进行操作";
    actionSheet = ui::ActionSheet::create(title, "取消", "今日禁言", {"永久禁言", "发送通知"});
    // "发送通知" is the one drawn as destructive.
    actionSheet->setDestructiveButtonIndex(MenuNotice);
    actionSheet->delegate = std::static_pointer_cast<KXRoomBarrageView>(shared_from_this());
    actionSheet->showInView(shared_from_this());
}

// Both dialogs report here and are told apart by address. A dialog that is no longer the stored
// one is ignored.
void KXRoomBarrageView::alertClickedButtonAtIndex(ui::AlertBase& alert, int index) {
    if (actionSheet && &alert == actionSheet.get()) {
        actionSheetClickedButtonAtIndex(index);
    } else if (noticeView && &alert == noticeView.get()) {
        noticeClickedButtonAtIndex(*noticeView, index);
    }
}

void KXRoomBarrageView::actionSheetClickedButtonAtIndex(int index) {
    if (index == MenuMuteToday || index == MenuMuteForever) {
        // Without a sender there is nobody to mute; other missing fields are left out.
        if (!present(actionDict, "fromuid")) {
            base::log(base::LogLevel::Warning, "chat: mute skipped, the line names no sender");
            return;
        }
        Json::Value command;
        command["cmdid"] = "blockuser";
        // Type 1 mutes for today and 2 for good. For a line with fromuid "12" and content "hi",
        // the command gets uid "12" and msg "hi" beside the fixed fields.
        command["type"] = index == MenuMuteToday ? 1 : 2;
        command["action"] = "1";
        // The values are copied with the JSON type they arrived in; only the names change: content
        // to msg, fromuid to uid, fromname to name, while ip stays.
        for (const char* from : {"content", "fromuid", "ip", "fromname"}) {
            if (!present(actionDict, from)) continue;
            const std::string key = std::string(from) == "content"  ? "msg"
                                    : std::string(from) == "fromuid" ? "uid"
                                    : std::string(from) == "ip"      ? "ip"
                                                                     : "name";
            command[key] = actionDict[from];
        }
        KXChatEnvironment::chatClient().sendJson(command);
    } else if (index == MenuNotice) {
        noticeView = KXSendNoticeView::create();
        noticeView->delegate = std::static_pointer_cast<KXRoomBarrageView>(shared_from_this());
        noticeView->show();
    }
}

void KXRoomBarrageView::noticeClickedButtonAtIndex(KXSendNoticeView& dialog, int index) {
    // noticeView may hold the last reference, and it is reset below while dialog is still in use,
    // so the dialog is kept alive here.
    auto keep = dialog.shared_from_this();
    if (index == KXSendNoticeView::kSendIndex) {
        const std::string text = dialog.msgTextView->text();
        if (text.empty()) {
            CommonFunc::showAlert("请输入内容!");
        } else if (KXUtf16::length(text) > kNoticeMaxLength) {
            CommonFunc::showAlert("内容太长发送失败!");
        } else if (KXSafe::integerFor(actionDict, "fromid") <= 0) {
            // A notice without a recipient would go out as an ordinary public line.
            base::log(base::LogLevel::Warning, "chat: notice skipped, the line names no recipient");
        } else {
            KXChatEnvironment::chatClient().sendNoticeCommand(text, actionDict["fromid"]);
        }
    }
    // Reached on every path, so the dialog also closes after a refused text or another button. The
    // pointer is cleared only if it still holds this dialog.
    dialog.close();
    if (noticeView.get() == &dialog) noticeView.reset();
}

// ---------------------------------------------------------------- fireworks

void KXRoomBarrageView::addWaitFireworkTip() {
    const ui::Rect b = bounds();
    auto self = std::static_pointer_cast<KXRoomBarrageView>(shared_from_this());
    if (auto stage = KXFireworkStage::installed()) {
        // The strip starts at 60 percent of the height: y 300 in a view 500 points high.
        waitFireworkView = stage->makeQueue({0, 0.6 * b.height(), b.width(), 64});
    }
    if (waitFireworkView) {
        waitFireworkView->delegate = std::weak_ptr<KXFireworkListener>(self);
        addSubview(waitFireworkView);
        waitFireworkView->setHidden(true);
    }

    firworkClockBtn = ui::Button::create(ui::ButtonType::Custom);
    firworkClockBtn->adjustsImageWhenHighlighted = true;
    firworkClockBtn->setTitle("0");
    firworkClockBtn->titleLabel()->setFont(ui::Font::system(12));
    firworkClockBtn->setBackgroundImage(ui::Image::named("icon_firework_clock"));
    // Leaves 20 points free at the right: in a view 320 wide and 500 high the button covers x 260
    // to 300 and y 320 to 374.
    firworkClockBtn->setFrame({b.width() - 60, b.height() - 180, 40, 54});
    std::weak_ptr<KXRoomBarrageView> weak = self;
    firworkClockBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto s = weak.lock()) s->showWaitFireworkTip();
    });
    addSubview(firworkClockBtn);
    firworkClockBtn->setHidden(true);

    // Comes last because the button has to exist before the queue can be given it. Both start
    // hidden.
    if (waitFireworkView) waitFireworkView->setFireworkClock(firworkClockBtn);
}

void KXRoomBarrageView::removeFireworkViews() {
    if (waitFireworkView) {
        // The timer is stopped before the reference is dropped, so it does not depend on the view
        // being destroyed at once.
        waitFireworkView->stopTimer();
        waitFireworkView->removeFromSuperview();
        waitFireworkView.reset();
    }
    if (firworkClockBtn) {
        firworkClockBtn->removeFromSuperview();
        firworkClockBtn.reset();
    }
}

// Swaps the clock button for the rolling queue; without a queue the button stays as it is.
void KXRoomBarrageView::showWaitFireworkTip() {
    if (!waitFireworkView) return;
    waitFireworkView->startRolling();
    if (firworkClockBtn) firworkClockBtn->setHidden(true);
    waitFireworkView->setHidden(false);
}

void KXRoomBarrageView::stopFireWorkTimer() {
    if (waitFireworkView) waitFireworkView->stopTimer();
}

void KXRoomBarrageView::addFireworks(const Json::Value& packet) {
    if (!waitFireworkView || !packet.isObject()) return;
    waitFireworkView->addFirework(KXFireworkInfo::fromPacket(packet));
}

void KXRoomBarrageView::explodeFirework(const Json::Value& packet) {
    if (!packet.isObject() || !waitFireworkView) return;
    const std::string uid = KXSafe::stringFor(KXSafe::dictFor(packet, "data"), "uid");
    // An unknown uid starts no show.
    if (auto firework = waitFireworkView->getFireworkModelByUid(uid)) didFireworkExploded(*firework);
}

void KXRoomBarrageView::getFireworkAward(const Json::Value& packet) {
    if (!packet.isObject()) return;
    // Only stored here; didFireworkFinishExplode() shows it, so the result does not appear before
    // the show has ended.
    awardList.push_back(KXFireworkAward::fromJson(KXSafe::dictFor(packet, "data")));
}

void KXRoomBarrageView::didFireworkExploded(const KXFireworkInfo& firework) {
    auto stage = KXFireworkStage::installed();
    if (!stage) return;
    const ui::Rect b = bounds();
    // The show leaves the lowest 44 points of the view uncovered.
    if (auto show = stage->makeShow({0, 0, b.width(), b.height() - 44})) {
        // Set before the start, so that even an early callback from the show finds its listener.
        show->delegate = std::weak_ptr<KXFireworkListener>(std::static_pointer_cast<KXRoomBarrageView>(shared_from_this()));
        show->startFirework(firework);
        addSubview(show);
    }
    // The firework leaves the queue even when the stage returned no show.
    if (waitFireworkView) waitFireworkView->removeFireworkByUid(firework.uid);
}

std::string KXRoomBarrageView::awardText(const KXFireworkInfo& firework, const KXFireworkAward& award,
                                         const std::string& tierName) {
    // Coins take precedence over gold: coin 3 with gold 50 reads 3 coins, and coin 0 with gold 50
    // reads 50 gold.
    const bool coin = award.coin >= 1;
    return "恭喜您在" + firework.name + "的" + tierName + "烟花中,获得" +
           std::to_string(coin ? award.coin : award.gold) + (coin ? "柯维币" : "金币");
}

void KXRoomBarrageView::didFireworkFinishExplode(const KXFireworkInfo& firework) {
    // Shows the first award with this uid and removes it, so a second one waits for another
    // finish. The return must follow erase(), which invalidates the iterator. Without a match no
    // alert appears.
    for (auto it = awardList.begin(); it != awardList.end(); ++it) {
        if (it->uid != firework.uid) continue;
        auto stage = KXFireworkStage::installed();
        showAward(awardText(firework, *it, stage ? stage->fireworkName(firework.pos) : std::string()));
        awardList.erase(it);
        return;
    }
}

void KXRoomBarrageView::showAward(const std::string& text) {
    auto alert = ui::CustomAlertView::create();
    auto container = ui::View::create({0, 0, 270, 174});
    auto image = std::make_shared<ui::ImageView>(ui::Image::named("icon_award_money"));
    // The picture's centre is 24 points above the middle, at y 63, to make room for the text at
    // 106 to 166 in the 174-point box.
    image->setCenter({135, 174.0 / 2 - 24});
    container->addSubview(image);
    auto label = ui::Label::create({10, 106, 250, 60});
    label->setText(text);
    label->setNumberOfLines(3);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(ui::Font::system(14));
    label->setTextColor(ui::Color::rgb(114, 114, 114));
    container->addSubview(label);
    alert->containerView = container;
    alert->setButtonTitles({"确定"});
    // Captures nothing and closes the alert it is handed, so the alert does not hold a reference
    // to itself.
    alert->onButton = [](ui::AlertBase& a, int) { a.dismiss(); };
    alert->show();
}
