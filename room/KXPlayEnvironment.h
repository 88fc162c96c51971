#pragma once
// What the room's stream models ask of the rest of the app: sign-in state, the bound phone,
// the barrage switch, the network kind, the stale comment/gift marks and the HLS host table.
// The shell installs its own implementation at start-up; tests install fakes. The default
// answers from the app services alone (nobody signed in).
#include <memory>
#include <string>

#include <json/value.h>

class KXPlayEnvironment {
public:
    virtual ~KXPlayEnvironment() = default;

    virtual bool isLogin() const { return false; }
    // The signed-in user's bound mobile number ("" when none).
    virtual std::string bindMobile() const { return ""; }
    // The stored barrage switch (on by default).
    virtual bool barrageOpen() const { return true; }
    // Wi-Fi (true) or cellular; the HTTP manager's reachability by default.
    virtual bool isWifi() const;
    // The stored last comment (true) or gift (false) record is more than 2 days old.
    virtual bool lastData(bool comment) const;
    // CDN line name -> {"hls": base URL, ...}.
    virtual Json::Value hostHlsConfig() const { return defaultHostHlsConfig(); }

    static const KXPlayEnvironment& current();
    // Null restores the default.
    static void setCurrent(std::shared_ptr<KXPlayEnvironment> environment);

    // The HLS host table from the settings ("hostHlsConfig"), else one that points every
    // known line at the CDN host ("hosts.cdn", by default the API host).
    static Json::Value defaultHostHlsConfig();
    // The CDN host base URL, ending in "/".
    static std::string cdnBase();
};
