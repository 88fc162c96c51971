/*
 * Checks that secret values come out as "***", first by calling redactSecrets directly on a table
 * of inputs, then through the logging calls with a capturing sink. The sink and the level are
 * shared by the whole process, so the second test restores the level and detaches its sink before
 * it looks at what was captured.
 */
#include "platform/base/Log.h"

#include <gtest/gtest.h>

using namespace base;

namespace {

TEST(LogTest, RedactsSecretValuesInUrlsFormsAndJson) {
    const std::pair<const char*, const char*> cases[] = {
        {"GET /api?sid=abc123&room=5", "GET /api?sid=***&room=5"},
        {"password=hunter2", "password=***"},
        {"u?a=1&token=t0k&access_token=AT#frag", "u?a=1&token=***&access_token=***#frag"},
        {"openid=OID key=K123 qq_token=Q", "openid=*** key=*** qq_token=***"},
        {R"({"token":"abc","name":"x"})", R"({"token":"***","name":"x"})"},
        {R"({ "password" : "p\"w", "sid": 12345 })", R"({ "password" : "***", "sid": *** })"},
        {"SID=Upper&Key=v", "SID=***&Key=***"},
        // Not secrets: other words containing the names, empty values, names without values.
        {"monkey=1&keyboard=2&tokens=3&sidebar=x", "monkey=1&keyboard=2&tokens=3&sidebar=x"},
        {"token=&sid=", "token=&sid="},
        {"the key is lost; token", "the key is lost; token"},
        {"token=abc", "token=***"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(redactSecrets(in), out) << in;
}

TEST(LogTest, EveryLineIsRedactedAndFilteredByLevel) {
    std::vector<std::string> lines;
    setLogSink([&](LogLevel, const std::string& line) { lines.push_back(line); });
    LogLevel before = logLevel();
    setLogLevel(LogLevel::Info);
    log(LogLevel::Debug, "hidden");
    // The secret exists only in the expanded text, "login /user?password=secret", so the expected
    // line also shows that masking runs after formatting.
    logf(LogLevel::Warning, "login %s?password=%s", "/user", "secret");
    setLogLevel(before);
    // The sink holds a reference to the local vector and must not outlive it.
    setLogSink(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"login /user?password=***"}));
}

}  // namespace
