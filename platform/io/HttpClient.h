#pragma once
// HTTP over libcurl's multi interface, run as a source of one run loop: curl's sockets are
// loop fds, and every completion is called on that loop's thread.
//
// Time: a request's time-out runs on the loop's clock (a manual clock in tests, so
// `advance(ms)` times a request out without waiting). curl's own internal timer is real
// time, kept with a timerfd that the loop polls, so transfers progress in run(), runOnce(),
// runUntil() and between the steps of advance() whatever the loop's clock is.
//
// Use on the loop's thread only. Bodies are capped (kMaxBodyBytes); redirects are followed
// for http and https only; replies may be gzip-compressed.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "platform/base/RunLoop.h"
#include "platform/io/NetError.h"
#include "platform/io/Query.h"

namespace io {

using RequestId = uint64_t;

struct HttpRequest {
    std::string method = "GET";  // GET, POST, PUT, DELETE, HEAD
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    double timeoutSeconds = 0;  // 0: the client's default

    static HttpRequest get(const std::string& url, const Params& query = {});
    // application/x-www-form-urlencoded body.
    static HttpRequest postForm(const std::string& url, const Params& fields);
    static HttpRequest postForm(const std::string& url, const OrderedParams& fields);
    static HttpRequest postJson(const std::string& url, const Json::Value& body);
    HttpRequest& header(std::string name, std::string value);
};

struct HttpResponse {
    RequestId id = 0;
    int status = 0;                              // 0 when no reply came (see error)
    std::map<std::string, std::string> headers;  // lower-case names; last value wins
    std::string body;                            // decoded (gzip removed)
    std::string url;                             // the final URL after redirects
    NetError error;

    bool ok() const { return error.ok(); }
    std::string header(const std::string& name) const;
    // Parses the body as JSON; false when it is not.
    bool json(Json::Value& out) const;
};

using HttpCompletion = std::function<void(const HttpResponse&)>;

class HttpClient {
public:
    static constexpr size_t kMaxBodyBytes = 64 * 1024 * 1024;

    explicit HttpClient(base::RunLoop& loop = base::RunLoop::main());
    // Drops every request in flight without calling their completions.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts a request; the completion runs later on the loop (never inside send()).
    RequestId send(HttpRequest request, HttpCompletion completion);
    RequestId get(const std::string& url, const Params& query, HttpCompletion completion);
    RequestId postForm(const std::string& url, const Params& fields, HttpCompletion completion);
    RequestId postJson(const std::string& url, const Json::Value& body, HttpCompletion completion);

    // Stops a request; its completion is called on the next loop pass with a Cancelled
    // error. Unknown or finished ids are ignored.
    void cancel(RequestId id);
    void cancelAll();
    bool isActive(RequestId id) const;
    size_t activeCount() const;

    void setUserAgent(std::string userAgent) { userAgent_ = std::move(userAgent); }
    const std::string& userAgent() const { return userAgent_; }
    void setDefaultTimeout(double seconds) { defaultTimeoutSeconds_ = seconds; }
    double defaultTimeout() const { return defaultTimeoutSeconds_; }
    // Headers sent with every request (a request's own header of the same name wins).
    void setDefaultHeader(const std::string& name, const std::string& value);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::string userAgent_ = "Korvel/1.0";
    double defaultTimeoutSeconds_ = 30;
    std::vector<std::pair<std::string, std::string>> defaultHeaders_;
};

}  // namespace io
