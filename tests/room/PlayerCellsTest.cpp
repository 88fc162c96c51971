// The decoding row of the player settings and the route row of the route picker.
#include "RoomPlayerFixture.h"
#include "room/KXPlayerNotifications.h"
#include "room/KXPlayerSettingDecodeCell.h"
#include "room/KXStreamCell.h"

namespace {

// Writes each delegate call into the log that the notification observer also uses, so one vector
// shows which came first. The method writes through log unchecked, so the pointer must be set
// before the cell can call it.
struct RecordingSettings : KXPlayerSettingProtocal {
    std::vector<std::string>* log = nullptr;
    void playerSettingDecode(uint64_t type) override { log->push_back("delegate " + std::to_string(type)); }
};

class PlayerCellsTest : public PlayerAreaTest {
protected:
    void SetUp() override {
        PlayerAreaTest::SetUp();
        // Sizes are registered before the cell is created, so they are known to anything that asks
        // for them while it is built and laid out.
        ui::Image::registerSize("cb_off.png", {24, 24});
        ui::Image::registerSize("cb_on.png", {24, 24});
        cell_ = KXPlayerSettingDecodeCell::initWithStyle(ui::TableViewCellStyle::Default, "decode");
        cell_->setFrame({0, 0, 316, KXPlayerSettingDecodeCell::getCellHeight()});
        root_->addSubview(cell_);
        // The first test reads button frames without a layout pass of its own, so layout must be
        // done here.
        cell_->layoutIfNeeded();
        // The fixture holds its own reference, so the delegate lives through the test whatever the
        // cell keeps.
        settings_ = std::make_shared<RecordingSettings>();
        settings_->log = &log_;
        cell_->setDelegate(settings_);
        // The observer reads the stored setting at the moment of the post. An entry "posted, hard
        // yes" therefore proves that the new value was written before the notification went out.
        base::NotificationCenter::defaultCenter().addObserver(
            kKXDecodeTypeChangedNotification,
            [this](const base::Notification&) {
                // The room page replays here; the setting is already stored.
                log_.push_back(std::string("posted, hard ") + (KXPlayerSettingsAccess::current()->hardDecode() ? "yes" : "no"));
            },
            this);
    }
    void TearDown() override {
        // The notification centre is shared and outlives the fixture, while the observer's lambda
        // captures this. Left registered, it would write into a destroyed log_ on a later post.
        base::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
        PlayerAreaTest::TearDown();
    }

    std::vector<std::string> log_;
    std::shared_ptr<RecordingSettings> settings_;
    std::shared_ptr<KXPlayerSettingDecodeCell> cell_;
};

TEST_F(PlayerCellsTest, ChoosingDecodingStoresPostsThenTellsTheDelegateOnlyOnChange) {
    EXPECT_EQ(cell_->decodeType(), 0u);
    EXPECT_EQ(cell_->selectedBtn(), cell_->softDecodeBtn());
    EXPECT_TRUE(cell_->softDecodeBtn()->isSelected());
    EXPECT_EQ(cell_->softDecodeBtn()->titleForState(ui::StateNormal), "软解");
    EXPECT_EQ(cell_->hardDecodeBtn()->titleForState(ui::StateNormal), "硬解");
    EXPECT_DOUBLE_EQ(cell_->hardDecodeBtn()->frame().x(), 231);
    EXPECT_DOUBLE_EQ(cell_->softDecodeBtn()->frame().x(), 105);

    ui::test::tap(cell_->softDecodeBtn());  // already selected: nothing
    EXPECT_TRUE(log_.empty());
    EXPECT_FALSE(KXPlayerSettingsAccess::current()->hardDecode());

    ui::test::tap(cell_->hardDecodeBtn());
    // Comparing the whole vector checks order as well as content: store, post, then delegate, once
    // each.
    EXPECT_EQ(log_, (std::vector<std::string>{"posted, hard yes", "delegate 1"}));
    EXPECT_TRUE(KXPlayerSettingsAccess::current()->hardDecode());
    EXPECT_EQ(cell_->decodeType(), 1u);
    EXPECT_TRUE(cell_->hardDecodeBtn()->isSelected());
    EXPECT_FALSE(cell_->softDecodeBtn()->isSelected());

    // Emptied so that the next check covers the repeated tap alone.
    log_.clear();
    ui::test::tap(cell_->hardDecodeBtn());
    EXPECT_TRUE(log_.empty());
    ui::test::tap(cell_->softDecodeBtn());
    EXPECT_EQ(log_, (std::vector<std::string>{"posted, hard no", "delegate 0"}));
}

TEST_F(PlayerCellsTest, ShowingATypeSelectsItsButtonAndIgnoresUnknownTypes) {
    cell_->setDecodeType(1);
    EXPECT_EQ(cell_->selectedBtn(), cell_->hardDecodeBtn());
    // Only 0 and 1 have a button. A 2 leaves the type at 1 and the hard button selected.
    cell_->setDecodeType(2);
    EXPECT_EQ(cell_->decodeType(), 1u);
    EXPECT_EQ(cell_->selectedBtn(), cell_->hardDecodeBtn());
    EXPECT_TRUE(cell_->hardDecodeBtn()->isSelected());
    EXPECT_FALSE(cell_->softDecodeBtn()->isSelected());
    EXPECT_TRUE(log_.empty());  // showing is not choosing
    EXPECT_FALSE(KXPlayerSettingsAccess::current()->hardDecode());
}

TEST_F(PlayerCellsTest, RouteRowIsBlueWhileSelected) {
    auto cell = KXStreamCell::initWithStyle(ui::TableViewCellStyle::Default, "route");
    EXPECT_EQ(cell->routeTitle()->textColor(), ui::Color::whiteColor());
    // The two calls differ in their second argument, yet the colour is read straight after each
    // with no time advanced, so it must change at once either way.
    cell->setSelected(true, false);
    EXPECT_EQ(cell->routeTitle()->textColor(), ui::Color::rgb(13, 162, 245));
    cell->setSelected(false, true);
    EXPECT_EQ(cell->routeTitle()->textColor(), ui::Color::whiteColor());
    EXPECT_EQ(cell->routeTitle()->frame(), (ui::Rect{0, 0, 270, 59}));
    // The title takes 59 points and the line starts right below it, ending at 59.5 within the row
    // height of 60.
    EXPECT_EQ(cell->customSeperator()->frame(), (ui::Rect{0, 59, 270, 0.5}));
    EXPECT_DOUBLE_EQ(KXStreamCell::getHeight(), 60);
}

}  // namespace
