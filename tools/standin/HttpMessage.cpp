// Request decoding and Reply builders.
#include "tools/standin/HttpMessage.h"

#include <algorithm>
#include <cctype>

#include <json/reader.h>
#include <json/writer.h>

#include "tools/standin/Standin.h"

namespace standin {

namespace {
// Returns -1 for anything but a hex digit, which lets percentDecode tell a broken escape from a
// zero.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::string percentDecode(const std::string& text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Two more characters must follow the '%'. A cut-off or malformed escape such as "%4" or
        // "%zz" is copied through as it stands. "%41" gives 4 * 16 + 1 = 65, an "A", and the
        // loop's own step covers the third character.
        if (c == '%' && i + 2 < text.size()) {
            int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        // Only a literal '+' becomes a blank; an encoded "%2B" was handled above and stays a plus.
        out.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
    return out;
}

// Splits before decoding, so an encoded '&' or '=' inside a value does not break the pair. Empty
// pairs are skipped, a key without '=' gets an empty value, and the last of several equal keys
// wins.
StringMap parseUrlEncoded(const std::string& text) {
    StringMap out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        std::string pair = text.substr(start, end - start);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            std::string key = eq == std::string::npos ? pair : pair.substr(0, eq);
            std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
            out[percentDecode(key, true)] = percentDecode(value, true);
        }
        start = end + 1;
    }
    return out;
}

std::string toLower(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 127 can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string jsonText(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

bool parseJsonText(const std::string& text, Json::Value& out) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
}

std::string Request::header(const std::string& name) const {
    // Only the wanted name is lowered here, so the keys of headers must already be in lower case.
    auto it = headers.find(toLower(name));
    return it == headers.end() ? std::string() : it->second;
}

StringMap Request::form() const {
    std::string type = toLower(header("content-type"));
    // A prefix test, so that a trailing "; charset=utf-8" is accepted. Any other type yields an
    // empty map.
    if (type.rfind("application/x-www-form-urlencoded", 0) != 0) return {};
    return parseUrlEncoded(body);
}

StringMap Request::params() const {
    StringMap out = query;
    // Form fields overwrite query parameters of the same name.
    for (auto& [key, value] : form()) out[key] = value;
    return out;
}

Json::Value Request::json() const {
    Json::Value value;
    // An empty or malformed body gives a null value, not whatever the parser had filled in before
    // it failed.
    if (body.empty() || !parseJsonText(body, value)) return Json::Value();
    return value;
}

Reply& Reply::header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

Reply Reply::json(const Json::Value& value, int status) {
    return bytes(jsonText(value), "application/json; charset=utf-8").withStatus(status);
}

Reply Reply::text(std::string body, int status, std::string contentType) {
    return bytes(std::move(body), std::move(contentType)).withStatus(status);
}

Reply Reply::bytes(std::string body, std::string contentType) {
    Reply reply;
    reply.body = std::move(body);
    reply.header("Content-Type", std::move(contentType));
    return reply;
}

// code goes into the JSON body and is independent of the HTTP status, so an error code can travel
// with status 200.
Reply Reply::envelope(int code, const std::string& message, const Json::Value& data, int status) {
    Json::Value value(Json::objectValue);
    value["code"] = code;
    value["message"] = message;
    value["data"] = data;
    return json(value, status);
}

// Callable on temporaries only, which lets the builders above move the body along instead of
// copying it.
Reply Reply::withStatus(int newStatus) && {
    status = newStatus;
    return std::move(*this);
}

}  // namespace standin
