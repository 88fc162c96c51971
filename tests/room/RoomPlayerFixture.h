#pragma once
// One world per player-area test: a main loop on a manual clock, a clean UI kit, a temporary
// documents folder, in-memory player settings and the loading overlay taken off any old parent.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/View.h"
#include "room/KXLoadingManager.h"
#include "room/KXPlayer.h"
#include "room/KXPlayerDelegate.h"
#include "room/KXPlayerSettingsAccess.h"
#include "tests/support/TempDir.h"

class PlayerAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        base::RunLoop::resetMain(std::make_shared<base::ManualClock>(1'000'000));
        ui::test::resetWorld();
        KXPlayerSettingsAccess::setCurrent(nullptr);
        KXLoadingManager::sharedKXLoadingManager().removeAll();
        root_ = ui::View::create({0, 0, 1024, 768});
    }
    void TearDown() override {
        KXLoadingManager::sharedKXLoadingManager().removeAll();
        root_.reset();
        KXPlayerSettingsAccess::setCurrent(nullptr);
        ui::test::resetWorld();
        base::RunLoop::resetMain();
    }
    void idle() { ui::test::runUntilIdle(); }
    KXLoadingManager& overlay() { return KXLoadingManager::sharedKXLoadingManager(); }

    testsupport::TempDir home_;
    std::shared_ptr<ui::View> root_;
};

// Records the player's events and forwarded actions.
struct RecordingPlayerDelegate : KXPlayerDelegate {
    std::vector<int64_t> events;
    std::vector<std::string> actions;

    void playerEvent(int64_t event) override { events.push_back(event); }
    void playerBarrageOpen(bool open) override { actions.push_back(std::string("barrage ") + (open ? "on" : "off")); }
    void playerSendText(const std::string& text, bool isHot) override {
        actions.push_back("text " + text + (isHot ? " hot" : ""));
    }
    void playerLock(bool locked) override { actions.push_back(std::string("lock ") + (locked ? "on" : "off")); }
    void playerSelectSoftDecode(bool soft) override { actions.push_back(std::string("soft ") + (soft ? "yes" : "no")); }
    void streamSelectIndex(int64_t route) override { actions.push_back("route " + std::to_string(route)); }
    void qualitySelectWithType(int64_t q) override { actions.push_back("quality " + std::to_string(q)); }
    void portraitBackClickByStyle(int64_t style) override { actions.push_back("back " + std::to_string(style)); }
    void playerChatStyleGoLive() override { actions.push_back("go live"); }

    bool saw(int64_t event) const {
        for (auto e : events)
            if (e == event) return true;
        return false;
    }
};

// A player wrapper on the root view, its picture in a plain view the test can read. A test
// fills config_ in configure() before the player is made.
class PlayerOnRootTest : public PlayerAreaTest {
protected:
    void SetUp() override {
        PlayerAreaTest::SetUp();
        delegate_ = std::make_shared<RecordingPlayerDelegate>();
        config_.makePlayView = [this](const ui::Rect& frame) {
            playView_ = ui::View::create(frame);
            return playView_;
        };
        configure();
        player_ = KXPlayer::initWithParentView(root_, delegate_, config_);
        idle();
    }
    void TearDown() override {
        if (player_) player_->destory();
        player_.reset();
        PlayerAreaTest::TearDown();
    }
    virtual void configure() {}

    KXPlayerConfig config_;
    std::shared_ptr<ui::View> playView_;
    std::shared_ptr<RecordingPlayerDelegate> delegate_;
    std::shared_ptr<KXPlayer> player_;
};
