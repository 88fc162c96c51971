#pragma once
// Small pieces the account pages share: text lengths in UTF-16 units (the unit the pages'
// limits are given in), the input-field and button looks, the page background.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <json/value.h>

#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

namespace KXAccountUI {

// Length in UTF-16 code units (a character outside the basic plane counts 2).
size_t utf16Length(const std::string& text);
// The first `limit` UTF-16 units of the text; a character is never split, so a pair that
// would straddle the limit is left out.
std::string truncateUtf16(const std::string& text, size_t limit);

// Background of the account pages and of their dividers: red 235, green 239, blue 245.
ui::Color pageBackground();
// The accent blue of the account views: red 0, green 159, blue 249.
ui::Color accentBlue();

// A white input field with a blank 15-point left margin and corner radius 3.
std::shared_ptr<ui::TextField> makeInputField(const std::string& placeholder);
// The primary button: white title on the accent blue, corner radius 5.
std::shared_ptr<ui::Button> makePrimaryButton(const std::string& title);

// --- the phone binding and verification pages

// Blue of the get-code buttons: red 65, green 193, blue 250.
ui::Color codeButtonBlue();
// The "ic_phone" picture (44 × 44, 10 points from the top and left) with the prompt in
// light grey 14-point type right of it, added to `box`; returns the prompt.
std::shared_ptr<ui::Label> addPhoneHeader(ui::View& box, const std::string& prompt,
                                          std::shared_ptr<ui::ImageView>* icon = nullptr);
// The get-code button: "获取验证码", corner radius 5, the blue above, 14-point title.
std::shared_ptr<ui::Button> makeCodeButton(const ui::Rect& frame);
// The country button: "中国大陆" on grey, corner radius 5.
std::shared_ptr<ui::Button> makeCountryButton(const ui::Rect& frame);
// A row caption ("选择地区:", "验证码:").
std::shared_ptr<ui::Label> makeRowLabel(const std::string& text, const ui::Rect& frame);
// A form field with a 1-point light-grey border and corner radius 5.
std::shared_ptr<ui::TextField> makeFormField(const std::string& placeholder, const ui::Rect& frame);

// Loads a new image captcha: the picture (placeholder "code.jpg") into `picture`, its key
// to `keepKey`; an error reply or no reply shows "请检查网络" on messageView.
void loadCaptchaPicture(const std::shared_ptr<ui::ImageView>& picture, const std::shared_ptr<ui::View>& messageView,
                        std::function<void(const std::string& captchaKey)> keepKey);

// A registration reply: when the new user's token has text other than spaces, makes it
// the current user, signed in and saved, then posts KX_NOTIFICATION_USER_SIGN_IN and
// KX_NOTIFICATION_USER_REGISETER_SUCCEED; otherwise only marks the state signed out.
// True when signed in.
bool signInRegisteredUser(const Json::Value& reply);

}  // namespace KXAccountUI
