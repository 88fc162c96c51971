/*
 * Sign-in and profile requests are logged at once, then answered from a process-wide script
 * through a task posted to the main loop. Each instance keeps its own credentials and a weak link
 * to its delegate, while script and log are shared by every instance.
 */
#include "platform/ext/QQAuth.h"

#include "platform/base/Dispatch.h"

namespace ext {

QQAuth::QQAuth(std::string appId, std::weak_ptr<QQAuthDelegate> delegate)
    : appId_(std::move(appId)), delegate_(std::move(delegate)) {}

QQAuth::Script& QQAuth::script() {
    static Script script;
    return script;
}

std::vector<QQAuth::Call>& QQAuth::calls() {
    static std::vector<Call> calls;
    return calls;
}

void QQAuth::reset() {
    script() = Script{};
    calls().clear();
}

void QQAuth::authorize(const std::vector<std::string>& permissions, bool inSafari) {
    calls().push_back({appId_, "authorize", permissions, inSafari});
    Script s = script();
    // Credentials are set before the answer is posted, so qqDidLogin can read them; other answers
    // leave earlier ones in place.
    if (s.answer == QQAuthAnswer::Success) {
        accessToken_ = s.accessToken;
        openId_ = s.openId;
    }
    std::weak_ptr<QQAuthDelegate> weak = delegate_;
    // Capturing the weak pointer, not this, lets the QQAuth object or its delegate go away first.
    base::dispatchMain([weak, answer = s.answer] {
        auto d = weak.lock();
        if (!d) return;
        switch (answer) {
            case QQAuthAnswer::Success: d->qqDidLogin(); break;
            case QQAuthAnswer::Cancelled: d->qqDidNotLogin(true); break;
            case QQAuthAnswer::Failed: d->qqDidNotLogin(false); break;
            case QQAuthAnswer::NoNetwork: d->qqDidNotNetWork(); break;
        }
    });
}

void QQAuth::getUserInfo() {
    calls().push_back({appId_, "getUserInfo", {}, false});
    std::weak_ptr<QQAuthDelegate> weak = delegate_;
    base::dispatchMain([weak, profile = script().profile] {
        if (auto d = weak.lock()) d->qqGetUserInfoResponse(profile);
    });
}

}  // namespace ext
