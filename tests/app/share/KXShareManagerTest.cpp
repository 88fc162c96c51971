/*
 * Shares rooms through KXShareManager and checks the links it builds, the results it reports and
 * the records the share service keeps. The address is taken from the environment by
 * KXAppConfig::reload, and the service is reset first because it is shared.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/share/KXShareManager.h"
#include "app/ui/KXAppConfig.h"
#include "platform/base/RunLoop.h"
#include "tests/support/TempDir.h"

namespace {

TEST(KXShareManager, LinkIsWebHostPlusRoomUrlAndSharesAreRecorded) {
    testsupport::TempDir home;
    base::RunLoop::resetMain(std::make_shared<base::ManualClock>());
    setenv("KORVEL_API_BASE", "http://127.0.0.1:9/", 1);
    KXAppConfig::reload();
    ext::ShareService::shared().reset();

    auto& manager = KXShareManager::sharedManager();
    EXPECT_EQ(manager.shareConfig("/1001", "周末开黑").url, "http://127.0.0.1:9/1001");
    // The slash before the room is optional: both forms give the same link, with a single slash.
    EXPECT_EQ(manager.shareConfig("1001", "t").url, "http://127.0.0.1:9/1001");
    EXPECT_EQ(manager.shareConfig("/1001", "周末开黑").text, "周末开黑");

    std::vector<ext::ShareResult> results;
    // No service is registered yet, so this share ends as NotInstalled.
    manager.shareRoom(ext::SharePlatform::Weibo, "/1001", "t", [&](ext::ShareResult r) { results.push_back(r); });
    manager.registerServices();
    ext::ShareService::shared().setResult(ext::SharePlatform::QQ, ext::ShareResult::Cancelled);
    manager.shareRoom(ext::SharePlatform::QQ, "/1002", "t2", [&](ext::ShareResult r) { results.push_back(r); });
    manager.shareRoom(ext::SharePlatform::WeChatSession, "/1003", "t3", [&](ext::ShareResult r) { results.push_back(r); });
    EXPECT_TRUE(results.empty());  // answered on the loop, not inside the call
    base::RunLoop::main().runUntilIdle();
    EXPECT_EQ(results, (std::vector<ext::ShareResult>{ext::ShareResult::NotInstalled, ext::ShareResult::Cancelled,
                                                       ext::ShareResult::Success}));
    auto records = ext::ShareService::shared().records();
    // Shares that were cancelled or found no app are recorded too, in the order of the calls.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].content.url, "http://127.0.0.1:9/1003");
    unsetenv("KORVEL_API_BASE");
    // Reading the settings again after the variable is gone keeps this address out of later tests.
    KXAppConfig::reload();
}

}  // namespace
