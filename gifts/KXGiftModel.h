#pragma once
// One gift of a room's gift list, shared by the gift panels, the room page and the chat
// client. Read from one element of the gift-list reply's "data" array.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

struct KXGiftModel {
    std::string ID;          // "id": the gift number sent as "gift"
    std::string name;
    std::string mobileimg;   // picture shown on the tiles and flown on a send
    std::string icon;        // small picture, only carried in the send dictionary
    int64_t price = 0;       // one gift, in the gift's currency
    int64_t coinType = 0;    // 1 the service coin, anything else gold
    std::string desc;        // "description"
    std::string classifier;  // measure word of the chat line

    static std::shared_ptr<KXGiftModel> fromJson(const Json::Value& json);
    // Every object of the array as a gift; anything but an array gives none.
    static std::vector<std::shared_ptr<KXGiftModel>> listFromJson(const Json::Value& array);

    // "柯维币" for coin type 1, "金币" for any other.
    static std::string currencyName(int64_t coinType);
    // The price followed by the currency name, no space: "100金币".
    std::string priceText() const;
    // What the chat client's gift command takes: name, gift, count, classifier ("" when
    // empty), mobileimg and icon.
    Json::Value sendDictionary(int64_t count) const;
};

using KXGiftModelPtr = std::shared_ptr<KXGiftModel>;
