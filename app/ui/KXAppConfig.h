#pragma once
// Deployment settings: hosts, common request parameters, User-Agent and built-in keys.
// Read from config.json in the documents folder; every value missing there takes its default,
// which points at the stand-in service on loopback. Env KORVEL_API_BASE (set by the demo and
// tests) overrides the API and static-list base URL.
#include <memory>
#include <mutex>
#include <string>

#include <json/value.h>

class KXAppConfig {
public:
    // The loopback address every host defaults to.
    static constexpr const char* kDefaultBase = "http://127.0.0.1:8780/";

    static KXAppConfig& shared();
    // Re-reads config.json and the environment (tests call it after changing KORVEL_HOME).
    static void reload();

    // Base URLs, each ending in "/".
    std::string apiBase() const;        // the web API host (client 0 and 1)
    std::string staticBase() const;     // static JSON lists
    std::string webBase() const;        // web host: share links, slide captcha
    std::string webSiteBase() const;    // web-site host: avatar upload
    std::string mobileWebBase() const;  // mobile web host: watched for reachability
    std::string httpDnsBase() const;    // HTTP-DNS resolver for CDN addresses

    // Parameters every request of the main clients carries.
    Json::Value commonParameters() const;
    std::string userAgent() const;
    std::string appVersion() const;
    // Key of the request-parameter scrambler.
    std::string scramblerKey() const;
    // Salt of the chat login digest (the chat server knows the same text).
    std::string chatLoginSalt() const;
    // Time-out of API requests in seconds.
    double requestTimeoutSeconds() const;

    // Any other setting by dotted name ("cdn.ws_live.hls"); null when absent. Other modules
    // keep their own deployment values here rather than in code.
    Json::Value value(const std::string& dottedName) const;
    std::string string(const std::string& dottedName, const std::string& fallback) const;

    // Path of the file read (documents folder + "/config.json").
    static std::string filePath();

    // Fills the settings from a JSON object and an optional API base override (for tests).
    void load(const Json::Value& settings, const std::string& apiBaseOverride);

private:
    KXAppConfig();
    void reloadSelf();
    std::string hostOr(const char* name, const std::string& fallback) const;

    mutable std::mutex mutex_;
    Json::Value settings_;
    std::string apiOverride_;
};
