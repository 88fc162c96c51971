#include "tools/standin/FrontTracker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace standin {
namespace {

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void be32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char(v >> shift));
}

void be16(std::string& s, uint16_t v) {
    s.push_back(char(v >> 8));
    s.push_back(char(v));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding without turning '+' into a blank: the client id is Base64.
std::string decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out.push_back(char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::map<std::string, std::string> rawQuery(const std::string& uri) {
    std::map<std::string, std::string> out;
    size_t q = uri.find('?');
    if (q == std::string::npos) return out;
    std::string rest = uri.substr(q + 1);
    size_t start = 0;
    while (start <= rest.size()) {
        size_t amp = rest.find('&', start);
        if (amp == std::string::npos) amp = rest.size();
        std::string pair = rest.substr(start, amp - start);
        size_t eq = pair.find('=');
        if (!pair.empty()) out[decode(pair.substr(0, eq))] = eq == std::string::npos ? "" : decode(pair.substr(eq + 1));
        start = amp + 1;
    }
    return out;
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::string& in) {
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
        for (int k = 3; k >= 0; --k) out.push_back(kAlphabet[(v >> (6 * k)) & 63]);
    }
    if (i < in.size()) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16 | (i + 1 < in.size() ? uint32_t(uint8_t(in[i + 1])) << 8 : 0);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string unbase64(const std::string& in) {
    std::string out;
    uint32_t v = 0;
    int bits = 0;
    for (char c : in) {
        const char* at = c ? std::strchr(kAlphabet, c) : nullptr;
        if (!at) break;
        v = (v << 6) | uint32_t(at - kAlphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((v >> bits) & 0xFF));
        }
    }
    return out;
}

int64_t keyOf(const std::string& s) {
    const size_t n = s.size();
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        uint64_t si = uint8_t(s[i]);
        uint64_t ci = uint8_t(s[(uint64_t(i) * i) % n]);
        uint64_t inner = si * (i + 2) * ci;
        sum += si * (i + (i + 1) * (i + 1) * ci) + inner * inner * (i + 2);
    }
    return int64_t(sum);
}

}  // namespace

FrontTracker::FrontTracker(Service& service) : service_(service) {}

std::string FrontTracker::url() const { return "http://" + service_.host() + ":" + std::to_string(service_.httpPort()) + kPath; }

long long FrontTracker::requestKey(const std::string& id, const std::string& keyText) {
    return (long long)(uint64_t(keyOf(id + kKeySalt)) + uint64_t(keyOf(keyText + kKeySalt)));
}

std::string FrontTracker::entryFor(const std::string& plain) { return base64(plain); }

void FrontTracker::setShare(double share) {
    std::lock_guard<std::mutex> g(mutex_);
    share_ = share;
}

void FrontTracker::setDeadPeers(int count) {
    std::lock_guard<std::mutex> g(mutex_);
    deadPeers_ = count;
}

void FrontTracker::setSilent(bool silent) {
    std::lock_guard<std::mutex> g(mutex_);
    silent_ = silent;
}

void FrontTracker::setRefuseJoin(bool refuse) {
    std::lock_guard<std::mutex> g(mutex_);
    refuseJoin_ = refuse;
}

void FrontTracker::setMaxPeers(size_t n) {
    std::lock_guard<std::mutex> g(mutex_);
    maxPeers_ = n;
}

void FrontTracker::forgetClients() {
    std::lock_guard<std::mutex> g(mutex_);
    clients_.clear();
}

void FrontTracker::reset() {
    std::lock_guard<std::mutex> g(mutex_);
    share_ = 0.05;
    deadPeers_ = 0;
    silent_ = false;
    refuseJoin_ = false;
    maxPeers_ = 40;
    clients_.clear();
    seen_.clear();
}

std::vector<FrontTracker::Client> FrontTracker::clients(const std::string& src) const {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = clients_.find(src);
    return it == clients_.end() ? std::vector<Client>{} : it->second;
}

std::vector<FrontTracker::Seen> FrontTracker::seen() const {
    std::lock_guard<std::mutex> g(mutex_);
    return seen_;
}

std::vector<FrontTracker::Seen> FrontTracker::seen(const std::string& msg) const {
    std::vector<Seen> out;
    for (const Seen& s : seen())
        if (s.msg == msg) out.push_back(s);
    return out;
}

// Under the mutex.
std::string FrontTracker::answer(const std::string& msg, const std::string& src, const std::string& id, bool* ok) {
    *ok = true;
    auto& list = clients_[src];
    int32_t& srcidx = sources_[src];
    if (srcidx == 0) srcidx = nextSource_++;
    int64_t now = steadyMs();
    // Clients silent for a minute have left without a goodbye.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Client& c) { return now - c.heardMs > 60000; }),
               list.end());
    auto self = std::find_if(list.begin(), list.end(), [&](const Client& c) { return c.id == id; });
    std::string body;
    if (msg == "exit") {
        if (self != list.end()) list.erase(self);
        return body;
    }
    if (msg == "join") {
        if (refuseJoin_) {
            be32(body, 0xFFFFFFFFu);
            be32(body, 0xFFFFFFFFu);
            return body;
        }
        if (self == list.end()) {
            Client c;
            c.id = id;
            c.plain = unbase64(id);
            c.uidx = nextClient_++;
            list.push_back(c);
            self = list.end() - 1;
        }
    }
    if (self == list.end()) {
        // Not known (never joined, or forgotten): the client must join again.
        be32(body, 0xFFFFFFFFu);
        be32(body, 0xFFFFFFFFu);
        if (msg == "htbt") be16(body, 0);
        return body;
    }
    self->heardMs = now;
    be32(body, uint32_t(srcidx));
    be32(body, uint32_t(self->uidx));
    if (msg == "htbt") {
        char json[64];
        std::snprintf(json, sizeof json, "{\"r_ij_r\":%g}", share_);
        std::string text = json;
        be16(body, uint16_t(text.size()));
        body += text;
        body.push_back('\0');
        return body;
    }
    std::vector<std::string> entries;
    for (auto it = list.rbegin(); it != list.rend() && entries.size() < maxPeers_; ++it)
        if (it->id != id) entries.push_back(it->id);
    for (int i = 0; i < deadPeers_; ++i) {
        // Loopback ports below 1024 that no test binds.
        std::string plain = "127.0.0.1:" + std::to_string(9 + i) + ":127.0.0.1:" + std::to_string(9 + i);
        entries.push_back(base64(plain));
    }
    for (const std::string& e : entries) {
        if (msg == "join") {
            be16(body, uint16_t(e.size()));
        } else {
            be32(body, uint32_t(e.size()));
        }
        body += e;
    }
    return body;
}

void FrontTracker::handle(const Request& request, std::shared_ptr<Responder> responder) {
    auto q = rawQuery(request.uri);
    Seen s;
    s.msg = q["msg"];
    s.src = q["src"];
    s.id = q["id"];
    s.srcidx = std::atoi(q["srcidx"].c_str());
    s.uidx = std::atoi(q["uidx"].c_str());
    s.key = std::atoll(q["key"].c_str());
    s.keyOk = s.key == requestKey(s.id, "");
    s.atMs = steadyMs();
    std::string body;
    bool ok = true;
    {
        std::lock_guard<std::mutex> g(mutex_);
        seen_.push_back(s);
        if (seen_.size() > 5000) seen_.erase(seen_.begin());
        if (silent_) {
            held_.push_back(std::move(responder));
            return;
        }
        bool known = s.msg == "join" || s.msg == "htbt" || s.msg == "rqstpeer" || s.msg == "exit";
        if (!known || s.src.empty() || s.id.empty()) {
            ok = false;
        } else if (s.keyOk) {
            body = answer(s.msg, s.src, s.id, &ok);
        }
    }
    if (!ok) {
        responder->reply(Reply::text("bad request", 400));
        return;
    }
    if (!s.keyOk) {
        responder->reply(Reply::text("bad key", 403));
        return;
    }
    responder->reply(Reply::bytes(body, "application/octet-stream"));
}

void FrontTracker::install(Service& service) {
    auto tracker = std::make_shared<FrontTracker>(service);
    service.addHttpAsyncHandler(kPath, [tracker](const Request& request, std::shared_ptr<Responder> responder) {
        tracker->handle(request, std::move(responder));
    });
    service.onStop([tracker] { tracker->held_.clear(); });
    service.setFeatureState("fronttracker", tracker);
}

}  // namespace standin

STANDIN_FEATURE(fronttracker, standin::FrontTracker::install)
