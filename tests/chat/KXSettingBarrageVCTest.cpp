// The barrage settings page writes every change into the configuration it is given at once
// and tells the shell; it stores nothing itself.
#include <gtest/gtest.h>

#include "chat/KXSettingBarrageVC.h"
#include "tests/chat/ChatViewsFixture.h"

namespace {

// The provider handed to the environment, the page and the assertions all reach one config object,
// so a value the page writes can be read straight from `config`. `changes` goes up once for each
// call of the changed handler, which lets a test tell a write from a mere redraw.
class KXSettingBarrageVCTest : public ChatViewsTest {
protected:
    // Starts from the defaults, which tests that set nothing first rely on: alpha 1.0 and the
    // switch on.
    std::shared_ptr<KXBarrageConfig> config = std::make_shared<KXBarrageConfig>();
    int changes = 0;
    std::shared_ptr<KXSettingBarrageVC> page;

    void SetUp() override {
        ChatViewsTest::SetUp();
        KXChatEnvironment::setBarrageConfigProvider([this] { return config; });
        KXChatEnvironment::setBarrageConfigChangedHandler([this](const KXBarrageConfig&) { ++changes; });
    }
    // Kept out of SetUp so that a test can fill `config` before the page reads it. The layout is
    // forced here because the tests read frames, cells and slider bounds right afterwards.
    void open() {
        page = KXSettingBarrageVC::create();
        page->view()->setFrame({0, 0, 450, 450});
        page->view()->layoutIfNeeded();
    }
    bool selected(const KXCustomTabBar& bar, int64_t index) { return bar.buttonAt(index)->isSelected(); }
};

TEST_F(KXSettingBarrageVCTest, OpensWithTheCurrentSettings) {
    config->sizeType = 2;
    config->posType = 0;
    // A value with a fraction of a percent: the slider must keep 45.6 while the label shows it
    // rounded up to 46%.
    config->alpha = 0.456;
    config->isOpen = false;
    open();
    EXPECT_EQ(page->title(), "弹幕设置");
    EXPECT_EQ(page->contentSizeInPopup, (ui::Size{450, 450}));
    EXPECT_RECT(page->tableView->frame(), 30, 30, 390, 370);
    EXPECT_EQ(page->tableView->visibleCells().size(), 4u);
    ASSERT_TRUE(page->sizeBar && page->locBar && page->alphaSlider && page->barrageSwitch);
    EXPECT_TRUE(selected(*page->sizeBar, 2));
    EXPECT_FALSE(selected(*page->sizeBar, 1));
    EXPECT_EQ(page->sizeBar->buttonAt(2)->currentImage()->name(), "btn_setting_da_highlight");
    EXPECT_TRUE(selected(*page->locBar, 0));
    EXPECT_EQ(page->locBar->buttonAt(0)->currentImage()->name(), "btn_setting_shangfang_highlight");
    EXPECT_EQ(page->locBar->buttonAt(1)->currentImage()->name(), "btn_setting_quanping_normal");
    EXPECT_EQ(page->previewLabel->font().size, 24);
    EXPECT_EQ(page->previewLabel->text(), "弹幕预览，这效果怎么样？");
    EXPECT_EQ(page->sizeLabel->text(), "46%");
    EXPECT_DOUBLE_EQ(page->alphaSlider->value(), 45.6);
    EXPECT_FALSE(page->barrageSwitch->isOn());
    // Filling the controls from the configuration must not count as a change by the user.
    EXPECT_EQ(changes, 0);
}

TEST_F(KXSettingBarrageVCTest, TransparencyIsWrittenWhenTheTouchEndsInsideTheSlider) {
    open();
    auto& slider = *page->alphaSlider;
    slider.setValue(37.8);
    slider.sendActions(ui::ValueChanged);
    // While the slider moves the label drops the fraction, so 37.8 reads 37%, unlike the rounding
    // on opening. The configuration still holds 1.0 until the touch ends.
    EXPECT_EQ(page->sizeLabel->text(), "37%");
    EXPECT_DOUBLE_EQ(config->alpha, 1.0);
    slider.sendActions(ui::TouchUpInside);
    EXPECT_FLOAT_EQ(float(config->alpha), 0.378f);
    EXPECT_EQ(changes, 1);

    // A real drag that ends far outside the slider moves the label only.
    const ui::Rect f = slider.bounds();
    int id = ui::test::touchDown(&slider, {f.width() * 0.5, f.height() / 2});
    ui::test::touchMove(id, &slider, {f.width() * 0.2, f.height() / 2});
    // The release at y = 300 lies outside the bounds, so no TouchUpInside follows and alpha stays
    // at 0.378.
    ui::test::touchUp(id, &slider, {f.width() * 0.2, 300});
    EXPECT_NE(page->sizeLabel->text(), "37%");
    EXPECT_FLOAT_EQ(float(config->alpha), 0.378f);
    EXPECT_EQ(changes, 1);

    id = ui::test::touchDown(&slider, {f.width() * 0.5, f.height() / 2});
    ui::test::touchMove(id, &slider, {f.width() * 0.8, f.height() / 2});
    ui::test::touchUp(id, &slider, {f.width() * 0.8, f.height() / 2});
    // Compared with the slider's own value, since the exact number a drag gives depends on the
    // track geometry.
    EXPECT_FLOAT_EQ(float(config->alpha), float(slider.value() / 100));
    EXPECT_GT(config->alpha, 0.5);
    EXPECT_EQ(changes, 2);
}

TEST_F(KXSettingBarrageVCTest, BarsSwitchAndSizeWriteAtOnce) {
    open();
    ui::test::tap(page->locBar->buttonAt(0));
    EXPECT_EQ(config->posType, 0);
    ui::test::tap(page->locBar->buttonAt(1));
    EXPECT_EQ(config->posType, 1);
    EXPECT_TRUE(selected(*page->locBar, 1));
    EXPECT_FALSE(selected(*page->locBar, 0));
    ui::test::tap(page->locBar->buttonAt(1));  // the selected one reports again
    // Three taps, three reports, though the last changed no value.
    EXPECT_EQ(changes, 3);

    ui::test::tap(page->sizeBar->buttonAt(0));
    EXPECT_EQ(config->sizeType, 0);
    EXPECT_EQ(page->previewLabel->font().size, 16);
    EXPECT_EQ(config->posType, 1);  // the size bar leaves the position alone
    ui::test::tap(page->sizeBar->buttonAt(2));
    EXPECT_EQ(config->sizeType, 2);
    EXPECT_EQ(page->previewLabel->font().size, 24);

    ASSERT_TRUE(page->barrageSwitch->isOn());
    ui::test::tap(page->barrageSwitch);
    EXPECT_FALSE(config->isOpen);
    // The three position taps, two size taps and one switch tap add up to 6.
    EXPECT_EQ(changes, 6);
    // The page wrote into the object the shell stores; nothing else holds a copy.
    EXPECT_EQ(KXChatEnvironment::barrageConfig(), config);
}

}  // namespace
