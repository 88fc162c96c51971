/*
 * Keeps one replaceable environment for the whole process and answers its questions about the
 * network kind, the age of stored records and CDN addresses from the app services. Callers read it
 * through current(), which falls back to a static default while nothing is installed; a mutex
 * guards the swap.
 */
#include "room/KXPlayEnvironment.h"

#include <mutex>

#include "app/net/KXNetWorkManager.h"
#include "app/store/KXDBManager.h"
#include "app/ui/KXAppConfig.h"

namespace {

std::mutex& environmentMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<KXPlayEnvironment>& installed() {
    static std::shared_ptr<KXPlayEnvironment> environment;
    return environment;
}

}  // namespace

bool KXPlayEnvironment::isWifi() const { return KXNetWorkManager::defaultManager().isWifi(); }

bool KXPlayEnvironment::lastData(bool comment) const { return KXDBManager::sharedKXDBManager().lastData(comment); }

const KXPlayEnvironment& KXPlayEnvironment::current() {
    // A function-local static is built before its first use, so a null installed() still yields a
    // valid reference.
    static const KXPlayEnvironment fallback;
    std::lock_guard<std::mutex> lock(environmentMutex());
    // The main thread owns the environment; the copy kept here lives until it is replaced.
    return installed() ? *installed() : fallback;
}

void KXPlayEnvironment::setCurrent(std::shared_ptr<KXPlayEnvironment> environment) {
    std::lock_guard<std::mutex> lock(environmentMutex());
    installed() = std::move(environment);
}

std::string KXPlayEnvironment::cdnBase() {
    auto& config = KXAppConfig::shared();
    std::string base = config.string("hosts.cdn", "");
    if (base.empty()) base = config.apiBase();
    // The emptiness test comes first because back() on an empty string is undefined.
    if (!base.empty() && base.back() != '/') base += '/';
    return base;
}

Json::Value KXPlayEnvironment::defaultHostHlsConfig() {
    Json::Value configured = KXAppConfig::shared().value("hostHlsConfig");
    // Any non-object value falls through to the table built from cdnBase().
    if (configured.isObject()) return configured;
    const std::string base = cdnBase();
    Json::Value table(Json::objectValue);
    for (const char* line : {"ws_live", "dl_live", "cc_live", "al_live", "tx_live"}) {
        Json::Value hosts(Json::objectValue);
        hosts["hls"] = base + "hls";
        hosts["flv"] = base + "live";
        table[line] = hosts;
    }
    return table;
}
