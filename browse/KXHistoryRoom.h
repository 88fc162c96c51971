#pragma once
// One watch-history record: the room watched, when, and the key the server knows it by.
// The record list reply maps each record key ("<watch time>-<rest>") to a room record.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "browse/KXRoomItem.h"

struct KXHistoryRoom {
    std::string deleteKey;  // the record's key, whole; sent back to delete the record
    double watchTime = 0;   // seconds since 1970, from the key
    std::string addTime;
    Json::Value anchorAttr;  // the anchor's level record, carried as it came
    std::string anchorNotice;
    std::string avatar;
    std::string ID;  // the room opened by a tap
    std::string uid;
    std::string nickname;
    int64_t gender = 0;
    std::string url;
    std::string title;
    std::string gameId;
    std::string spic;
    std::string bpic;
    std::string gameName;
    std::string gameUrl;
    std::string online;  // viewer count as decimal text
    int64_t status = 0;
    std::string follows;

    // A record from its key-value form (a stored one also carries deleteKey and watchTime).
    static std::shared_ptr<KXHistoryRoom> fromJson(const Json::Value& json);
    Json::Value toJson() const;
    // The watch time of a record key: the text before the first "-" read as a number prefix
    // (leading spaces and a sign allowed, up to the first non-digit; 0 without a number).
    static double watchTimeFromKey(const std::string& key);
    // The records of a reply's data object, newest first; an empty array is an empty
    // history; any other value is no list at all.
    static std::optional<std::vector<std::shared_ptr<KXHistoryRoom>>> listFromReply(const Json::Value& data);
    // Stored entries (key-value forms) back to records; entries that are not objects are skipped.
    static std::vector<std::shared_ptr<KXHistoryRoom>> listFromStored(const std::vector<Json::Value>& entries);
    static Json::Value listJson(const std::vector<std::shared_ptr<KXHistoryRoom>>& list);

    // What a room tile shows of the record.
    KXRoomItem roomItem() const;
};

using KXHistoryRoomPtr = std::shared_ptr<KXHistoryRoom>;
