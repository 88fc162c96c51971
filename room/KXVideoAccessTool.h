#pragma once
// Signs a CDN line's stream URL so the line accepts it for a limited time.
//
//   expiry = now (Unix seconds) + "signing.ttlSeconds" (default 3600)
//   ksign  = hex(HMAC-MD5(key, path + "\n" + expiry)), path as in the URL, without query and
//            without any HTTP-DNS address in front of the host
//   URL   += "ktime=<expiry>&ksign=<ksign>" (after "?" or "&")
// The key is the one of the code's CDN section from the room's key list (KXKeyProvider).
#include <cstdint>
#include <functional>
#include <string>

class KXVideoAccessTool {
public:
    static KXVideoAccessTool& sharedKXVideoAccessTool();

    // The signed URL; the URL unchanged when it is empty, the code is shorter than 2
    // characters or no key exists for the code's section.
    std::string getEncodeLiveUrl(const std::string& url, const std::string& cdn) const;

    static std::string signature(const std::string& key, const std::string& path, int64_t expiry);
    // The path part of a URL ("/a/b" of "http://h:1/a/b?x"); "/" when it has none.
    static std::string pathOfUrl(const std::string& url);
    static std::string hmacMd5Hex(const std::string& key, const std::string& message);

    // Unix seconds used for the expiry (tests); null restores the wall clock.
    void setNow(std::function<int64_t()> now) { now_ = std::move(now); }

private:
    KXVideoAccessTool() = default;
    std::function<int64_t()> now_;
};
