/*
 * Checks that a change of the process-wide reachability status is posted once, only for an object
 * whose notifier is running, while objects without one still read the current status.
 */
#include "platform/io/Reachability.h"

#include <gtest/gtest.h>

#include "platform/base/Clock.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"

namespace {

TEST(ReachabilityTest, ChangesReachStartedNotifiersOnly) {
    base::RunLoop::resetMain(std::make_shared<base::ManualClock>());
    // Fixes the starting status, so that the switch to WWAN below is a real change.
    io::Reachability::setStatus(io::Reachability::Status::ViaWiFi);
    auto started = io::Reachability::reachabilityForInternetConnection();
    auto idle = io::Reachability::reachabilityWithHostName("example.invalid");
    ASSERT_TRUE(started->startNotifier());
    std::vector<std::pair<const void*, int>> seen;
    auto& center = base::NotificationCenter::defaultCenter();
    auto id = center.addObserver(io::kReachabilityChangedNotification, [&](const base::Notification& n) {
        seen.emplace_back(std::any_cast<io::Reachability*>(n.object), n.userInfo["status"].asInt());
    });

    io::Reachability::setStatus(io::Reachability::Status::ViaWWAN);
    io::Reachability::setStatus(io::Reachability::Status::ViaWWAN);  // unchanged: no post
    // This object never started its notifier, yet it sees the shared status.
    EXPECT_TRUE(idle->isReachableViaWWAN());
    started->stopNotifier();
    io::Reachability::setStatus(io::Reachability::Status::NotReachable);
    EXPECT_FALSE(started->isReachable());

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, started.get());
    EXPECT_EQ(seen[0].second, int(io::Reachability::Status::ViaWWAN));
    // The observer writes to a local vector by reference, so it must go before the test returns.
    // The last call puts the shared status back to WiFi.
    center.removeObserver(id);
    io::Reachability::setStatus(io::Reachability::Status::ViaWiFi);
}

}  // namespace
