// Feature "signedcdn": the CDN lines that accept only signed stream URLs, in front of the live
// FLV of the "cdn" feature.
//
//   /cdn/<code>/live/<name>.flv?ktime=<expiry>&ksign=<hex>
//   /127.0.0.1:<port>/cdn/...      the same after an HTTP-DNS address (the address is dropped)
//   /httpdns/d?host=...            answers "127.0.0.1:<http port>" (the HTTP-DNS resolver)
//
// A URL is accepted when ktime (Unix seconds) has not passed and
// ksign = hex(HMAC-MD5(key, path + "\n" + ktime)), path being the URL's path after any
// HTTP-DNS address; key = hex(HMAC-MD5(secret, item)) for the ak2 item of the code's section
// (the code without its last digit; section N is item N-1). Refused URLs get 403.
//
// Flags: "signedcdn.ak2" (the key list served in the room fixtures), "signedcdn.keySecret".
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "tools/standin/Standin.h"

namespace standin {

class SignedCdn {
public:
    static constexpr const char* kDefaultAk2 = "kx1-ws-9f2a|kx2-dl-41c7|kx3-cc-0be5|kx4-al-7d13|kx5-tx-c6e8";
    static constexpr const char* kDefaultKeySecret = "korvel-stream-key-v1";

    explicit SignedCdn(Service& service);

    void setAk2(const std::string& ak2);
    std::string ak2() const;

    // "" when the request may be served, else why not.
    std::string verify(const std::string& uri, int64_t nowSeconds) const;
    // The key of a CDN section (1-based); "" when the list has no item for it.
    std::string keyForSection(int64_t section) const;
    static std::string hmacMd5Hex(const std::string& key, const std::string& message);

    int accepted() const;
    int refused() const;

    void handle(const Request& request, std::shared_ptr<Responder> responder);
    Reply answerHttpDns(const Request& request) const;

    // The path after a leading HTTP-DNS address segment ("/127.0.0.1:P/x" -> "/x").
    static std::string withoutAddress(const std::string& path);

private:
    Service& service_;
    mutable std::mutex mutex_;
    std::string ak2_;
    std::string secret_;
    int accepted_ = 0;
    int refused_ = 0;
};

}  // namespace standin
