/*
 * Plays back scripted HTTP/1.0 replies, one request per connection. onRead gathers bytes until the
 * head and the announced body are in, then answer records the request, looks up the script for its
 * path and turns it into a list of (bytes, delay) steps. sendSteps writes these in order, and
 * finish or onWrite closes the connection once the output has drained. Scripts and recorded
 * requests are shared with other threads under mutex_, while connection state is used without a
 * lock and so belongs to the loop thread alone.
 */
#include "tools/standin/Http10Server.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace standin {

namespace {
std::string gzipMember(const std::string& in) {
    z_stream zs{};
    // 31 = 15 window bits + 16: a gzip wrapper instead of a zlib one.
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream, since the bound depends on its settings. With
    // room for the worst case, the single Z_FINISH call below can write the whole member, and
    // total_out then gives its real length.
    std::string out(deflateBound(&zs, uLong(in.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}
}  // namespace

Http10Server::Script Http10Server::Script::ok(std::string body) {
    Script s;
    s.body = std::move(body);
    return s;
}

Http10Server::Script Http10Server::Script::reply(int code, std::string reason, std::string body) {
    Script s;
    s.status = code;
    s.reason = std::move(reason);
    s.body = std::move(body);
    return s;
}

// The reason stays "Found" whatever the code, so redirect(url, 301) sends "301 Found".
Http10Server::Script Http10Server::Script::redirect(std::string location, int code) {
    Script s = reply(code, "Found");
    s.headers.emplace_back("Location", std::move(location));
    return s;
}

Http10Server::Http10Server(Service& service)
    : service_(service),
      conns_([this](const std::shared_ptr<Conn>& conn) { onRead(conn); },
             [this](const std::shared_ptr<Conn>& conn) { onWrite(conn); }) {}

std::string Http10Server::url(const std::string& path) const { return "http://" + service_.host() + ":" + std::to_string(port_) + path; }

void Http10Server::route(const std::string& path, Script script) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = std::move(script);
}

void Http10Server::clearRoutes() {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_.clear();
}

std::vector<Http10Server::Received> Http10Server::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

size_t Http10Server::count(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_t(std::count_if(received_.begin(), received_.end(), [&](const Received& r) { return r.path == path; }));
}

void Http10Server::accept(bufferevent* bev) { conns_.add(bev); }

void Http10Server::onRead(const std::shared_ptr<Conn>& conn) {
    evbuffer* input = bufferevent_get_input(conn->bev);
    size_t n = evbuffer_get_length(input);
    std::string chunk(n, '\0');
    evbuffer_remove(input, chunk.data(), n);
    // The input is drained before this test, so late bytes do not pile up in the buffer.
    if (conn->answered) return;  // bytes after the request are ignored
    conn->in += chunk;
    size_t end = conn->in.find("\r\n\r\n");
    if (end == std::string::npos) {
        // Limits only a head that has not ended yet; the body is not counted here.
        if (conn->in.size() > 64 * 1024) conns_.drop(conn);
        return;
    }
    size_t want = 0;
    std::string lower = conn->in.substr(0, end);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // 17 is the length of the searched key with its line break and colon. strtoul skips the blanks
    // after it, and without the header want stays 0.
    if (size_t cl = lower.find("\r\ncontent-length:"); cl != std::string::npos)
        want = size_t(std::strtoul(lower.c_str() + cl + 17, nullptr, 10));
    // With the blank line found at 60 and a Content-Length of 5, the request is complete at 60 + 4
    // + 5 = 69 bytes. Until then each read comes back through here.
    if (conn->in.size() < end + 4 + want) return;
    answer(conn);
}

void Http10Server::answer(const std::shared_ptr<Conn>& conn) {
    conn->answered = true;
    Received r;
    size_t end = conn->in.find("\r\n\r\n");
    r.head = conn->in.substr(0, end + 4);
    r.body = conn->in.substr(end + 4);
    size_t sp1 = r.head.find(' ');
    size_t sp2 = sp1 == std::string::npos ? std::string::npos : r.head.find(' ', sp1 + 1);
    // The front client's request line may hold two blanks before the version: keep the target as sent.
    size_t eol = r.head.find("\r\n");
    if (sp1 != std::string::npos) {
        r.method = r.head.substr(0, sp1);
        // Searching backwards from the line end finds the blank just before the version. For "GET
        // /a  HTTP/1.0" sp1 is 3 and version is 7, so the target is "/a " with its extra blank,
        // which is trimmed from the path only.
        size_t version = r.head.rfind(" HTTP/", eol);
        r.target = r.head.substr(sp1 + 1, (version == std::string::npos || version < sp1 ? sp2 : version) - sp1 - 1);
    }
    r.path = r.target.substr(0, r.target.find('?'));
    while (!r.path.empty() && r.path.back() == ' ') r.path.pop_back();

    Script script;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the script is applied, so received() and count() also include requests
        // that get a 404, silence or a hang-up.
        received_.push_back(r);
        auto it = routes_.find(r.path);
        if (it != routes_.end()) {
            // Copied under the lock, because route() or clearRoutes() may change the map from
            // another thread while this reply is being built.
            script = it->second;
            found = true;
        }
    }
    if (!found) script = Script::reply(404, "Not Found", "not found");
    if (script.hangUp) return conns_.drop(conn);
    // The connection stays open with no steps and closeWhenFlushed false, so nothing here closes
    // it, and answered makes onRead discard what follows.
    if (script.silent) return;

    std::string body = script.gzip ? gzipMember(script.body) : script.body;
    std::string head = "HTTP/1.0 " + std::to_string(script.status) + " " + script.reason + "\r\n";
    for (auto& [name, value] : script.headers) head += name + ": " + value + "\r\n";
    if (script.gzip) head += "Content-Encoding: gzip\r\n";
    if (script.lengthOverride >= 0)
        head += "Content-Length: " + std::to_string(script.lengthOverride) + "\r\n";
    else if (script.sendLength)
        head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += "\r\n";

    // Raw bytes take the place of the head, so headSplit still cuts them up, but the body options
    // have nothing left to act on.
    if (!script.raw.empty()) {
        head = script.raw;
        body.clear();
    }
    // Cut after the head was built, so the announced length stays that of the full body: 10 bytes
    // with truncateAfter 4 send "Content-Length: 10", four bytes and then a close. With gzip the
    // count is in compressed bytes.
    if (script.truncateAfter >= 0 && size_t(script.truncateAfter) < body.size()) {
        body.resize(size_t(script.truncateAfter));
        conn->hangUpAfterSteps = true;
    }
    int delay = script.delayMs;
    if (script.headSplit > 0) {
        for (size_t i = 0; i < head.size(); i += script.headSplit) {
            conn->steps.emplace_back(head.substr(i, script.headSplit), delay);
            delay = script.headSplitDelayMs;
        }
    } else {
        conn->steps.emplace_back(head, delay);
        delay = 0;
    }
    // Each piece has its own delay, the first included: 25 bytes with bodyChunk 10 go out as 10,
    // 10 and 5.
    if (script.bodyChunk > 0) {
        for (size_t i = 0; i < body.size(); i += script.bodyChunk) {
            conn->steps.emplace_back(body.substr(i, script.bodyChunk), script.bodyChunkDelayMs);
        }
    } else if (!body.empty()) {
        conn->steps.emplace_back(body, delay);
    }
    // A truncated reply closes even with keepOpen, since the client would otherwise wait for the
    // rest.
    conn->closeWhenFlushed = !script.keepOpen || conn->hangUpAfterSteps;
    sendSteps(conn, 0);
}

void Http10Server::sendSteps(const std::shared_ptr<Conn>& conn, size_t index) {
    // `index` is the step whose delay has already been waited for, or the first one.
    bool waited = index > 0 || conn->nextStep > 0;
    conn->nextStep = index;
    while (conn->nextStep < conn->steps.size()) {
        if (!conn->bev) return;
        auto& step = conn->steps[conn->nextStep];
        if (step.second > 0 && !waited) {
            // The timer holds only a weak reference, so a pending delay does not keep a dropped
            // connection alive.
            std::weak_ptr<Conn> weak = conn;
            size_t next = conn->nextStep;
            service_.callLater(step.second, [this, weak, next] {
                if (auto c = weak.lock()) sendSteps(c, next);
            });
            return;
        }
        waited = false;
        bufferevent_write(conn->bev, step.first.data(), step.first.size());
        ++conn->nextStep;
    }
    finish(conn);
}

void Http10Server::finish(const std::shared_ptr<Conn>& conn) {
    if (!conn->bev || !conn->closeWhenFlushed) return;
    // Dropping the connection while output is still queued could lose the end of the reply.
    if (evbuffer_get_length(bufferevent_get_output(conn->bev)) == 0) conns_.drop(conn);
    // otherwise onWrite drops it once the output has drained
}

void Http10Server::onWrite(const std::shared_ptr<Conn>& conn) {
    if (!conn->answered) return;
    // The output can also drain between two delayed steps, so an empty buffer alone does not mean
    // that the reply is finished.
    if (conn->nextStep >= conn->steps.size() && conn->closeWhenFlushed) conns_.drop(conn);
}

void Http10Server::closeAll() { conns_.closeAll(); }

void Http10Server::install(Service& service) {
    auto server = std::make_shared<Http10Server>(service);
    // The callbacks capture a plain pointer, so the server must outlive them; the shared_ptr is
    // handed to the service at the end.
    Http10Server* raw = server.get();
    server->port_ = service.addTcpListener("http10", [raw](bufferevent* bev) { raw->accept(bev); });
    service.onStop([raw] { raw->closeAll(); });
    service.setFeatureState("http10", server);
}

STANDIN_FEATURE(http10, Http10Server::install)

}  // namespace standin
