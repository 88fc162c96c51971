#pragma once
// One world per browse test: a temporary documents folder, a fresh main loop on a manual
// clock and a clean UI kit, the stand-in service on loopback with the API pointed at it, and
// the shell's hooks replaced by recorders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/net/KXNetWorkManager.h"
#include "app/ui/KXAppConfig.h"
#include "browse/KXBrowseHooks.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TempDir.h"

// Pins the local time zone for the object's life.
class PinnedZone {
public:
    // A US zone with its clock changes, written out so no zone database is needed.
    static constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
    explicit PinnedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
            hadOld_ = true;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~PinnedZone() {
        if (hadOld_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    PinnedZone(const PinnedZone&) = delete;
    PinnedZone& operator=(const PinnedZone&) = delete;

private:
    std::string old_;
    bool hadOld_ = false;
};

// A local time (in the zone pinned now).
inline std::time_t localTime(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return mktime(&t);
}

class BrowseTest : public ::testing::Test {
protected:
    void SetUp() override {
        KXNetWorkManager::reset();
        base::RunLoop::resetMain(std::make_shared<base::ManualClock>(1000));
        ui::test::resetWorld();
        standin_ = std::make_unique<testsupport::StandinFixture>();
        setenv("KORVEL_API_BASE", standin_->baseUrl().c_str(), 1);
        KXAppConfig::reload();
        auto& hooks = KXBrowseHooks::shared();
        hooks.reset();
        hooks.openRoom = [this](ui::ViewController& page, const KXRoomConfig& config) {
            opened.push_back({&page, config.ID});
        };
        hooks.trackEvent = [this](const std::string& id, const std::string& label) { events.push_back({id, label}); };
        hooks.trackPageBegin = [this](const std::string& page) { pages.push_back("begin " + page); };
        hooks.trackPageEnd = [this](const std::string& page) { pages.push_back("end " + page); };
        hooks.user = [this] { return user_; };
        hooks.isLogin = [this] { return signedIn_; };
        hooks.presentLogin = [this](ui::ViewController&) { ++loginPopups; };
        ui::test::clearAlerts();
    }
    void TearDown() override {
        window_.reset();
        ui::test::clearAlerts();
        KXBrowseHooks::shared().reset();
        KXNetWorkManager::reset();
        unsetenv("KORVEL_API_BASE");
        KXAppConfig::reload();
        standin_.reset();
        ui::test::resetWorld();
        base::RunLoop::resetMain(std::make_shared<base::ManualClock>(0));
    }

    standin::Api& api() { return standin_->api(); }
    // A signed-in user (the browse hooks' answer); signing out keeps the record, as the app does.
    std::shared_ptr<KXUser> signIn() {
        user_ = std::make_shared<KXUser>();
        user_->uid = "501";
        user_->token = "standin-token-501";
        user_->nickname = "tester";
        signedIn_ = true;
        return user_;
    }
    void signOut() { signedIn_ = false; }
    // Every request the app sent has been answered and its reply handled.
    bool waitForQuiet() {
        bool quiet = waitFor([] { return KXNetWorkManager::defaultManager().pendingCount(KXNetWorkManager::kMainClient) == 0; });
        settle();
        return quiet;
    }
    bool waitFor(const std::function<bool()>& done) { return base::RunLoop::main().runUntil(done, 5000); }
    // Waits until path got `count` requests and their replies have been handled.
    bool waitForRequests(const std::string& path, size_t count) {
        bool arrived = waitFor([&] { return api().requestCount(path) >= count; });
        settle();
        return arrived && api().requestCount(path) == count;
    }
    // Lets replies in flight arrive and the work they queue run.
    void settle() {
        for (int i = 0; i < 20; ++i) base::RunLoop::main().runUntil([] { return false; }, 10);
        ui::test::runUntilIdle();
    }

    // Shows page as the root of a navigation controller in a visible window.
    template <class T>
    std::shared_ptr<T> show(std::shared_ptr<T> page) {
        window_ = std::make_shared<ui::Window>();
        nav_ = std::make_shared<ui::NavigationController>(page);
        nav_->setNavigationBarHidden(true);
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        ui::test::runUntilIdle();
        return page;
    }

public:
    // n room dictionaries with ids prefix+1 ... prefix+n.
    static Json::Value rooms(int n, const std::string& prefix = "r", int first = 1) {
        Json::Value list(Json::arrayValue);
        for (int i = first; i < first + n; ++i) {
            Json::Value room;
            room["id"] = prefix + std::to_string(i);
            room["title"] = "room " + std::to_string(i);
            room["nickname"] = "anchor " + std::to_string(i);
            room["online"] = std::to_string(i * 100);
            list.append(room);
        }
        return list;
    }
    static Json::Value page(int64_t cnt, const Json::Value& list) {
        Json::Value data;
        data["cnt"] = (Json::Int64)cnt;
        data["rooms"] = list;
        return data;
    }

protected:
    struct Opened {
        ui::ViewController* from;
        std::string roomId;
    };
    std::vector<Opened> opened;
    std::vector<std::pair<std::string, std::string>> events;
    std::vector<std::string> pages;
    int loginPopups = 0;
    std::shared_ptr<KXUser> user_;
    bool signedIn_ = false;

    testsupport::TempDir home_;
    std::unique_ptr<testsupport::StandinFixture> standin_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::NavigationController> nav_;
};
