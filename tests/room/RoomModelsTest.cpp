/*
 * Checks how room data becomes models, first from plain JSON and then from the encoded texts held
 * in the flash variables. A test hands a text to a setter and reads the decoded result through an
 * accessor. Input that cannot be decoded must give an absent or empty result, never a stale one.
 * HLS addresses also depend on the host table in the shared test environment, which a test has to
 * fill before asking for a URL.
 */
#include "room/KXRoomConfig.h"
#include "room/KXRoomInfo.h"
#include "tests/room/RoomTestSupport.h"

namespace {

class RoomModelsTest : public RoomTest {};

TEST_F(RoomModelsTest, RoomInfoReadsItsKeysAndNestedModels) {
    Json::Value json;
    // Types are mixed on purpose: the number 42 must read as the text "42", and the text "12" as
    // the number 12.
    ASSERT_TRUE(base::parseJson(R"({"id": 42, "uid": "9", "nickname": "n", "status": -1, "follows": "12",
        "anchorAttr": {"hots": 1}, "permission": {"fans": 1, "firework": "1"}, "online": 300,
        "description": "ignored"})", json));
    auto info = KXRoomInfo::fromJson(json);
    EXPECT_EQ(info->ID, "42");
    EXPECT_EQ(info->status, "-1");
    EXPECT_EQ(info->online, "300");
    EXPECT_EQ(info->follows, 12);
    EXPECT_EQ(info->anchorAttr["hots"].asInt(), 1);
    ASSERT_TRUE(info->permission);
    EXPECT_EQ(info->permission->firework, 1);
    // A key missing from a nested object that is present reads as 0.
    EXPECT_EQ(info->permission->guess, 0);
    EXPECT_FALSE(info->flashvars);  // absent object stays absent

    auto config = KXRoomConfig::fromJson(json);
    EXPECT_EQ(config.ID, "42");
}

TEST_F(RoomModelsTest, StreamConfigurationDecodesOrStaysEmpty) {
    Json::Value cdns = streamConfig("11", "21");
    // Given as text but expected as the integer 3.
    cdns["brocast"] = "3";
    cdns["acc"] = p2p(72, 8, 1);
    KXRoomFlashvars flashvars;
    flashvars.setCdns(encode(cdns));
    ASSERT_TRUE(flashvars.cdnsConfig());
    EXPECT_EQ(flashvars.cdnsConfig()->vid, "v1");
    EXPECT_EQ(flashvars.cdnsConfig()->aidcdns, "21");
    EXPECT_EQ(flashvars.cdnsConfig()->brocast, 3);
    ASSERT_TRUE(flashvars.cdnsConfig()->acc);
    EXPECT_EQ(flashvars.cdnsConfig()->acc->cdn, 72);

    // Empty, blank, not Base64, Base64 of something that is not a JSON object.
    const std::vector<std::string> texts = {"", "   ", "%%%not base64%%%", CommonFunc::base64Encode("[1,2]"),
                                            CommonFunc::base64Encode("{broken")};
    for (const std::string& text : texts) {
        // A valid configuration is stored before each bad text, so the check fails if a failed
        // decode leaves the previous result in place.
        flashvars.setCdns(encode(cdns));
        flashvars.setCdns(text);
        EXPECT_FALSE(flashvars.cdnsConfig()) << "text: " << text;
        // The raw text is kept exactly as given even when nothing could be decoded from it.
        EXPECT_EQ(flashvars.cdns(), text);
    }
}

TEST_F(RoomModelsTest, HlsUrlComesFromTheFirstLevelAndTheHostTable) {
    env_->hls["ws_live"]["hls"] = "http://hls.example/live";
    struct Case {
        const char* name;
        std::string levels;  // the encoded VideoLevels text
        std::string expected;
    };
    Json::Value two;
    ASSERT_TRUE(base::parseJson(R"({"mulrateHls": [["ws_live", "x", "a/b.m3u8", 5], ["dl_live", "y", "c.m3u8"]]})", two));
    Json::Value unknownLine;
    ASSERT_TRUE(base::parseJson(R"({"mulrateHls": [["nope_live", "x", "a.m3u8"]]})", unknownLine));
    const Case cases[] = {
        {"first level wins", encode(two), "http://hls.example/live/a/b.m3u8"},
        {"no mulrateHls", encode(Json::Value(Json::objectValue)), ""},
        {"empty levels", CommonFunc::base64Encode(R"({"mulrateHls": []})"), ""},
        {"levels not an array", CommonFunc::base64Encode(R"({"mulrateHls": "x"})"), ""},
        {"short level", CommonFunc::base64Encode(R"({"mulrateHls": [["ws_live"]]})"), ""},
        {"line missing from host table", encode(unknownLine), ""},
        {"not decodable", "@@@", ""},
    };
    for (const auto& c : cases) {
        KXRoomFlashvars flashvars;
        flashvars.setVideoLevels(c.levels);
        // Once a levels text has been set the optional holds a value, even if the text is
        // unusable. Asserting this first keeps the dereference below valid.
        ASSERT_TRUE(flashvars.hlsUrl().has_value()) << c.name;
        EXPECT_EQ(*flashvars.hlsUrl(), c.expected) << c.name;
    }

    // No "VideoLevels" key at all: no HLS address, not even an empty one.
    auto info = roomWith(streamConfig("11"));
    ASSERT_TRUE(info->flashvars);
    EXPECT_FALSE(info->flashvars->hlsUrl().has_value());
}

TEST_F(RoomModelsTest, ChatServerListIsDecodedEachCall) {
    KXRoomFlashvars flashvars;
    EXPECT_TRUE(flashvars.getIPPort().isNull());
    flashvars.setServers(CommonFunc::base64Encode(R"({"other": 1})"));
    EXPECT_TRUE(flashvars.getIPPort().isNull());
    flashvars.setServers(CommonFunc::base64Encode(R"({"list": "whatever"})"));
    // The list is returned as it stands, whatever its JSON type, so a caller has to check for an
    // array itself.
    EXPECT_EQ(flashvars.getIPPort(), Json::Value("whatever"));
    flashvars.setServers(CommonFunc::base64Encode(R"({"list": [{"ip": "127.0.0.1", "port": 9}]})"));
    // The same object now yields the new list, so no earlier decode may be cached across
    // setServers.
    ASSERT_TRUE(flashvars.getIPPort().isArray());
    EXPECT_EQ(flashvars.getIPPort()[0]["port"].asInt(), 9);
}

}  // namespace
