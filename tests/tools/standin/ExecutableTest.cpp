// The korvel-standin program: its port line, its service and how it ends.
#include <gtest/gtest.h>

#include "tests/support/RawHttp.h"
#include "tests/support/StandinProcess.h"

namespace {

TEST(ExecutableTest, PrintsPortsServesAndEndsOnSigtermOrStdinEof) {
    testsupport::StandinProcess process;
    // The service picks its port itself, and the test learns it from the port line; hence the
    // assertion on it before any request.
    ASSERT_TRUE(process.start({"--features", "api"})) << process.error();
    ASSERT_GT(process.port("http"), 0) << process.portLine();
    auto reply = testsupport::rawHttp(process.port("http"), "GET", "/api/user/user.info");
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find("\"code\":0"), std::string::npos);
    EXPECT_TRUE(process.terminate());

    testsupport::StandinProcess second;
    // A flag like x=1 doesn't stop the start. This second process ends through its closed input,
    // the first one through terminate().
    ASSERT_TRUE(second.start({"--features", "api", "--flag", "x=1"})) << second.error();
    EXPECT_EQ(second.stop(), 0) << "stdin closed: a clean exit";

    testsupport::StandinProcess bad;
    EXPECT_FALSE(bad.start({"--no-such-option"}));
}

// --front-live: the CDN live from its first id, the play information on it, the configuration
// naming this service's relay and tracker; missing features or a bad flag fail the start.
TEST(ExecutableTest, FrontLiveSetsUpTheFrontStream) {
    // Shared with the bad starts below, so that there the flag alone is at fault.
    const std::string features = "frontcdn,frontplayinfo,fronttracker,frontrelay,stun";
    testsupport::StandinProcess process;
    ASSERT_TRUE(process.start({"--features", features, "--front-live", "--flag", "front.sid=nl-1", "--flag",
                               "frontcdn.firstId=0x3000", "--flag", "front.share=0.1"}))
        << process.error();
    // The ports differ from run to run, so the expected addresses are built from what the process
    // reported. The tracker and the play information sit on the HTTP port, the relay on a port of
    // its own.
    const std::string host = "127.0.0.1:" + std::to_string(process.port("http"));
    auto conf = testsupport::rawHttp(process.port("http"), "GET", "/FrontEndConfServer/Conf");
    EXPECT_NE(conf.body.find("\"httpxstun\":\"127.0.0.1:" + std::to_string(process.port("frontrelay")) + "\""),
              std::string::npos)
        << conf.body;
    EXPECT_NE(conf.body.find("\"tracker\":\"http://" + host + "/fronttracker\""), std::string::npos) << conf.body;
    EXPECT_NE(conf.body.find("\"cdn_ration\":\"0.1\""), std::string::npos) << conf.body;
    auto info = testsupport::rawHttp(process.port("http"), "GET", "/p2pcoop/playinfo");
    EXPECT_NE(info.body.find("\"key\":\"" + host + "/flvcdn/\""), std::string::npos) << info.body;
    EXPECT_NE(info.body.find("\"sid\":\"nl-1\""), std::string::npos) << info.body;
    auto head = testsupport::rawHttp(process.port("http"), "GET", "/flvcdn/nl-1/flv.head");
    ASSERT_EQ(head.status, 200);
    // substr throws when its start lies past the end, so the length is settled first.
    ASSERT_GE(head.body.size(), 12u);
    // The id is four bytes, high byte first, at offset 8: 0x3000 is 00 00 30 00. The explicit
    // length 4 is needed because the literal starts with a zero byte.
    EXPECT_EQ(std::string("\0\0\x30\0", 4), head.body.substr(8, 4)) << "the id list starts at the first id";
    EXPECT_EQ(process.stop(), 0);

    // The first set lacks the tracker, relay and STUN features. The other three have every feature
    // and one bad value each: a backlog of zero, a piece length that is no number, and a stream id
    // with a slash.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--features", "frontcdn,frontplayinfo", "--front-live"},
          std::vector<std::string>{"--features", features, "--front-live", "--flag", "frontcdn.backlog=0"},
          std::vector<std::string>{"--features", features, "--front-live", "--flag", "frontcdn.pieceMs=x"},
          std::vector<std::string>{"--features", features, "--front-live", "--flag", "front.sid=a/b"}}) {
        testsupport::StandinProcess bad;
        EXPECT_FALSE(bad.start(args, "", 10000)) << args.back();
    }
}

}  // namespace
