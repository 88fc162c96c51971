#pragma once
// Header of the mine page: background picture, circular avatar, nickname with the level
// badge, one line with both balances and the recharge button (hidden while signed out).
#include <memory>
#include <string>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class KXMeHeaderView;

class KXMeHeaderViewDelegate {
public:
    virtual ~KXMeHeaderViewDelegate() = default;
    virtual void meHeaderViewNaviToRecharge(KXMeHeaderView&) {}
    virtual void meHeaderViewNaviToLogin(KXMeHeaderView&) {}
};

class KXMeHeaderView : public ui::View {
public:
    static std::shared_ptr<KXMeHeaderView> create(const ui::Rect& frame);
    explicit KXMeHeaderView(const ui::Rect& frame);
    ~KXMeHeaderView() override;

    // Signed-in view from the current user, or the signed-out one.
    void updateUI(bool isLogin);
    void defaultInfo();
    // Reloads the balances and rewrites only the balance line.
    void updateUserRich();
    // The avatar from the URL in the notification's "avator".
    void updateAvator(const base::Notification& notification);

    void userIconClicked();
    void goRecharge();

    static ui::AttributedString createAttrStringWithImgName(const std::string& imgName, const std::string& title,
                                                            const std::string& content);
    static ui::AttributedString createAttrStringWithTitle(const std::string& title, const ui::ImagePtr& image);
    static ui::AttributedString balanceLine(const std::string& gold, const std::string& coin);

    std::weak_ptr<KXMeHeaderViewDelegate> delegate;
    std::shared_ptr<ui::Label> nicknameLabel;
    std::shared_ptr<ui::ImageView> userIcon;
    std::shared_ptr<ui::Label> goldLabel;
    std::shared_ptr<ui::Button> rechargeBtn;
    std::shared_ptr<ui::ImageView> backgroundView;
    double contentViewH() const { return contentViewH_; }

private:
    void setupSubviews();
    void loadAvatar(const std::string& url);
    double contentViewH_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
