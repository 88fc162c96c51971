// The korvel-standin program: its port line, its service and how it ends.
#include <gtest/gtest.h>

#include "tests/support/RawHttp.h"
#include "tests/support/StandinProcess.h"

namespace {

TEST(ExecutableTest, PrintsPortsServesAndEndsOnSigtermOrStdinEof) {
    testsupport::StandinProcess process;
    ASSERT_TRUE(process.start({"--features", "api"})) << process.error();
    ASSERT_GT(process.port("http"), 0) << process.portLine();
    auto reply = testsupport::rawHttp(process.port("http"), "GET", "/api/user/user.info");
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find("\"code\":0"), std::string::npos);
    EXPECT_TRUE(process.terminate());

    testsupport::StandinProcess second;
    ASSERT_TRUE(second.start({"--features", "api", "--flag", "x=1"})) << second.error();
    EXPECT_EQ(second.stop(), 0) << "stdin closed: a clean exit";

    testsupport::StandinProcess bad;
    EXPECT_FALSE(bad.start({"--no-such-option"}));
}

}  // namespace
