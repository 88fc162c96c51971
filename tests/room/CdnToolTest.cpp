/*
 * Checks how configured code strings become a table of routes, and how the codes in such a table
 * turn into play URLs, route names and a peer source. Most checks hand literal input to static
 * functions of KXCdnTool and compare the result. The parse also leaves its overseas flag and ak2
 * on the shared instance, where they are read back. Resolver addresses sit on that instance too
 * and change the URLs built after them, so the order of calls inside a test matters.
 */
#include "room/KXCdnTool.h"
#include "tests/room/RoomTestSupport.h"
#include "tests/support/StandinFixture.h"

namespace {

class CdnToolTest : public RoomTest {};

// Writes a table as one string, so that a single comparison covers the order of routes and of
// codes: {{"21","23"},{"11"}} gives "[21,23][11]", and an empty table gives "".
std::string show(const KXRouteTable& routes) {
    std::string out;
    for (const auto& route : routes) {
        out += "[";
        // The parentheses matter: + binds tighter than ?:, so without them every code after the
        // first would come out as a bare comma.
        for (size_t i = 0; i < route.size(); ++i) out += (i ? "," : "") + route[i];
        out += "]";
    }
    return out;
}

TEST_F(CdnToolTest, RouteTableOrder) {
    struct Case {
        const char* name;
        std::string cdns, aidcdns, outcdns, rate;
        std::string expected;
        bool overseas;
    };
    // Second row traced: 23 and 22 from the rate list join route 21 in list order, 12 and 13 join
    // 11, and route 22 takes 23 but does not repeat its own 22. In the blanks row only the first
    // cdns item counts; it is too short, so the 11 after it makes no route either.
    const Case cases[] = {
        {"first cdns item, each aid item, first overseas item last", "21|11", "31|41", "51|61", "", "[21][31][41][51]", true},
        {"rate codes join every route of their section, in order", "21", "11|22", "", "23|12|13|22", "[21,23,22][11,12,13][22,23]",
         false},
        {"overseas route also takes its rate codes", "11", "", "51", "52", "[11][51,52]", true},
        {"alternatives: the first one is the route's code", "21-22-23", "", "", "", "[21]", false},
        {"short codes and blanks are skipped", " 1 |11", "|3| 31 ", "5", "2|32", "[31,32]", false},
        {"nothing configured", "", "", "", "", "", false},
        {"rate without a route of its section", "11", "", "", "22|33", "[11]", false},
    };
    for (const auto& c : cases) {
        // The rate argument comes before the overseas one here, unlike the field order in Case.
        // All four are strings, so the compiler would not notice a swap.
        Json::Value dict = streamConfig(c.cdns, c.aidcdns, c.rate, c.outcdns);
        // A different ak2 for each row, so a value kept from the row before would fail the check
        // below.
        dict["ak2"] = std::string("keys-") + c.name;
        EXPECT_EQ(show(KXCdnTool::parseCdnWithDict(dict)), c.expected) << c.name;
        // The expected flag goes from true to false and back, so a parse has to clear it as well
        // as set it.
        EXPECT_EQ(KXCdnTool::sharedKXCdnTool().hasOverseasRoute(), c.overseas) << c.name;
        EXPECT_EQ(KXCdnTool::sharedKXCdnTool().ak2(), std::string("keys-") + c.name);
    }
}

TEST_F(CdnToolTest, P2PSourceIsTheFirstCapableCodeOfTheFirstRoute) {
    struct Case {
        KXRouteTable routes;
        std::string code;
    };
    const Case cases[] = {
        {{{"32", "12", "31"}}, "12"},  // preference order, not route order
        {{{"31", "32"}}, "31"},
        {{{"21", "22"}, {"11"}}, ""},  // only the first route counts
        {{}, ""},
    };
    for (const auto& c : cases) {
        // Codes of sections 1 and 3 are picked here; a first route holding only 21 and 22 yields
        // an empty code and an empty URL, even though 11 stands in the second route.
        KXSourceCdnObj source = KXCdnTool::getSourceURLWithCdns(c.routes, "v9");
        EXPECT_EQ(source.sourceCdn, c.code);
        EXPECT_EQ(source.sourceUrl, c.code.empty() ? "" : "http://127.0.0.1:8780/cdn/" + c.code + "/live/v9.flv");
    }
}

TEST_F(CdnToolTest, UrlBuilderTemplatesAndHttpDnsAddress) {
    EXPECT_EQ(KXCdnTool::getLiveURLWithCdn("21", 0, "a b"), "http://127.0.0.1:8780/cdn/21/live/a%20b.flv");
    EXPECT_EQ(KXCdnTool::getLiveURLWithCdn("21", 0, ""), "");
    EXPECT_EQ(KXCdnTool::getLiveURLWithCdn("0", 0, "v"), "");
    EXPECT_EQ(KXCdnTool::getLiveURLWithCdn("91", 0, "v"), "");  // no template for section 9

    auto& tool = KXCdnTool::sharedKXCdnTool();
    // Addresses are kept per section, the code without its last digit, so this one serves 11 and
    // 12 alike.
    ASSERT_TRUE(tool.setHttpDnsAddress(1, "10.1.2.3"));
    ASSERT_TRUE(tool.setHttpDnsAddress(3, "10.9.9.9:81"));
    std::string url = KXCdnTool::getLiveURLWithCdn("12", 1, "v");
    // The address becomes the host and the template's own host moves into the path as its first
    // segment. deleteIpByLiveUrl undoes exactly that step.
    EXPECT_EQ(url, "http://10.1.2.3/127.0.0.1:8780/cdn/12/live/v.flv");
    EXPECT_EQ(KXCdnTool::deleteIpByLiveUrl(url), "http://127.0.0.1:8780/cdn/12/live/v.flv");
    EXPECT_EQ(KXCdnTool::deleteIpByLiveUrl(KXCdnTool::getLiveURLWithCdn("31", 0, "v")),
              "http://127.0.0.1:8780/cdn/31/live/v.flv");
    EXPECT_EQ(KXCdnTool::deleteIpByLiveUrl(""), "");
    // Section 2 has no resolver: its URL is left alone.
    EXPECT_EQ(KXCdnTool::getLiveURLWithCdn("21", 0, "v"), "http://127.0.0.1:8780/cdn/21/live/v.flv");

    // Two sections on one address that is also the template's host: stripped once, at the front.
    ASSERT_TRUE(tool.setHttpDnsAddress(1, "127.0.0.1:8780"));
    ASSERT_TRUE(tool.setHttpDnsAddress(3, "127.0.0.1:8780"));
    url = KXCdnTool::getLiveURLWithCdn("11", 0, "v");
    EXPECT_EQ(url, "http://127.0.0.1:8780/127.0.0.1:8780/cdn/11/live/v.flv");
    EXPECT_EQ(KXCdnTool::deleteIpByLiveUrl(url), "http://127.0.0.1:8780/cdn/11/live/v.flv");
    // The address stands in the middle of the path here, so nothing is removed.
    EXPECT_EQ(KXCdnTool::deleteIpByLiveUrl("http://h/x/127.0.0.1:8780/y"), "http://h/x/127.0.0.1:8780/y");

    // Anything but an IPv4 address (with a port) could redirect the URL: refused.
    for (const char* bad : {"evil.example", "1.2.3.4@evil", "1.2.3.4/x", "1.2.3", "1.2.3.256", "1.2.3.4:0", "1.2.3.4:99999",
                            "1.2.3.4:80:1", " 1.2.3.4"}) {
        EXPECT_FALSE(tool.setHttpDnsAddress(2, bad)) << bad;
    }
    // Entries are split at semicolons: the first is no address and is passed over, and the ",600"
    // after the second is cut off.
    EXPECT_EQ(KXCdnTool::parseHttpDnsReply("bogus;10.0.0.1,600"), "10.0.0.1");
    EXPECT_EQ(KXCdnTool::parseHttpDnsReply("<html>nope</html>"), "");

    // Templates are settings.
    Json::Value settings;
    settings["cdn"]["templates"]["21"] = "rtmp://live.example/{code}/{vid}_{quality}";
    KXAppConfig::shared().load(settings, "");
    EXPECT_EQ(KXCdnTool::getLiveURLWithCdn("21", 2, "v"), "rtmp://live.example/21/v_2");
    // Code 22 shares section 2 with 21, yet gets no URL: once templates are loaded like this, the
    // one for 21 does not serve its neighbour.
    EXPECT_EQ(KXCdnTool::getLiveURLWithCdn("22", 2, "v"), "");
}

TEST_F(CdnToolTest, SectionIndexAndRouteNames) {
    // The section is the number without its last digit, 123 / 10 = 12. One digit, no text or a
    // non-number all give 0.
    const std::pair<std::string, int64_t> sections[] = {{"21", 2}, {"123", 12}, {"1", 0}, {"", 0}, {"x1", 0}};
    for (const auto& [code, section] : sections) EXPECT_EQ(KXCdnTool::cdnIndexWithCdn(code), section) << code;

    KXRouteTable routes = KXCdnTool::parseCdnWithDict(streamConfig("11", "21", "", "51"));
    ASSERT_EQ(routes.size(), 3u);
    // Indexes count from 0 and names from 1. The flag adds a name after the number, the overseas
    // route has a title without a number, and an index outside the table gives an empty name.
    EXPECT_EQ(KXCdnTool::getRouteNameWithCdnArray(routes, 0, false), "线路1");
    EXPECT_EQ(KXCdnTool::getRouteNameWithCdnArray(routes, 1, true), "线路2 帝联");
    EXPECT_EQ(KXCdnTool::getRouteNameWithCdnArray(routes, 2, false), "海外线路");
    EXPECT_EQ(KXCdnTool::getRouteNameWithCdnArray(routes, 3, false), "");
    EXPECT_EQ(KXCdnTool::getRouteNameWithCdnArray(routes, -1, false), "");
}

TEST_F(CdnToolTest, HttpDnsAddressesComeFromTheResolvers) {
    testsupport::StandinFixture standin;
    Json::Value settings;
    // Sends the resolver requests to the local test server, so the answer is known.
    settings["hosts"]["httpDns"] = standin.baseUrl();
    KXAppConfig::shared().load(settings, "");
    bool done = false;
    KXCdnTool::sharedKXCdnTool().requestHttpDns([&] { done = true; });
    // The callback arrives through the main run loop, so the loop has to be run here; the wait
    // ends after 5000 ms at the latest.
    ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return done; }, 5000));
    const std::string expected = "127.0.0.1:" + std::to_string(standin.port("http"));
    EXPECT_EQ(KXCdnTool::sharedKXCdnTool().httpDnsAddress(1), expected);
    EXPECT_EQ(KXCdnTool::sharedKXCdnTool().httpDnsAddress(3), expected);
    // Still empty after the request, which is why URLs of section 2 carry no address in front.
    EXPECT_EQ(KXCdnTool::sharedKXCdnTool().httpDnsAddress(2), "");
}

}  // namespace
