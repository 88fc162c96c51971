#pragma once
// The room's chat list with what moderators and the firework activity add to it: a long
// press on a chat line opens the mute/notice menu for room administrators, the anchor and
// super administrators; the waiting-firework queue, its clock button, the explosion show and
// the award alert sit over the lines.
#include <cstdint>
#include <memory>
#include <vector>

#include <json/value.h>

#include "chat/KXBarrageView.h"
#include "chat/KXFireworkAward.h"
#include "chat/KXFireworkListener.h"
#include "chat/KXFireworkQueue.h"
#include "chat/KXSendNoticeView.h"
#include "platform/ui/AlertView.h"

class KXRoomBarrageView : public KXBarrageView, public KXFireworkListener, public ui::AlertDelegate {
public:
    // Room administrators (10, 20), the anchor (30) and super administrators (40).
    static constexpr int64_t kModeratorPermission = 10;
    // Longest notice, in UTF-16 units.
    static constexpr size_t kNoticeMaxLength = 140;
    enum MenuIndex { MenuMuteToday = 0, MenuMuteForever = 1, MenuNotice = 2, MenuCancel = 3 };

    static std::shared_ptr<KXRoomBarrageView> create(const ui::Rect& frame);
    explicit KXRoomBarrageView(const ui::Rect& frame);
    std::string className() const override { return "KXRoomBarrageView"; }

    // --- moderation
    void cellContentDidLongTap(UUMessageCell& cell) override;
    void actionSheetClickedButtonAtIndex(int index);
    void noticeClickedButtonAtIndex(KXSendNoticeView& dialog, int index);
    Json::Value actionDict;
    std::shared_ptr<ui::ActionSheet> actionSheet;
    std::shared_ptr<KXSendNoticeView> noticeView;

    // --- fireworks (the room page routes the packets here)
    void addFireworks(const Json::Value& packet);
    void explodeFirework(const Json::Value& packet);
    void getFireworkAward(const Json::Value& packet);
    void stopFireWorkTimer();
    void showWaitFireworkTip();
    std::shared_ptr<KXFireworkQueue> waitFireworkView;
    std::shared_ptr<ui::Button> firworkClockBtn;
    std::vector<KXFireworkAward> awardList;

    void didFireworkExploded(const KXFireworkInfo& firework) override;
    void didFireworkFinishExplode(const KXFireworkInfo& firework) override;
    // The award text for a firework and what it won.
    static std::string awardText(const KXFireworkInfo& firework, const KXFireworkAward& award,
                                 const std::string& tierName);

    // --- ui::AlertDelegate (the menu and the notice dialog)
    void alertClickedButtonAtIndex(ui::AlertBase& alert, int index) override;

protected:
    void addWaitFireworkTip() override;
    void removeFireworkViews() override;

private:
    void showAward(const std::string& text);
};
