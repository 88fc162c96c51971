/*
 * Runs one captcha attempt on top of a shared captcha client and reports the outcome through the
 * caller's blocks. A request puts a loading overlay on the view and fetches a challenge;
 * onChallenge then either fails or opens the captcha view. Closing, failure and a network error
 * clear the overlay, but a solved captcha does not, so the success block has to do that. The
 * object must be owned by a shared_ptr, because its callbacks keep it alive through
 * shared_from_this.
 */
#include "account/KXGTVerify.h"

#include <cstdlib>

#include "account/KXAccountUI.h"
#include "app/net/KXNetWorkManager.h"
#include "app/ui/CommonFunc.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/View.h"

KXGTVerify::KXGTVerify(Block netFailed) : netFailedBlock_(std::move(netFailed)) {}

std::shared_ptr<KXGTVerify> KXGTVerify::initWithNetFailed(Block netFailed) {
    return std::make_shared<KXGTVerify>(std::move(netFailed));
}

// configured_ belongs to this flow while the client is shared, so each new flow makes itself the
// delegate and sets the options again on first use.
ext::Captcha& KXGTVerify::gtManager() {
    auto& client = ext::Captcha::shared();
    if (!configured_) {
        configured_ = true;
        client.setDelegate(weak_from_this());
        client.options.debugMode = false;
        client.options.httpsEnabled = false;
        client.options.language = "zh-Hans";
        client.options.defaultActivityIndicator = true;
        client.options.frameShadow = false;
        client.options.backgroundRed = client.options.backgroundGreen = client.options.backgroundBlue = 0;
        client.options.backgroundAlpha = 0.2;
    }
    return client;
}

void KXGTVerify::requestGTestShowView(const std::shared_ptr<ui::View>& view, SuccessBlock gtSecond, Block gtClosed,
                                      Block gtFailed) {
    std::string url = KXNetWorkManager::defaultManager().baseAddress() + "/" + kChallengePath;
    requestGTestUrlString(url, view, std::move(gtSecond), std::move(gtClosed), std::move(gtFailed));
}

void KXGTVerify::requestGTestUrlString(const std::string& url, const std::shared_ptr<ui::View>& view,
                                       SuccessBlock gtSecond, Block gtClosed, Block gtFailed) {
    showView_ = view;
    CommonFunc::showLoadingMessage("", view);
    // Asynchronous: the page stays responsive while the challenge is fetched.
    auto self = shared_from_this();
    // The callback holds self, so the caller may drop its own pointer as soon as the request has
    // started.
    gtManager().fetchChallenge(url, kTimeoutSeconds,
                               [self, gtSecond = std::move(gtSecond), gtClosed = std::move(gtClosed),
                                gtFailed = std::move(gtFailed)](const ext::CaptchaChallenge& challenge) {
                                   self->onChallenge(challenge, gtSecond, gtClosed, gtFailed);
                               });
}

// Whole numbers are tested before doubles to avoid a detour through floating point. true, 1 and
// "1" give 1, 1.9 is cut to 1, and null, an object or a text without leading digits gives 0.
long long KXGTVerify::successValue(const Json::Value& success) {
    if (success.isBool()) return success.asBool() ? 1 : 0;
    if (success.isIntegral()) return success.asLargestInt();
    if (success.isDouble()) return static_cast<long long>(success.asDouble());
    if (success.isString()) return std::strtoll(success.asCString(), nullptr, 10);
    return 0;
}

void KXGTVerify::onChallenge(const ext::CaptchaChallenge& challenge, SuccessBlock gtSecond, Block gtClosed,
                             Block gtFailed) {
    auto view = showView_.lock();
    // Both conditions must hold: success equal to 1 and an id of exactly 32 UTF-16 units.
    // Otherwise the captcha view is not opened and gtFailed goes through dispatchMain.
    if (successValue(challenge.success) != 1 || KXAccountUI::utf16Length(challenge.gt) != kCaptchaIdLength) {
        CommonFunc::clearAllMessages(view);
        if (gtFailed) base::dispatchMain(gtFailed);
        return;
    }
    auto self = shared_from_this();
    gtManager().openCaptchaView(
        true,
        [self, gtSecond](const std::string& code, const Json::Value& result, const std::string& message) {
            // A wrong slide reports another code; the client lets the user try again.
            if (code == "1" && gtSecond) gtSecond(code, result, message);
        },
        [self, gtClosed] {
            CommonFunc::clearAllMessages(self->showView_.lock());
            if (gtClosed) gtClosed();
        });
}

void KXGTVerify::closeGTViewIfIsOpen() {
    // A flow that has not touched the shared client leaves it alone, so it cannot close a captcha
    // opened by another flow.
    if (configured_) ext::Captcha::shared().closeCaptchaView();
}

// The captcha view and overlay go first, so whatever netFailedBlock_ shows is not cleared again by
// this step.
void KXGTVerify::captchaNetworkError(const std::string& /*reason*/) {
    auto self = shared_from_this();
    base::dispatchMain([self] {
        self->closeGTViewIfIsOpen();
        CommonFunc::clearAllMessages(self->showView_.lock());
        if (self->netFailedBlock_) self->netFailedBlock_();
    });
}
