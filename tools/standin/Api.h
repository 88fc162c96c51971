// Feature "api": the web API under /api/. Replies come from fixture files or from
// overrides a test sets at run time; every request is recorded.
//
// Fixtures: fixtures/api/<path> for a request to /api/<path>, with ".json" appended unless
// the path already ends in it (/api/user/user.info -> fixtures/api/user/user.info.json;
// /api/static/game.lists/20-1.json -> fixtures/api/static/game.lists/20-1.json). A fixture
// whose top level is an object with a "code" member is the whole reply, served as is; any
// other JSON is the `data` of {"code":0,"message":"ok","data":...}. A ".txt" fixture is sent
// as plain text. A folder's "_pages.json" answers the paged lists in it from one list:
// {"name": "{size}-{page}", "items": "rooms", "list": [...]} serves ".../40-2.json" as
// {"cnt": <list length>, "rooms": <items 41 to 80>}; the name's parts are "-"-separated,
// "{size}" and "{page}" whole numbers, "{any}" any part, anything else itself. When no file
// matches, the nearest "_default.json" in the folders above is used. Unknown paths get HTTP 404 with {"code":404,"message":"not found: /api/...","data":null}.
//
// Overrides take a path without the leading "/" ("api/user/user.info"); a path ending in
// "*" matches every path that starts with the rest.
//
// Between the two, built-in handlers answer the paths whose reply depends on the request
// (the account paths of ApiAccount.h: session checks, phone bindings); reset() keeps them.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "tools/standin/Standin.h"

namespace standin {

class Api {
public:
    explicit Api(Service& service);

    // The reply body as given (usually a whole envelope).
    void setReply(const std::string& path, const Json::Value& body, int status = 200, int delayMs = 0);
    // {"code":0,"message":"ok","data":data}.
    void setData(const std::string& path, const Json::Value& data);
    // {"code":code,"message":message,"data":data}.
    void setError(const std::string& path, int code, const std::string& message, const Json::Value& data = Json::Value());
    void setRawReply(const std::string& path, Reply reply);  // any bytes, status, headers
    void setHandler(const std::string& path, HttpHandler handler);  // full control per request
    // Delays whatever answers this path (fixture or override); 0 removes the delay.
    void setDelay(const std::string& path, int delayMs);
    void clearReply(const std::string& path);
    void reset();  // drops every override and delay (recorded requests stay)

    // A path served by a feature's own logic (the wallet's orders and receipts): asked after
    // the overrides and before the fixtures, and kept by reset().
    void setBuiltin(const std::string& path, HttpHandler handler);

    // Requests received under /api/, oldest first; with a path, only those to it.
    std::vector<Request> requests(const std::string& path = "") const;
    Request lastRequest(const std::string& path) const;  // method "" when none
    size_t requestCount(const std::string& path) const;
    // Whether a test set a reply or handler for the path, and the delay it set (0: none);
    // features that answer a path themselves (search) defer to the one and keep the other.
    bool hasReply(const std::string& path) const;
    int delayFor(const std::string& path) const;

    Reply answer(const Request& request);
    // What the fixture files answer for a path ("api/user/user.info"); 404 when none.
    Reply fixtureReply(const std::string& path) const;
    // A built-in answer for one exact path (kept by reset()).
    void setBuiltinHandler(const std::string& path, HttpHandler handler);

private:
    struct Override {
        bool hasReply = false;
        Reply reply;
        HttpHandler handler;
        int delayMs = -1;
    };
    static std::string normalise(const std::string& path);
    const Override* find(const std::string& path) const;
    bool fromFixture(const std::string& relative, Reply& reply) const;

    Service& service_;
    mutable std::mutex mutex_;
    std::map<std::string, Override> overrides_;
    std::map<std::string, HttpHandler> builtins_;
};

}  // namespace standin
