#pragma once
// The recharge success page "充值成功", pushed onto the recharge page's popup after the service
// confirmed a purchase: who was credited, the gold bought and the same amount of 柯维币 given
// with it. The opener sets dict (the product's entry) before the page loads.
#include <memory>

#include <json/value.h>

#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

class KXRechargeOKController : public ui::ViewController {
public:
    static std::shared_ptr<KXRechargeOKController> create() { return std::make_shared<KXRechargeOKController>(); }
    void viewDidLoad() override;

    Json::Value dict;
    std::shared_ptr<ui::Label> accountLabel;
    std::shared_ptr<ui::Label> goldLabel;
    std::shared_ptr<ui::Label> coinLabel;
};
