/*
 * Checks signed stream URLs and passes the good ones to the plain live handler. `handle` gives the
 * raw URI and the current time to `verify`, which drops any address segment, picks a key by the
 * line code and compares HMACs; an empty reason means accepted. The mutex guards the key list and
 * the counters, so other threads can change the list or read the counts while requests are served.
 */
#include "tools/standin/SignedCdn.h"

#include <cctype>
#include <ctime>

#include "tools/standin/Cdn.h"

extern "C" {
#include <libavutil/hmac.h>
}

namespace standin {

namespace {
constexpr const char* kCdnPrefix = "/cdn/";
constexpr const char* kHttpDnsPath = "/httpdns/";

// The limit of 18 digits keeps a later `std::stoll` in range, since int64_t holds every 18-digit
// number. Signs and spaces fail too.
bool isDigits(const std::string& text) {
    if (text.empty() || text.size() > 18) return false;
    for (unsigned char c : text) {
        if (!std::isdigit(c)) return false;
    }
    return true;
}

// Query value of name in a raw query text (values here are plain digits and hex).
std::string queryValue(const std::string& query, const std::string& name) {
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string pair = query.substr(start, end - start);
        if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
        start = end + 1;
    }
    return "";
}

std::string trim(const std::string& text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}
}  // namespace

// The flags are read once, here; later changes to the list go through `setAk2`.
SignedCdn::SignedCdn(Service& service)
    : service_(service),
      ak2_(service.flag("signedcdn.ak2", kDefaultAk2)),
      secret_(service.flag("signedcdn.keySecret", kDefaultKeySecret)) {}

void SignedCdn::setAk2(const std::string& ak2) {
    std::lock_guard<std::mutex> lock(mutex_);
    ak2_ = ak2;
}

std::string SignedCdn::ak2() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ak2_;
}

// Gives 32 lower-case hex digits, or "" when the allocation or the calculation fails (a negative
// `n` skips the loop).
std::string SignedCdn::hmacMd5Hex(const std::string& key, const std::string& message) {
    AVHMAC* hmac = av_hmac_alloc(AV_HMAC_MD5);
    if (!hmac) return "";
    uint8_t digest[16];
    int n = av_hmac_calc(hmac, reinterpret_cast<const uint8_t*>(message.data()), static_cast<unsigned>(message.size()),
                         reinterpret_cast<const uint8_t*>(key.data()), static_cast<unsigned>(key.size()), digest,
                         sizeof digest);
    av_hmac_free(hmac);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string SignedCdn::keyForSection(int64_t section) const {
    // `ak2()` takes the non-recursive mutex itself, so it must be called before the lock below,
    // not inside it.
    std::string list = ak2();
    std::string secret;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        secret = secret_;
    }
    int64_t index = 0;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find('|', start);
        if (end == std::string::npos) end = list.size();
        // Counting starts at 1, so section 0 finds nothing. Empty items still use up a number: in
        // "a||c", section 2 gives "" and section 3 gives the key for "c".
        if (++index == section) {
            std::string item = trim(list.substr(start, end - start));
            return item.empty() ? "" : hmacMd5Hex(secret, item);
        }
        start = end + 1;
    }
    return "";
}

std::string SignedCdn::withoutAddress(const std::string& path) {
    // "/a.b.c.d:port/..." (digits, dots, one colon) is an HTTP-DNS address segment.
    size_t next = path.find('/', 1);
    const std::string segment = path.substr(1, next == std::string::npos ? std::string::npos : next - 1);
    const size_t colon = segment.find(':');
    if (path.empty() || path[0] != '/' || colon == std::string::npos || colon == 0 || colon + 1 == segment.size() ||
        segment.find_first_not_of("0123456789.:") != std::string::npos || segment.find(':', colon + 1) != std::string::npos)
        return path;
    return next == std::string::npos ? "/" : path.substr(next);
}

std::string SignedCdn::verify(const std::string& uri, int64_t nowSeconds) const {
    size_t q = uri.find('?');
    std::string path = withoutAddress(uri.substr(0, q));
    std::string query = q == std::string::npos ? "" : uri.substr(q + 1);
    if (path.rfind(kCdnPrefix, 0) != 0) return "not a CDN line path";
    size_t codeEnd = path.find('/', std::string(kCdnPrefix).size());
    if (codeEnd == std::string::npos) return "no stream";
    std::string code = path.substr(std::string(kCdnPrefix).size(), codeEnd - std::string(kCdnPrefix).size());
    // Two digits at least, because the last one is cut off below and `std::stoll` throws on an
    // empty string.
    if (code.size() < 2 || !isDigits(code)) return "bad CDN code";
    // Code "21" gives section 2, the second item of the list.
    std::string key = keyForSection(std::stoll(code.substr(0, code.size() - 1)));
    if (key.empty()) return "no key for this line";
    std::string time = queryValue(query, "ktime");
    std::string sign = queryValue(query, "ksign");
    // An empty `ksign` must stop here: a failed HMAC also gives "", and the two would compare as
    // equal.
    if (!isDigits(time) || sign.empty()) return "unsigned";
    // A URL is still good in the very second named by `ktime`.
    if (std::stoll(time) < nowSeconds) return "expired";
    // The signature covers the path and `ktime` only, so other query parameters may change freely.
    std::string expected = hmacMd5Hex(key, path + "\n" + time);
    if (expected.size() != sign.size()) return "bad signature";
    unsigned diff = 0;
    // Collects the differences of all characters instead of stopping at the first. The comparison
    // is case-sensitive, so upper-case hex is refused.
    for (size_t i = 0; i < expected.size(); ++i) diff |= static_cast<unsigned>(expected[i] ^ sign[i]);
    return diff == 0 ? "" : "bad signature";
}

int SignedCdn::accepted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

int SignedCdn::refused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refused_;
}

void SignedCdn::handle(const Request& request, std::shared_ptr<Responder> responder) {
    std::string reason = verify(request.uri, static_cast<int64_t>(std::time(nullptr)));
    {
        // The lock ends before any reply or forwarding. A signed URL without "/live/" counts as
        // accepted although it gets 404 below.
        std::lock_guard<std::mutex> lock(mutex_);
        ++(reason.empty() ? accepted_ : refused_);
    }
    if (!reason.empty()) {
        responder->reply(Reply::text("refused: " + reason + "\n", 403));
        return;
    }
    // "/cdn/<code>/live/<name>.flv" is served as the plain live stream "/live/<name>.flv".
    std::string path = withoutAddress(request.path);
    size_t live = path.find("/live/", std::string(kCdnPrefix).size());
    if (live == std::string::npos) {
        responder->reply(Reply::text("no such stream\n", 404));
        return;
    }
    // Only `path` changes in the copy; `uri` and `query` keep the signed form.
    Request forwarded = request;
    forwarded.path = path.substr(live);
    service_.cdn().handle(forwarded, responder);
}

Reply SignedCdn::answerHttpDns(const Request&) const {
    return Reply::text(service_.host() + ":" + std::to_string(service_.httpPort()) + "\n");
}

namespace {
void installSignedCdn(Service& service) {
    auto cdn = std::make_shared<SignedCdn>(service);
    auto handler = [cdn](const Request& request, std::shared_ptr<Responder> responder) { cdn->handle(request, responder); };
    service.addHttpAsyncHandler(kCdnPrefix, handler);
    // Catches URLs that start with the address segment, which the "/cdn/" prefix would not match.
    service.addHttpAsyncHandler("/" + service.host() + ":", handler);
    service.addHttpHandler(kHttpDnsPath, [cdn](const Request& request) { return cdn->answerHttpDns(request); });
    service.setFeatureState("signedcdn", cdn);
}
}  // namespace

STANDIN_FEATURE(signedcdn, installSignedCdn)

}  // namespace standin
