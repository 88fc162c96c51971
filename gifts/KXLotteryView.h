#pragma once
// The room's slot-machine lottery panel: a dimmed overlay with the machine, the rolling
// four-digit counter, a result line and the start and close buttons. It asks the service for
// a draw (behind the slide captcha while no chance of the count has been used), rolls the
// won amount and lowers the local chance count. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include <json/value.h>

#include "app/net/KXNetTypes.h"
#include "gifts/KXSlotsView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class KXLotteryView : public ui::View, public KXSlotsViewDelegate {
public:
    static constexpr const char* kBrokenText = "摇奖机坏了";
    static constexpr const char* kRollingText = "正在抽奖中...";

    static std::shared_ptr<KXLotteryView> create(const ui::Rect& frame);
    explicit KXLotteryView(const ui::Rect& frame);  // use create()
    std::string className() const override { return "KXLotteryView"; }

    void initData() {}
    void startAnim();
    void resetSlots();
    void tigerRun();
    void runTigerWithoutGT();
    void seconderyValidate(const std::string& code, const Json::Value& result, const std::string& message);
    void hideSlotsView();

    void slotsDidStart() override;
    void slotsDidFinish(int64_t number) override;

    static std::string chancesText(int64_t chance);
    static std::string wonText(int64_t amount);
    // The won amount of a draw reply: its data's "unit" (number or text) when data is an object.
    static bool unitOf(const Json::Value& reply, int64_t& unit);

    std::function<void()> finishHandle;
    std::string roomId;  // the open room, set by the room page
    std::shared_ptr<ui::ImageView> backView;
    std::shared_ptr<ui::Button> closeBtn;
    std::shared_ptr<ui::Button> startBtn;
    std::shared_ptr<ui::Label> resultLabel;
    std::shared_ptr<KXSlotsView> slotsView;
    bool drawing() const { return drawing_; }

private:
    void setupSubviews();
    void sendDraw(const std::string& challenge, const std::string& seccode, const std::string& validate, bool captcha);
    void drawEnded();
    int64_t currentChance() const;
    std::weak_ptr<KXLotteryView> weakSelf();

    KXRequest request_;
    // From the start tap until the reply (or the captcha) ends: start stays disabled.
    bool drawing_ = false;
};
