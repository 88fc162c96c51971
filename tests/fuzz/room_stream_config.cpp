// fuzz-deps: room
// Room stream configuration from the network: the flashvars documents, the route table built
// from them, the play model over it, HTTP-DNS replies and bundle entry names.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/ui/CommonFunc.h"
#include "room/KXCdnTool.h"
#include "room/KXKeyProvider.h"
#include "room/KXPlayEnvironment.h"
#include "room/KXPlayLiveModel.h"
#include "room/KXRoomFlashvars.h"

namespace {
// Fixed answers in place of a real device's state, so a run depends only on the input bytes.
struct OfflineEnvironment : KXPlayEnvironment {
    bool isWifi() const override { return true; }
    bool lastData(bool) const override { return false; }
    Json::Value hostHlsConfig() const override {
        Json::Value table;
        table["ws_live"]["hls"] = "http://127.0.0.1:1/hls";
        return table;
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The initialiser of a static runs once per process, so later inputs reuse the environment
    // installed by the first.
    static bool installed = [] {
        KXPlayEnvironment::setCurrent(std::make_shared<OfflineEnvironment>());
        return true;
    }();
    (void)installed;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Encoding the raw bytes first gives the three setters well-formed Base64 whatever the input
    // is, so the bytes reach them as document content.
    const std::string encoded = CommonFunc::base64Encode(text);

    auto flashvars = std::make_shared<KXRoomFlashvars>();
    flashvars->setCdns(encoded);
    flashvars->setVideoLevels(encoded);
    flashvars->setServers(encoded);
    (void)flashvars->getIPPort();

    KXRoomInfo info;
    info.flashvars = flashvars;
    KXPlayLiveModel model(info);
    (void)model.getPlayUrl();
    // The arguments go out of range on purpose. An empty input gives -2 and -1, and 7 bytes give 5
    // and 1. The second stays between -1 and 3.
    model.setSelectedRoute(static_cast<int64_t>(size) - 2, static_cast<int64_t>(size % 5) - 1);
    model.nextRoute();
    (void)model.getPlayUrl();
    // The model's own array sets the bound, so the index passed on is a valid one, and no call is
    // made when no routes were built.
    for (size_t i = 0; i < model.cdnArray().size(); ++i) {
        (void)KXCdnTool::getRouteNameWithCdnArray(model.cdnArray(), static_cast<int64_t>(i), true);
    }

    (void)KXCdnTool::parseHttpDnsReply(text);
    (void)KXKeyProvider::isSafeEntryName(text);
    return 0;
}
