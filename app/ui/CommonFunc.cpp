#include "app/ui/CommonFunc.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "app/ui/KXSafe.h"
#include "app/ui/KXString.h"
#include "p2p/core/base/MD5Checksum.h"

namespace {

// UTF-8 to UTF-16 with full validation (overlongs, surrogates and out-of-range rejected).
bool utf8ToUtf16(const std::string& in, std::u16string& out) {
    out.clear();
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    size_t n = in.size(), i = 0;
    while (i < n) {
        uint32_t c = s[i];
        int extra;
        uint32_t min;
        if (c < 0x80) { extra = 0; min = 0; }
        else if ((c & 0xE0) == 0xC0) { extra = 1; c &= 0x1F; min = 0x80; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; c &= 0x0F; min = 0x800; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; c &= 0x07; min = 0x10000; }
        else return false;
        if (extra > 0 && i + static_cast<size_t>(extra) >= n) return false;
        for (int k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += extra + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return true;
}

std::string utf16ToUtf8(const std::u16string& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        uint32_t c = in[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) out += static_cast<char>(c);
        else if (c < 0x800) { out += static_cast<char>(0xC0 | (c >> 6)); out += static_cast<char>(0x80 | (c & 0x3F)); }
        else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::mutex& randomMutex() {
    static std::mutex m;
    return m;
}
std::function<uint32_t()>& randomSource() {
    static std::function<uint32_t()> source;
    return source;
}

std::function<bool()>& orientationProvider() {
    static std::function<bool()> provider;
    return provider;
}

}  // namespace

std::optional<std::string> CommonFunc::dateEncode(const std::string& data, const std::string& key) {
    std::u16string text, keyUnits;
    if (data.empty() || key.empty()) return std::nullopt;
    if (!utf8ToUtf16(data, text) || !utf8ToUtf16(key, keyUnits) || keyUnits.empty()) return std::nullopt;
    std::string bytes(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[i] = static_cast<char>((text[i] + keyUnits[i % keyUnits.size()]) & 0xFF);
    }
    return base64Encode(bytes);
}

std::optional<std::string> CommonFunc::dateDecode(const std::string& base64, const std::string& key) {
    std::u16string keyUnits;
    if (key.empty() || !utf8ToUtf16(key, keyUnits) || keyUnits.empty()) return std::nullopt;
    auto bytes = base64Decode(base64);
    if (!bytes) return std::nullopt;
    std::u16string text(bytes->size(), u'\0');
    for (size_t i = 0; i < bytes->size(); ++i) {
        text[i] = static_cast<char16_t>((static_cast<unsigned char>((*bytes)[i]) - keyUnits[i % keyUnits.size()]) & 0xFF);
    }
    return utf16ToUtf8(text);
}

std::string CommonFunc::askIDFor(const std::tm& localDate, int32_t number) {
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &localDate);
    return std::string(date) + std::to_string(number & 0x7FFFFFFF);
}

std::string CommonFunc::getAskID() {
    uint32_t r;
    {
        std::lock_guard<std::mutex> lock(randomMutex());
        if (randomSource()) {
            r = randomSource()();
        } else {
            static std::mt19937 engine{std::random_device{}()};
            r = engine();
        }
    }
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return askIDFor(local, static_cast<int32_t>(r & 0x7FFFFFFF));
}

void CommonFunc::setRandomSource(std::function<uint32_t()> source) {
    std::lock_guard<std::mutex> lock(randomMutex());
    randomSource() = std::move(source);
}

std::string CommonFunc::md5Hash(const std::string& text) {
    return CMD5Checksum::HashBuffer(text.data(), text.size());
}

std::string CommonFunc::base64Encode(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
        uint32_t v = p[i] << 16;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> CommonFunc::base64Decode(const std::string& text) {
    std::string clean;
    for (char ch : text) {
        if (ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t') continue;
        clean += ch;
    }
    if (clean.size() % 4 != 0) return std::nullopt;
    std::string out;
    auto value = [](char ch) -> int {
        if (ch >= 'A' && ch <= 'Z') return ch - 'A';
        if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
        if (ch >= '0' && ch <= '9') return ch - '0' + 52;
        if (ch == '+') return 62;
        if (ch == '/') return 63;
        return -1;
    };
    for (size_t i = 0; i < clean.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char ch = clean[i + k];
            if (ch == '=' && i + 4 == clean.size() && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad) return std::nullopt;
            v[k] = value(ch);
            if (v[k] < 0) return std::nullopt;
        }
        uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>(n >> 16);
        if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(n & 0xFF);
    }
    return out;
}

std::string CommonFunc::urlEscape(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : text) {
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' ||
            ch == '_' || ch == '~') {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

std::string CommonFunc::escapePath(const std::string& path) {
    std::string out;
    size_t start = 0;
    while (true) {
        size_t slash = path.find('/', start);
        out += urlEscape(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

std::string CommonFunc::addQueryStringToUrlString(const std::string& url, const Json::Value& dict) {
    std::string out = url;
    if (!dict.isObject()) return out;
    for (const auto& name : dict.getMemberNames()) {
        out += out.find('?') == std::string::npos ? '?' : '&';
        out += urlEscape(name) + "=" + urlEscape(KXSafe::stringOf(dict[name]));
    }
    return out;
}

int64_t CommonFunc::getGirlCodeByEmot(const std::string& text) {
    if (text.empty()) return 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t hash = item.find('#');
        if (hash != std::string::npos) {
            std::string first = item.substr(0, hash);
            size_t secondEnd = item.find('#', hash + 1);
            std::string second = item.substr(hash + 1, secondEnd == std::string::npos ? std::string::npos : secondEnd - hash - 1);
            if (KXSafe::integerOf(Json::Value(first)) == 1) return KXSafe::integerOf(Json::Value(second));
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return 0;
}

bool CommonFunc::isEmptyString(const Json::Value& value) { return KX::isEmpty(value); }
bool CommonFunc::isEmptyString(const std::string& text) { return KX::isEmpty(text); }

bool CommonFunc::isPortrait() {
    auto& provider = orientationProvider();
    return provider ? !provider() : true;
}

void CommonFunc::setOrientationProvider(std::function<bool()> isLandscape) {
    orientationProvider() = std::move(isLandscape);
}
