#include "app/ui/KXAppConfig.h"

#include <cstdlib>

#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"

namespace {

std::string withSlash(std::string url) {
    if (!url.empty() && url.back() != '/') url += '/';
    return url;
}

Json::Value defaults() {
    Json::Value d(Json::objectValue);
    d["appVersion"] = "1.0.0";
    d["userAgent"] = "KorvelHD/1.0.0 (Linux)";
    Json::Value common(Json::objectValue);
    common["platform"] = "ipad";
    common["version"] = "1.0.0";
    d["commonParameters"] = common;
    d["scramblerKey"] = "key.korvel.io";
    d["chatLoginSalt"] = "korvel-chat-login-salt-v1-ipd";
    d["requestTimeoutSeconds"] = 15.0;
    return d;
}

}  // namespace

KXAppConfig::KXAppConfig() { reloadSelf(); }

KXAppConfig& KXAppConfig::shared() {
    static KXAppConfig config;
    return config;
}

std::string KXAppConfig::filePath() { return base::joinPath(base::documentsDir(), "config.json"); }

void KXAppConfig::reload() { shared().reloadSelf(); }

void KXAppConfig::reloadSelf() {
    Json::Value file(Json::objectValue);
    if (auto text = base::readFile(filePath())) {
        Json::Value parsed;
        std::string error;
        if (base::parseJson(*text, parsed, &error) && parsed.isObject()) {
            file = parsed;
        } else {
            base::log(base::LogLevel::Warning, "config.json is not a JSON object; using defaults");
        }
    }
    const char* env = std::getenv("KORVEL_API_BASE");
    load(file, env ? env : "");
}

void KXAppConfig::load(const Json::Value& settings, const std::string& apiBaseOverride) {
    Json::Value merged = defaults();
    if (settings.isObject()) {
        for (const auto& name : settings.getMemberNames()) merged[name] = settings[name];
    }
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = merged;
    apiOverride_ = apiBaseOverride.empty() ? std::string() : withSlash(apiBaseOverride);
}

std::string KXAppConfig::hostOr(const char* name, const std::string& fallback) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Json::Value& hosts = settings_["hosts"];
    if (hosts.isObject() && hosts[name].isString() && !hosts[name].asString().empty()) {
        return withSlash(hosts[name].asString());
    }
    return fallback;
}

std::string KXAppConfig::apiBase() const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!apiOverride_.empty()) return apiOverride_;
    }
    return hostOr("api", kDefaultBase);
}

std::string KXAppConfig::staticBase() const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!apiOverride_.empty()) return apiOverride_;
    }
    return hostOr("static", apiBase());
}

// The other hosts follow the API host unless the file names them, so one stand-in serves all.
std::string KXAppConfig::webBase() const { return hostOr("web", apiBase()); }
std::string KXAppConfig::webSiteBase() const { return hostOr("webSite", apiBase()); }
std::string KXAppConfig::mobileWebBase() const { return hostOr("mobileWeb", apiBase()); }
std::string KXAppConfig::httpDnsBase() const { return hostOr("httpDns", apiBase()); }

Json::Value KXAppConfig::commonParameters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Json::Value& p = settings_["commonParameters"];
    return p.isObject() ? p : Json::Value(Json::objectValue);
}

std::string KXAppConfig::userAgent() const { return string("userAgent", "KorvelHD/1.0.0 (Linux)"); }
std::string KXAppConfig::appVersion() const { return string("appVersion", "1.0.0"); }
std::string KXAppConfig::scramblerKey() const { return string("scramblerKey", "key.korvel.io"); }
std::string KXAppConfig::chatLoginSalt() const { return string("chatLoginSalt", ""); }

double KXAppConfig::requestTimeoutSeconds() const {
    Json::Value v = value("requestTimeoutSeconds");
    return v.isNumeric() && v.asDouble() > 0 ? v.asDouble() : 15.0;
}

Json::Value KXAppConfig::value(const std::string& dottedName) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Json::Value* node = &settings_;
    size_t start = 0;
    while (true) {
        size_t dot = dottedName.find('.', start);
        std::string part = dottedName.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!node->isObject()) return Json::Value();
        const Json::Value* next = node->find(part.data(), part.data() + part.size());
        if (!next) return Json::Value();
        node = next;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return *node;
}

std::string KXAppConfig::string(const std::string& dottedName, const std::string& fallback) const {
    Json::Value v = value(dottedName);
    return v.isString() ? v.asString() : fallback;
}
