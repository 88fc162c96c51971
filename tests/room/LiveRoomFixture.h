#pragma once
// One open room per test against the in-process stand-in (room information, signed CDN, chat
// server) on the manual clock: real loopback traffic is waited for with deadlines, and the
// teardown leaves the room and clears every shared hook, tool and popup the page touched.
#include <functional>
#include <memory>
#include <string>

#include "Network/Barrage/BarrageTool.h"
#include "chat/KXChatEnvironment.h"
#include "gifts/KXGiftHooks.h"
#include "gifts/KXPresentWebTool.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "room/KXLoadingManager.h"
#include "room/KXP2PGateway.h"
#include "room/KXPlayController.h"
#include "room/KXRoomHooks.h"
#include "tests/room/RoomTestSupport.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/SteppedWait.h"

class LiveRoomTest : public RoomTest {
protected:
    void SetUp() override {
        RoomTest::SetUp();
        ui::test::resetWorld();
        ui::test::clearAlerts();
        KXLoadingManager::sharedKXLoadingManager().removeAll();
        ASSERT_TRUE(standin_.started());
        setenv("KORVEL_API_BASE", standin_.baseUrl().c_str(), 1);
        KXAppConfig::reload();
        chat_ = std::make_shared<BarrageTool>();
        KXChatEnvironment::setChatClient(chat_);
    }
    void TearDown() override {
        if (page_ && !page_->hasLeft()) page_->leaveRoom();
        page_.reset();
        window_.reset();
        settle();
        if (chat_) {
            chat_->closeSocket();
            chat_->stopTimer();
        }
        KXP2PGateway::setCurrent(nullptr);
        KXPresentWebTool::sharedKXPresentWebTool()->clearData();
        KXRoomHooks::shared().reset();
        KXGiftHooks::shared().reset();
        KXChatEnvironment::reset();
        KXLoadingManager::sharedKXLoadingManager().removeAll();
        ui::test::clearAlerts();
        ui::test::resetWorld();
        chat_.reset();
        RoomTest::TearDown();
    }

    // The clock stepped 20 ms at a time (chat pacing) while real traffic arrives.
    bool waitFor(const std::function<bool()>& done, int rounds = 400) { return testsupport::waitStepping(done, rounds); }
    void settle() { base::RunLoop::main().runUntilIdle(); }
    bool loggedIn() { return waitFor([&] { return chat_->connectState == BarrageTool::StateLoggedIn; }); }

    // Opens the room and waits for its information; in a key window when inWindow_ is set,
    // otherwise only its view is loaded (player, chat list, room information).
    void open(const std::string& id) {
        KXRoomConfig config;
        config.ID = id;
        page_ = KXPlayController::initWithPlayItem(config);
        if (inWindow_) {
            window_ = std::make_shared<ui::Window>();
            window_->setRootViewController(page_);
            window_->makeKeyAndVisible();
        } else {
            page_->view();
        }
        ASSERT_TRUE(waitFor([&] { return page_->liveModel() != nullptr; })) << "room information for " << id;
    }

    testsupport::StandinFixture standin_;
    std::shared_ptr<BarrageTool> chat_;
    bool inWindow_ = false;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<KXPlayController> page_;
};
