/*
 * Exercises delivery order, changes made while a post is running, removal by owner, and the thread
 * that observers run on. Each test has its own local center, and its observers record into locals
 * captured by reference. Observers run inside post, so the results can be checked as soon as it
 * returns.
 */
#include "platform/base/NotificationCenter.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace base;

namespace {

TEST(NotificationCenterTest, DeliversToObserversOfTheNameWithUserInfoAndObject) {
    NotificationCenter center;
    std::vector<std::string> heard;
    center.addObserver("enterRoom", [&](const Notification& n) {
        heard.push_back("a:" + n.userInfo["room"].asString() + ":" + std::any_cast<std::string>(n.object));
    });
    center.addObserver("enterRoom", [&](const Notification&) { heard.push_back("b"); });
    center.addObserver("other", [&](const Notification&) { heard.push_back("wrong"); });
    // An empty name hears notifications of other names too, and n.name tells which one was posted.
    // It is registered last and so is heard last.
    center.addObserver("", [&](const Notification& n) { heard.push_back("any:" + n.name); });

    Json::Value info;
    info["room"] = "42";
    // The object travels in a std::any, and any_cast needs the exact type. A bare literal would be
    // held as const char*, and the cast to std::string in the observer would throw.
    center.post("enterRoom", info, std::string("sender"));
    EXPECT_EQ(heard, (std::vector<std::string>{"a:42:sender", "b", "any:enterRoom"}));
}

TEST(NotificationCenterTest, RemovalWhilePostingIsSafe) {
    NotificationCenter center;
    std::vector<std::string> heard;
    // Declared ahead of the observers because the first one captures both by reference. It reads
    // them only during the post, when later has its id.
    NotificationCenter::ObserverId self = 0, later = 0;
    self = center.addObserver("n", [&](const Notification&) {
        heard.push_back("self");
        center.removeObserver(self);   // itself
        center.removeObserver(later);  // one not yet called in this post
        center.addObserver("n", [&](const Notification&) { heard.push_back("added"); });
    });
    later = center.addObserver("n", [&](const Notification&) { heard.push_back("later"); });
    center.addObserver("n", [&](const Notification&) { heard.push_back("last"); });

    center.post("n");
    // The first post skips "later", removed before its turn, and does not call the observer added
    // midway. That one joins at the end of the list for the second post.
    EXPECT_EQ(heard, (std::vector<std::string>{"self", "last"}));
    heard.clear();
    center.post("n");
    EXPECT_EQ(heard, (std::vector<std::string>{"last", "added"}));
}

TEST(NotificationCenterTest, OwnerRemovalDropsAllOfItsObservers) {
    NotificationCenter center;
    int owner = 0, other = 0;
    int mine = 0, theirs = 0;
    center.addObserver("x", [&](const Notification&) { ++mine; }, &owner);
    center.addObserver("y", [&](const Notification&) { ++mine; }, &owner);
    center.addObserver("x", [&](const Notification&) { ++theirs; }, &other);
    // The owner's address serves only as an identity. With a name, just that owner's "y" observer
    // goes; without one, the rest of its observers follow.
    center.removeObserver(&owner, std::string("y"));
    center.post("y");
    EXPECT_EQ(mine, 0);
    center.removeObserver(&owner);
    center.post("x");
    EXPECT_EQ(mine, 0);
    EXPECT_EQ(theirs, 1);
    EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationCenterTest, ObserversRunOnThePostingThread) {
    NotificationCenter center;
    std::thread::id ranOn;
    center.addObserver("n", [&](const Notification&) { ranOn = std::this_thread::get_id(); });
    std::thread::id poster;
    std::thread t([&] {
        poster = std::this_thread::get_id();
        center.post("n");
    });
    // The join also makes the other thread's writes to ranOn and poster visible here.
    t.join();
    EXPECT_EQ(ranOn, poster);
}

}  // namespace
