/*
 * Turns gift-list JSON into shared gift objects and a gift back into the dictionary for a send,
 * with the price text for the tiles in between.
 */
#include "gifts/KXGiftModel.h"

#include "platform/base/ModelMap.h"

std::shared_ptr<KXGiftModel> KXGiftModel::fromJson(const Json::Value& json) {
    // Anything but an object gives null, so a caller has to check the result before using it.
    if (!json.isObject()) return nullptr;
    auto gift = std::make_shared<KXGiftModel>();
    base::mapString(json, "ID", gift->ID);
    base::mapString(json, "name", gift->name);
    base::mapString(json, "mobileimg", gift->mobileimg);
    base::mapString(json, "icon", gift->icon);
    base::mapInt64(json, "price", gift->price);
    base::mapInt64(json, "coinType", gift->coinType);
    base::mapString(json, "desc", gift->desc);
    base::mapString(json, "classifier", gift->classifier);
    return gift;
}

std::vector<std::shared_ptr<KXGiftModel>> KXGiftModel::listFromJson(const Json::Value& array) {
    return base::objectList(array, &KXGiftModel::fromJson);
}

// Only 1 is tested, so an unset coin type (0) reads as gold.
std::string KXGiftModel::currencyName(int64_t coinType) { return coinType == 1 ? "柯维币" : "金币"; }

std::string KXGiftModel::priceText() const { return std::to_string(price) + currencyName(coinType); }

// Price and coin type are left out of the dictionary; the count is the caller's and is written
// unchecked.
Json::Value KXGiftModel::sendDictionary(int64_t count) const {
    Json::Value dict(Json::objectValue);
    dict["name"] = name;
    dict["gift"] = ID;
    dict["count"] = static_cast<Json::Int64>(count);
    dict["classifier"] = classifier;  // empty stays empty: the chat client writes "个"
    dict["mobileimg"] = mobileimg;
    dict["icon"] = icon;
    return dict;
}
