// The stand-in's generated cover and avatar pictures, and fixtures that name them.
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/RawHttp.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TempDir.h"
#include "tools/standin/HttpMessage.h"
#include "tools/standin/Pictures.h"

namespace {

uint32_t be32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | (uint8_t)s[at + i];
    return v;
}

// Width and height of a PNG whose one IDAT inflates to the rows it announces; {0, 0} otherwise.
std::pair<uint32_t, uint32_t> pngSize(const std::string& png) {
    if (png.size() < 33 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) return {0, 0};
    uint32_t w = be32(png, 16), h = be32(png, 20);
    size_t at = 33;
    if (png.size() < at + 8 || png.compare(at + 4, 4, "IDAT") != 0) return {0, 0};
    uint32_t len = be32(png, at);
    if (png.size() < at + 12 + len) return {0, 0};
    std::string raw((size_t)(w * 4 + 1) * h, '\0');
    uLongf size = raw.size();
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(png.data() + at + 8), len) !=
            Z_OK ||
        size != raw.size())
        return {0, 0};
    return {w, h};
}

}  // namespace

TEST(PicturesTest, CoversAndAvatarsAreStablePngsAndOddPathsAreRefused) {
    testsupport::StandinFixture standin;
    const int port = standin->httpPort();
    auto cover = testsupport::rawHttp(port, "GET", "/pictures/cover/10001.png");
    ASSERT_EQ(cover.status, 200);
    EXPECT_EQ(cover.headers["content-type"], "image/png");
    EXPECT_EQ(pngSize(cover.body), std::make_pair(320u, 180u));
    auto avatar = testsupport::rawHttp(port, "GET", "/pictures/avatar/20001.png");
    EXPECT_EQ(pngSize(avatar.body), std::make_pair(120u, 120u));
    EXPECT_EQ(testsupport::rawHttp(port, "GET", "/pictures/cover/10001.png").body, cover.body);
    EXPECT_NE(testsupport::rawHttp(port, "GET", "/pictures/cover/10002.png").body, cover.body);
    for (const char* bad : {"/pictures/cover/10001.jpg", "/pictures/poster/1.png", "/pictures/cover/.png",
                            "/pictures/cover/a%2Fb.png", "/pictures/cover/../x.png"})
        EXPECT_EQ(testsupport::rawHttp(port, "GET", bad).status, 404) << bad;
    EXPECT_TRUE(standin::encodePng(0, 1, "").empty());
    EXPECT_TRUE(standin::encodePng(2, 2, "short").empty());
}

TEST(PicturesTest, FixturesNameThePicturesOfThisServer) {
    testsupport::TempDir dir(false);
    std::filesystem::create_directories(dir.path() + "/api/static");
    std::ofstream(dir.path() + "/api/static/rooms.json")
        << R"([{"roomId":"7","spic":"{standin}/pictures/cover/7.png","note":"x{standin}"}])";
    standin::Service::Options options;
    options.fixtureDir = dir.path();
    options.features = {"api"};
    testsupport::StandinFixture standin(options);
    auto reply = testsupport::rawHttp(standin->httpPort(), "GET", "/api/static/rooms");
    Json::Value value;
    ASSERT_TRUE(standin::parseJsonText(reply.body, value)) << reply.body;
    const std::string spic = value["data"][0]["spic"].asString();
    EXPECT_EQ(spic, "http://127.0.0.1:" + std::to_string(standin->httpPort()) + "/pictures/cover/7.png");
    EXPECT_EQ(value["data"][0]["note"].asString(), "x{standin}");  // only a leading token is the server
    auto picture = testsupport::rawHttp(standin->httpPort(), "GET", spic.substr(spic.find("/pictures/")));
    EXPECT_EQ(pngSize(picture.body), std::make_pair(320u, 180u));
}
