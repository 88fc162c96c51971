#pragma once
// A test's JSON written as text, parsed; text that is not JSON fails the test and gives null.
#include <gtest/gtest.h>

#include <string>

#include <json/value.h>

#include "platform/base/Json.h"

namespace testsupport {

inline Json::Value jsonText(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(base::parseJson(text, value)) << text;
    return value;
}

}  // namespace testsupport
