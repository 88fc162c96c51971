#pragma once
// Each UI test runs on a fresh main loop with a manual clock and a clean kit.
#include <gtest/gtest.h>

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/TestDriver.h"

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        base::RunLoop::resetMain(std::make_shared<base::ManualClock>(1000));
        ui::test::resetWorld();
    }
    void TearDown() override {
        ui::test::resetWorld();
        base::RunLoop::resetMain(std::make_shared<base::ManualClock>(0));
    }
};

#define EXPECT_RECT(r, X, Y, W, H)                                                          \
    do {                                                                                    \
        ui::Rect _r = (r);                                                                  \
        EXPECT_NEAR(_r.x(), X, 1e-6);                                                       \
        EXPECT_NEAR(_r.y(), Y, 1e-6);                                                       \
        EXPECT_NEAR(_r.width(), W, 1e-6);                                                   \
        EXPECT_NEAR(_r.height(), H, 1e-6);                                                  \
    } while (0)
