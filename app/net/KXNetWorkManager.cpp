/*
 * Sends requests through four HTTP clients and sorts API replies into success, error or failure.
 * post and get both end in send, which builds the URL, merges the common parameters and picks the
 * client; deliver later judges the reply. upload and fetch bypass that judgement and give the raw
 * response to their completion. A KXRequest records which client holds the request, so that cancel
 * can find it. The shared manager and the session provider have separate locks, and network
 * monitoring reports its changes as notifications.
 */
#include "app/net/KXNetWorkManager.h"

#include <cstring>
#include <mutex>

#include "app/ui/KXAppConfig.h"
#include "app/ui/KXNotifications.h"
#include "app/ui/KXSafe.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/io/Reachability.h"

namespace {

// A function-local static is built on first use, so it is ready even when called while other
// globals are still being initialised.
std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}
std::unique_ptr<KXNetWorkManager>& sharedManager() {
    static std::unique_ptr<KXNetWorkManager> manager;
    return manager;
}
std::mutex& sessionMutex() {
    static std::mutex m;
    return m;
}
std::function<KXSession()>& sessionProvider() {
    static std::function<KXSession()> provider;
    return provider;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
           c == '~';
}
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Escapes bytes that may not stand in this part of a URL; keeps `keep` and valid %XX escapes.
std::string escapeKeeping(const std::string& text, const char* keep) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The test for 0 is needed because strchr also finds the terminator of keep, which would
        // let a NUL byte through unescaped.
        if (isUnreserved(c) || (c != 0 && std::strchr(keep, c))) {
            out += static_cast<char>(c);
        } else if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            // An existing escape is copied whole, so text that is already escaped does not change.
            // "a b%20%zz" becomes "a%20b%20%25zz": the space is escaped, "%20" is kept, and the
            // "%" before "zz" is escaped as a plain character.
            out += text.substr(i, 3);
            i += 2;
        } else {
            out += '%';
            // c must be unsigned here: a negative char would index outside the digits. Each byte
            // of a multi-byte character gets its own escape.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string trimSlash(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

KXNetWorkManager& KXNetWorkManager::defaultManager() {
    std::lock_guard<std::mutex> lock(sharedMutex());
    auto& m = sharedManager();
    if (!m) m.reset(new KXNetWorkManager());
    return *m;
}

void KXNetWorkManager::reset() {
    std::lock_guard<std::mutex> lock(sharedMutex());
    // Destroys the manager while the lock is held, so nothing run by its destructor may call
    // defaultManager(). References obtained earlier are invalid afterwards; the next
    // defaultManager() builds a new one.
    sharedManager().reset();
}

KXNetWorkManager::KXNetWorkManager() {
    KXAppConfig& config = KXAppConfig::shared();
    const std::string ua = config.userAgent();
    const double timeout = config.requestTimeoutSeconds();
    // User agent and timeout are read once, so a later change in the configuration reaches these
    // clients only after reset(). Separate clients let cancelAllMainRequests leave the other three
    // alone.
    for (auto* client : {&main_, &silent_, &static_, &upload_}) {
        client->reset(new io::HttpClient(base::RunLoop::main()));
        (*client)->setUserAgent(ua);
        (*client)->setDefaultTimeout(timeout);
    }
}

// The reachability observer captures a raw this, so it must be removed before the object goes.
KXNetWorkManager::~KXNetWorkManager() { base::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this)); }

void KXNetWorkManager::setSessionProvider(std::function<KXSession()> provider) {
    std::lock_guard<std::mutex> lock(sessionMutex());
    sessionProvider() = std::move(provider);
}

KXSession KXNetWorkManager::session() {
    std::function<KXSession()> provider;
    {
        std::lock_guard<std::mutex> lock(sessionMutex());
        // The provider is copied under the lock and called outside it. The mutex is not recursive,
        // so a provider that itself called session() or setSessionProvider() would otherwise
        // deadlock.
        provider = sessionProvider();
    }
    return provider ? provider() : KXSession{};
}

// The path must not have a query yet: escapeRelativeUrl splits at the first "?" and would escape
// the second one to "%3F".
std::string KXNetWorkManager::pathWithSid(const std::string& path) { return path + "?sid=" + io::escape(token()); }

std::string KXNetWorkManager::escapeRelativeUrl(const std::string& path) {
    size_t q = path.find('?');
    // Path and query keep different characters. "live list/1?q=a b&x=1" becomes
    // "live%20list/1?q=a%20b&x=1"; a "+" in the query becomes "%2B". Without a "?", q is npos and
    // substr takes the whole text.
    std::string out = escapeKeeping(path.substr(0, q), "/");
    if (q != std::string::npos) out += "?" + escapeKeeping(path.substr(q + 1), "&=");
    return out;
}

std::string KXNetWorkManager::baseAddress() const { return trimSlash(KXAppConfig::shared().apiBase()); }

std::string KXNetWorkManager::urlFor(int clientType, const std::string& path) const {
    KXAppConfig& config = KXAppConfig::shared();
    std::string base = clientType == kStaticClient ? config.staticBase() : config.apiBase();
    std::string rel = path;
    while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
    // Exactly one slash joins the parts, however many either side had: "base/" and "//live/1" give
    // "base/live/1". The path must be relative, since the ":" of a full URL would be escaped.
    return trimSlash(base) + "/" + escapeRelativeUrl(rel);
}

io::OrderedParams KXNetWorkManager::toParams(const Json::Value& parameters) {
    io::OrderedParams out;
    if (!parameters.isObject()) return out;
    for (const auto& name : parameters.getMemberNames()) {
        const Json::Value& v = parameters[name];
        // A nested object or array is sent as an empty value, but its name still goes out. Names
        // come in the sorted order of jsoncpp; callers that need their own order use the
        // OrderedParams overloads.
        out.emplace_back(name, v.isObject() || v.isArray() ? std::string() : KXSafe::stringOf(v));
    }
    return out;
}

io::OrderedParams KXNetWorkManager::withCommonParameters(const io::OrderedParams& parameters) {
    io::OrderedParams out;
    Json::Value common = KXAppConfig::shared().commonParameters();
    for (const auto& name : common.getMemberNames()) {
        bool overridden = false;
        for (const auto& p : parameters) overridden = overridden || p.first == name;
        // The caller's value wins over a common one of the same name. With common a=1, b=2 and a
        // caller's b=3, the result is a=1, b=3: the remaining common ones first, then the caller's
        // in their order.
        if (!overridden) out.emplace_back(name, KXSafe::stringOf(common[name]));
    }
    out.insert(out.end(), parameters.begin(), parameters.end());
    return out;
}

io::HttpClient& KXNetWorkManager::clientFor(int clientType) {
    switch (clientType) {
        case kSilentClient: return *silent_;
        case kStaticClient: return *static_;
        // Everything else falls back to main_, including the -1 that upload and fetch put in their
        // handles; upload_ cannot be reached from here.
        default: return *main_;
    }
}

KXRequest KXNetWorkManager::post(const std::string& path, int clientType, const Json::Value& parameters,
                                 KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failed) {
    return send("POST", path, clientType, toParams(parameters), std::move(success), std::move(error), std::move(failed));
}

KXRequest KXNetWorkManager::get(const std::string& path, int clientType, const Json::Value& parameters,
                                KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failed) {
    return send("GET", path, clientType, toParams(parameters), std::move(success), std::move(error), std::move(failed));
}

KXRequest KXNetWorkManager::post(const std::string& path, int clientType, const io::OrderedParams& parameters,
                                 KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failed) {
    return send("POST", path, clientType, parameters, std::move(success), std::move(error), std::move(failed));
}

KXRequest KXNetWorkManager::get(const std::string& path, int clientType, const io::OrderedParams& parameters,
                                KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failed) {
    return send("GET", path, clientType, parameters, std::move(success), std::move(error), std::move(failed));
}

KXRequest KXNetWorkManager::send(const std::string& method, const std::string& path, int clientType,
                                 const io::OrderedParams& parameters, KXSuccessBlock success, KXErrorBlock error,
                                 KXFailureBlock failed) {
    // Must come before the URL is built and the handle is made, so that address, client, reply
    // handling and a later cancel agree on the same type.
    if (clientType < kMainClient || clientType > kStaticClient) clientType = kMainClient;
    const std::string url = urlFor(clientType, path);
    const io::OrderedParams all = withCommonParameters(parameters);
    io::HttpRequest request;
    if (method == "POST") {
        // A POST carries the merged parameters in its form body, a GET in its query string.
        request = io::HttpRequest::postForm(url, all);
    } else {
        request.url = io::appendQuery(url, io::buildQuery(all));
    }
    base::log(base::LogLevel::Debug, method + " " + request.url);
    io::RequestId id = clientFor(clientType).send(
        std::move(request), [clientType, success = std::move(success), error = std::move(error),
                             failed = std::move(failed)](const io::HttpResponse& response) {
            deliver(clientType, response, success, error, failed);
        });
    return KXRequest{clientType, id};
}

void KXNetWorkManager::deliver(int clientType, const io::HttpResponse& response, const KXSuccessBlock& success,
                               const KXErrorBlock& error, const KXFailureBlock& failed) {
    // The checks run from the outside in: transport, readable JSON, then server code together with
    // HTTP status.
    if (!response.ok()) {
        base::logf(base::LogLevel::Info, "request failed (%s): %s", io::kindName(response.error.kind), response.url.c_str());
        if (failed) failed(response.error);
        return;
    }
    Json::Value reply;
    const bool parsed = response.json(reply);
    const bool httpOk = response.status >= 200 && response.status < 300;
    if (!parsed) {
        // A reply we cannot read is no answer at all for the caller.
        if (failed) {
            failed(NetError::make(NetError::Kind::Other, response.status,
                                  "unreadable reply (HTTP " + std::to_string(response.status) + ")"));
        }
        return;
    }
    // For the silent client a readable reply is a success whatever its HTTP status or code, so its
    // callers must check the reply themselves. It also never triggers the code 100 notification
    // below.
    if (clientType == kSilentClient) {
        if (success) success(reply);
        return;
    }
    // A reply that is not an object, such as an array, has no code and counts as 0. So status 200
    // with an array is a success, status 404 with an array is a failure, and status 500 with code
    // 7 goes to the error block.
    const int64_t code = reply.isObject() ? KXSafe::integerFor(reply, "code") : 0;
    if (code == 0 && httpOk) {
        if (success) success(reply);
        return;
    }
    if (code == 0) {  // an HTTP error page that happens to be JSON without a server code
        if (failed) failed(NetError::make(NetError::Kind::Other, response.status, "HTTP " + std::to_string(response.status)));
        return;
    }
    // The notification goes out before the caller's error block, which still runs.
    if (code == 100) base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_SIGN_INVAILD);
    if (error) error(reply);
}

KXRequest KXNetWorkManager::upload(const std::string& path, const io::OrderedParams& fields, io::HttpCompletion completion) {
    std::string rel = path;
    while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
    // Uses the web site base instead of the API base, and adds no common parameters.
    const std::string url = trimSlash(KXAppConfig::shared().webSiteBase()) + "/" + escapeRelativeUrl(rel);
    io::RequestId id = upload_->send(io::HttpRequest::postForm(url, fields), std::move(completion));
    // -1 marks a request held by upload_, which has no client type of its own; cancel relies on
    // it.
    return KXRequest{-1, id};
}

KXRequest KXNetWorkManager::fetch(const std::string& url, io::HttpCompletion completion) {
    io::HttpRequest request;
    // The URL is used exactly as given, so it must be absolute and already escaped.
    request.url = url;
    return KXRequest{-1, upload_->send(std::move(request), std::move(completion))};
}

void KXNetWorkManager::cancel(const KXRequest& request) {
    if (!request.isValid()) return;
    // Has to be tested before clientFor, which would turn -1 into main_ and look for the id in the
    // wrong client.
    if (request.clientType == -1) {
        upload_->cancel(request.id);
    } else {
        clientFor(request.clientType).cancel(request.id);
    }
}

void KXNetWorkManager::cancelAllMainRequests() { main_->cancelAll(); }

size_t KXNetWorkManager::pendingCount(int clientType) { return clientFor(clientType).activeCount(); }

void KXNetWorkManager::reachabilityChanged(bool reachable, bool wifi) {
    // The first report counts as a change even if it equals the initial field values. After that,
    // (true, false) twice in a row posts once, and (true, true) then posts again.
    const bool changed = !reported_ || reachable != reachable_ || wifi != wifi_;
    reported_ = true;
    reachable_ = reachable;
    wifi_ = reachable && wifi;
    if (!changed) return;
    Json::Value info;
    info["reachable"] = reachable_;
    info["wifi"] = wifi_;
    // Posted after the fields are updated, so an observer that asks the manager sees the new
    // state.
    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_NETWORK_CHANGED, info);
}

void KXNetWorkManager::startMonitoring() {
    // Later calls do nothing, so there is only one observer per manager.
    if (monitor_) return;
    std::string host = KXAppConfig::shared().mobileWebBase();
    size_t scheme = host.find("://");
    if (scheme != std::string::npos) host = host.substr(scheme + 3);
    host = host.substr(0, host.find_first_of(":/"));
    auto reachability = io::Reachability::reachabilityWithHostName(host);
    auto observer = base::NotificationCenter::defaultCenter().addObserver(
        io::kReachabilityChangedNotification,
        [this, weak = std::weak_ptr<io::Reachability>(reachability)](const base::Notification&) {
            if (auto r = weak.lock()) reachabilityChanged(r->isReachable(), r->isReachableViaWiFi());
        },
        this);
    reachability->startNotifier();
    // Reports the current state at once instead of waiting for the first change.
    reachabilityChanged(reachability->isReachable(), reachability->isReachableViaWiFi());
    monitor_ = reachability;
    (void)observer;
}
