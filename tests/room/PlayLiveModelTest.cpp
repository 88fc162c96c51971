#include "app/store/KXDBManager.h"
#include "room/KXLiveRouteTool.h"
#include "room/KXPlayLiveModel.h"
#include "tests/room/RoomTestSupport.h"

namespace {

class PlayLiveModelTest : public RoomTest {
protected:
    // Route 0 is "21" with qualities-1 extra codes; routes "31" (2 codes) and "41" follow.
    std::shared_ptr<KXRoomInfo> roomWithQualities(int qualities, const Json::Value& acc = Json::Value()) {
        std::string rate = "32";
        if (qualities >= 2) rate += "|22";
        if (qualities >= 3) rate += "|23";
        Json::Value config = streamConfig("21", "31|41", rate);
        if (!acc.isNull()) config["acc"] = acc;
        return roomWith(config);
    }
};

TEST_F(PlayLiveModelTest, StartingRouteAndQuality) {
    struct Case {
        int qualities;
        bool wifi;
        bool signedIn;
        bool remembered;  // route 1, quality 1 stored just now
        bool p2p;         // the room may play through the core engine
        int64_t route, quality;
    };
    const Case cases[] = {
        // One quality: always quality 0, nothing remembered is taken.
        {1, true, false, false, false, 0, 0},
        {1, false, false, false, false, 0, 0},
        {1, true, true, true, false, 0, 0},
        // Two qualities: cellular asks for 2, which falls back to 0.
        {2, true, false, false, false, 0, 1},
        {2, false, false, false, false, 0, 0},
        {2, false, true, true, false, 0, 0},
        {2, true, true, true, false, 1, 1},
        {2, true, false, true, false, 0, 1},  // remembered, but not signed in
        // Three qualities.
        {3, true, false, false, false, 0, 1},
        {3, false, false, false, false, 0, 2},
        {3, true, true, true, false, 1, 1},
        {3, false, true, true, false, 0, 2},
        // P2P allowed (Wi-Fi only): route 0, quality 0 whatever is remembered.
        {3, true, false, false, true, 0, 0},
        {3, true, true, true, true, 0, 0},
        {2, true, true, true, true, 0, 0},
        // P2P configured but on cellular: not allowed, the usual choice applies.
        {3, false, true, true, true, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "qualities " << c.qualities << " wifi " << c.wifi << " signedIn " << c.signedIn
                                        << " remembered " << c.remembered << " p2p " << c.p2p);
        KXDBManager::sharedKXDBManager().removeObject(KXLiveRouteTool::kTable, KXLiveRouteTool::kKey);
        if (c.remembered) KXLiveRouteTool::putRoute(1, 1);
        env_->wifi = c.wifi;
        env_->login = c.signedIn;
        env_->mobile = c.signedIn ? "13800000000" : "";
        KXPlayLiveModel model(*roomWithQualities(c.qualities, c.p2p ? p2p(72, 8, 3) : Json::Value()));
        EXPECT_EQ(model.canOpenP2P(), c.p2p && c.wifi);
        EXPECT_EQ(model.selectedRoute(), c.route);
        EXPECT_EQ(model.selectedQuality(), c.quality);
        EXPECT_EQ(model.isMultiDecode(), c.route == 0 ? c.qualities > 1 : true);
        EXPECT_EQ(model.cdn(), model.cdnArray()[c.route][c.quality]);
    }
}

TEST_F(PlayLiveModelTest, RememberedRouteThatNoLongerExistsFallsBackToRouteZero) {
    env_->signIn();
    KXLiveRouteTool::putRoute(3, 1);
    KXPlayLiveModel model(*roomWithQualities(2));
    EXPECT_EQ(model.selectedRoute(), 0);
    EXPECT_EQ(model.selectedQuality(), 1);
}

TEST_F(PlayLiveModelTest, SetterFallBacks) {
    KXPlayLiveModel model(*roomWithQualities(3));  // routes [21,22,23] [31,32] [41]
    ASSERT_EQ(model.cdnArray().size(), 3u);

    model.setSelectedRoute(0, 2);
    EXPECT_EQ(model.cdn(), "23");
    model.setSelectedQuality(-1);  // negative counts as too large: first code
    EXPECT_EQ(model.selectedQuality(), 0);
    model.setSelectedQuality(7);
    EXPECT_EQ(model.selectedQuality(), 0);
    model.setSelectedRoute(3);  // the number of routes: route 0
    EXPECT_EQ(model.selectedRoute(), 0);
    model.setSelectedRoute(-1);
    EXPECT_EQ(model.selectedRoute(), 0);

    // Changing route alone keeps a too-large quality inside the new route at its last code.
    model.setSelectedRoute(0, 2);
    model.setSelectedRoute(1);
    EXPECT_EQ(model.selectedQuality(), 1);
    EXPECT_EQ(model.cdn(), "32");
    EXPECT_TRUE(model.isMultiDecode());
    model.setSelectedRoute(2);
    EXPECT_EQ(model.selectedQuality(), 0);
    EXPECT_EQ(model.cdn(), "41");
    EXPECT_FALSE(model.isMultiDecode());
}

TEST_F(PlayLiveModelTest, EmptyRouteTable) {
    KXRoomInfo info;  // no flashvars at all
    KXPlayLiveModel model(info);
    EXPECT_TRUE(model.cdnArray().empty());
    EXPECT_EQ(model.selectedRoute(), 0);
    EXPECT_EQ(model.selectedQuality(), -1);
    EXPECT_FALSE(model.isMultiDecode());
    EXPECT_EQ(model.cdn(), "0");
    EXPECT_EQ(model.getPlayUrl(), "");
    EXPECT_EQ(model.p2pType(), KXPlayLiveModel::kP2PNone);
    EXPECT_EQ(model.gameId, "");
    EXPECT_EQ(model.liveStatus, 4);
    EXPECT_TRUE(model.liveOrVideo);
}

TEST_F(PlayLiveModelTest, P2PTypeFollowsTheEngineCode) {
    KXPlayLiveModel model(*roomWithQualities(1));
    const std::pair<int64_t, int64_t> cases[] = {{82, 0}, {72, 1}, {0, 2}, {71, 2}};
    for (auto [cdn, type] : cases) {
        auto config = std::make_shared<KXP2PConfig>();
        config->cdn = cdn;
        model.setP2pConfig(config);
        EXPECT_EQ(model.p2pType(), type) << cdn;
    }
    model.setP2pConfig(nullptr);
    EXPECT_EQ(model.p2pType(), 2);
}

TEST_F(PlayLiveModelTest, UserClass) {
    struct Case {
        const char* name;
        bool login;
        std::string mobile;
        bool barrage, staleComment, staleGift;
        int64_t expected;
    };
    const Case cases[] = {
        {"signed out", false, "13800000000", true, false, false, 1},
        {"two-character phone", true, "13", true, false, false, 1},
        {"barrage on", true, "138", true, false, false, 2},
        {"barrage off", true, "138", false, false, false, 6},
        {"stale gift", true, "138", true, false, true, 10},
        {"stale comment wins", true, "138", true, true, true, 18},
    };
    for (const auto& c : cases) {
        env_->login = c.login;
        env_->mobile = c.mobile;
        env_->barrage = c.barrage;
        env_->staleComment = c.staleComment;
        env_->staleGift = c.staleGift;
        EXPECT_EQ(KXPlayLiveModel::getUserType(), c.expected) << c.name;
    }
}

TEST_F(PlayLiveModelTest, EachP2PConditionCanRefuse) {
    struct Case {
        const char* name;
        Json::Value acc;
        bool signedIn, wifi;
        int64_t permisType;
        bool failed;
        bool expected;
    };
    const Case cases[] = {
        {"allowed", p2p(72, 8, 2), true, true, 0, false, true},
        {"front client allowed", p2p(82, 9, 2), true, true, 0, false, true},
        {"no configuration", Json::Value(), true, true, 0, false, false},
        {"platform without bit 8", p2p(72, 7, 2), true, true, 0, false, false},
        {"no engine", p2p(0, 8, 2), true, true, 0, false, false},
        {"user class not in mask", p2p(72, 8, 4), true, true, 0, false, false},
        {"class 1 only, signed in", p2p(72, 8, 1), true, true, 0, false, false},
        {"class 1 only, signed out", p2p(72, 8, 1), false, true, 0, false, true},
        {"cellular", p2p(72, 8, 2), true, false, 0, false, false},
        {"anchor", p2p(72, 8, 2), true, true, 30, false, false},
        {"super administrator", p2p(72, 8, 2), true, true, 40, false, false},
        {"room administrator", p2p(72, 8, 2), true, true, 20, false, true},
        {"P2P failed before", p2p(72, 8, 2), true, true, 0, true, false},
    };
    for (const auto& c : cases) {
        env_->login = c.signedIn;
        env_->mobile = c.signedIn ? "13800000000" : "";
        env_->wifi = true;
        KXPlayLiveModel model(*roomWithQualities(2, c.acc));
        env_->wifi = c.wifi;
        model.permisType = c.permisType;
        model.p2pFailed = c.failed;
        EXPECT_EQ(model.canOpenP2P(), c.expected) << c.name;
    }
}

TEST_F(PlayLiveModelTest, PlayUrlForHardDecodeDirectAndP2P) {
    KXCdnTool::sharedKXCdnTool().setHttpDnsAddress(1, "10.0.0.9:8080");
    Json::Value config = streamConfig("11", "21", "12");
    config["acc"] = p2p(72, 8, 1);
    Json::Value levels;
    ASSERT_TRUE(base::parseJson(R"({"mulrateHls": [["ws_live", "x", "v1.m3u8"]]})", levels));
    env_->hls["ws_live"]["hls"] = "http://hls.example/hls";
    auto info = roomWith(config, levels);
    KXPlayLiveModel model(*info);
    ASSERT_TRUE(model.canOpenP2P());

    // P2P: the source code's URL, signed, without its HTTP-DNS address.
    std::string p2pUrl = model.getPlayUrl();
    EXPECT_EQ(p2pUrl.rfind("http://127.0.0.1:8780/cdn/11/live/v1.flv?ktime=", 0), 0u) << p2pUrl;
    EXPECT_NE(p2pUrl.find("&ksign="), std::string::npos);
    EXPECT_EQ(p2pUrl.substr(p2pUrl.size() - 9), "&device=2");

    // Direct: the selected code's URL with its HTTP-DNS address, signed.
    model.p2pFailed = true;
    std::string direct = model.getPlayUrl();
    EXPECT_EQ(direct.rfind("http://10.0.0.9:8080/127.0.0.1:8780/cdn/1", 0), 0u) << direct;
    EXPECT_NE(direct.find("ksign="), std::string::npos);

    // Hardware decoding: the HLS address, unsigned.
    model.hardDecode = true;
    EXPECT_EQ(model.getPlayUrl(), "http://hls.example/hls/v1.m3u8?device=2");
    model.hlsUrl = "http://h/a.m3u8?x=1";
    EXPECT_EQ(model.getPlayUrl(), "http://h/a.m3u8?x=1&device=2");
    model.hlsUrl = std::string();
    EXPECT_EQ(model.getPlayUrl(), "");
    model.hlsUrl.reset();
    EXPECT_EQ(model.getPlayUrl(), "");
}

TEST_F(PlayLiveModelTest, DeviceParameterOnlyAfterFiveCharacters) {
    KXPlayLiveModel model(*roomWithQualities(1));
    model.hardDecode = true;
    model.hlsUrl = "abcde";
    EXPECT_EQ(model.getPlayUrl(), "abcde");
    model.hlsUrl = "abcdef";
    EXPECT_EQ(model.getPlayUrl(), "abcdef?device=2");
}

TEST_F(PlayLiveModelTest, NextRouteAdvancesOncePerRouteAndWraps) {
    KXPlayLiveModel model(*roomWithQualities(1));
    ASSERT_EQ(model.cdnArray().size(), 3u);
    const int64_t expected[] = {1, 2, 0, 0};
    for (int64_t route : expected) {
        model.nextRoute();
        EXPECT_EQ(model.selectedRoute(), route);
    }
    EXPECT_EQ(model.autoNextCount, 3);
}

}  // namespace
