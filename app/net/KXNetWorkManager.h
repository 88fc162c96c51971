#pragma once
// The shared HTTP API manager: the API clients with their common parameters and reply
// convention, the avatar upload client, and the network reachability the player asks about.
//
// Clients: 0 the main API client (checks "code": 0 -> success, other -> error, 100 also posts
// KX_NOTIFICATION_USER_SIGN_INVAILD first); 1 the silent sign-in client (every parsed reply
// reaches success); 2 the static-list client (as 0, on the static-list host).
#include <functional>
#include <memory>
#include <string>

#include <json/value.h>

#include "app/net/KXNetTypes.h"
#include "platform/io/Query.h"

// The signed-in user as the HTTP layer needs it (set by the global state object).
struct KXSession {
    std::string token;  // "" when signed out
    std::string uid;
};

class KXNetWorkManager {
public:
    enum ClientType { kMainClient = 0, kSilentClient = 1, kStaticClient = 2 };

    static KXNetWorkManager& defaultManager();
    // Drops the shared manager (requests in flight are dropped without their blocks); the
    // next defaultManager() builds it on the current main loop and settings (tests).
    static void reset();

    // path is relative ("api/..."), may carry a query ("...?sid=..."); characters that are
    // not allowed in a URL are percent-escaped, existing escapes are kept.
    KXRequest post(const std::string& path, int clientType, const Json::Value& parameters, KXSuccessBlock success,
                   KXErrorBlock error, KXFailureBlock failed);
    KXRequest get(const std::string& path, int clientType, const Json::Value& parameters, KXSuccessBlock success,
                  KXErrorBlock error, KXFailureBlock failed);
    // The same with parameters in a fixed order (after the common parameters).
    KXRequest post(const std::string& path, int clientType, const io::OrderedParams& parameters, KXSuccessBlock success,
                   KXErrorBlock error, KXFailureBlock failed);
    KXRequest get(const std::string& path, int clientType, const io::OrderedParams& parameters, KXSuccessBlock success,
                  KXErrorBlock error, KXFailureBlock failed);

    // The avatar upload client: web-site host, plain form, raw reply, client 0's User-Agent,
    // no common parameters.
    KXRequest upload(const std::string& path, const io::OrderedParams& fields, io::HttpCompletion completion);

    // A plain GET of an absolute URL on the plain client (images and other raw downloads).
    KXRequest fetch(const std::string& url, io::HttpCompletion completion);

    void cancel(const KXRequest& request);
    // Cancels every pending request of the main API client (their failure blocks get a
    // Cancelled error).
    void cancelAllMainRequests();
    size_t pendingCount(int clientType);

    // True while reachability reports Wi-Fi, false on a cellular link; true until it reported.
    bool isWifi() const { return wifi_; }
    bool isReachable() const { return reachable_; }
    // The reachability watcher's report; posts KX_NOTIFICATION_NETWORK_CHANGED on a change.
    void reachabilityChanged(bool reachable, bool wifi);
    // Starts watching the mobile web host (start-up).
    void startMonitoring();

    // The main API client's base address without the trailing "/" (the captcha joins "/").
    std::string baseAddress() const;

    // Session of the signed-in user; default: nobody signed in.
    static void setSessionProvider(std::function<KXSession()> provider);
    static KXSession session();
    // The token, or "" without a user.
    static std::string token() { return session().token; }
    // "path?sid=<escaped token>" (the empty text without a user).
    static std::string pathWithSid(const std::string& path);

    // The URL a relative path reaches on a client (escaping applied).
    std::string urlFor(int clientType, const std::string& path) const;
    static std::string escapeRelativeUrl(const std::string& path);

    // Merges the common parameters and the given ones (given win), in order.
    static io::OrderedParams withCommonParameters(const io::OrderedParams& parameters);
    static io::OrderedParams toParams(const Json::Value& parameters);

    ~KXNetWorkManager();

    // How a reply reaches the blocks of a request of that client (public for the reply fuzzer).
    static void deliver(int clientType, const io::HttpResponse& response, const KXSuccessBlock& success,
                        const KXErrorBlock& error, const KXFailureBlock& failed);

private:
    KXNetWorkManager();
    io::HttpClient& clientFor(int clientType);
    KXRequest send(const std::string& method, const std::string& path, int clientType, const io::OrderedParams& parameters,
                   KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failed);

    std::unique_ptr<io::HttpClient> main_;
    std::unique_ptr<io::HttpClient> silent_;
    std::unique_ptr<io::HttpClient> static_;
    std::unique_ptr<io::HttpClient> upload_;
    bool wifi_ = true;
    bool reachable_ = true;
    bool reported_ = false;
    std::shared_ptr<void> monitor_;
};
