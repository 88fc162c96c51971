// The landscape chat strip: follows the keyboard only in the landscape live style, records
// its resting frame once, and hands every send (even an empty one) to its delegate.
#include <gtest/gtest.h>

#include "chat/KXPlayerKeyboardView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

class TextRecorder : public PlayerKeyboardDelegate {
public:
    std::vector<std::string> texts;
    void kxKeyBoardView(KXPlayerKeyboardView&, const std::string& text) override { texts.push_back(text); }
};

class KXPlayerKeyboardViewTest : public UiTest {
protected:
    // The strip gets the style through a closure over this field, so assigning to it changes the
    // style for a strip that already exists.
    int64_t style = 0;
    std::shared_ptr<KXPlayerKeyboardView> strip;
    std::shared_ptr<TextRecorder> recorder = std::make_shared<TextRecorder>();

    void SetUp() override {
        UiTest::SetUp();
        strip = KXPlayerKeyboardView::initWithFrameControls({0, 724, 1024, 44}, [this] { return style; });
        strip->delegate = recorder;
    }
};

TEST_F(KXPlayerKeyboardViewTest, BuiltHiddenAndRidesWithTheKeyboardRestingFrameRecordedOnce) {
    EXPECT_TRUE(strip->isHidden());
    EXPECT_EQ(strip->originRectOfSelf, ui::Rect());
    EXPECT_RECT(strip->sendBtn->frame(), 1024 - 71, 7, 65, 30);
    // The field is 941 points wide and ends at 947, which leaves the same 6-point gap before the
    // button at 953 as there is at the left edge.
    EXPECT_RECT(strip->textField->frame(), 6, 7, 1024 - 71 - 12, 30);
    EXPECT_EQ(strip->textField->returnKeyType, ui::ReturnKeyType::Send);

    ui::Keyboard::shared().duration = 0.3;
    strip->show();
    EXPECT_FALSE(strip->isHidden());
    EXPECT_TRUE(strip->textField->isFirstResponder());
    EXPECT_RECT(strip->originRectOfSelf, 0, 724, 1024, 44);
    // frame() holds the end position (372) as soon as show() returns, while presentationFrame()
    // follows the animation. At 150 ms of the 300 ms the strip must still be more than a point
    // below 372; by 350 ms it has arrived.
    EXPECT_RECT(strip->frame(), 0, 724 - 352, 1024, 44);
    ui::test::advance(150);
    EXPECT_GT(strip->presentationFrame().y(), 724 - 352 + 1);
    ui::test::advance(200);
    EXPECT_DOUBLE_EQ(strip->presentationFrame().y(), 724 - 352);

    strip->hide();
    EXPECT_TRUE(strip->isHidden());
    // Hiding puts the strip back at the recorded resting frame.
    EXPECT_RECT(strip->frame(), 0, 724, 1024, 44);

    // The parent moves it; the next show still starts from the first resting frame.
    strip->setFrame({0, 600, 1024, 44});
    strip->show();
    // Had show() measured from the frame the parent set, y would be 600 - 352 = 248; the expected
    // 372 comes from the recorded 724.
    EXPECT_RECT(strip->frame(), 0, 724 - 352, 1024, 44);
}

TEST_F(KXPlayerKeyboardViewTest, OtherStylesAndPortraitLeaveTheStripWhereItIs) {
    struct Case {
        ui::InterfaceOrientation orientation;
        int64_t style;
        bool follows;
    } cases[] = {
        {ui::InterfaceOrientation::LandscapeRight, 0, true},
        {ui::InterfaceOrientation::LandscapeLeft, 0, true},
        {ui::InterfaceOrientation::LandscapeRight, 1, false},
        {ui::InterfaceOrientation::LandscapeRight, 2, false},
        {ui::InterfaceOrientation::Portrait, 0, false},
    };
    for (const auto& c : cases) {
        ui::Application::shared().setStatusBarOrientation(c.orientation);
        style = c.style;
        // Each round starts hidden and at y 724. The frame is set after hide(), because hide()
        // itself can move the strip and would undo the placement.
        strip->hide();
        strip->setFrame({0, 724, 1024, 44});
        strip->show();
        // When the strip follows, y is 724 - 352 = 372; otherwise show() leaves it at 724. Both
        // landscape directions count, but only with style 0.
        EXPECT_DOUBLE_EQ(strip->frame().y(), c.follows ? 724 - 352 : 724) << c.style;
    }
}

TEST_F(KXPlayerKeyboardViewTest, SendAndNewlineHandTheTextOverAndEmptyTheField) {
    strip->show();
    ui::test::tap(strip->sendBtn);  // empty: still handed over
    strip->textField->insertText("gg");
    EXPECT_FALSE(strip->textField->insertText("\n"));  // refused, sends instead
    // The first entry comes from tapping send on the empty field, the second from the newline,
    // which is not part of the text handed over.
    EXPECT_EQ(recorder->texts, (std::vector<std::string>{"", "gg"}));
    EXPECT_EQ(strip->textField->text(), "");
    EXPECT_TRUE(strip->textField->isFirstResponder());

    strip->delegate.reset();
    strip->textField->insertText("x");
    ui::test::tap(strip->sendBtn);
    // With no delegate the text goes nowhere, yet the field is still emptied; the recorder keeps
    // its two earlier entries.
    EXPECT_EQ(strip->textField->text(), "");
    EXPECT_EQ(recorder->texts.size(), 2u);
}

}  // namespace
