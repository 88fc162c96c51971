#pragma once
// The "领取成功" page pushed by the account page after an accepted claim: where the pack went
// (the card-game account and server the pack tool keeps) and "确认", which closes the whole
// popup. Main thread only.
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

class KXTvrReceiveController : public ui::ViewController {
public:
    static constexpr double kSide = 400;
    static std::shared_ptr<KXTvrReceiveController> create() { return std::make_shared<KXTvrReceiveController>(); }

    void viewDidLoad() override;
    void goBackLast();
    // "奖品已发放到您的%@账号" with the game (霜河令 when none).
    static std::string messageText(const std::string& game);

    std::string gameName;
    std::shared_ptr<ui::Label> messageLabel;
    std::shared_ptr<ui::Label> accountLabel;
    std::shared_ptr<ui::Label> serverLabel;
    std::shared_ptr<ui::Button> confirmBtn;

private:
    void setupUI();
};
