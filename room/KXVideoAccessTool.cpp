/*
 * Adds an expiry time and an HMAC-MD5 signature to a stream URL as query parameters.
 * getEncodeLiveUrl maps the CDN code to a section, fetches that section's key, adds the configured
 * lifetime to the clock and signs path and expiry together. CommonFunc::md5Hash yields hex text,
 * so a digest is turned back into raw bytes before it enters another hash.
 */
#include "room/KXVideoAccessTool.h"

#include <ctime>

#include "app/ui/CommonFunc.h"
#include "app/ui/KXAppConfig.h"
#include "platform/base/Log.h"
#include "room/KXCdnTool.h"
#include "room/KXKeyProvider.h"

namespace {

// Takes the digits in pairs: "4a0f" becomes the two bytes 0x4a and 0x0f. An odd last digit is
// dropped.
std::string hexToBytes(const std::string& hex) {
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

int64_t ttlSeconds() {
    Json::Value ttl = KXAppConfig::shared().value("signing.ttlSeconds");
    // A missing, non-integral, zero or negative setting falls back to one hour.
    return ttl.isIntegral() && ttl.asInt64() > 0 ? ttl.asInt64() : 3600;
}

}  // namespace

KXVideoAccessTool& KXVideoAccessTool::sharedKXVideoAccessTool() {
    static KXVideoAccessTool tool;
    return tool;
}

std::string KXVideoAccessTool::hmacMd5Hex(const std::string& key, const std::string& message) {
    constexpr size_t kBlock = 64;
    // HMAC needs a key of exactly one block. A 70-byte key becomes its 16 digest bytes plus 48
    // zeros; a short key is only padded.
    std::string k = key.size() > kBlock ? hexToBytes(CommonFunc::md5Hash(key)) : key;
    k.resize(kBlock, '\0');
    std::string inner(kBlock, '\0'), outer(kBlock, '\0');
    for (size_t i = 0; i < kBlock; ++i) {
        inner[i] = static_cast<char>(k[i] ^ 0x36);
        outer[i] = static_cast<char>(k[i] ^ 0x5c);
    }
    return CommonFunc::md5Hash(outer + hexToBytes(CommonFunc::md5Hash(inner + message)));
}

std::string KXVideoAccessTool::signature(const std::string& key, const std::string& path, int64_t expiry) {
    return hmacMd5Hex(key, path + "\n" + std::to_string(expiry));
}

std::string KXVideoAccessTool::pathOfUrl(const std::string& url) {
    size_t scheme = url.find("://");
    size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    size_t slash = url.find('/', start);
    size_t query = url.find_first_of("?#", start);
    if (slash == std::string::npos || (query != std::string::npos && query < slash)) return "/";
    return url.substr(slash, query == std::string::npos ? std::string::npos : query - slash);
}

std::string KXVideoAccessTool::getEncodeLiveUrl(const std::string& url, const std::string& cdn) const {
    if (url.empty() || cdn.size() < 2) return url;
    int64_t section = KXCdnTool::cdnIndexWithCdn(cdn);
    // Sections count from 1 and key positions from 0.
    std::string key = KXKeyProvider::shared().decyptToken(KXCdnTool::sharedKXCdnTool().ak2(), section - 1);
    if (key.empty()) {
        base::log(base::LogLevel::Warning, "stream signing: no key for CDN section " + std::to_string(section));
        return url;
    }
    const int64_t now = now_ ? now_() : static_cast<int64_t>(std::time(nullptr));
    const int64_t expiry = now + ttlSeconds();
    // The signature covers the line's own path, so it still holds once a P2P source URL has
    // its HTTP-DNS address removed.
    // Only this line's own address is stripped: another line's address may be this host.
    std::string path = pathOfUrl(KXCdnTool::deleteIpByLiveUrl(url, section));
    std::string signedUrl = url;
    signedUrl += url.find('?') == std::string::npos ? "?" : "&";
    signedUrl += "ktime=" + std::to_string(expiry) + "&ksign=" + signature(key, path, expiry);
    return signedUrl;
}
