// The chat-mode overlay: shown when the style becomes chat, the back button fading 3 s
// later while the back-to-live button stays, taps, held buttons, and leaving chat mode.
#include "ControlsFixture.h"
#include "platform/ui/Screen.h"

namespace {

class ChatControlTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        controls_->setControlStyle(KXPlayerControls::kChat);
        idle();
    }
    KXChatControl& chat() { return *controls_->chatControl(); }
};

TEST_F(ChatControlTest, EnteringShowsTheStripAndTheBackButtonFadesAfterThreeSeconds) {
    EXPECT_EQ(controls_->selectedControl(), &chat());
    EXPECT_FALSE(chat().bg->isHidden());
    EXPECT_EQ(chat().getSize(), (ui::Size{ui::Screen::main().longSide(), 64}));
    EXPECT_EQ(chat().bg->backgroundColor(), ui::Color::rgb(0, 159, 249));
    EXPECT_EQ(chat().liveBtn->currentTitle(), "返回直播");
    EXPECT_EQ(chat().liveBtn->frame(), (ui::Rect{1024 - 80, 64 - 35, 70, 25}));
    EXPECT_DOUBLE_EQ(chat().backBtn->alpha(), 1);
    // The live overlay was told and hid its bars.
    advance(250);
    EXPECT_DOUBLE_EQ(controls_->liveControl()->topBar->presentationAlpha(), 0);

    advance(2750);
    advance(150);
    EXPECT_GT(chat().backBtn->presentationAlpha(), 0.1);
    EXPECT_LT(chat().backBtn->presentationAlpha(), 0.9);
    advance(150);
    EXPECT_DOUBLE_EQ(chat().backBtn->presentationAlpha(), 0);
    EXPECT_DOUBLE_EQ(chat().liveBtn->presentationAlpha(), 1);
    EXPECT_FALSE(statusBarHidden());

    // A tap brings it back; a second tap within 3 s fades it again.
    tapVideo();
    advance(300);
    EXPECT_DOUBLE_EQ(chat().backBtn->presentationAlpha(), 1);
    advance(1000);
    tapVideo();
    advance(300);
    EXPECT_DOUBLE_EQ(chat().backBtn->presentationAlpha(), 0);
    EXPECT_FALSE(statusBarHidden());
}

TEST_F(ChatControlTest, ButtonsReportAndHoldingDefersTheFade) {
    const auto center = chat().liveBtn->bounds().center();
    int id = ui::test::touchDown(chat().liveBtn.get(), center);
    advance(5000);
    EXPECT_DOUBLE_EQ(chat().backBtn->presentationAlpha(), 1);
    ui::test::touchUp(id, chat().liveBtn.get(), center);
    idle();
    advance(2900);
    EXPECT_DOUBLE_EQ(chat().backBtn->presentationAlpha(), 1);
    advance(400);
    EXPECT_DOUBLE_EQ(chat().backBtn->presentationAlpha(), 0);
    tapVideo();
    ASSERT_TRUE(ui::test::tap(chat().backBtn));
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"go live", "chat back"}));
}

TEST_F(ChatControlTest, LeavingChatModeHidesAllThreeAndComingBackShowsThem) {
    controls_->setControlStyle(KXPlayerControls::kLive);
    EXPECT_TRUE(chat().bg->isHidden());
    EXPECT_TRUE(chat().backBtn->isHidden());
    EXPECT_TRUE(chat().liveBtn->isHidden());
    EXPECT_EQ(controls_->selectedControl(), controls_->liveControl().get());
    EXPECT_TRUE(controls_->liveControl()->isShow);
    // Taps now go to the live overlay.
    tapVideo();
    EXPECT_FALSE(controls_->liveControl()->isShow);

    controls_->setControlStyle(KXPlayerControls::kVideo);  // no overlay of its own here
    EXPECT_EQ(controls_->selectedControl(), nullptr);
    tapVideo();
    controls_->setControlStyle(KXPlayerControls::kChat);
    EXPECT_FALSE(chat().bg->isHidden());
    EXPECT_FALSE(chat().backBtn->isHidden());
    EXPECT_DOUBLE_EQ(chat().backBtn->alpha(), 1);
}

}  // namespace
