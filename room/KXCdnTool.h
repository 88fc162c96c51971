#pragma once
// The CDN route table and the stream URLs built from it. A route is a list of CDN codes: the
// route's own code first, then the extra quality codes of the same CDN section; the index in
// the route is the quality index. A code's section is the code without its last digit.
//
// URL templates, HTTP-DNS resolvers and route names are deployment settings (KXAppConfig):
//   "cdn.templates"  {code or section: template}, placeholders {cdnBase} {code} {vid} {quality}
//   "cdn.httpDns"    {section: resolver URL}, placeholders {httpDnsBase}
//   "cdn.names"      {section: line name}
// The defaults point every section 1-5 at the CDN host ("hosts.cdn", else the API host) and
// resolve sections 1 and 3 through HTTP-DNS.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

namespace io {
class HttpClient;
}

using KXRouteTable = std::vector<std::vector<std::string>>;

// The address handed to a P2P engine: the first P2P-capable code of the first route.
struct KXSourceCdnObj {
    std::string sourceCdn;
    std::string sourceUrl;
};

class KXCdnTool {
public:
    static KXCdnTool& sharedKXCdnTool();

    // Routes from the first "cdns" item, each "aidcdns" item, then the first "outcdns" item
    // (the overseas route, last); each "rate" code joins every route of its section. Codes
    // shorter than 2 characters are skipped. Keeps "ak2" and whether an overseas route exists.
    static KXRouteTable parseCdnWithDict(const Json::Value& dict);
    static KXSourceCdnObj getSourceURLWithCdns(const KXRouteTable& cdns, const std::string& vid);
    // The unsigned URL of a code; "" without a template or stream id. The HTTP-DNS address of
    // the code's section, when one is known, follows "://".
    static std::string getLiveURLWithCdn(const std::string& cdn, int64_t selectIndex, const std::string& vid);
    // Removes a known HTTP-DNS address (with its "/") from just after "://".
    static std::string deleteIpByLiveUrl(const std::string& url);
    // The same for one CDN section's address only (a URL built for that section).
    static std::string deleteIpByLiveUrl(const std::string& url, int64_t section);
    // The code's section (the code without its last digit); 0 for a code shorter than 2.
    static int64_t cdnIndexWithCdn(const std::string& cdn);
    // "线路N" (or, with isLength, "线路N 网宿"); the overseas route is "海外线路"; "" outside.
    static std::string getRouteNameWithCdnArray(const KXRouteTable& cdns, int64_t routeIndex, bool isLength);

    std::string ak2() const;
    bool hasOverseasRoute() const;

    // Asks every configured resolver for its section's address (start-up). Replies are plain
    // text; the first "a.b.c.d" or "a.b.c.d:port" token is taken, anything else is dropped.
    // done runs on the main loop once every resolver answered or failed.
    void requestHttpDns(std::function<void()> done = nullptr);
    // "" clears it. Only an IPv4 address with an optional port is accepted.
    bool setHttpDnsAddress(int64_t section, const std::string& address);
    std::string httpDnsAddress(int64_t section) const;
    // Clears key list, overseas flag and addresses (tests).
    void reset();

    static bool isValidHttpDnsAddress(const std::string& address);
    static std::string parseHttpDnsReply(const std::string& body);

private:
    KXCdnTool() = default;
    void setParsed(const std::string& ak2, bool overseas);

    mutable std::mutex mutex_;
    std::string ak2_;
    bool hasOverseas_ = false;
    std::map<int64_t, std::string> addresses_;
    std::unique_ptr<io::HttpClient> client_;
};
