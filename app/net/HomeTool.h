#pragma once
// Home, list and search requests. The loaders ending in useCache read the disk cache first
// when asked (success at once with the stored reply, no request), and store every reply
// whose code is 0 under its request path; each page of a list has its own path.
#include <cstdint>
#include <string>

#include "app/net/KXNetTypes.h"

class HomeTool {
public:
    static void loadAppIndex(KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure, bool useCache);
    static void loadAppBanner(KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure, bool useCache);
    static void loadBaibianRecommend(KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure, bool useCache);
    static void loadBaibianArea(KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure, bool useCache);
    static void loadGameList(int64_t size, int64_t page, KXSuccessBlock success, KXErrorBlock error,
                             KXFailureBlock failure, bool useCache);
    static void loadLiveList(int64_t size, int64_t page, KXSuccessBlock success, KXErrorBlock error,
                             KXFailureBlock failure, bool useCache);
    static void loadLiveListWithCategory(const std::string& category, int64_t num, int64_t page, KXSuccessBlock success,
                                         KXErrorBlock error, KXFailureBlock failure, bool useCache);
    static void loadNewVideoList(int64_t size, int64_t page, KXSuccessBlock success, KXErrorBlock error,
                                 KXFailureBlock failure, bool useCache);
    static void loadHotVideoList(int64_t size, int64_t page, KXSuccessBlock success, KXErrorBlock error,
                                 KXFailureBlock failure, bool useCache);

    // GET api/touch/search with t ("anchor" / "live"), q, page, nums; never cached.
    static KXRequest searchByKeywords(const std::string& keyword, bool isAnchor, int64_t page, int64_t nums,
                                      KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure);
    static KXRequest searchVideoByKeywords(const std::string& keyword, int64_t page, int64_t nums, KXSuccessBlock success,
                                           KXErrorBlock error, KXFailureBlock failure);

    // The cached GET all loaders above share (path relative, main API client).
    static void loadCached(const std::string& path, KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure,
                           bool useCache);
};
