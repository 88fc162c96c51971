// The URL-to-hash query: the request it sends and the answers it takes, as bytes and against the
// stand-in's URL tracker on loopback.
#include <gtest/gtest.h>

#include "p2p/core/api/UrlHashQuery.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/tamm_string.h"
#include "tests/support/StandinFixture.h"
#include "tools/standin/UrlTracker.h"

namespace {

// Forty digits make the 20 bytes of a SHA-1 sized hash. They are upper case because HashToHex
// writes upper case and the results are compared with this text.
const std::string kHex = "00112233445566778899AABBCCDDEEFF00112233";

// Puts a status line, one header and the blank line before the element. There is no
// Content-Length, so nothing but the closing tag can tell a whole answer from a cut one.
std::string Reply(const std::string& element, const std::string& status = "HTTP/1.1 200 OK") {
    return status + "\r\nContent-Type: text/xml\r\n\r\n" + element;
}

// Each row is one complete reply. The size limit is tested on both sides: 1099511627776 (2^40) is
// taken and one more is refused. The hash needs exactly 40 hex digits, so 39, 41 and a final G all
// fail.
TEST(UrlHashReply, TakesOnlyWholeWellFormedAnswers) {
    // For rows with ok false the size and cdn columns are fillers and are not compared.
    struct Case {
        const char* what;
        std::string reply;
        bool ok;
        int64_t size;
        std::string cdn, orgcdn;
    } cases[] = {
        {"plain", Reply("<Acc result=\"1\" hash=\"" + kHex + "\" size=\"67108864\"></Acc>"), true, 67108864, "", ""},
        {"both cdns, orgcdn not taken for cdn",
         Reply("<Acc result=\"1\" orgcdn=\"http://o/x.m3u8\" hash=\"" + kHex + "\" size=\"0\" cdn=\"https://c/x.m3u8\"/></Acc>"),
         true, 0, "https://c/x.m3u8", "http://o/x.m3u8"},
        {"lower-case hash", Reply("<Acc result=\"1\" hash=\"00112233445566778899aabbccddeeff00112233\" size=\"5\"></Acc>"),
         true, 5, "", ""},
        {"39 digits", Reply("<Acc result=\"1\" hash=\"" + kHex.substr(1) + "\" size=\"1\"></Acc>"), false, 0, "", ""},
        {"41 digits", Reply("<Acc result=\"1\" hash=\"" + kHex + "0\" size=\"1\"></Acc>"), false, 0, "", ""},
        {"not hex", Reply("<Acc result=\"1\" hash=\"" + kHex.substr(1) + "G\" size=\"1\"></Acc>"), false, 0, "", ""},
        {"result 0", Reply("<Acc result=\"0\" hash=\"" + kHex + "\" size=\"1\"></Acc>"), false, 0, "", ""},
        {"no size", Reply("<Acc result=\"1\" hash=\"" + kHex + "\"></Acc>"), false, 0, "", ""},
        {"empty size", Reply("<Acc result=\"1\" hash=\"" + kHex + "\" size=\"\"></Acc>"), false, 0, "", ""},
        {"size 12ab", Reply("<Acc result=\"1\" hash=\"" + kHex + "\" size=\"12ab\"></Acc>"), false, 0, "", ""},
        {"negative size", Reply("<Acc result=\"1\" hash=\"" + kHex + "\" size=\"-1\"></Acc>"), false, 0, "", ""},
        {"size past 1 TiB", Reply("<Acc result=\"1\" hash=\"" + kHex + "\" size=\"1099511627777\"></Acc>"), false, 0, "", ""},
        {"size of 1 TiB", Reply("<Acc result=\"1\" hash=\"" + kHex + "\" size=\"1099511627776\"></Acc>"), true,
         1099511627776, "", ""},
        {"cdn not http", Reply("<Acc result=\"1\" hash=\"" + kHex + "\" size=\"1\" cdn=\"file:///x\"></Acc>"), false, 0, "", ""},
        {"repeated attribute", Reply("<Acc result=\"1\" hash=\"" + kHex + "\" size=\"1\" size=\"2\"></Acc>"), false, 0, "", ""},
        {"unclosed value", Reply("<Acc result=\"1\" hash=\"" + kHex + "\" size=\"1></Acc>"), false, 0, "", ""},
        {"status 404", Reply("<Acc result=\"1\" hash=\"" + kHex + "\" size=\"1\"></Acc>", "HTTP/1.1 404 Not Found"), false, 0,
         "", ""},
        {"200 OK only in the body", "HTTP/1.1 302 Found\r\n\r\n200 OK <Acc result=\"1\" hash=\"" + kHex + "\" size=\"1\"></Acc>",
         false, 0, "", ""},
        {"no end of element", Reply("<Acc result=\"1\" hash=\"" + kHex + "\" size=\"1\">"), false, 0, "", ""},
    };
    for (const Case& c : cases) {
        P2pHashResult out;
        // No accepted reply can give -7, because negative sizes are refused. If it is still there
        // after a failure, the parser did not write a size before it gave up.
        out.size = -7;
        // ASSERT stops at the first wrong verdict, since the field checks below mean nothing after
        // one.
        ASSERT_EQ(c.ok, ParseP2pHashReply(c.reply.data(), c.reply.size(), out)) << c.what;
        if (!c.ok) {
            EXPECT_EQ(-7, out.size) << c.what;  // untouched
            continue;
        }
        // The lower-case row must match as well: the digits are parsed into bytes and printed
        // again in upper case.
        EXPECT_EQ(kHex, HashToHex(out.hash)) << c.what;
        EXPECT_EQ(c.size, out.size) << c.what;
        EXPECT_EQ(c.cdn, out.cdn) << c.what;
        EXPECT_EQ(c.orgcdn, out.orgcdn) << c.what;
    }
}

TEST(UrlHashRequest, EscapesTheUrlsAndKeepsItsBounds) {
    std::string r = BuildP2pHashRequest("tracker.local", 8081, "http://a/b?x=1&y=\"2\"", "k<1>");
    // A find result of 0 means the request starts with these lines, and the port is part of the
    // Host header.
    EXPECT_EQ(0u, r.find("POST /?opt=2 HTTP/1.1\r\nHost: tracker.local:8081\r\n"));
    // In the first URL & becomes &amp; and each quote becomes &quot;, so its 20 characters grow to
    // 34. An unescaped quote would end the attribute early.
    const std::string body = "<Acc url=\"http://a/b?x=1&amp;y=&quot;2&quot;\" keyurl=\"k&lt;1&gt;\" origin=\"KorvelLiveIos\"/>";
    // The length counts the escaped body, not the URLs as they were passed in.
    EXPECT_NE(std::string::npos, r.find("Content-Length: " + std::to_string(body.size()) + "\r\n"));
    EXPECT_EQ(body, r.substr(r.size() - body.size()));
    // Too long for the request: no request at all (the caller falls back).
    EXPECT_TRUE(BuildP2pHashRequest("h", 1, std::string(2100, 'u'), "k").empty());
}

// Starts a local service with only the URL tracker feature and points the engine settings at it.
// QueryP2pHash takes no port argument, so the process-wide settings are the way to redirect it.
class UrlTrackerQuery : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before anything changes, so that TearDown can put back exactly what other tests
        // expect.
        saved_ = CEngineSettings::Get();
        standin::Service::Options options;
        options.features = {"urltracker"};
        standin_ = std::make_unique<testsupport::StandinFixture>(options);
        tracker_ = standin_->service().feature<standin::UrlTracker>("urltracker");
        CEngineSettings s = saved_;
        // The port can be filled in only now, because it is asked from the running tracker.
        s.urlTrackerPort = uint16_t(tracker_->port());
        CEngineSettings::Set(s);
    }
    void TearDown() override {
        standin_.reset();
        CEngineSettings::Set(saved_);
    }
    CEngineSettings saved_;
    std::unique_ptr<testsupport::StandinFixture> standin_;
    std::shared_ptr<standin::UrlTracker> tracker_;
};

// The steps build on each other: one tracker is made to know a URL, then to answer badly, then not
// at all, and is finally shut down. After the first query only the return value is checked, as out
// still holds the earlier result.
TEST_F(UrlTrackerQuery, KnownUnknownSilentAndCut) {
    const std::string url = "http://127.0.0.1:1/v.m3u8?a=\"b\"&c=1";
    tracker_->setKnown(url, {kHex, 4096, "http://127.0.0.1:2/c.m3u8", ""});
    P2pHashResult out;
    ASSERT_TRUE(QueryP2pHash(url, "key", out));
    EXPECT_EQ(kHex, HashToHex(out.hash));
    EXPECT_EQ(4096, out.size);
    EXPECT_EQ("http://127.0.0.1:2/c.m3u8", out.cdn);
    // Must hold before element 0 is read below.
    ASSERT_EQ(1u, tracker_->received().size());
    EXPECT_EQ(url, tracker_->received()[0].url);  // the quotes arrived inside the attribute
    EXPECT_EQ("KorvelLiveIos", tracker_->received()[0].origin);

    EXPECT_FALSE(QueryP2pHash("http://127.0.0.1:1/other", "key", out));
    // A reply cut before the element ends.
    tracker_->setRawReply(Reply("<Acc result=\"1\" hash=\"" + kHex + "\" size=\"1\">"));
    // The URL is still known to the tracker, so the failure comes from the missing closing tag
    // alone.
    EXPECT_FALSE(QueryP2pHash(url, "key", out));
    tracker_->setRawReply("");
    tracker_->setSilent(true);
    // The query has to give up by itself here; if it waited without limit, the test would hang.
    EXPECT_FALSE(QueryP2pHash(url, "key", out));
    // Nothing listening.
    standin_.reset();
    // The settings still name the old port, so this is a failed connection and not a changed
    // address.
    EXPECT_FALSE(QueryP2pHash(url, "key", out));
}

}  // namespace
