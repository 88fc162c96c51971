/*
 * Turns each list, banner or recommendation load into a relative path and hands it to one shared
 * cached GET, where that path serves both as the request address and as the cache key. Control
 * goes from the loader to loadCached, then either straight back with the copy from KXDBManager or
 * on through KXNetWorkManager, whose reply is stored before the caller sees it. The two searches
 * skip that route and go to KXNetWorkManager directly, returning a handle that can be cancelled.
 */
#include "app/net/HomeTool.h"

#include "app/net/KXNetWorkManager.h"
#include "app/store/KXDBManager.h"

namespace {
// Size comes first: size 20 and page 3 give "20-3", so another page size is also another cache
// entry.
std::string sizePage(int64_t size, int64_t page) { return std::to_string(size) + "-" + std::to_string(page); }
}  // namespace

void HomeTool::loadCached(const std::string& path, KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure,
                          bool useCache) {
    // A hit calls success before this method returns, so the caller must be ready for it by then.
    // A miss falls through to the network.
    if (useCache) {
        if (auto cached = KXDBManager::sharedKXDBManager().getCache(path)) {
            if (success) success(*cached);
            return;
        }
    }
    // The choice of kMainClient matters: for it, deliver calls success only on a 2xx reply with
    // code 0, so error replies never reach the cache.
    KXNetWorkManager::defaultManager().get(
        path, KXNetWorkManager::kMainClient, io::OrderedParams{},
        [path, success = std::move(success)](const Json::Value& reply) {
            // Also runs when useCache is false, so a forced refresh stores its reply for later
            // cached loads. An empty success block does not prevent the storing.
            KXDBManager::sharedKXDBManager().putCache(path, reply);
            if (success) success(reply);
        },
        std::move(error), std::move(failure));
}

void HomeTool::loadAppIndex(KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure, bool useCache) {
    loadCached("api/static/live.index/recommend-new.json", std::move(success), std::move(error), std::move(failure),
               useCache);
}

void HomeTool::loadAppBanner(KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure, bool useCache) {
    loadCached("api/touch/apps.banner", std::move(success), std::move(error), std::move(failure), useCache);
}

void HomeTool::loadBaibianRecommend(KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure, bool useCache) {
    loadCached("api/static/live.area/gamer.json", std::move(success), std::move(error), std::move(failure), useCache);
}

void HomeTool::loadBaibianArea(KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure, bool useCache) {
    loadCached("api/static/index.area/gammer-none-all.json", std::move(success), std::move(error), std::move(failure),
               useCache);
}

void HomeTool::loadGameList(int64_t size, int64_t page, KXSuccessBlock success, KXErrorBlock error,
                            KXFailureBlock failure, bool useCache) {
    loadCached("api/static/game.lists/" + sizePage(size, page) + ".json", std::move(success), std::move(error),
               std::move(failure), useCache);
}

void HomeTool::loadLiveList(int64_t size, int64_t page, KXSuccessBlock success, KXErrorBlock error,
                            KXFailureBlock failure, bool useCache) {
    loadCached("api/static/live.hots/" + sizePage(size, page) + ".json", std::move(success), std::move(error),
               std::move(failure), useCache);
}

void HomeTool::loadLiveListWithCategory(const std::string& category, int64_t num, int64_t page, KXSuccessBlock success,
                                        KXErrorBlock error, KXFailureBlock failure, bool useCache) {
    // The category is escaped apart from the rest because escapeRelativeUrl leaves "/" alone and
    // splits at the first "?". Valid %XX sequences pass through it unchanged, so they are not
    // escaped twice.
    loadCached("api/static/game.lives/" + io::escape(category) + "/" + sizePage(num, page) + ".json", std::move(success),
               std::move(error), std::move(failure), useCache);
}

void HomeTool::loadNewVideoList(int64_t size, int64_t page, KXSuccessBlock success, KXErrorBlock error,
                                KXFailureBlock failure, bool useCache) {
    loadCached("api/static/video.news/" + sizePage(size, page) + ".json", std::move(success), std::move(error),
               std::move(failure), useCache);
}

void HomeTool::loadHotVideoList(int64_t size, int64_t page, KXSuccessBlock success, KXErrorBlock error,
                                KXFailureBlock failure, bool useCache) {
    // The name carries a fixed "-7" after the page: size 20 and page 1 give "20-1-7.json".
    loadCached("api/static/video.hots/" + sizePage(size, page) + "-7.json", std::move(success), std::move(error),
               std::move(failure), useCache);
}

KXRequest HomeTool::searchByKeywords(const std::string& keyword, bool isAnchor, int64_t page, int64_t nums,
                                     KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure) {
    // The returned handle can be passed to KXNetWorkManager::cancel, for instance when a newer
    // keyword replaces this one; the cached loaders return none.
    return KXNetWorkManager::defaultManager().get(
        "api/touch/search", KXNetWorkManager::kMainClient,
        io::OrderedParams{{"t", isAnchor ? "anchor" : "live"},
                          {"q", keyword},
                          {"page", std::to_string(page)},
                          {"nums", std::to_string(nums)}},
        std::move(success), std::move(error), std::move(failure));
}

KXRequest HomeTool::searchVideoByKeywords(const std::string& keyword, int64_t page, int64_t nums, KXSuccessBlock success,
                                          KXErrorBlock error, KXFailureBlock failure) {
    // Same address as searchByKeywords; only the value of t selects videos.
    return KXNetWorkManager::defaultManager().get(
        "api/touch/search", KXNetWorkManager::kMainClient,
        io::OrderedParams{{"t", "video"}, {"q", keyword}, {"page", std::to_string(page)}, {"nums", std::to_string(nums)}},
        std::move(success), std::move(error), std::move(failure));
}
