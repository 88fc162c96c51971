#pragma once
// The recharge page "充值", a popup page: the signed-in user's gold, the six gold products and
// the button that buys the chosen one (order id, store payment, receipt kept and checked; the
// success page follows a confirmed purchase). Signed out it stays empty until a sign-in; each
// sign-in while it exists submits the user's unconfirmed receipts again.
#include <memory>
#include <string>

#include <json/value.h>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

class KXRechargeController : public ui::ViewController,
                             public ui::CollectionViewDataSource,
                             public ui::CollectionViewDelegate {
public:
    static constexpr double kSide = 450;
    // Texts of the page's messages.
    static constexpr const char* kNoProductList = "获取商品列表失败，无法进行购买";
    static constexpr const char* kNoProduct = "无法找到对应的商品, 请稍后再试";
    static constexpr const char* kOrderFailed = "获取订单号失败";
    static constexpr const char* kPaymentFailed = "购买失败";
    static constexpr const char* kCheckFailed = "收据校验中，发生网络错误";
    static constexpr const char* kReceiptNotSaved = "收据保存失败，下次打开应用时将继续验证";

    static std::shared_ptr<KXRechargeController> create() { return std::make_shared<KXRechargeController>(); }
    ~KXRechargeController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void userDidSignIn();
    // Builds the page once.
    void addAllSubViews();
    void setupRechargeData();
    void selectDefault();
    void updateUserRich();
    // "账户明细": no account-detail page is opened.
    void showAcountDetail();
    void rechargeClick();

    // The balance line: the count in green, then "金币".
    static ui::AttributedString goldText(const std::string& count);

    // Grid.
    int numberOfItems(ui::CollectionView&, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView& view, const ui::IndexPath& ip) override;

    std::shared_ptr<ui::Button> acountDetailBtn;
    std::shared_ptr<ui::Label> goldLabel;
    std::shared_ptr<ui::CollectionView> collectionView;
    std::shared_ptr<ui::Button> rechargeBtn;
    Json::Value rechargeData;

private:
    std::weak_ptr<KXRechargeController> weakSelf();
    void buyProduct(const std::string& productId, const std::string& orderId);
    void showSuccess(const std::string& productId);

    base::NotificationCenter::ObserverId signInObserver_ = 0;
};
