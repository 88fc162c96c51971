#include "account/KXGTVerify.h"

#include "AccountPagesFixture.h"
#include "platform/ext/CaptchaView.h"
#include "platform/ui/Button.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace {

ui::View* findView(ui::View& root, const std::function<bool(ui::View&)>& match) {
    if (match(root)) return &root;
    for (const auto& sub : root.subviews())
        if (auto* found = findView(*sub, match)) return found;
    return nullptr;
}

constexpr const char* kChallenge = "api/auth/user.geetest_str";
const std::string kGt32 = "0123456789abcdef0123456789abcdef";

struct Outcome {
    int success = 0, closed = 0, failed = 0, netFailed = 0;
    std::string code;
    Json::Value result;
};

class KXGTVerifyTest : public AccountPagesTest {
protected:
    std::shared_ptr<ui::View> view = ui::View::create({0, 0, 450, 450});

    void start(Outcome& out) {
        auto verify = KXGTVerify::initWithNetFailed([&out] { ++out.netFailed; });
        verify->requestGTestShowView(
            view,
            [&out](const std::string& code, const Json::Value& result, const std::string&) {
                ++out.success;
                out.code = code;
                out.result = result;
            },
            [&out] { ++out.closed; }, [&out] { ++out.failed; });
    }
    bool ended(const Outcome& out) const {
        return out.failed + out.netFailed > 0 || ext::Captcha::shared().isViewOpen();
    }
    void challengeReply(const Json::Value& body) { api().setReply(kChallenge, body); }
};

TEST_F(KXGTVerifyTest, OpensTheCaptchaOnlyForAUsableChallenge) {
    struct Case {
        const char* name;
        Json::Value success;
        std::string gt;
        bool opens;
    };
    const Case cases[] = {
        {"number 1, 32-character id", 1, kGt32, true},
        {"text \"1\"", "1", kGt32, true},
        {"success 0", 0, kGt32, false},
        {"text \"0\"", "0", kGt32, false},
        {"31-character id", 1, kGt32.substr(1), false},
        {"33-character id", 1, kGt32 + "0", false},
        {"no id", 1, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ext::Captcha::shared().reset();
        Json::Value body;
        body["success"] = c.success;
        if (!c.gt.empty()) body["gt"] = c.gt;
        body["challenge"] = "ch-1";
        challengeReply(body);
        Outcome out;
        start(out);
        EXPECT_FALSE(ended(out));  // the fetch never answers inside the call
        ASSERT_TRUE(waitFor([&] { return ended(out); }));
        ui::test::runUntilIdle();
        EXPECT_EQ(ext::Captcha::shared().isViewOpen(), c.opens);
        EXPECT_EQ(out.failed, c.opens ? 0 : 1);
        EXPECT_EQ(out.success + out.netFailed + out.closed, 0);
        // A failure leaves no overlay; an open captcha keeps the flow's loading overlay.
        EXPECT_EQ(overlaysOn(view.get()).size(), c.opens ? 1u : 0u);
    }
    ASSERT_FALSE(ext::Captcha::shared().fetchedUrls().empty());
    EXPECT_EQ(ext::Captcha::shared().fetchedUrls().back(), url(kChallenge));
}

TEST_F(KXGTVerifyTest, OnlyASolvedSlideReachesThePageAndClosingClearsTheOverlay) {
    Json::Value body;
    body["success"] = 1;
    body["gt"] = kGt32;
    body["challenge"] = "ch-7";
    challengeReply(body);
    Outcome out;
    start(out);
    ASSERT_TRUE(waitFor([&] { return ended(out); }));
    auto& client = ext::Captcha::shared();
    ASSERT_EQ(client.shownChallenges().size(), 1u);
    EXPECT_EQ(client.shownChallenges()[0].challenge, "ch-7");
    EXPECT_EQ(client.options.language, "zh-Hans");
    EXPECT_FALSE(client.options.httpsEnabled);

    client.slide("0");
    client.slide("-1");
    EXPECT_EQ(out.success, 0);
    EXPECT_TRUE(client.isViewOpen());  // the user slides again

    client.slide("1");
    EXPECT_EQ(out.success, 1);
    EXPECT_EQ(out.code, "1");
    EXPECT_EQ(out.result["geetest_challenge"].asString(), "ch-7");
    EXPECT_FALSE(client.isViewOpen());

    // A second captcha closed by the user.
    Outcome second;
    start(second);
    ASSERT_TRUE(waitFor([&] { return ended(second); }));
    client.userClose();
    ui::test::runUntilIdle();
    EXPECT_EQ(second.closed, 1);
    EXPECT_EQ(second.success, 0);
    EXPECT_TRUE(overlaysOn(view.get()).empty());
}

// The captcha as a person meets it: a window of its own, solved only by a drag that puts the
// piece on the gap; a short drag sends the knob back, the close button closes it.
TEST_F(KXGTVerifyTest, TheCaptchaWindowIsSolvedByDraggingTheKnobOntoTheGap) {
    Json::Value body;
    body["success"] = 1;
    body["gt"] = kGt32;
    body["challenge"] = "ch-7";
    challengeReply(body);
    Outcome out;
    start(out);
    ASSERT_TRUE(waitFor([&] { return ended(out); }));
    auto& client = ext::Captcha::shared();
    ASSERT_NE(client.view(), nullptr);
    ui::Window* window = client.view()->window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isHidden());
    ui::View* knob = findView(*window, [](ui::View& v) { return v.className() == "CaptchaKnob"; });
    ASSERT_NE(knob, nullptr);
    const ui::Rect rest = knob->frame();
    const ui::Point centre = knob->convertPointTo({rest.width() / 2, rest.height() / 2}, window);
    const double gap = ext::CaptchaView::gapOffset("ch-7");
    ASSERT_GT(gap, 30 + ext::CaptchaView::kTolerance);

    ui::test::pan(window, centre, {centre.x + 30, centre.y});
    ui::test::runUntilIdle();
    EXPECT_EQ(out.success, 0);
    EXPECT_TRUE(client.isViewOpen());
    EXPECT_EQ(knob->frame().x(), rest.x());  // back at its place for the next try

    ui::test::pan(window, centre, {centre.x + gap + 2, centre.y});
    ui::test::runUntilIdle();
    EXPECT_EQ(out.success, 1);
    EXPECT_EQ(out.result["geetest_challenge"].asString(), "ch-7");
    EXPECT_FALSE(client.isViewOpen());
    EXPECT_TRUE(window->isHidden());

    Outcome second;
    start(second);
    ASSERT_TRUE(waitFor([&] { return ended(second); }));
    EXPECT_FALSE(window->isHidden());
    EXPECT_EQ(knob->frame().x(), rest.x());
    auto* close = findView(*window, [](ui::View& v) {
        auto* b = dynamic_cast<ui::Button*>(&v);
        return b && b->currentTitle() == "×";
    });
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(ui::test::tap(close));
    ui::test::runUntilIdle();
    EXPECT_EQ(second.closed, 1);
    EXPECT_EQ(second.success, 0);
    EXPECT_TRUE(window->isHidden());
}

TEST_F(KXGTVerifyTest, AChallengeThatCannotBeReadIsANetworkFailureAndANewCaptchaCanStart) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int64_t advanceMs;
    };
    const Case cases[] = {
        {"HTTP 500", [this] { api().setRawReply(kChallenge, standin::Reply::text("oops", 500)); }, 0},
        {"empty body", [this] { api().setRawReply(kChallenge, standin::Reply::text("")); }, 0},
        {"not JSON", [this] { api().setRawReply(kChallenge, standin::Reply::text("<html>")); }, 0},
        {"time-out", [this] { api().setDelay(kChallenge, 30000); }, 15100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api().reset();
        ext::Captcha::shared().reset();
        c.arrange();
        Outcome out;
        start(out);
        if (c.advanceMs) {
            ASSERT_TRUE(waitFor([&] { return api().requestCount(kChallenge) > 0; }));
            base::RunLoop::main().advance(c.advanceMs);
        }
        ASSERT_TRUE(waitFor([&] { return out.netFailed > 0; }));
        ui::test::runUntilIdle();
        EXPECT_EQ(out.netFailed, 1);
        EXPECT_EQ(out.failed + out.success, 0);
        EXPECT_FALSE(ext::Captcha::shared().isViewOpen());
        EXPECT_TRUE(overlaysOn(view.get()).empty());
    }

    api().reset();  // the fixture's challenge again
    Outcome again;
    start(again);
    ASSERT_TRUE(waitFor([&] { return ended(again); }));
    EXPECT_TRUE(ext::Captcha::shared().isViewOpen());
}

}  // namespace
