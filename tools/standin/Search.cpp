// Feature "search": GET /api/touch/search as the service answers it. The results of each kind
// ("t": live, anchor or video) come from fixtures/api/touch/search/<t>.json (an array); those
// whose nickname or title contains the keyword "q" match, every match marked <em>...</em>, and
// "page"/"nums" pick the page: {"code":0,"message":"ok","cnt":<matches>,"data":[<page>]}. An
// empty keyword matches nothing. A reply or handler a test set for the path wins; a delay it
// set is kept.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "tools/standin/Api.h"
#include "tools/standin/HttpMessage.h"
#include "tools/standin/Standin.h"

namespace standin {

namespace {
constexpr const char* kPath = "/api/touch/search";
constexpr long kMaxNums = 200;

long number(const StringMap& query, const char* key, long fallback) {
    auto it = query.find(key);
    if (it == query.end() || it->second.empty() || it->second.size() > 6 ||
        it->second.find_first_not_of("0123456789") != std::string::npos) {
        return fallback;
    }
    return std::stol(it->second);
}

// The text with every occurrence of keyword marked; false when there is none.
bool mark(std::string& text, const std::string& keyword) {
    bool found = false;
    for (size_t at = text.find(keyword); at != std::string::npos; at = text.find(keyword, at)) {
        text.insert(at + keyword.size(), "</em>");
        text.insert(at, "<em>");
        at += keyword.size() + 9;
        found = true;
    }
    return found;
}

Json::Value results(Service& service, const std::string& kind) {
    Json::Value list(Json::arrayValue);
    if (kind != "live" && kind != "anchor" && kind != "video") return list;  // names a fixture file
    std::ifstream in(service.fixturePath("api/touch/search/" + kind + ".json"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!parseJsonText(text, list) || !list.isArray()) return Json::Value(Json::arrayValue);
    return list;
}

Reply answer(Service& service, const Request& request) {
    auto apiFeature = service.feature<Api>("api");
    if (!apiFeature) return Reply::envelope(404, "not found: " + request.path, Json::Value(), 404);
    Api& api = *apiFeature;
    if (api.hasReply(kPath)) return api.answer(request);
    auto value = [&](const char* key) {
        auto it = request.query.find(key);
        return it == request.query.end() ? std::string() : it->second;
    };
    const std::string keyword = value("q");
    const long page = std::max(1L, number(request.query, "page", 1));
    const long nums = std::min(kMaxNums, std::max(1L, number(request.query, "nums", 20)));
    Json::Value matches(Json::arrayValue);
    if (!keyword.empty()) {
        for (Json::Value item : results(service, value("t"))) {
            if (!item.isObject()) continue;
            bool hit = false;
            for (const char* field : {"nickname", "title"}) {
                if (!item[field].isString()) continue;
                std::string text = item[field].asString();
                if (mark(text, keyword)) {
                    item[field] = text;
                    hit = true;
                }
            }
            if (hit) matches.append(item);
        }
    }
    Json::Value body(Json::objectValue);
    body["code"] = 0;
    body["message"] = "ok";
    body["cnt"] = Json::UInt(matches.size());
    Json::Value data(Json::arrayValue);
    for (Json::ArrayIndex i = Json::ArrayIndex((page - 1) * nums); i < matches.size() && long(i) < page * nums; ++i) {
        data.append(matches[i]);
    }
    body["data"] = data;
    Reply reply = Reply::json(body);
    reply.delayMs = api.delayFor(kPath);
    return reply;
}

void installSearch(Service& service) {
    service.addHttpHandler(kPath, [&service](const Request& request) { return answer(service, request); });
}
}  // namespace

STANDIN_FEATURE(search, installSearch)

}  // namespace standin
