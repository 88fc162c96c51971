/*
 * Gathers what several account pages share: text measuring in UTF-16 units, styled controls, the
 * captcha picture load and the sign-in step after registration. The builders return controls
 * without attaching them, except addPhoneHeader, which adds its icon and label to the given box.
 * The captcha load is asynchronous and reports through its callback. The sign-in step works on a
 * reply already received and passes its result on through KXAccountEnvironment and notifications.
 */
#include "account/KXAccountUI.h"

#include "account/KXAccountEnvironment.h"
#include "account/KXUser.h"
#include "app/net/HttpTool.h"
#include "app/net/UserTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXNotifications.h"
#include "app/ui/KXSafe.h"
#include "platform/base/NotificationCenter.h"

namespace KXAccountUI {

namespace {
// Bytes of the UTF-8 sequence that starts with this byte (1 for a stray byte).
size_t sequenceLength(unsigned char lead) {
    // Lead bytes F0 to F7 start 4 bytes, E0 to EF 3 and C0 to DF 2. ASCII, continuation bytes and
    // F8 upwards count as 1, so a scan moves forward even over malformed text.
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}
}  // namespace

size_t utf16Length(const std::string& text) {
    size_t units = 0;
    for (size_t i = 0; i < text.size();) {
        size_t n = sequenceLength(static_cast<unsigned char>(text[i]));
        // A 4-byte sequence lies outside the basic plane and takes a surrogate pair. "a中😀" is 8
        // bytes and 1 + 1 + 2 = 4 units.
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units;
}

std::string truncateUtf16(const std::string& text, size_t limit) {
    size_t units = 0;
    size_t i = 0;
    while (i < text.size()) {
        size_t n = sequenceLength(static_cast<unsigned char>(text[i]));
        size_t u = n == 4 ? 2 : 1;
        // Tested before adding, so a character that does not fit whole is left out. "a中😀" with a
        // limit of 3 stops after 2 units and returns "a中".
        if (units + u > limit) break;
        units += u;
        i += n;
    }
    // A last sequence cut short can push i past the end; the whole text is returned then, too.
    return i >= text.size() ? text : text.substr(0, i);
}

ui::Color pageBackground() { return ui::Color::rgb(235, 239, 245); }
ui::Color accentBlue() { return ui::Color::rgb(0, 159, 249); }

std::shared_ptr<ui::TextField> makeInputField(const std::string& placeholder) {
    auto field = ui::TextField::create();
    field->placeholder = placeholder;
    // An empty view 15 wide serves as the left inset of the text; it has to show in every mode or
    // the text would shift.
    field->leftView = ui::View::create({0, 0, 15, 1});
    field->leftViewMode = ui::ViewMode::Always;
    field->layer().cornerRadius = 3;
    field->setClipsToBounds(true);
    field->setBackgroundColor(ui::Color::whiteColor());
    return field;
}

std::shared_ptr<ui::Button> makePrimaryButton(const std::string& title) {
    auto button = ui::Button::create(ui::ButtonType::Custom);
    button->setTitle(title);
    button->setTitleColor(ui::Color::whiteColor());
    button->setBackgroundColor(accentBlue());
    button->layer().cornerRadius = 5;
    button->setClipsToBounds(true);
    return button;
}

ui::Color codeButtonBlue() { return ui::Color::rgb(65, 193, 250); }

std::shared_ptr<ui::Label> addPhoneHeader(ui::View& box, const std::string& prompt,
                                          std::shared_ptr<ui::ImageView>* icon) {
    auto picture = ui::ImageView::create({10, 10, 44, 44});
    picture->setImage(ui::Image::named("ic_phone"));
    picture->setContentMode(ui::ContentMode::Center);
    box.addSubview(picture);
    // The icon is handed back only to callers that pass a place for it; null is allowed.
    if (icon) *icon = picture;
    // The label starts at 64, right of the icon, and leaves 10 on the right: a box 300 wide gives
    // 226. The box needs its final width before this call.
    auto label = ui::Label::create({64, 10, box.bounds().width() - 74, 44});
    label->setText(prompt);
    label->setTextColor(ui::Color::lightGray());
    label->setFont(ui::Font::system(14));
    box.addSubview(label);
    return label;
}

std::shared_ptr<ui::Button> makeCodeButton(const ui::Rect& frame) {
    auto button = ui::Button::create(frame);
    button->setTitle("获取验证码");
    // This title belongs to the disabled state and is fixed text; nothing here counts the seconds
    // down.
    button->setTitle("60s重新发送", ui::StateDisabled);
    button->setTitleColor(ui::Color::whiteColor());
    button->titleLabel()->setFont(ui::Font::system(14));
    button->setBackgroundColor(codeButtonBlue());
    button->layer().cornerRadius = 5;
    button->setClipsToBounds(true);
    return button;
}

std::shared_ptr<ui::Button> makeCountryButton(const ui::Rect& frame) {
    auto button = ui::Button::create(frame);
    button->setTitle("中国大陆");
    button->setTitleColor(ui::Color::whiteColor());
    button->setBackgroundColor(ui::Color::gray());
    button->layer().cornerRadius = 5;
    button->setClipsToBounds(true);
    return button;
}

std::shared_ptr<ui::Label> makeRowLabel(const std::string& text, const ui::Rect& frame) {
    auto label = ui::Label::create(frame);
    label->setText(text);
    label->setFont(ui::Font::system(15));
    return label;
}

std::shared_ptr<ui::TextField> makeFormField(const std::string& placeholder, const ui::Rect& frame) {
    auto field = ui::TextField::create(frame);
    field->placeholder = placeholder;
    field->borderStyle = ui::BorderStyle::RoundedRect;
    field->layer().borderWidth = 1;
    field->layer().borderColor = ui::Color::lightGray();
    field->layer().cornerRadius = 5;
    return field;
}

void loadCaptchaPicture(const std::shared_ptr<ui::ImageView>& picture, const std::shared_ptr<ui::View>& messageView,
                        std::function<void(const std::string& captchaKey)> keepKey) {
    // Weak references keep a pending request from holding the page's views. If the picture view is
    // gone when the image arrives, the image is dropped.
    std::weak_ptr<ui::ImageView> weakPicture = picture;
    std::weak_ptr<ui::View> weakView = messageView;
    // Shared by the two failure callbacks, so a refused request and a network error show the same
    // message, and keepKey is not called in either case.
    auto noCaptcha = [weakView] { CommonFunc::showMessage("请检查网络", weakView.lock()); };
    UserTool::loadVeriftyCode(
        [weakPicture, keepKey = std::move(keepKey)](const Json::Value& reply) {
            Json::Value data = KXSafe::dictFor(reply, "data");
            HttpTool::downloadImage(KXSafe::stringFor(data, "img"), ui::Image::named("code.jpg"),
                                    [weakPicture](std::shared_ptr<ui::Image> image, bool) {
                                        if (auto p = weakPicture.lock()) p->setImage(std::move(image));
                                    });
            // The key is passed on without waiting for the image download. It belongs to this
            // picture, so each reload has to replace the key kept before.
            if (keepKey) keepKey(KXSafe::stringFor(data, "captchaKey"));
        },
        [noCaptcha](const Json::Value&) { noCaptcha(); }, [noCaptcha](const NetError&) { noCaptcha(); });
}

bool signInRegisteredUser(const Json::Value& reply) {
    auto user = KXUser::fromJson(KXSafe::dictFor(reply, "data"));
    // A reply without a token is no sign-in: the flag is cleared, while the current user stays as
    // it was and nothing is saved or posted.
    if (CommonFunc::isEmptyString(user->token)) {
        KXAccountEnvironment::setIsLogin(false);
        return false;
    }
    // The flag and the user are set before saveData, which by default saves the current user. Both
    // notifications follow, so observers that ask for the user find the new one.
    KXAccountEnvironment::setIsLogin(true);
    KXAccountEnvironment::setUser(user);
    KXAccountEnvironment::saveData();
    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_SIGN_IN);
    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_REGISETER_SUCCEED);
    return true;
}

}  // namespace KXAccountUI
