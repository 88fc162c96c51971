/*
 * Turns a room's information into a playable address. The constructor parses the route table,
 * stores the P2P permission and picks a starting route and quality; later changes pass through the
 * setters, which end in updateCurrentCdn so that cdn_ follows the indices. getPlayUrl then chooses
 * between the hardware, P2P and plain CDN address from the state at that moment.
 */
#include "room/KXPlayLiveModel.h"

#include "app/ui/CommonFunc.h"
#include "app/ui/KXString.h"
#include "room/KXLiveRouteTool.h"
#include "room/KXPlayEnvironment.h"
#include "room/KXVideoAccessTool.h"

namespace {

// The cast turns -1 into the largest unsigned value, so one comparison rejects negative and
// too-large indices alike.
bool inRange(int64_t index, size_t count) { return static_cast<uint64_t>(index) < count; }

}  // namespace

KXPlayLiveModel::KXPlayLiveModel(const KXRoomInfo& info) {
    std::shared_ptr<KXCdnsConfig> config = info.flashvars ? info.flashvars->cdnsConfig() : nullptr;
    Json::Value dict = config ? config->toJson() : Json::Value(Json::objectValue);
    gameId = KX::defaultByString(info.gameId);
    title = KX::defaultByString(info.title);
    cdnArray_ = KXCdnTool::parseCdnWithDict(dict);
    if (config) {
        vid = config->vid;
        brocast = config->brocast;
    }
    if (info.flashvars) hlsUrl = info.flashvars->hlsUrl();
    setP2pConfig(config ? config->acc : nullptr);
    roomPic = info.spic;
    // Sets isMultiDecode_, which initLogicRouteQuality reads next, so the route table must be
    // filled first. The P2P permission must be stored by then too, because that method starts by
    // asking canOpenP2P.
    setSelectedRoute(0, 0);
    initLogicRouteQuality();
}

void KXPlayLiveModel::setP2pConfig(std::shared_ptr<KXP2PConfig> config) {
    p2pConfig_ = std::move(config);
    if (p2pConfig_ && p2pConfig_->cdn == KXP2PConfig::kCoreEngine) {
        p2pType_ = kP2PCore;
    } else if (p2pConfig_ && p2pConfig_->cdn == KXP2PConfig::kFrontClient) {
        p2pType_ = kP2PFront;
    } else {
        p2pType_ = kP2PNone;
    }
}

const std::string& KXPlayLiveModel::cdn() {
    if (KX::isEmpty(cdn_)) cdn_.assign(1, '0');
    return cdn_;
}

void KXPlayLiveModel::setSelectedRoute(int64_t route) {
    selectedRoute_ = inRange(route, cdnArray_.size()) ? route : 0;
    updateCurrentCdn();
}

void KXPlayLiveModel::setSelectedQuality(int64_t quality) {
    size_t count = inRange(selectedRoute_, cdnArray_.size()) ? cdnArray_[selectedRoute_].size() : 0;
    // On a route with two codes, a requested quality 2 becomes 0 here. After a change of route
    // alone, updateCurrentCdn lowers a leftover 2 to 1 instead.
    selectedQuality_ = inRange(quality, count) ? quality : 0;
    updateCurrentCdn();
}

void KXPlayLiveModel::setSelectedRoute(int64_t route, int64_t quality) {
    setSelectedRoute(route);
    setSelectedQuality(quality);
}

void KXPlayLiveModel::updateCurrentCdn() {
    const std::vector<std::string>* route = inRange(selectedRoute_, cdnArray_.size()) ? &cdnArray_[selectedRoute_] : nullptr;
    const int64_t count = route ? static_cast<int64_t>(route->size()) : 0;
    // An empty or missing route gives count 0 and so quality -1; the check below then leaves cdn_
    // as it was.
    if (!inRange(selectedQuality_, static_cast<size_t>(count))) selectedQuality_ = count - 1;
    if (route && selectedQuality_ >= 0) cdn_ = (*route)[selectedQuality_];
    isMultiDecode_ = count > 1;
}

void KXPlayLiveModel::initLogicRouteQuality() {
    if (canOpenP2P()) return;
    int64_t route = selectedRoute_;
    int64_t quality = 0;
    if (isMultiDecode_) {
        const KXPlayEnvironment& env = KXPlayEnvironment::current();
        if (!env.isWifi()) {
            quality = 2;
        } else {
            quality = 1;
            if (env.isLogin()) {
                if (auto remembered = KXLiveRouteTool::getRouteQuality()) {
                    route = remembered->selectedRoute;
                    quality = remembered->selectedQuality;
                }
            }
        }
    }
    setSelectedRoute(route, quality);
}

int64_t KXPlayLiveModel::getUserType() {
    const KXPlayEnvironment& env = KXPlayEnvironment::current();
    // The result is a bit set that canOpenP2P ANDs with the room's mask, where one shared bit is
    // enough. A mask of 2 admits 18, 10, 6 and 2 but not 1; a mask of 4 admits just 6.
    if (!env.isLogin() || env.bindMobile().size() < 3) return 1;
    if (env.lastData(true)) return 18;
    if (env.lastData(false)) return 10;
    return env.barrageOpen() ? 2 : 6;
}

bool KXPlayLiveModel::canOpenP2P() const {
    if (!p2pConfig_) return false;
    if ((p2pConfig_->platform & KXP2PConfig::kThisPlatform) == 0) return false;
    if (p2pType_ == kP2PNone) return false;
    if ((p2pConfig_->ast & getUserType()) == 0) return false;
    if (!KXPlayEnvironment::current().isWifi()) return false;
    if (isSupManagerOrAnchorSelf()) return false;
    return !p2pFailed;
}

std::string KXPlayLiveModel::getPlayUrl() {
    std::string url;
    auto& signer = KXVideoAccessTool::sharedKXVideoAccessTool();
    if (hardDecode) {
        url = hlsUrl.value_or("");
    } else if (canOpenP2P()) {
        KXSourceCdnObj source = KXCdnTool::getSourceURLWithCdns(cdnArray_, vid);
        url = KXCdnTool::deleteIpByLiveUrl(signer.getEncodeLiveUrl(source.sourceUrl, source.sourceCdn));
    } else {
        const std::string code = cdn();
        url = signer.getEncodeLiveUrl(KXCdnTool::getLiveURLWithCdn(code, selectedQuality_, vid), code);
    }
    // An empty address must stay empty, not become a bare query string.
    if (url.size() > 5) {
        Json::Value device(Json::objectValue);
        device["device"] = "2";
        url = CommonFunc::addQueryStringToUrlString(url, device);
    }
    return url;
}

void KXPlayLiveModel::nextRoute() {
    // With three routes and a start at route 0, successive calls select 1, 2 and 0, and a fourth
    // does nothing. An empty table returns at once.
    if (!inRange(autoNextCount, cdnArray_.size())) return;
    ++autoNextCount;
    setSelectedRoute(selectedRoute_ + 1);
}
