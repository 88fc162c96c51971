#pragma once
// The personal information page: avatar (a new picture from the camera or the album,
// uploaded at once), nickname, gender (changed through the service), the bound phone
// masked or an offer to bind one, and sign-out. Opened by the mine page in a popup.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/KXUserCell.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/render/Bitmap.h"

class UserController : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr double kSide = 450;
    enum Row { kAvatarRow = 0, kNicknameRow = 1, kGenderRow = 2, kPhoneRow = 3, kRowCount = 4 };
    enum SheetTag { kAvatarSheet = 0, kGenderSheet = 2 };
    static constexpr const char* kTempFileName = "icon_tmp.jpg";

    static std::shared_ptr<UserController> create() { return std::make_shared<UserController>(); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotate() const override { return false; }

    // What the phone row shows for a bound number: "点击绑定" below 5 characters, else the
    // number with its 4th to 7th characters (those it has) written as "*".
    static std::string phoneRowText(const std::string& bindMobile);
    static bool phoneRowOffersBinding(const std::string& bindMobile);

    void addUserSubviews();
    void addUserTableview();
    // A choice of the avatar (tag 0) or gender (tag 2) sheet, by its title.
    void actionSheetClicked(int tag, const std::string& choice);
    // The picker's answer: a picture's bytes (no bytes: refused), or nothing (cancelled).
    void didFinishPicking(std::optional<std::vector<uint8_t>> bytes);
    // Reduces the picture to 100 × 100, writes it to the temporary file and reads it back.
    void saveImage(const std::vector<uint8_t>& bytes);
    void didFinishedSelectImage(const ui::render::Bitmap& picture);
    void logoutClicked();
    // The temporary avatar file: the app's own temporary folder + "icon_tmp.jpg".
    static std::string temporaryImagePath();

    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, const ui::IndexPath& ip) override;
    double heightForRow(ui::TableView&, const ui::IndexPath& ip) override;
    double heightForHeader(ui::TableView&, int) override { return 10; }
    double heightForFooter(ui::TableView&, int) override { return 0; }
    bool shouldHighlightRow(ui::TableView&, const ui::IndexPath& ip) override;
    void didSelectRow(ui::TableView&, const ui::IndexPath& ip) override;

    std::shared_ptr<ui::View> containerView;
    std::shared_ptr<ui::TableView> userTableview;
    std::shared_ptr<ui::Button> logoutBtn;
    std::weak_ptr<ui::ImageView> iconImage;
    std::weak_ptr<ui::Label> nameLabel;
    std::weak_ptr<ui::Label> sexLabel;
    // The sheet shown last (tests answer it).
    std::shared_ptr<ui::ActionSheet> actionSheet;
    // The album list while it is open.
    std::weak_ptr<ui::View> albumView;

private:
    std::shared_ptr<UserController> self() { return std::static_pointer_cast<UserController>(shared_from_this()); }
    // "取消" and the choices; a choice goes to actionSheetClicked with the tag.
    void showSheet(int tag, std::vector<std::string> choices);
    void pick(bool camera);
    void changeGender(int64_t gender);
    void uploadFailed();
    void loadAvatar();
};
