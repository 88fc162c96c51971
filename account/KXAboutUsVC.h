#pragma once
// The about page of the settings popup ("关于我们"): the logo, the app's version and a row
// "评价我们" that hands the app's store page to the system to open.
#include <memory>
#include <string>

#include "account/KXBaseSettingController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class KXAboutUsVC : public KXBaseSettingController {
public:
    static std::shared_ptr<KXAboutUsVC> create() { return std::make_shared<KXAboutUsVC>(); }

    void viewDidLoad() override;
    void setUpUI();
    void btnClicked();
    // The store link "评价我们" opens on a system of that version.
    static std::string storeLink(const std::string& systemVersion, const std::string& storeId);

    std::shared_ptr<ui::ImageView> logoView;
    std::shared_ptr<ui::Label> versionLabel;
    std::shared_ptr<ui::Button> rateBtn;
};
