#pragma once
// The account page of a partner-game gift pack, shown in a popup: the card-game account twice,
// the server (picked on KXTvrSelectController), then the watch-time check and the claim of the
// pack whose needed time is `level`. An accepted claim pushes the received page and posts
// "recievePresentSucceed" with the level. Main thread only.
#include <memory>
#include <string>

#include <json/value.h>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace ui {
class PopupController;
}

class KXTvrUserController : public ui::ViewController {
public:
    static constexpr double kSide = 400;
    static constexpr const char* kNoAccount = "请输入霜河令账号";
    static constexpr const char* kNoConfirm = "请确认霜河令账号";
    static constexpr const char* kMismatch = "两次输入的账号不一致";
    static constexpr const char* kNoServerChosen = "请选择服务器";
    static constexpr const char* kNoLevel = "请选择要领取的礼包";
    static constexpr const char* kNotYet = "一大波礼包正在袭来";
    static constexpr const char* kRefused = "您已领取过该礼包";

    static std::shared_ptr<KXTvrUserController> create(const std::string& level, const std::string& gameName);
    // The page in a new popup (corner radius 4) over the presenter.
    static std::shared_ptr<ui::PopupController> presentFrom(const std::shared_ptr<ui::ViewController>& presenter,
                                                            const std::string& level, const std::string& gameName);
    ~KXTvrUserController() override;

    void viewDidLoad() override;
    void selectServer();
    void recieveSelectedServer(const Json::Value& userInfo);
    void recievePresent();
    void back();

    std::string level;
    std::string gameName;
    std::string serverString;
    std::string serverMark;
    std::shared_ptr<ui::View> containerView;
    std::shared_ptr<ui::Label> naviTitleLabel;
    std::shared_ptr<ui::TextField> accountTF;
    std::shared_ptr<ui::TextField> com_accountTF;
    std::shared_ptr<ui::Button> serverBtn;
    std::shared_ptr<ui::Button> recieveBtn;
    std::shared_ptr<ui::Button> closeBtn;

private:
    void setupUI();
    void claim(const std::string& account);
    void showMessage(const std::string& text);
    std::weak_ptr<KXTvrUserController> weakSelf();
};
