/*
 * Answers requests under "/api/" and lets callers change those answers while the server runs. A
 * request passes through answer(), which takes the first source that has something: an override
 * for the path, a built-in handler, then a file in the "api" fixture folder, and ends in a 404
 * envelope. Overrides and built-ins are keyed by paths without leading slashes and guarded by one
 * mutex, which is released before a handler runs or a file is read. The query methods read the
 * service's request log and keep no record of their own.
 */
#include "tools/standin/Api.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/standin/ApiAccount.h"
#include "tools/standin/Pictures.h"
#include "tools/standin/HttpMessage.h"

namespace standin {

namespace {
// Request paths carry the leading slash, normalised ones do not, so fixtureReply() drops the first
// character before comparing.
constexpr const char* kPrefix = "/api/";

// Leaves out unchanged on failure, and an empty file counts as success. The error_code overload
// makes a failed lookup return false, not throw.
bool readText(const std::filesystem::path& path, std::string& out) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Only plain relative segments: a request path never reaches outside the fixture folder.
bool safeRelative(const std::string& relative) {
    if (relative.empty() || relative.find('\0') != std::string::npos || relative.find('\\') != std::string::npos)
        return false;
    // Compares whole segments, so "a/../b" is refused while "a..b" passes.
    for (auto& part : std::filesystem::path(relative)) {
        std::string segment = part.string();
        if (segment == ".." || segment == "." || segment == "/") return false;
    }
    return relative[0] != '/';
}

// Fixtures cannot know the port: "{standin}" at the start of a text stands for this server.
void fillBase(Json::Value& value, const std::string& base) {
    static const std::string kToken = "{standin}";
    if (value.isString()) {
        std::string text = value.asString();
        // Replaces the token only at the very start; one further inside a text stays as written.
        // Object keys are not touched.
        if (text.rfind(kToken, 0) == 0) value = base + text.substr(kToken.size());
    } else if (value.isArray() || value.isObject()) {
        for (auto& child : value) fillBase(child, base);
    }
}

// A fixture object with its own "code" member is sent as the whole body. Anything else, arrays
// included, becomes the data of a success envelope, so a payload that needs a "code" field must be
// written with its envelope.
Reply jsonFixture(const std::string& text, const std::string& name, const std::string& base) {
    Json::Value value;
    if (!parseJsonText(text, value))
        return Reply::envelope(500, "stand-in fixture is not JSON: " + name, Json::Value(), 500);
    fillBase(value, base);
    if (value.isObject() && value.isMember("code")) return Reply::json(value);
    return Reply::envelope(0, "ok", value);
}

// Keeps empty parts, so n dashes give n + 1 parts: "a--b" yields "a", "" and "b".
std::vector<std::string> splitDashes(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t dash; (dash = text.find('-', start)) != std::string::npos; start = dash + 1) {
        parts.push_back(text.substr(start, dash - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

bool wholeNumber(const std::string& text, long& out) {
    // The limit of six digits keeps std::stol from throwing on overflow. Zero passes here and is
    // refused by pagedFixture().
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stol(text);
    return true;
}

// One page of a "_pages.json" list for a file name (without ".json") that fits its pattern.
bool pagedFixture(const std::string& text, const std::string& stem, Reply& reply) {
    Json::Value pages;
    if (!parseJsonText(text, pages) || !pages.isObject() || !pages["name"].isString() || !pages["items"].isString() ||
        !pages["list"].isArray()) {
        return false;
    }
    auto pattern = splitDashes(pages["name"].asString());
    auto parts = splitDashes(stem);
    // "{any}" therefore stands for exactly one part between dashes, never for several.
    if (pattern.size() != parts.size()) return false;
    // The zeros also catch a pattern that lacks "{size}" or "{page}": the check after the loop
    // then fails.
    long size = 0, page = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (pattern[i] == "{size}") {
            if (!wholeNumber(parts[i], size)) return false;
        } else if (pattern[i] == "{page}") {
            if (!wholeNumber(parts[i], page)) return false;
        } else if (pattern[i] != "{any}" && pattern[i] != parts[i]) {
            return false;
        }
    }
    if (size < 1 || page < 1) return false;
    const Json::Value& list = pages["list"];
    Json::Value items(Json::arrayValue);
    // With name "hot-{size}-{page}", the stem "hot-20-3" takes indexes 40 to 59; a list of 45
    // entries gives 40 to 44. A page just past the end is still a success, with no items.
    for (Json::ArrayIndex i = Json::ArrayIndex((page - 1) * size); i < list.size() && long(i) < page * size; ++i) {
        items.append(list[i]);
    }
    Json::Value data(Json::objectValue);
    // The length of the whole list, not of this page.
    data["cnt"] = Json::UInt(list.size());
    data[pages["items"].asString()] = items;
    reply = Reply::envelope(0, "ok", data);
    return true;
}
}  // namespace

Api::Api(Service& service) : service_(service) {}

std::string Api::normalise(const std::string& path) {
    size_t start = 0;
    while (start < path.size() && path[start] == '/') ++start;
    return path.substr(start);
}

// Sends the body as it is, without the envelope that setData() adds. The delay is stored in the
// reply, and a positive setDelay() for the path takes precedence over it.
void Api::setReply(const std::string& path, const Json::Value& body, int status, int delayMs) {
    Reply reply = Reply::json(body, status);
    reply.delayMs = delayMs;
    setRawReply(path, std::move(reply));
}

void Api::setData(const std::string& path, const Json::Value& data) { setRawReply(path, Reply::envelope(0, "ok", data)); }

void Api::setError(const std::string& path, int code, const std::string& message, const Json::Value& data) {
    setRawReply(path, Reply::envelope(code, message, data));
}

// A delay set earlier for the path survives, as only the reply and the handler are replaced.
void Api::setRawReply(const std::string& path, Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& entry = overrides_[normalise(path)];
    entry.hasReply = true;
    entry.reply = std::move(reply);
    // answer() looks at the handler first, so an old one left here would hide the new reply.
    entry.handler = nullptr;
}

void Api::setHandler(const std::string& path, HttpHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& entry = overrides_[normalise(path)];
    entry.hasReply = false;
    entry.handler = std::move(handler);
}

// May create an entry with neither reply nor handler, which only slows the built-in or fixture
// answer. As an exact entry it also takes the place of a wildcard that matched the path. Zero or
// less stores -1, which leaves the reply's own delay in force.
void Api::setDelay(const std::string& path, int delayMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    overrides_[normalise(path)].delayMs = delayMs > 0 ? delayMs : -1;
}

// Drops the reply, handler and delay together. A wildcard entry goes only when its own pattern,
// star included, is passed.
void Api::clearReply(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    overrides_.erase(normalise(path));
}

void Api::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    overrides_.clear();
}

void Api::setBuiltin(const std::string& path, HttpHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    builtins_[normalise(path)] = std::move(handler);
}

// The caller must hold mutex_ and pass a normalised path; the pointer is good only while the lock
// is held. An exact key wins over wildcards, where "*" counts only as the last character.
const Api::Override* Api::find(const std::string& path) const {
    auto it = overrides_.find(path);
    if (it != overrides_.end()) return &it->second;
    const Override* best = nullptr;
    size_t bestLength = 0;
    for (auto& [pattern, entry] : overrides_) {
        if (pattern.empty() || pattern.back() != '*') continue;
        std::string stem = pattern.substr(0, pattern.size() - 1);
        if (path.rfind(stem, 0) == 0 && (!best || stem.size() >= bestLength)) {
            best = &entry;
            bestLength = stem.size();
        }
    }
    return best;
}

bool Api::fromFixture(const std::string& relative, Reply& reply) const {
    namespace fs = std::filesystem;
    if (!safeRelative(relative)) return false;
    fs::path root = fs::path(service_.fixturePath("api"));
    std::string base = service_.baseUrl();
    base.pop_back();  // fixtures write "{standin}/pictures/..."
    std::string text;
    bool endsJson = relative.size() >= 5 && relative.compare(relative.size() - 5, 5, ".json") == 0;
    // "user/info" and "user/info.json" both read info.json.
    if (readText(root / (endsJson ? relative : relative + ".json"), text)) {
        reply = jsonFixture(text, relative, base);
        return true;
    }
    if (readText(root / (relative + ".txt"), text)) {
        reply = Reply::text(text);
        return true;
    }
    // Reached only when the page has no file of its own, so a single page can be replaced by
    // adding that file.
    const fs::path file(relative);
    if (endsJson && readText(root / file.parent_path() / "_pages.json", text) &&
        pagedFixture(text, file.stem().string(), reply)) {
        return true;
    }
    // The nearest default wins: "a/b/c" tries a/b, then a, then the root folder.
    for (fs::path dir = file.parent_path();; dir = dir.parent_path()) {
        if (readText(root / dir / "_default.json", text)) {
            reply = jsonFixture(text, (dir / "_default.json").string(), base);
            return true;
        }
        // Tested after the read so that the root default is tried too. The parent of an empty path
        // is empty, so without this the loop would not end.
        if (dir.empty()) break;
    }
    return false;
}

void Api::setBuiltinHandler(const std::string& path, HttpHandler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    builtins_[normalise(path)] = std::move(handler);
}

// Skips overrides and built-ins and takes no lock.
Reply Api::fixtureReply(const std::string& path) const {
    const std::string normalised = normalise(path);
    const std::string prefix = std::string(kPrefix).substr(1);
    Reply reply;
    if (normalised.rfind(prefix, 0) == 0 && fromFixture(normalised.substr(prefix.size()), reply)) return reply;
    return Reply::envelope(404, "not found: /" + normalised, Json::Value(), 404);
}

Reply Api::answer(const Request& request) {
    std::string path = normalise(request.path);
    Reply reply;
    HttpHandler handler;
    int delayMs = -1;
    bool haveReply = false;
    {
        // Copies the handler or reply out under the lock. The handler runs after release, so it
        // can call setters of this Api without deadlock, and a concurrent clearReply() cannot pull
        // the entry away.
        std::lock_guard<std::mutex> lock(mutex_);
        if (const Override* entry = find(path)) {
            delayMs = entry->delayMs;
            if (entry->handler) {
                handler = entry->handler;
            } else if (entry->hasReply) {
                reply = entry->reply;
                haveReply = true;
            }
        }
        // An entry that holds just a delay falls through to here.
        if (!handler && !haveReply) {
            auto builtin = builtins_.find(path);
            if (builtin != builtins_.end()) handler = builtin->second;
        }
    }
    if (handler) {
        reply = handler(request);
    } else if (!haveReply) {
        reply = fixtureReply(path);
    }
    if (delayMs > 0) reply.delayMs = delayMs;
    return reply;
}

// An empty path returns the whole "/api/" log; otherwise the match is exact and a star has no
// special meaning.
std::vector<Request> Api::requests(const std::string& path) const {
    std::vector<Request> out;
    std::string wanted = "/" + normalise(path);
    for (auto& request : service_.requests()) {
        if (request.path.rfind(kPrefix, 0) != 0) continue;
        if (!path.empty() && request.path != wanted) continue;
        out.push_back(request);
    }
    return out;
}

// Gives a default Request when nothing matched; requestCount() tells the two cases apart.
Request Api::lastRequest(const std::string& path) const {
    auto list = requests(path);
    return list.empty() ? Request() : list.back();
}

size_t Api::requestCount(const std::string& path) const { return requests(path).size(); }

// Covers overrides only, wildcards included; an entry with just a delay, a built-in or a fixture
// gives false.
bool Api::hasReply(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Override* entry = find(normalise(path));
    return entry && (entry->hasReply || entry->handler);
}

// Reports the setDelay() value, not a delay carried inside a reply.
int Api::delayFor(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Override* entry = find(normalise(path));
    return entry && entry->delayMs > 0 ? entry->delayMs : 0;
}

namespace {
void installApi(Service& service) {
    auto api = std::make_shared<Api>(service);
    installAccountHandlers(*api);
    installPictures(service);
    // The lambda shares ownership, so the Api lives as long as the handler that uses it.
    service.addHttpHandler(kPrefix, [api](const Request& request) { return api->answer(request); });
    service.setFeatureState("api", api);
}
}  // namespace

STANDIN_FEATURE(api, installApi)

Api& Service::api() {
    // The name must match the one installApi() stores under; if no such state is found, the
    // process aborts.
    auto api = feature<Api>("api");
    if (!api) std::abort();
    return *api;
}

}  // namespace standin
