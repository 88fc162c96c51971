#pragma once
// The playback state of one open live room: the route table with the chosen route and
// quality, the P2P allowance and engine, and the address the player opens. Built anew each
// time the room information loads; main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <json/value.h>

#include "room/KXCdnTool.h"
#include "room/KXP2PConfig.h"
#include "room/KXRoomInfo.h"

struct KXLagTimeModel;

class KXPlayLiveModel {
public:
    enum P2PType : int64_t { kP2PFront = 0, kP2PCore = 1, kP2PNone = 2 };

    explicit KXPlayLiveModel(const KXRoomInfo& info);
    static std::shared_ptr<KXPlayLiveModel> initWithRoomInfo(const KXRoomInfo& info) {
        return std::make_shared<KXPlayLiveModel>(info);
    }

    // The address to play now, built afresh (signing uses the current time).
    std::string getPlayUrl();
    bool canOpenP2P() const;
    // 1, 2, 6, 10 or 18 (matched against the room's "ast" mask).
    static int64_t getUserType();
    // The viewer is the anchor (30) or a super administrator (40).
    bool isSupManagerOrAnchorSelf() const { return permisType == 30 || permisType == 40; }

    // Indices compare unsigned: a negative one counts as too large and falls back to 0.
    void setSelectedRoute(int64_t route);
    void setSelectedQuality(int64_t quality);
    void setSelectedRoute(int64_t route, int64_t quality);
    // Keeps the quality inside the route (lowers it to the last code) and refreshes cdn.
    void updateCurrentCdn();
    void initLogicRouteQuality();
    // Advances the route at most once per route; wraps to route 0 past the end.
    void nextRoute();

    int64_t selectedRoute() const { return selectedRoute_; }
    int64_t selectedQuality() const { return selectedQuality_; }
    // The code of the current route and quality; an empty one reads (and becomes) "0".
    const std::string& cdn();
    void setCdn(const std::string& cdn) { cdn_ = cdn; }
    bool isMultiDecode() const { return isMultiDecode_; }
    const KXRouteTable& cdnArray() const { return cdnArray_; }
    void setCdnArray(KXRouteTable routes) { cdnArray_ = std::move(routes); }

    const std::shared_ptr<KXP2PConfig>& p2pConfig() const { return p2pConfig_; }
    // Stores the permission and derives p2pType (72 core, 82 front, else none).
    void setP2pConfig(std::shared_ptr<KXP2PConfig> config);
    int64_t p2pType() const { return p2pType_; }

    std::shared_ptr<const KXLagTimeModel> timeModel() const { return nullptr; }

    std::string gameId;
    std::string title;
    std::string vid;
    int64_t brocast = 0;
    std::optional<std::string> hlsUrl;  // unsigned HLS address (hardware decoding)
    std::string roomPic;
    int64_t autoNextCount = 0;
    int64_t permisType = 0;  // chat permission, set once the chat login reports it
    bool chatMode = false;
    bool liveOrVideo = true;
    bool hardDecode = false;
    bool p2pFailed = false;  // set by the room page; never cleared in this model
    bool isPlayingByp2p = false;
    int64_t retryCount = 0;
    int64_t liveStatus = 4;
    Json::Value videoInfo;  // the replayed video; nothing sets it

private:
    KXRouteTable cdnArray_;
    std::string cdn_;
    int64_t selectedRoute_ = 0;
    int64_t selectedQuality_ = 0;
    bool isMultiDecode_ = false;
    std::shared_ptr<KXP2PConfig> p2pConfig_;
    int64_t p2pType_ = kP2PNone;
};
