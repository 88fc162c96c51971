/*
 * Plays a URL tracker over HTTP: it takes an XML query and answers whether the URL is known.
 * onRead gathers a request per connection, extracts the attributes, records the query and picks
 * the reply from the settings. Those settings and the records share mutex_, so they can be changed
 * while the listener is running.
 */
#include "tools/standin/UrlTracker.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>

#include <cstdlib>

namespace standin {

namespace {
// Limits the head and body together, as both gather in conn->input.
constexpr size_t kMaxRequest = 16384;

// Works in a single pass and never rescans its output, so "&amp;lt;" becomes "&lt;" and not "<".
// An ampersand that starts no listed entity is copied as it is.
std::string xmlUnescape(const std::string& text) {
    static const std::pair<const char*, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool done = false;
        if (text[i] == '&') {
            for (const auto& [name, c] : entities) {
                size_t n = std::char_traits<char>::length(name);
                if (text.compare(i, n, name) == 0) {
                    out += c;
                    i += n;
                    done = true;
                    break;
                }
            }
        }
        if (!done) out += text[i++];
    }
    return out;
}

// The value of attribute `name` in the element text ("" when absent).
std::string attribute(const std::string& body, const std::string& name) {
    // The leading blank keeps a name from matching the tail of a longer one, as "url" would in
    // "keyurl".
    std::string key = " " + name + "=\"";
    size_t at = body.find(key);
    if (at == std::string::npos) return std::string();
    size_t start = at + key.size(), end = body.find('"', start);
    return end == std::string::npos ? std::string() : xmlUnescape(body.substr(start, end - start));
}
}  // namespace

UrlTracker::UrlTracker(Service&) : conns_([this](const std::shared_ptr<Conn>& conn) { onRead(conn); }) {}

void UrlTracker::setKnown(const std::string& url, Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    known_[url] = std::move(answer);
}

void UrlTracker::setSilent(bool silent) {
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = silent;
}

// Non-empty bytes replace every reply, whatever the URL; an empty string brings back the lookup in
// known_.
void UrlTracker::setRawReply(std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    raw_ = std::move(bytes);
}

void UrlTracker::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    known_.clear();
    silent_ = false;
    raw_.clear();
    received_.clear();
}

std::vector<UrlTracker::Received> UrlTracker::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

// A null answer means the URL is unknown and gives result 0. The cdn and orgcdn attributes are
// left out when empty.
std::string UrlTracker::reply(const Answer* answer) {
    std::string element;
    if (answer) {
        element = "<Acc result=\"1\" hash=\"" + answer->hashHex + "\" size=\"" + std::to_string(answer->size) + "\"";
        if (!answer->cdn.empty()) element += " cdn=\"" + answer->cdn + "\"";
        if (!answer->orgcdn.empty()) element += " orgcdn=\"" + answer->orgcdn + "\"";
        element += "></Acc>";
    } else {
        element = "<Acc result=\"0\"></Acc>";
    }
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(element.size()) +
           "\r\n\r\n" + element;
}

void UrlTracker::onRead(const std::shared_ptr<Conn>& conn) {
    evbuffer* in = bufferevent_get_input(conn->bev);
    size_t n = evbuffer_get_length(in);
    std::string chunk(n, '\0');
    evbuffer_remove(in, chunk.data(), n);
    // The libevent buffer is emptied on each read, so a request that arrives in pieces is put
    // together here until head and body are complete.
    conn->input += chunk;
    if (conn->input.size() > kMaxRequest) {
        conns_.drop(conn);
        return;
    }
    size_t headEnd = conn->input.find("\r\n\r\n");
    if (headEnd == std::string::npos) return;
    size_t length = 0;
    size_t cl = conn->input.find("Content-Length: ");
    // A match after the head belongs to the body and is ignored. The 16 is the length of
    // "Content-Length: "; without that field the body counts as empty.
    if (cl != std::string::npos && cl < headEnd) length = std::strtoul(conn->input.c_str() + cl + 16, nullptr, 10);
    if (conn->input.size() < headEnd + 4 + length) return;
    std::string body = conn->input.substr(headEnd + 4, length);
    // The raw request is copied here, before the clear below readies the connection for its next
    // one.
    Received r{std::string(), attribute(body, "keyurl"), attribute(body, "origin"), conn->input};
    conn->input.clear();
    // "<Acc url=" has no blank before url; read it on its own.
    if (body.compare(0, 10, "<Acc url=\"") == 0) {
        // The prefix "<Acc url=\"" is 10 characters long, so the value starts at index 10.
        size_t end = body.find('"', 10);
        if (end != std::string::npos) r.url = xmlUnescape(body.substr(10, end - 10));
    }
    std::string bytes;
    bool silent = false;
    {
        // The lock is held until reply() has built its text, because it reads the answer in place
        // inside known_.
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(r);
        silent = silent_;
        if (!raw_.empty()) {
            bytes = raw_;
        } else {
            auto it = known_.find(r.url);
            bytes = reply(it == known_.end() ? nullptr : &it->second);
        }
    }
    // A silent tracker has still recorded the request, and the connection stays open either way.
    if (!silent) bufferevent_write(conn->bev, bytes.data(), bytes.size());
}

void UrlTracker::install(Service& service) {
    auto tracker = std::make_shared<UrlTracker>(service);
    // Both callbacks share ownership of the tracker, so it lives as long as either is kept. The
    // stop handler frees connections that are still open.
    tracker->port_ = service.addTcpListener("urltracker", [tracker](bufferevent* bev) { tracker->conns_.add(bev); });
    service.onStop([tracker] { tracker->conns_.closeAll(); });
    service.setFeatureState("urltracker", tracker);
}

STANDIN_FEATURE(urltracker, UrlTracker::install)

}  // namespace standin
