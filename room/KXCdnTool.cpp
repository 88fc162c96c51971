/*
 * Turns a room's route strings into a table of codes and builds play URLs from configured
 * templates. A code without its last character names its section, which links codes to templates,
 * names and resolved addresses. requestHttpDns stores one address per section in the shared
 * instance; getLiveURLWithCdn then puts it into URLs of that section, and deleteIpByLiveUrl takes
 * it out again. The mutex guards the addresses and the values left by the last parse, so those can
 * be read from other threads.
 */
#include "room/KXCdnTool.h"

#include <cctype>
#include <set>

#include "app/ui/KXAppConfig.h"
#include "app/ui/KXSafe.h"
#include "app/ui/CommonFunc.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/io/HttpClient.h"
#include "room/KXPlayEnvironment.h"

namespace {

// Codes a P2P engine can take as its source, in order of preference.
const char* const kP2PSourceCodes[] = {"11", "12", "31", "32"};

std::string trim(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

// The result has at least one item, even for empty text, so callers may use front() unchecked.
// Empty items are kept: "11||21" gives "11", "" and "21". After the last item start becomes size +
// 1, which ends the loop.
std::vector<std::string> splitItems(const std::string& text, char separator) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        items.push_back(trim(text.substr(start, end - start)));
        start = end + 1;
    }
    return items;
}

// An item's own code: the first of its "-"-separated alternatives.
std::string codeOf(const std::string& item) { return trim(item.substr(0, item.find('-'))); }

// The search resumes after the inserted text, so a replacement that itself contains the
// placeholder is not expanded again. An empty from would match at every position and never finish.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

Json::Value defaultTemplates() {
    // Keyed by section, so codes "11" and "12" both use the entry "1".
    Json::Value templates(Json::objectValue);
    for (const char* section : {"1", "2", "3", "4", "5"}) templates[section] = "{cdnBase}cdn/{code}/live/{vid}.flv";
    return templates;
}

Json::Value defaultResolvers() {
    Json::Value resolvers(Json::objectValue);
    resolvers["1"] = "{httpDnsBase}httpdns/d?host=ws.live";
    resolvers["3"] = "{httpDnsBase}httpdns/d?host=cc.live";
    return resolvers;
}

Json::Value defaultNames() {
    Json::Value names(Json::objectValue);
    names["1"] = "网宿";
    names["2"] = "帝联";
    names["3"] = "蓝汛";
    names["4"] = "阿里云";
    names["5"] = "腾讯云";
    return names;
}

// A configured object replaces the defaults whole; they are not merged key by key. A missing value
// or one of another type gives the defaults.
Json::Value setting(const char* name, Json::Value (*fallback)()) {
    Json::Value value = KXAppConfig::shared().value(name);
    return value.isObject() ? value : fallback();
}

bool isDigits(const std::string& text) {
    if (text.empty()) return false;
    // The unsigned type matters: passing isdigit a negative char, as bytes above 127 can be, is
    // undefined.
    for (unsigned char c : text) {
        if (!std::isdigit(c)) return false;
    }
    return true;
}

}  // namespace

KXCdnTool& KXCdnTool::sharedKXCdnTool() {
    static KXCdnTool tool;
    return tool;
}

// Drops the last character and reads the rest as a number: "11" gives 1 and "123" gives 12. Codes
// that are too short or not numeric give 0. The limit of 18 digits keeps stoll within range, so it
// cannot throw.
int64_t KXCdnTool::cdnIndexWithCdn(const std::string& cdn) {
    if (cdn.size() < 2) return 0;
    std::string section = cdn.substr(0, cdn.size() - 1);
    if (!isDigits(section) || section.size() > 18) return 0;
    return std::stoll(section);
}

// Routes come in a fixed order: the first item of cdns, every item of aidcdns, then the first item
// of outcdns. The rate codes join existing routes of their section and never open a new one. With
// cdns "11-12|21", aidcdns "31" and rate "12|32" the table is {11, 12}, {31, 32}: "-12" and "21"
// are ignored, and "12" comes in through rate.
KXRouteTable KXCdnTool::parseCdnWithDict(const Json::Value& dict) {
    KXRouteTable routes;
    auto addRoute = [&routes](const std::string& item) {
        std::string code = codeOf(item);
        if (code.size() >= 2) routes.push_back({code});
    };
    std::string cdns = KXSafe::stringFor(dict, "cdns");
    if (!cdns.empty()) addRoute(splitItems(cdns, '|').front());
    for (const auto& item : splitItems(KXSafe::stringFor(dict, "aidcdns"), '|')) addRoute(item);
    bool overseas = false;
    std::string outcdns = KXSafe::stringFor(dict, "outcdns");
    if (!outcdns.empty()) {
        size_t before = routes.size();
        addRoute(splitItems(outcdns, '|').front());
        // Set only if the code was accepted. getRouteNameWithCdnArray relies on the overseas route
        // being the last one, so nothing may be added to the table after it.
        overseas = routes.size() > before;
    }
    for (const auto& item : splitItems(KXSafe::stringFor(dict, "rate"), '|')) {
        std::string code = codeOf(item);
        if (code.size() < 2) continue;
        int64_t section = cdnIndexWithCdn(code);
        for (auto& route : routes) {
            if (cdnIndexWithCdn(route.front()) != section) continue;
            bool present = false;
            for (const auto& existing : route) present = present || existing == code;
            // Codes are appended, so front() stays the code the route was opened with; the section
            // test above and the route's name depend on that.
            if (!present) route.push_back(code);
        }
    }
    // The flag and ak2 describe the table parsed last, whichever caller holds it.
    sharedKXCdnTool().setParsed(KXSafe::stringFor(dict, "ak2"), overseas);
    return routes;
}

void KXCdnTool::setParsed(const std::string& ak2, bool overseas) {
    std::lock_guard<std::mutex> lock(mutex_);
    ak2_ = ak2;
    hasOverseas_ = overseas;
}

std::string KXCdnTool::ak2() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ak2_;
}

bool KXCdnTool::hasOverseasRoute() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hasOverseas_;
}

// Looks only at the first route. The preference list is the outer loop, so its order wins over the
// route's: {12, 11} gives "11". Without a match the returned object stays as constructed.
KXSourceCdnObj KXCdnTool::getSourceURLWithCdns(const KXRouteTable& cdns, const std::string& vid) {
    KXSourceCdnObj source;
    if (cdns.empty()) return source;
    for (const char* wanted : kP2PSourceCodes) {
        for (const auto& code : cdns.front()) {
            if (code == wanted) {
                source.sourceCdn = code;
                source.sourceUrl = getLiveURLWithCdn(code, 0, vid);
                return source;
            }
        }
    }
    return source;
}

std::string KXCdnTool::getLiveURLWithCdn(const std::string& cdn, int64_t selectIndex, const std::string& vid) {
    if (vid.empty() || cdn.size() < 2) return "";
    Json::Value templates = setting("cdn.templates", defaultTemplates);
    const int64_t section = cdnIndexWithCdn(cdn);
    const std::string sectionKey = std::to_string(section);
    // A template for the full code wins over the one for its section, so a single code can be
    // configured apart from its neighbours.
    std::string pattern = KXSafe::stringFor(templates, cdn);
    if (pattern.empty()) pattern = KXSafe::stringFor(templates, sectionKey);
    if (pattern.empty()) return "";
    std::string url = replaceAll(pattern, "{cdnBase}", KXPlayEnvironment::cdnBase());
    url = replaceAll(url, "{code}", CommonFunc::urlEscape(cdn));
    url = replaceAll(url, "{quality}", std::to_string(selectIndex));
    url = replaceAll(url, "{vid}", CommonFunc::urlEscape(vid));
    std::string address = sharedKXCdnTool().httpDnsAddress(section);
    size_t scheme = url.find("://");
    if (!address.empty() && scheme != std::string::npos) url.insert(scheme + 3, address + "/");
    return url;
}

std::string KXCdnTool::deleteIpByLiveUrl(const std::string& url) {
    if (url.empty()) return "";
    std::vector<std::string> addresses;
    {
        auto& tool = sharedKXCdnTool();
        // The addresses are copied so that the lock is not held during the string work.
        std::lock_guard<std::mutex> lock(tool.mutex_);
        for (const auto& [section, address] : tool.addresses_) addresses.push_back(address);
    }
    // Only where the builder put it, and only once: the address may also be the host itself.
    std::string result = url;
    size_t scheme = result.find("://");
    if (scheme == std::string::npos) return result;
    for (const auto& address : addresses) {
        // The trailing slash is part of the comparison, so an address that is merely the beginning
        // of a longer one does not match. Since "://" was found, scheme + 3 is at most the
        // string's size and compare cannot throw.
        if (result.compare(scheme + 3, address.size() + 1, address + "/") == 0) {
            result.erase(scheme + 3, address.size() + 1);
            break;
        }
    }
    return result;
}

// Removes only the address stored for this section now; a URL built with an earlier one comes back
// unchanged.
std::string KXCdnTool::deleteIpByLiveUrl(const std::string& url, int64_t section) {
    if (url.empty()) return "";
    const std::string address = sharedKXCdnTool().httpDnsAddress(section);
    size_t scheme = url.find("://");
    if (address.empty() || scheme == std::string::npos) return url;
    std::string result = url;
    if (result.compare(scheme + 3, address.size() + 1, address + "/") == 0) result.erase(scheme + 3, address.size() + 1);
    return result;
}

// The index counts from 0 and the name from 1. With the default names, index 0 and first code "11"
// give "线路1", or "线路1 网宿" when isLength is set. An index outside the table gives an empty name.
std::string KXCdnTool::getRouteNameWithCdnArray(const KXRouteTable& cdns, int64_t routeIndex, bool isLength) {
    if (routeIndex < 0 || static_cast<uint64_t>(routeIndex) >= cdns.size()) return "";
    if (sharedKXCdnTool().hasOverseasRoute() && static_cast<uint64_t>(routeIndex) == cdns.size() - 1) return "海外线路";
    std::string name = "线路" + std::to_string(routeIndex + 1);
    if (!isLength || cdns[routeIndex].empty()) return name;
    std::string line = KXSafe::stringFor(setting("cdn.names", defaultNames),
                                         std::to_string(cdnIndexWithCdn(cdns[routeIndex].front())));
    return line.empty() ? name : name + " " + line;
}

bool KXCdnTool::isValidHttpDnsAddress(const std::string& address) {
    // Only what can stand between "://" and "/" without changing the URL's meaning.
    std::string host = address;
    size_t colon = address.find(':');
    if (colon != std::string::npos) {
        std::string port = address.substr(colon + 1);
        // The digit and length tests come first, so stoi sees at most five digits and cannot
        // throw. Ports 1 to 65535 pass.
        if (!isDigits(port) || port.size() > 5 || std::stoi(port) == 0 || std::stoi(port) > 65535) return false;
        host = address.substr(0, colon);
    }
    auto parts = splitItems(host, '.');
    if (parts.size() != 4) return false;
    for (const auto& part : parts) {
        if (!isDigits(part) || part.size() > 3 || std::stoi(part) > 255) return false;
    }
    return host.find(' ') == std::string::npos;
}

// Returns the first token that is a valid address, skipping others, and reads no more than 4096
// bytes of the reply. The last token has no separator after it, hence the take() after the loop.
std::string KXCdnTool::parseHttpDnsReply(const std::string& body) {
    std::string token;
    auto take = [&token]() {
        bool ok = isValidHttpDnsAddress(token);
        std::string found = ok ? token : "";
        token.clear();
        return found;
    };
    for (char c : body.substr(0, 4096)) {
        if (c == ';' || c == ',' || c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            std::string found = take();
            if (!found.empty()) return found;
        } else {
            token += c;
        }
    }
    return take();
}

// An empty address removes the section's entry and counts as success. An invalid one returns false
// and leaves the stored address as it was.
bool KXCdnTool::setHttpDnsAddress(int64_t section, const std::string& address) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (address.empty()) {
        addresses_.erase(section);
        return true;
    }
    if (!isValidHttpDnsAddress(address)) return false;
    addresses_[section] = address;
    return true;
}

std::string KXCdnTool::httpDnsAddress(int64_t section) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = addresses_.find(section);
    return it == addresses_.end() ? "" : it->second;
}

void KXCdnTool::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    ak2_.clear();
    hasOverseas_ = false;
    addresses_.clear();
    client_.reset();
}

void KXCdnTool::requestHttpDns(std::function<void()> done) {
    Json::Value resolvers = setting("cdn.httpDns", defaultResolvers);
    std::string base = KXAppConfig::shared().httpDnsBase();
    // Shared by the reply handlers, which run after this function's locals are gone.
    struct Pending {
        int left = 0;
        std::function<void()> done;
    };
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    // A new client on the current main loop; one still asking from an earlier call is dropped.
    client_ = std::make_unique<io::HttpClient>(base::RunLoop::main());
    client_->setDefaultTimeout(10);
    for (const auto& key : resolvers.getMemberNames()) {
        // cdnIndexWithCdn drops the last character, so a "0" is added for it to drop: key "3"
        // becomes "30" and gives section 3. Keys that are not numbers give 0 and are skipped.
        int64_t section = cdnIndexWithCdn(key + "0");
        std::string url = replaceAll(KXSafe::stringFor(resolvers, key), "{httpDnsBase}", base);
        if (section <= 0 || url.empty()) continue;
        ++pending->left;
        client_->get(url, {}, [this, section, pending](const io::HttpResponse& response) {
            // A failed request or a reply without a usable address keeps the section's earlier
            // address.
            if (response.ok() && response.status == 200) {
                std::string address = parseHttpDnsReply(response.body);
                if (!address.empty()) setHttpDnsAddress(section, address);
                else base::log(base::LogLevel::Warning, "HTTP-DNS: no usable address for section " + std::to_string(section));
            }
            // Failures count down too, so done runs once the last reply is in, whatever the
            // results.
            if (--pending->left == 0 && pending->done) pending->done();
        });
    }
    // With nothing to ask, no handler will ever run, so done is handed to the main queue here.
    if (pending->left == 0 && pending->done) base::dispatchMain(pending->done);
}
