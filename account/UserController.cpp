/*
 * Shows the current user's details as a table and lets the avatar, gender and phone be changed
 * from it. Rows are filled from the current user each time they are drawn, and the page keeps
 * links to the views that a finished request updates directly. A new avatar passes through
 * picking, decoding, shrinking, a temporary file and the upload before it is shown. Callbacks hold
 * the page weakly, so a late reply can still update the user after the page has closed, while the
 * parts that touch the screen are skipped.
 */
#include "account/UserController.h"

#include "account/KXAccountEnvironment.h"
#include "account/KXAccountUI.h"
#include "account/KXAvatarPicture.h"
#include "account/KXBindingPhoneViewController.h"
#include "account/KXPhotoAlbumView.h"
#include "account/KXUser.h"
#include "app/net/HttpTool.h"
#include "app/net/UserTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXSafe.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/ui/AttributedString.h"

namespace {
constexpr const char* kUploadFailed = "上传失败";
constexpr const char* kCamera = "拍照";
constexpr const char* kAlbum = "从手机相册上传";
constexpr const char* kFemale = "女";
constexpr const char* kMale = "男";
// A half-open range of zero-based positions: 3, 4, 5 and 6 are masked.
constexpr size_t kMaskFrom = 3, kMaskTo = 7;  // characters 4 to 7
constexpr size_t kShortestShown = 5;

std::shared_ptr<KXUser> currentUser() { return KXAccountEnvironment::user(); }

// Only 1 gives the female text. Each other value, including the 0 used when there is no user,
// gives the male one.
std::string genderText(int64_t gender) { return gender == 1 ? kFemale : kMale; }
}  // namespace

// Fewer than five characters counts as no usable number, so an empty string also offers binding.
bool UserController::phoneRowOffersBinding(const std::string& bindMobile) {
    return ui::text::length(bindMobile) < kShortestShown;
}

// Works on decoded characters so that a multi-byte one is masked as a whole. For example
// 12345678901 becomes 123****8901, and 12345 becomes 123**.
std::string UserController::phoneRowText(const std::string& bindMobile) {
    if (phoneRowOffersBinding(bindMobile)) return "点击绑定";
    // A number too short for the whole mask has the characters it does have masked.
    const auto characters = ui::text::decode(bindMobile);
    std::string out;
    for (size_t i = 0; i < characters.size(); ++i) out += i >= kMaskFrom && i < kMaskTo ? "*" : ui::text::encode(characters[i]);
    return out;
}

std::string UserController::temporaryImagePath() {
    // The app's own folder: a fixed name in the shared temporary folder could be anyone's file.
    return base::joinPath(base::joinPath(base::documentsDir(), "tmp"), kTempFileName);
}

void UserController::viewDidLoad() {
    setTitle("个人信息");
    contentSizeInPopup = {kSide, kSide};
    view()->setBackgroundColor(KXAccountUI::pageBackground());
    addUserSubviews();
}

void UserController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // A number bound on the page pushed over this one shows on return.
    if (userTableview) userTableview->reloadData();
}

void UserController::addUserSubviews() {
    containerView = ui::View::create({0, 0, kSide, kSide});
    view()->addSubview(containerView);
    addUserTableview();
}

void UserController::addUserTableview() {
    userTableview = ui::TableView::create({0, 0, kSide, kSide}, ui::TableViewStyle::Grouped);
    userTableview->setBackgroundColor(KXAccountUI::pageBackground());
    userTableview->registerClass<KXUserCell>("userCell");
    userTableview->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self()));
    userTableview->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self()));

    auto footer = ui::View::create({0, 0, kSide, 80});
    // The button fills the footer to its lower edge, 38 + 42 = 80, so a taller button needs a
    // taller footer.
    logoutBtn = ui::Button::create(ui::Rect{10, 38, 430, 42});
    logoutBtn->setTitle("退出登录");
    logoutBtn->setTitleColor(ui::Color::whiteColor());
    logoutBtn->titleLabel()->setFont(ui::Font::boldSystem(18));
    logoutBtn->setBackgroundColor(ui::Color::red());
    logoutBtn->layer().cornerRadius = 4;
    // The page owns the button and the button owns this callback, so a strong pointer here would
    // form a cycle that keeps the page alive.
    std::weak_ptr<UserController> weak = self();
    logoutBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto s = weak.lock()) s->logoutClicked();
    });
    footer->addSubview(logoutBtn);
    userTableview->setTableFooterView(footer);
    containerView->addSubview(userTableview);
}

// --- table

int UserController::numberOfRows(ui::TableView&, int) { return kRowCount; }

double UserController::heightForRow(ui::TableView&, const ui::IndexPath& ip) {
    // Must agree with the style chosen in cellForRow, because the cell lays itself out by style
    // and not by its real height.
    return KXUserCell::getCellHeightHead(ip.row == kAvatarRow);
}

std::shared_ptr<ui::TableViewCell> UserController::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    // A reused cell brings the text, colour and style of its former row, so each case below sets
    // everything that it shows.
    auto cell = std::dynamic_pointer_cast<KXUserCell>(table.dequeueReusableCell("userCell"));
    if (!cell) cell = std::make_shared<KXUserCell>(ui::TableViewCellStyle::Default, "userCell");
    auto user = currentUser();
    auto& tips = *cell->tipsLabel();
    switch (ip.row) {
        case kAvatarRow: {
            cell->textLabel()->setText("头像");
            cell->setUserCellStyle(KXUserCell::kAvatarArrow);
            auto head = cell->userHeadImgView;
            // Half the side, 32 of 64, turns the square into a circle; the cell already clips the
            // image to its bounds.
            head->layer().cornerRadius = KXUserCell::kAvatarSide / 2;
            // Must be set before loadAvatar, which takes its target view from iconImage.
            iconImage = head;
            loadAvatar();
            break;
        }
        case kNicknameRow:
            cell->textLabel()->setText("昵称");
            cell->setUserCellStyle(KXUserCell::kTextArrow);
            tips.setText(user ? user->nickname : "");
            tips.setTextColor(ui::Color::black());
            nameLabel = cell->tipsLabel();
            break;
        case kGenderRow:
            cell->textLabel()->setText("性别");
            cell->setUserCellStyle(KXUserCell::kTextArrow);
            tips.setText(genderText(user ? user->gender : 0));
            tips.setTextColor(ui::Color::black());
            // Lets changeGender rewrite the text without reloading the table. The link is weak, so
            // it has to be locked before use.
            sexLabel = cell->tipsLabel();
            break;
        default: {
            const std::string phone = user ? user->bindMobile : "";
            cell->textLabel()->setText("手机号");
            cell->setUserCellStyle(phoneRowOffersBinding(phone) ? KXUserCell::kTextArrow : KXUserCell::kText);
            tips.setText(phoneRowText(phone));
            tips.setTextColor(ui::Color::rgb(189, 189, 189));
            break;
        }
    }
    return cell;
}

bool UserController::shouldHighlightRow(ui::TableView&, const ui::IndexPath& ip) {
    auto user = currentUser();
    // Only a phone row with a number already bound stays without highlight, as tapping it does
    // nothing.
    return ip.row != kPhoneRow || !user || user->bindMobile.empty();
}

void UserController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    auto user = currentUser();
    switch (ip.row) {
        case kAvatarRow: showSheet(kAvatarSheet, {kCamera, kAlbum}); break;
        case kGenderRow: showSheet(kGenderSheet, {kFemale, kMale}); break;
        case kPhoneRow:
            // Binding needs a user to bind to, so without one the tap is ignored.
            if (user && user->bindMobile.empty())
                KXAccountEnvironment::pushPage(*this, KXBindingPhoneViewController::create());
            break;
        default: break;
    }
}

void UserController::loadAvatar() {
    auto user = currentUser();
    // The view is captured rather than the page, so the image goes to the view that was current
    // when the download began, and is dropped if that view is gone.
    std::weak_ptr<ui::ImageView> weak = iconImage;
    HttpTool::downloadImage(user ? user->avatarIcon() : "", nullptr, [weak](std::shared_ptr<ui::Image> image, bool) {
        if (auto view = weak.lock()) view->setImage(std::move(image));
    });
}

// --- sheets

void UserController::showSheet(int tag, std::vector<std::string> choices) {
    actionSheet = ui::ActionSheet::create("", "取消", "", std::move(choices));
    actionSheet->tag = tag;
    // The page keeps the sheet in actionSheet, so a strong pointer in its callback would form a
    // cycle.
    std::weak_ptr<UserController> weak = self();
    actionSheet->onButton = [weak](ui::AlertBase& sheet, int index) {
        auto s = weak.lock();
        // Cancel is filtered out by index. The title is passed on instead of the position, so the
        // choices can be reordered without touching actionSheetClicked.
        if (s && index != sheet.cancelButtonIndex()) s->actionSheetClicked(sheet.tag, sheet.buttonTitles()[index]);
    };
    actionSheet->showInView(containerView);
}

void UserController::actionSheetClicked(int tag, const std::string& choice) {
    if (tag == kAvatarSheet) {
        if (choice == kCamera) pick(true);
        if (choice == kAlbum) pick(false);
    } else if (tag == kGenderSheet) {
        // The numbers must match genderText, where 1 is female; 2 is sent for male.
        if (choice == kFemale) changeGender(1);
        if (choice == kMale) changeGender(2);
    }
}

// --- avatar

void UserController::pick(bool camera) {
    std::weak_ptr<UserController> weak = self();
    // One callback serves both the environment's picker and the album view below, so either way
    // the bytes arrive in didFinishPicking.
    auto done = [weak](std::optional<std::vector<uint8_t>> bytes) {
        if (auto s = weak.lock()) s->didFinishPicking(std::move(bytes));
    };
    using Source = KXAccountEnvironment::PictureSource;
    // True means the environment has taken over the picking. On false the camera has no substitute
    // and an alert is shown, while the album falls back to the page's own view.
    if (KXAccountEnvironment::pickPicture(*this, camera ? Source::Camera : Source::Album, done)) return;
    if (camera) {
        CommonFunc::showAlert("此设备没有相机");
        return;
    }
    // Removes an album left open by an earlier choice, so that two do not lie on top of each
    // other.
    if (auto open = albumView.lock()) open->removeFromSuperview();
    auto album = KXPhotoAlbumView::create({130, 60, 200, 200}, KXAccountEnvironment::photoDirectory(), done);
    containerView->addSubview(album);
    albumView = album;
}

void UserController::didFinishPicking(std::optional<std::vector<uint8_t>> bytes) {
    if (!bytes) return;  // cancelled
    std::weak_ptr<UserController> weak = self();
    // The bytes are moved into the lambda because the argument is gone when the half second ends.
    base::dispatchAfter(0.5, [weak, bytes = std::move(*bytes)] {
        if (auto s = weak.lock()) s->saveImage(bytes);
    });
}

// Decodes, shrinks, encodes, writes the file, then reads it back and decodes it again, so what
// goes on to the upload is what the disk really holds. A failure at one of these steps shows the
// same alert and ends the run.
void UserController::saveImage(const std::vector<uint8_t>& bytes) {
    const std::string path = temporaryImagePath();
    base::log(base::LogLevel::Debug, "imageFile->>" + path);
    // Removed before the first step that can fail, so a failed run does not leave an earlier
    // picture under this path.
    base::removeFile(path);
    // Only a picture that decodes within the bounds goes further.
    auto picture = KXAvatarPicture::decode(bytes);
    if (!picture) return uploadFailed();
    auto jpeg = KXAvatarPicture::encodeJpeg(KXAvatarPicture::thumbnail(*picture, KXAvatarPicture::kSide, KXAvatarPicture::kSide));
    if (jpeg.empty() || !base::writeFileAtomic(path, std::string(jpeg.begin(), jpeg.end()))) return uploadFailed();
    auto stored = base::readFile(path);
    auto readBack = stored ? KXAvatarPicture::decode(std::vector<uint8_t>(stored->begin(), stored->end())) : nullptr;
    if (!readBack) return uploadFailed();
    didFinishedSelectImage(*readBack);
}

// Encodes the bitmap afresh instead of sending the file's bytes, then uploads it as base64 text.
// Refusal and network failure both end in the same alert.
void UserController::didFinishedSelectImage(const ui::render::Bitmap& picture) {
    auto jpeg = KXAvatarPicture::encodeJpeg(picture);
    if (jpeg.empty()) return uploadFailed();
    std::weak_ptr<UserController> weak = self();
    UserTool::uploadAvatar(
        KXAvatarPicture::base64Lines(jpeg),
        [weak](const Json::Value& urls) {
            // A reply without a list of addresses leaves the present avatar in place.
            if (!urls.isArray() || urls.empty()) return;
            std::string avatar = urls[0].isString() ? urls[0].asString() : "";
            // Erases each "-normal", 7 characters long, so face-normal.jpg becomes face.jpg. The
            // search restarts from the beginning, which also catches one formed by joining the
            // text around an erased one.
            for (size_t at; (at = avatar.find("-normal")) != std::string::npos;) avatar.erase(at, 7);
            // Set before loadAvatar, which reads the address from the user. It happens even if the
            // page has closed.
            if (auto user = currentUser()) user->avatar = avatar;
            if (auto s = weak.lock()) s->loadAvatar();
        },
        [weak](const Json::Value&) {
            if (auto s = weak.lock()) s->uploadFailed();
        },
        [weak](const NetError&) {
            if (auto s = weak.lock()) s->uploadFailed();
        });
}

void UserController::uploadFailed() { CommonFunc::showAlert(kUploadFailed); }

// --- gender

void UserController::changeGender(int64_t gender) {
    Json::Value fields;
    fields["gender"] = static_cast<Json::Int64>(gender);
    std::weak_ptr<UserController> weak = self();
    UserTool::userEdit(
        fields,
        [weak, gender](const Json::Value&) {
            if (auto user = currentUser()) user->gender = gender;
            KXAccountEnvironment::saveData();
            auto s = weak.lock();
            // Both the page and the label may be gone by now; the user has been updated and saved
            // regardless.
            if (auto label = s ? s->sexLabel.lock() : nullptr) label->setText(genderText(gender));
        },
        [weak](const Json::Value& reply) {
            if (auto s = weak.lock()) CommonFunc::showMessage(KXSafe::stringFor(reply, "message"), s->view());
        },
        [weak](const NetError&) {
            if (auto s = weak.lock()) CommonFunc::showMessage("网络错误", s->view());
        });
}

// --- sign-out

void UserController::logoutClicked() {
    // The request carries the token; the sign-out on this device does not wait for it, so
    // it works with the network down or the service refusing.
    UserTool::logout(nullptr, nullptr, nullptr);
    // Keep this after the logout call, so that the request is started while the user is still
    // signed in.
    KXAccountEnvironment::signOutLocally();
    KXAccountEnvironment::dismissPopup(*this);
}
