// The count pickers and their cells: the full-screen keyboard, the landscape preset list,
// the number pad, and the looks of the count rows, keys and tiles.
#include "gifts/KXFullGiftCountCell.h"
#include "gifts/KXFullKeyBoardCell.h"
#include "gifts/KXGiftColors.h"
#include "gifts/KXPlayerFullKeyBoard.h"
#include "gifts/KXPlayerGiftKeyboard.h"
#include "gifts/KXPlayerGiftUserDefBtn.h"
#include "gifts/KXPlayerGiftUserDefCell.h"
#include "gifts/KXPlayerGiftUserDefView.h"
#include "gifts/KXPlayerNumberCell.h"
#include "platform/ui/Screen.h"
#include "tests/gifts/GiftTestSupport.h"

namespace {

// One recorder serves both delegate interfaces and keeps a single log, so a test can check the
// order of calls as well as their content. Each call has its own prefix, except the number pad's,
// which is logged as the bare number.
struct Events : KXPlayerFullKeyBoardDelegate, KXPlayerGiftProtocal {
    std::vector<std::string> log;
    void fullKeyBoardSelectedWithCount(const std::string& d) override { log.push_back("digit " + d); }
    void fullKeyBoardDeleteOne() override { log.push_back("delete"); }
    void fullKeyBoardBack() override { log.push_back("back"); }
    void playerGiftSelectNum(int64_t n) override { log.push_back("select " + std::to_string(n)); }
    void playerGiftUserDefineCellClick() override { log.push_back("custom"); }
    // A null view is logged with an empty class name, so the recorder itself never dereferences
    // it.
    void playerGiftBgClick(ui::View* v) override { log.push_back(std::string("dismiss ") + (v ? v->className() : "")); }
    void playerGiftKeyboardSelectNum(int64_t n) override { log.push_back(std::to_string(n)); }
};

}  // namespace

TEST_F(GiftTest, FullKeyboardReportsDigitsDeleteAndBack) {
    auto events = std::make_shared<Events>();
    auto board = KXPlayerFullKeyBoard::create({0, 0, 1024, 60});
    board->setDelegate(std::static_pointer_cast<KXPlayerFullKeyBoardDelegate>(events));
    showInWindow(board);
    auto keys = board->collectionView();
    // The keys start 100 points from the left, which leaves 1024 - 100 = 924 for eleven keys of 84
    // points each.
    EXPECT_RECT(keys->frame(), 100, 9, 924, 42);
    ASSERT_EQ(keys->visibleCells().size(), 11u);
    // Items 0 to 8 are the digits 1 to 9, item 9 is the digit 0 and item 10 is delete, so item 4
    // reports 5. This keyboard passes on single key presses and builds no number, so both deletes
    // are reported.
    for (int i : {0, 8, 9, 10, 10, 4}) ui::test::tap(keys->cellForItem({0, i}));
    ui::test::tap(board->backButton());
    EXPECT_EQ(events->log, (std::vector<std::string>{"digit 1", "digit 9", "digit 0", "delete", "delete", "digit 5", "back"}));

    auto del = std::dynamic_pointer_cast<KXFullKeyBoardCell>(keys->cellForItem({0, 10}));
    ASSERT_TRUE(del);
    EXPECT_EQ(del->imgView()->image()->name(), "ic_kb_delect");
    EXPECT_EQ(del->numLabel()->text(), "");
    auto zero = std::dynamic_pointer_cast<KXFullKeyBoardCell>(keys->cellForItem({0, 9}));
    EXPECT_EQ(zero->numLabel()->text(), "0");
    EXPECT_FALSE(zero->imgView()->image());
    // Keys sit edge to edge, each drawing its separator against its left neighbour.
    EXPECT_DOUBLE_EQ(keys->frameForItem({0, 1}).x(), KXFullKeyBoardCell::keyWidth());
    EXPECT_RECT(zero->separator()->frame(), 0, 9, 0.5, 24);
}

TEST_F(GiftTest, KeyWidthFollowsTheScreen) {
    EXPECT_DOUBLE_EQ(KXFullKeyBoardCell::keyWidth(), 84);
    EXPECT_DOUBLE_EQ(KXFullKeyBoardCell::keyWidth() * 11, 924);
    // The widths are worked out from the screen at each call, so a new screen size shows up at
    // once. The full-screen keys share 1366 - 100 points, about 115.1 each, while the number pad's
    // keys share the whole width, about 124.2 each.
    ui::Screen::main().setBounds({0, 0, 1366, 1024});
    EXPECT_DOUBLE_EQ(KXFullKeyBoardCell::keyWidth(), (1366.0 - 100) / 11);
    EXPECT_DOUBLE_EQ(KXPlayerNumberCell::getCellSize().width, 1366.0 / 11);
}

TEST_F(GiftTest, NumberPadBuildsTheNumberUpTo9999) {
    struct Case {
        std::vector<int> keys;  // key index: 0..8 digits 1..9, 9 the digit 0, 10 delete
        std::vector<std::string> reports;
    };
    // Each report is the whole number so far, not the key. A fifth digit would turn 1234 into
    // 12345, so the pad reports 9999 instead. Delete drops the last digit, also from a full 9999,
    // and gives 0 on an empty pad. A leading 0 vanishes with the next digit.
    const Case cases[] = {
        {{0, 1, 2, 3, 4}, {"1", "12", "123", "1234", "9999"}},
        {{8, 8, 8, 8, 8}, {"9", "99", "999", "9999", "9999"}},
        {{9, 6}, {"0", "7"}},
        {{10}, {"0"}},
        {{0, 1, 2, 3, 10}, {"1", "12", "123", "1234", "123"}},
        {{8, 8, 8, 8, 10}, {"9", "99", "999", "9999", "999"}},
    };
    for (const auto& c : cases) {
        // Every case gets its own pad and log, so digits typed in one case can't leak into the
        // next.
        auto events = std::make_shared<Events>();
        auto pad = KXPlayerGiftKeyboard::create({0, 0, 1024, 768});
        pad->setDelegate(std::static_pointer_cast<KXPlayerGiftProtocal>(events));
        showInWindow(pad);
        pad->show();
        for (int k : c.keys) ui::test::tap(pad->collectionView()->cellForItem({0, k}));
        EXPECT_EQ(events->log, c.reports);
    }
}

TEST_F(GiftTest, NumberPadForgetsOnShowAndHideAndReportsTapsOutside) {
    auto events = std::make_shared<Events>();
    auto pad = KXPlayerGiftKeyboard::create({0, 0, 1024, 768});
    pad->setDelegate(std::static_pointer_cast<KXPlayerGiftProtocal>(events));
    showInWindow(pad);
    auto row = pad->collectionView();
    // The row is 48 points high and ends 80 points above the bottom edge, so its top is at 768 -
    // 80 - 48 = 640.
    EXPECT_RECT(row->frame(), 0, 768 - 80 - 48, 1024, 48);
    auto nine = std::dynamic_pointer_cast<KXPlayerNumberCell>(row->cellForItem({0, 8}));
    EXPECT_EQ(nine->numLabel()->text(), "9");
    auto del = std::dynamic_pointer_cast<KXPlayerNumberCell>(row->cellForItem({0, 10}));
    EXPECT_FALSE(del->backspace()->isHidden());
    EXPECT_TRUE(del->verticalLine()->isHidden());

    // Key index 4 is the digit 5. Hiding and showing are tested one after the other, with a new
    // digit typed in between, because each of them must reset the number by itself.
    pad->keyTapped(4);
    EXPECT_EQ(pad->currentNum(), 5);
    pad->hide();
    EXPECT_TRUE(pad->isHidden());
    EXPECT_EQ(pad->currentNum(), 0);
    pad->keyTapped(4);
    pad->show();
    EXPECT_EQ(pad->currentNum(), 0);
    // Clearing the log leaves only what the tap adds. The tap at y 100 is well above the key row,
    // which starts at 640, so it counts as a tap on the background.
    events->log.clear();
    ui::test::tap(pad.get(), {500, 100});
    EXPECT_EQ(events->log, std::vector<std::string>{"dismiss KXPlayerGiftKeyboard"});
}

TEST_F(GiftTest, PresetListReportsPicksAndHidesInOrder) {
    auto events = std::make_shared<Events>();
    auto picker = KXPlayerGiftUserDefView::create({0, 0, 1024, 768});
    picker->setDelegate(std::static_pointer_cast<KXPlayerGiftProtocal>(events));
    showInWindow(picker);
    auto list = picker->tableView();
    EXPECT_TRUE(list->isHidden());
    // The height of 266 is seven rows of 38 points, and the list stands on the bottom edge: 768 -
    // 266 = 502. This is its resting frame, already set while the list is hidden.
    EXPECT_RECT(list->frame(), 1024 - 160, 768 - 266, 80, 266);

    picker->showWithAnimation(true);
    // The slide starts with the list just below the screen. The background ignores touches until
    // the slide is over, so a tap during it can't start a dismissal.
    EXPECT_NEAR(list->presentationFrame().y(), 768, 1e-6);
    EXPECT_FALSE(picker->bg()->isUserInteractionEnabled());
    ui::test::advance(250);
    EXPECT_RECT(list->presentationFrame(), 1024 - 160, 768 - 266, 80, 266);
    EXPECT_TRUE(picker->bg()->isUserInteractionEnabled());
    auto last = std::dynamic_pointer_cast<KXPlayerGiftUserDefCell>(list->cellForRow({0, 6}));
    EXPECT_EQ(last->numLabel()->text(), "自定义");
    // The separator is drawn under a row, so the last row goes without one while a middle row such
    // as 3 keeps it.
    EXPECT_TRUE(last->horizenLine()->isHidden());
    EXPECT_FALSE(std::dynamic_pointer_cast<KXPlayerGiftUserDefCell>(list->cellForRow({0, 3}))->horizenLine()->isHidden());

    // A preset: reported at once, then the list slides away and the picker is dismissed.
    ui::test::tap(list->cellForRow({0, 3}));
    EXPECT_EQ(events->log, std::vector<std::string>{"select 233"});
    // The row must not stay selected, or the list would come back with the last pick still
    // highlighted.
    EXPECT_TRUE(list->indexPathsForSelectedRows().empty());
    ui::test::advance(250);
    EXPECT_EQ(events->log, (std::vector<std::string>{"select 233", "dismiss KXPlayerGiftUserDefView"}));
    EXPECT_TRUE(list->isHidden());

    // "自定义": hidden first, only then the pad is asked for.
    events->log.clear();
    // Shown without animation, the list can be tapped at once, with no clock advance first.
    picker->showWithAnimation(false);
    ui::test::tap(list->cellForRow({0, 6}));
    // Unlike a preset, this row reports nothing at the tap. Both events come after the slide, the
    // dismissal first, so the pad is never asked for while the list is still on screen.
    EXPECT_TRUE(events->log.empty());
    ui::test::advance(250);
    EXPECT_EQ(events->log, (std::vector<std::string>{"dismiss KXPlayerGiftUserDefView", "custom"}));

    // A tap beside the list dismisses it.
    events->log.clear();
    picker->showWithAnimation(false);
    // The point (100, 100) lies left of the list, which begins at x 864, so no row is picked and
    // only the dismissal is logged.
    ui::test::tap(picker.get(), {100, 100});
    ui::test::advance(250);
    EXPECT_EQ(events->log, std::vector<std::string>{"dismiss KXPlayerGiftUserDefView"});
}

TEST_F(GiftTest, CountCellsSwitchTheirLookWithSelection) {
    KXPlayerGiftUserDefCell row;
    EXPECT_RECT(row.frame(), 0, 0, 80, 38);
    // The line is inset by 10 points on each side, 80 - 20 = 60, and its half point of height ends
    // exactly at the row's bottom edge of 38.
    EXPECT_RECT(row.horizenLine()->frame(), 10, 37.5, 60, 0.5);
    EXPECT_EQ(row.selectedBackgroundView()->backgroundColor(), ui::Color::rgb(61, 66, 85));
    // Going back and forth shows that deselecting restores the plain look, as reused cells need.
    for (bool selected : {true, false, true}) {
        row.setSelected(selected);
        EXPECT_EQ(row.numLabel()->textColor(), selected ? KXGiftColors::accent() : ui::Color::whiteColor());
    }

    auto tile = std::make_shared<KXFullGiftCountCell>(ui::Rect{0, 0, 60, 40});
    EXPECT_EQ(tile->layer().cornerRadius, 5);
    for (bool selected : {false, true, false}) {
        tile->setSelected(selected);
        EXPECT_EQ(tile->numLabel()->textColor(), selected ? ui::Color::whiteColor() : ui::Color::lightGray());
        EXPECT_EQ(tile->numLabel()->backgroundColor(), selected ? ui::Color::gray() : ui::Color::black());
        // The colours must change at once, without a fade left running on the label.
        EXPECT_FALSE(tile->numLabel()->hasRunningAnimations());
    }
}

TEST_F(GiftTest, CountButtonPutsThePictureAboveTheTitle) {
    ui::Image::registerSize("ic_count", {20, 10});
    auto button = KXPlayerGiftUserDefBtn::create({0, 0, 80, 60});
    button->setTitle("1314");
    button->setImage(ui::Image::named("ic_count"));
    // The frames are read straight after this, so the layout has to run now with both title and
    // picture in place.
    button->layoutIfNeeded();
    ui::Rect title = button->titleLabel()->frame();
    EXPECT_DOUBLE_EQ(title.width(), 80);
    EXPECT_DOUBLE_EQ(title.midY(), 30);
    ui::Rect image = button->imageView()->frame();
    EXPECT_DOUBLE_EQ(image.midX(), 40);
    // The picture's centre is 10 points above the title's top edge. With a picture 10 points high,
    // that leaves a gap of 5 between them.
    EXPECT_DOUBLE_EQ(image.midY(), title.y() - 10);
}
