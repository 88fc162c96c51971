/*
 * Stores launch ads as a single JSON record and chooses which one to show. checkHaveAdShow reads
 * the list, keeps the ads valid now, picks one, raises its count and writes the whole list back.
 * The manager holds no copy between calls, so a call starts from what the database has.
 */
#include "shell/ADManager.h"

#include <random>

#include "app/store/KXDBManager.h"
#include "app/ui/KXSafe.h"

KXADModel KXADModel::fromJson(const Json::Value& json) {
    KXADModel ad;
    ad.ID = KXSafe::stringFor(json, "id");
    ad.title = KXSafe::stringFor(json, "title");
    ad.img = KXSafe::stringFor(json, "img");
    ad.url = KXSafe::stringFor(json, "url");
    ad.startTime = KXSafe::integerFor(json, "startTime");
    ad.endTime = KXSafe::integerFor(json, "endTime");
    ad.showCount = KXSafe::integerFor(json, "showCount");
    ad.maxShow = KXSafe::integerFor(json, "maxShow");
    return ad;
}

Json::Value KXADModel::toJson() const {
    Json::Value j(Json::objectValue);
    j["id"] = ID;
    j["title"] = title;
    j["img"] = img;
    j["url"] = url;
    j["startTime"] = Json::Int64(startTime);
    j["endTime"] = Json::Int64(endTime);
    j["showCount"] = Json::Int64(showCount);
    j["maxShow"] = Json::Int64(maxShow);
    return j;
}

bool KXADModel::isValidAt(int64_t now) const {
    if (img.empty()) return false;
    // Both ends count as valid: with dates 100 and 200 the ad shows at 100 and at 200, but not at
    // 201.
    if (startTime > 0 && now < startTime) return false;
    if (endTime > 0 && now > endTime) return false;
    // A limit of 3 admits the counts 0, 1 and 2.
    return maxShow <= 0 || showCount < maxShow;
}

ADManager& ADManager::sharedADManager() {
    static ADManager manager;
    return manager;
}

std::vector<KXADModel> ADManager::ads() const {
    std::vector<KXADModel> out;
    auto stored = KXDBManager::sharedKXDBManager().getObject(kTable, kRecordId);
    if (!stored) return out;
    Json::Value list = KXSafe::arrayFor(*stored, "ads");
    for (const auto& item : list) {
        // Entries that are not objects are skipped and use up none of the kMaxAds places.
        if (item.isObject() && out.size() < kMaxAds) out.push_back(KXADModel::fromJson(item));
    }
    return out;
}

bool ADManager::saveAds(const std::vector<KXADModel>& ads) {
    Json::Value list(Json::arrayValue);
    for (size_t i = 0; i < ads.size() && i < kMaxAds; ++i) list.append(ads[i].toJson());
    Json::Value record(Json::objectValue);
    record["ads"] = list;
    return KXDBManager::sharedKXDBManager().putObject(kTable, kRecordId, record);
}

std::optional<KXADModel> ADManager::checkHaveAdShow() {
    auto all = ads();
    int64_t now = now_ ? now_() : static_cast<int64_t>(std::time(nullptr));
    // Holds positions in the full list, so the count is raised in the list that gets saved. With
    // valid = {1, 3}, pick 1 means all[3].
    std::vector<size_t> valid;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].isValidAt(now)) valid.push_back(i);
    }
    if (valid.empty()) return std::nullopt;
    size_t pick = 0;
    if (pick_) {
        // The remainder keeps a supplied pick in range: 5 with three valid ads gives 2.
        pick = pick_(valid.size()) % valid.size();
    } else {
        static std::mt19937 random{std::random_device{}()};
        pick = std::uniform_int_distribution<size_t>(0, valid.size() - 1)(random);
    }
    KXADModel& chosen = all[valid[pick]];
    ++chosen.showCount;
    saveAds(all);
    return chosen;
}
