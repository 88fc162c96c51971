// The stand-in's paged list fixtures ("_pages.json") and its keyword search, over loopback.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/RawHttp.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TempDir.h"
#include "tools/standin/HttpMessage.h"

namespace {

using testsupport::rawHttp;

void writeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

Json::Value get(int port, const std::string& target) {
    Json::Value value;
    auto reply = rawHttp(port, "GET", target);
    EXPECT_TRUE(standin::parseJsonText(reply.body, value)) << target << ": " << reply.body;
    return value;
}

class ListFixturesTest : public ::testing::Test {
protected:
    ListFixturesTest() : fixture_(makeOptions()) {}
    standin::Service::Options makeOptions() {
        const std::string api = dir_.path() + "/api";
        writeFile(api + "/static/list/_pages.json",
                  R"({"name": "{any}-{size}-{page}", "items": "rooms", "list": [1, 2, 3, 4, 5]})");
        writeFile(api + "/static/list/_default.json", R"({"fallback": true})");
        writeFile(
            api + "/touch/search/live.json",
            R"([{"id": "1", "nickname": "abc", "title": "x"}, {"id": "2", "nickname": "z", "title": "b abc b abc"},
                      {"id": "3", "nickname": "q", "title": "r"}])");
        standin::Service::Options options;
        options.fixtureDir = dir_.path();
        options.features = {"api", "search"};
        return options;
    }
    int port() { return fixture_->httpPort(); }

    testsupport::TempDir dir_{false};
    testsupport::StandinFixture fixture_;
};

TEST_F(ListFixturesTest, PagedListsAnswerEachPageOfTheirPattern) {
    struct Case {
        const char* target;
        Json::Value::ArrayIndex items;  // of the page; 99: the folder's default answered
        int first;
    } cases[] = {
        {"/api/static/list/u7-2-1.json", 2, 1}, {"/api/static/list/u7-2-3.json", 1, 5},
        {"/api/static/list/u7-2-4.json", 0, 0}, {"/api/static/list/u7-x-1.json", 99, 0},
        {"/api/static/list/2-1.json", 99, 0},   {"/api/static/list/u7-0-1.json", 99, 0},
    };
    for (const auto& c : cases) {
        auto data = get(port(), c.target)["data"];
        if (c.items == 99) {
            EXPECT_TRUE(data["fallback"].asBool()) << c.target;
            continue;
        }
        EXPECT_EQ(data["cnt"].asInt(), 5) << c.target;
        ASSERT_EQ(data["rooms"].size(), c.items) << c.target;
        if (c.items) {
            EXPECT_EQ(data["rooms"][0].asInt(), c.first) << c.target;
        }
    }
}

TEST_F(ListFixturesTest, SearchMarksEveryMatchAndPagesAndTestRepliesWin) {
    auto reply = get(port(), "/api/touch/search?t=live&q=abc&page=1&nums=1");
    EXPECT_EQ(reply["code"].asInt(), 0);
    EXPECT_EQ(reply["cnt"].asInt(), 2);
    ASSERT_EQ(reply["data"].size(), 1u);
    EXPECT_EQ(reply["data"][0]["nickname"].asString(), "<em>abc</em>");
    auto second = get(port(), "/api/touch/search?t=live&q=abc&page=2&nums=1")["data"][0];
    EXPECT_EQ(second["title"].asString(), "b <em>abc</em> b <em>abc</em>");
    EXPECT_EQ(get(port(), "/api/touch/search?t=live&q=&page=1&nums=60")["cnt"].asInt(), 0);
    EXPECT_EQ(get(port(), "/api/touch/search?t=../live&q=abc")["cnt"].asInt(), 0);

    fixture_.api().setError("api/touch/search", 7, "维护");
    EXPECT_EQ(get(port(), "/api/touch/search?t=live&q=abc")["code"].asInt(), 7);
    EXPECT_EQ(fixture_.api().requestCount("api/touch/search"), 5u);
}

}  // namespace
