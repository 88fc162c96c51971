#pragma once
// Each UI test runs on a fresh main loop with a manual clock and a clean kit.
#include <gtest/gtest.h>

#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/TestDriver.h"
#include "tests/support/ExpectRect.h"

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
