// The service's loop thread, HTTP dispatch, listeners and the feature registry.
#include "tools/standin/Standin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>
#include <event2/listener.h>
#include <event2/thread.h>

#include "tools/standin/HttpMessage.h"

namespace standin {

// ---------------------------------------------------------------- feature registry

namespace {
// Built on first use, so a registration made during static initialisation finds the map ready
// whatever the order of the source files.
std::map<std::string, InstallFn>& registry() {
    static std::map<std::string, InstallFn> features;
    return features;
}
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
}  // namespace

bool registerFeature(const std::string& name, InstallFn install) {
    std::lock_guard<std::mutex> lock(registryMutex());
    // A second registration under the same name replaces the first.
    registry()[name] = std::move(install);
    return true;
}

std::vector<std::string> registeredFeatures() {
    std::lock_guard<std::mutex> lock(registryMutex());
    std::vector<std::string> names;
    for (auto& entry : registry()) names.push_back(entry.first);
    return names;
}

// ---------------------------------------------------------------- internals

namespace {
constexpr size_t kMaxRecordedRequests = 1000;
constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;

std::string envOr(const char* name, const std::string& fallback) {
    // A variable that is set but empty counts as unset.
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

// Asks the kernel for the port, which is how a bind to port 0 learns what it was given. Returns 0
// when the socket cannot be queried.
int boundPort(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

sockaddr_in listenAddress(const std::string& ip, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Text that is no IPv4 literal falls back to loopback; start() has already refused such a bind
    // address.
    if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}
}  // namespace

class Exchange;

// The open requests of one connection. Once dropping is set, the entry stays even with an empty
// list, because the queued task in dropConnection finds the connection through it.
struct ConnectionTracker {
    std::vector<std::shared_ptr<Exchange>> exchanges;
    bool dropping = false;
};

struct TimerImpl;

// The loop's state. Members above the mutex are used without a lock: they are filled while
// features install, belong to the loop thread while it runs, and are torn down by stop() after the
// thread has been joined.
struct Service::Impl {
    Service* owner = nullptr;
    evhttp* http = nullptr;
    event* wake = nullptr;
    std::thread thread;
    std::atomic<bool> running{false};
    std::thread::id loopId;

    struct Route {
        std::string prefix;
        HttpHandler sync;
        HttpAsyncHandler async;
    };
    std::vector<Route> routes;

    std::vector<evconnlistener*> listeners;
    std::vector<std::pair<event*, int>> udpSockets;
    // Held by pointer because libevent keeps the raw address of each handler as its callback
    // argument, which must not move when the vector grows.
    std::vector<std::unique_ptr<TcpAcceptHandler>> acceptHandlers;
    std::vector<std::unique_ptr<UdpReadHandler>> udpHandlers;
    std::vector<std::function<void()>> stopHooks;
    // Keeps pending timers alive even if the caller drops the handle it got from callLater.
    std::set<std::shared_ptr<TimerImpl>> timers;
    std::map<evhttp_connection*, ConnectionTracker> connections;

    mutable std::mutex mutex;  // guards the members below
    StringMap portNames;
    std::deque<std::function<void()>> posted;
    std::deque<Request> recorded;
    std::map<std::string, std::shared_ptr<void>> states;
    // Names in the order they were first set, since the map sorts by name and stop() needs the
    // reverse of this order.
    std::vector<std::string> stateOrder;

    void track(const std::shared_ptr<Exchange>& exchange, evhttp_connection* evcon);
    void untrack(Exchange* exchange, evhttp_connection* evcon);
    void dropConnection(evhttp_connection* evcon);
    void dispatch(evhttp_request* req);
    void connectionClosed(evhttp_connection* evcon);
    void drainPosted();
};

// One request in flight; answers once, or streams.
class Exchange : public Responder, public Stream, public std::enable_shared_from_this<Exchange> {
public:
    // Waiting becomes Done through reply() or Streaming through startStream(); Streaming becomes
    // Done through end(). Either open state becomes Gone when the connection is lost or aborted.
    // Done and Gone are final, and the request pointer must not be used for sending in them.
    enum class State { Waiting, Streaming, Done, Gone };

    Exchange(Service::Impl* impl, evhttp_request* req, evhttp_connection* evcon, Request request)
        : impl_(impl), req_(req), evcon_(evcon), request_(std::move(request)) {}

    const Request& request() const override { return request_; }
    bool isGone() const override { return state_ == State::Gone; }
    bool isOpen() const override { return state_ == State::Streaming; }
    uint64_t bytesWritten() const override { return written_; }
    // The callback runs from markGone() only, so a request that ends normally does not trigger it.
    void onClose(std::function<void()> fn) override { closeFn_ = std::move(fn); }

    void reply(Reply reply) override {
        // The first answer wins. A delayed answer blocks later reply() calls too, although the
        // state is still Waiting.
        if (state_ != State::Waiting || replyScheduled_) return;
        if (reply.delayMs > 0) {
            replyScheduled_ = true;
            int delay = reply.delayMs;
            // The delay is cleared so that the second call, made by the timer, sends at once. The
            // captured self keeps the exchange alive until then; if the client left meanwhile, the
            // state is Gone and the call does nothing.
            reply.delayMs = 0;
            auto self = shared_from_this();
            impl_->owner->callLater(delay, [self, reply = std::move(reply)]() mutable {
                self->replyScheduled_ = false;
                self->reply(std::move(reply));
            });
            return;
        }
        addHeaders(reply.headers);
        evbuffer* body = evbuffer_new();
        evbuffer_add(body, reply.body.data(), reply.body.size());
        // Done before sending, because the request belongs to libevent from here on and the
        // closing paths must leave it alone.
        state_ = State::Done;
        evhttp_send_reply(req_, reply.status, nullptr, body);
        evbuffer_free(body);
        // This drops the tracker's reference, so afterwards the object may live only through the
        // caller's.
        impl_->untrack(this, evcon_);
    }

    std::shared_ptr<Stream> startStream(int status, const std::vector<std::pair<std::string, std::string>>& headers) override {
        if (state_ != State::Waiting) return nullptr;
        addHeaders(headers);
        state_ = State::Streaming;
        evhttp_send_reply_start(req_, status, nullptr);
        return std::static_pointer_cast<Stream>(shared_from_this());
    }

    bool write(const void* data, size_t size) override { return writeChunk(data, size, nullptr); }

    bool write(const std::string& bytes, std::function<void()> flushed) override {
        return writeChunk(bytes.data(), bytes.size(), std::move(flushed));
    }

    void end() override {
        if (state_ != State::Streaming) return;
        state_ = State::Done;
        evhttp_send_reply_end(req_);
        impl_->untrack(this, evcon_);
    }

    // Marks the exchange Gone right away, which runs the close callback before this returns, while
    // the connection itself is freed in a later task.
    void abort() override {
        if (state_ != State::Streaming && state_ != State::Waiting) return;
        markGone();
        impl_->dropConnection(evcon_);
    }

    // Measures the output buffer of the connection, so headers and chunk framing still waiting
    // there count as well. It differs from bytesWritten(), which adds up payload only.
    size_t pendingBytes() const override {
        if (state_ != State::Streaming) return 0;
        bufferevent* bev = evhttp_connection_get_bufferevent(evcon_);
        return bev ? evbuffer_get_length(bufferevent_get_output(bev)) : 0;
    }

    // The connection is closing: the request is ours to free only when libevent detached it.
    void connectionClosed() {
        if (state_ == State::Waiting || state_ == State::Streaming) {
            bool detached = evhttp_request_get_connection(req_) == nullptr;
            markGone();
            if (detached) evhttp_request_free(req_);
        }
        req_ = nullptr;
    }

    // The service stops while this request is still open; libevent frees it with the connection.
    void forget() {
        // An open request still gets its close callback here, so a handler learns of the stop in
        // the same way as of a lost client.
        if (state_ == State::Waiting || state_ == State::Streaming) markGone();
        req_ = nullptr;
    }

private:
    friend struct Service::Impl;

    void markGone() {
        // The state changes first, so the callback already sees isGone() and its writes are
        // refused. The function is moved out before the call, so it runs at most once.
        state_ = State::Gone;
        if (auto fn = std::move(closeFn_)) {
            closeFn_ = nullptr;
            fn();
        }
    }

    void addHeaders(const std::vector<std::pair<std::string, std::string>>& headers) {
        evkeyvalq* out = evhttp_request_get_output_headers(req_);
        for (auto& [name, value] : headers) {
            // Removing first makes the handler's value replace one already present. For a name
            // listed twice, the last value is sent.
            evhttp_remove_header(out, name.c_str());
            evhttp_add_header(out, name.c_str(), value.c_str());
        }
    }

    bool writeChunk(const void* data, size_t size, std::function<void()> flushed) {
        if (state_ != State::Streaming) return false;
        evbuffer* chunk = evbuffer_new();
        evbuffer_add(chunk, data, size);
        written_ += size;
        if (flushed) {
            // There is one slot: a write with a new callback replaces an earlier one that has not
            // run yet.
            flushed_ = std::move(flushed);
            evhttp_send_reply_chunk_with_cb(req_, chunk, &Exchange::onFlushed, this);
        } else {
            evhttp_send_reply_chunk(req_, chunk);
        }
        // libevent has moved the bytes into its own output, so only the empty buffer is freed.
        evbuffer_free(chunk);
        return true;
    }

    static void onFlushed(evhttp_connection*, void* arg) {
        auto* self = static_cast<Exchange*>(arg);
        if (!self->flushed_) return;
        auto fn = std::move(self->flushed_);
        self->flushed_ = nullptr;
        // Out of libevent's write callback before anyone drops the connection.
        std::weak_ptr<Exchange> weak = self->shared_from_this();
        // The weak pointer lets the queued call lapse if the exchange has been released before the
        // loop reaches it.
        self->impl_->owner->runOnLoop([weak, fn = std::move(fn)] {
            if (weak.lock()) fn();
        });
    }

    Service::Impl* impl_;
    evhttp_request* req_;
    evhttp_connection* evcon_;
    Request request_;
    State state_ = State::Waiting;
    bool replyScheduled_ = false;
    uint64_t written_ = 0;
    std::function<void()> closeFn_;
    std::function<void()> flushed_;
};

// A one-shot timer. The event holds only a raw pointer to this object, so the set in Impl owns a
// reference while the timer is pending; fire() and cancel() give it up, and the destructor frees
// the event.
struct TimerImpl : LoopTimer, std::enable_shared_from_this<TimerImpl> {
    Service::Impl* impl = nullptr;
    event* ev = nullptr;
    std::function<void()> fn;

    ~TimerImpl() override {
        if (ev) event_free(ev);
    }
    void cancel() override {
        if (ev) event_del(ev);
        fn = nullptr;
        // The set may hold the last reference, so this one keeps the object alive until the erase
        // has finished.
        auto self = shared_from_this();
        impl->timers.erase(self);
    }
    static void fire(evutil_socket_t, short, void* arg) {
        auto self = static_cast<TimerImpl*>(arg)->shared_from_this();
        auto fn = std::move(self->fn);
        self->fn = nullptr;
        // Unregistered before the function runs, so the function may start new timers or cancel
        // this one; the local reference keeps the object valid until it returns.
        self->impl->timers.erase(self);
        if (fn) fn();
    }
};

namespace {
void onConnectionClosed(evhttp_connection* evcon, void* arg) {
    static_cast<Service::Impl*>(arg)->connectionClosed(evcon);
}

void onRequest(evhttp_request* req, void* arg) {
    // Replies go out in several writes; without this each one after the first waits for the
    // client's delayed ACK (about 40 ms on loopback), as no real server's would.
    if (evhttp_connection* conn = evhttp_request_get_connection(req))
        if (bufferevent* bev = evhttp_connection_get_bufferevent(conn)) {
            int one = 1;
            setsockopt(bufferevent_getfd(bev), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
    static_cast<Service::Impl*>(arg)->dispatch(req);
}

void onWake(evutil_socket_t, short, void* arg) { static_cast<Service::Impl*>(arg)->drainPosted(); }

const char* methodName(evhttp_cmd_type cmd) {
    switch (cmd) {
        case EVHTTP_REQ_GET: return "GET";
        case EVHTTP_REQ_POST: return "POST";
        case EVHTTP_REQ_HEAD: return "HEAD";
        case EVHTTP_REQ_PUT: return "PUT";
        case EVHTTP_REQ_DELETE: return "DELETE";
        case EVHTTP_REQ_OPTIONS: return "OPTIONS";
        case EVHTTP_REQ_TRACE: return "TRACE";
        case EVHTTP_REQ_CONNECT: return "CONNECT";
        case EVHTTP_REQ_PATCH: return "PATCH";
    }
    // A command outside the list is reported as GET.
    return "GET";
}

Request decodeRequest(evhttp_request* req) {
    Request request;
    request.method = methodName(evhttp_request_get_command(req));
    request.uri = evhttp_request_get_uri(req);
    std::string raw = request.uri;
    size_t q = raw.find('?');
    // The query is split off before decoding, so an encoded question mark stays in the path:
    // "/a%3Fb?x=1" gives the path "/a?b" and the query x=1.
    request.path = percentDecode(raw.substr(0, q), false);
    if (size_t hash = request.path.find('#'); hash != std::string::npos) request.path.resize(hash);
    if (q != std::string::npos) {
        std::string query = raw.substr(q + 1);
        if (size_t hash = query.find('#'); hash != std::string::npos) query.resize(hash);
        request.query = parseUrlEncoded(query);
    }
    evkeyvalq* headers = evhttp_request_get_input_headers(req);
    // Names are stored in lower case, so lookups must use that form. Of a repeated header the last
    // value remains.
    for (evkeyval* h = headers->tqh_first; h; h = h->next.tqe_next) request.headers[toLower(h->key)] = h->value;
    evbuffer* input = evhttp_request_get_input_buffer(req);
    size_t length = evbuffer_get_length(input);
    request.body.resize(length);
    // Copies without draining, so libevent's input buffer stays as it was.
    if (length) evbuffer_copyout(input, request.body.data(), length);
    char* host = nullptr;
    ev_uint16_t port = 0;
    if (evhttp_connection* evcon = evhttp_request_get_connection(req)) {
        evhttp_connection_get_peer(evcon, &host, &port);
        request.peer = std::string(host ? host : "") + ":" + std::to_string(port);
    }
    return request;
}
}  // namespace

void Service::Impl::track(const std::shared_ptr<Exchange>& exchange, evhttp_connection* evcon) {
    auto& tracker = connections[evcon];
    // The close callback is needed only while a request is open, so the first one on the
    // connection installs it and untrack() removes it after the last.
    if (tracker.exchanges.empty() && !tracker.dropping) evhttp_connection_set_closecb(evcon, onConnectionClosed, this);
    tracker.exchanges.push_back(exchange);
}

void Service::Impl::untrack(Exchange* exchange, evhttp_connection* evcon) {
    auto it = connections.find(evcon);
    if (it == connections.end()) return;
    auto& list = it->second.exchanges;
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& e) { return e.get() == exchange; }), list.end());
    // An idle keep-alive connection leaves no entry behind, so the map holds no pointer to a
    // connection that may close unnoticed. A connection being dropped keeps both entry and
    // callback for the queued task.
    if (list.empty() && !it->second.dropping) {
        evhttp_connection_set_closecb(evcon, nullptr, nullptr);
        connections.erase(it);
    }
}

void Service::Impl::dropConnection(evhttp_connection* evcon) {
    auto it = connections.find(evcon);
    // A second drop of the same connection is ignored, so only one task is queued to free it.
    if (it == connections.end() || it->second.dropping) return;
    it->second.dropping = true;
    // Freed from a fresh loop pass, never inside one of this connection's own callbacks.
    owner->runOnLoop([this, evcon] {
        auto found = connections.find(evcon);
        if (found == connections.end()) return;  // the client closed it meanwhile
        evhttp_connection_free(evcon);           // calls connectionClosed
        found = connections.find(evcon);         // still there only when libevent did not
        if (found == connections.end()) return;
        for (auto& exchange : found->second.exchanges) exchange->forget();
        connections.erase(found);
    });
}

void Service::Impl::connectionClosed(evhttp_connection* evcon) {
    auto it = connections.find(evcon);
    if (it == connections.end()) return;
    // The list is taken out and the entry erased before the exchanges are told, because their
    // close callbacks may call back into the service and change the map.
    auto exchanges = std::move(it->second.exchanges);
    connections.erase(it);
    for (auto& exchange : exchanges) exchange->connectionClosed();
}

void Service::Impl::dispatch(evhttp_request* req) {
    Request request = decodeRequest(req);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Recorded before a handler is chosen, so requests that end in a 404 or a failed handler
        // are listed too. Past the limit the oldest entry goes.
        recorded.push_back(request);
        if (recorded.size() > kMaxRecordedRequests) recorded.pop_front();
    }
    const Route* best = nullptr;
    for (auto& route : routes) {
        // The longest matching prefix wins: "/api/touch/search" beats "/api/" for a search
        // request. Between equal prefixes the one added first stays.
        if (request.path.rfind(route.prefix, 0) == 0 && (!best || route.prefix.size() > best->prefix.size())) best = &route;
    }
    evhttp_connection* evcon = evhttp_request_get_connection(req);
    auto exchange = std::make_shared<Exchange>(this, req, evcon, std::move(request));
    track(exchange, evcon);
    // The local request has been moved from, so the handlers get the exchange's copy, which lives
    // as long as the exchange does.
    const Request& r = exchange->request();
    try {
        if (!best) {
            exchange->reply(Reply::envelope(404, "not found: " + r.path, Json::Value(), 404));
        } else if (best->sync) {
            exchange->reply(best->sync(r));
        } else {
            // The handler may keep the responder and answer later; the tracker holds the exchange
            // until it is answered or the connection closes.
            best->async(r, exchange);
        }
    } catch (const std::exception& e) {
        // If the handler had already answered or begun a stream before throwing, reply() ignores
        // this one.
        exchange->reply(Reply::envelope(500, std::string("stand-in handler failed: ") + e.what(), Json::Value(), 500));
    } catch (...) {
        exchange->reply(Reply::envelope(500, "stand-in handler failed", Json::Value(), 500));
    }
}

void Service::Impl::drainPosted() {
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (posted.empty()) return;
            // Tasks are taken one at a time and run with the mutex released, so a task may post
            // more; those run in this same pass.
            fn = std::move(posted.front());
            posted.pop_front();
        }
        fn();
    }
}

// ---------------------------------------------------------------- Service

Service::Service() : Service(Options()) {}

Service::Service(Options options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    if (options_.fixtureDir.empty()) {
        // The source tree's, else an install's: <prefix>/bin/korvel-standin beside
        // <prefix>/share/korvel/standin/fixtures.
        std::filesystem::path fixtures = std::filesystem::path(__FILE__).parent_path() / "fixtures";
        std::error_code ec;
        // The error-code overloads report a missing directory or link without throwing out of the
        // constructor.
        if (!std::filesystem::is_directory(fixtures, ec)) {
            std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
            if (!ec) fixtures = exe.parent_path() / "../share/korvel/standin/fixtures";
        }
        // The environment variable outranks both directories found above. Normalising resolves the
        // dots: a program in /opt/bin gets /opt/share/korvel/standin/fixtures.
        options_.fixtureDir = envOr("KORVEL_STANDIN_FIXTURES", fixtures.lexically_normal().string());
    }
    if (options_.cacheDir.empty()) {
        // The user id keeps the default directories of different users apart. KORVEL_BINARY_DIR
        // comes before this default, and KORVEL_STANDIN_CACHE before both.
        std::string fallback = "/tmp/korvel-standin-" + std::to_string(getuid());
        if (const char* bin = std::getenv("KORVEL_BINARY_DIR"); bin && *bin) fallback = std::string(bin) + "/standin-cache";
        options_.cacheDir = envOr("KORVEL_STANDIN_CACHE", fallback);
    }
}

Service::~Service() { stop(); }

bool Service::start() {
    // A second call leaves a running service as it is.
    if (base_) return impl_->running;
    static std::once_flag once;
    std::call_once(once, [] {
        // Must come before the base is created: a base made earlier would have no locks, and
        // runOnLoop() activates an event on it from other threads.
        evthread_use_pthreads();
        signal(SIGPIPE, SIG_IGN);  // a client leaving mid-write must not end the process
    });
    in_addr checked{};
    if (inet_pton(AF_INET, options_.bindIp.c_str(), &checked) != 1) {
        lastError_ = "bind address is no IPv4 literal: " + options_.bindIp;
        return false;
    }
    base_ = event_base_new();
    // Has no descriptor and is not added to the loop; it fires only when runOnLoop() activates it.
    impl_->wake = event_new(base_, -1, 0, onWake, impl_.get());
    impl_->http = evhttp_new(base_);
    evhttp_set_allowed_methods(impl_->http, EVHTTP_REQ_GET | EVHTTP_REQ_POST | EVHTTP_REQ_HEAD | EVHTTP_REQ_PUT |
                                                EVHTTP_REQ_DELETE | EVHTTP_REQ_OPTIONS);
    evhttp_set_max_body_size(impl_->http, kMaxBodyBytes);
    evhttp_set_timeout(impl_->http, 120);
    evhttp_set_gencb(impl_->http, onRequest, impl_.get());
    // The option outranks the flag, and 0 from both lets the kernel choose a free port.
    int wanted = options_.httpPort ? options_.httpPort : std::atoi(flag("http.port", "0").c_str());
    evhttp_bound_socket* bound = evhttp_bind_socket_with_handle(impl_->http, options_.bindIp.c_str(), static_cast<uint16_t>(wanted));
    if (!bound) {
        lastError_ = "cannot bind the HTTP port " + options_.bindIp + ":" + std::to_string(wanted);
        stop();
        return false;
    }
    httpPort_ = boundPort(evhttp_bound_socket_get_fd(bound));
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->portNames["http"] = std::to_string(httpPort_);
    }

    std::map<std::string, InstallFn> features;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        // Works on a copy so that the registry lock is not held while features install. They
        // install in name order, not in the order they were registered.
        features = registry();
    }
    for (auto& [name, install] : features) {
        // An empty list in the options selects every registered feature.
        if (!options_.features.empty() &&
            std::find(options_.features.begin(), options_.features.end(), name) == options_.features.end())
            continue;
        try {
            install(*this);
        } catch (const std::exception& e) {
            lastError_ = "feature " + name + " failed to install: " + e.what();
        }
        // Also catches a listener that could not bind: it records the error and returns 0, so
        // start() fails even if the feature ignored that result.
        if (!lastError_.empty()) {
            stop();
            return false;
        }
    }

    impl_->running = true;
    std::promise<void> started;
    auto ready = started.get_future();
    impl_->thread = std::thread([this, &started] {
        impl_->loopId = std::this_thread::get_id();
        started.set_value();
        // Without this flag the loop would return as soon as no event was pending, for instance
        // when no request or timer is waiting.
        event_base_loop(base_, EVLOOP_NO_EXIT_ON_EMPTY);
    });
    // Waits until loopId is set, so that isLoopThread() is right as soon as start() returns. It
    // also keeps the promise, captured by reference, alive until the thread has used it.
    ready.wait();
    return true;
}

// Takes the service down in dependency order: the loop thread, connections, timers, feature
// states, sockets, their handlers, and the base last. It also clears up a start() that failed
// before the thread existed. It must not be called on the loop thread, which it joins.
void Service::stop() {
    if (!base_) return;
    if (impl_->thread.joinable()) {
        runOnLoop([this] {
            // The hooks run on the loop thread, where the connections they close are in use.
            // Moving them out first means a later stop() does not run them again.
            auto hooks = std::move(impl_->stopHooks);
            for (auto& hook : hooks) hook();
            event_base_loopbreak(base_);
        });
        impl_->thread.join();
    }
    impl_->running = false;
    impl_->loopId = std::thread::id();
    // Open requests go with their connections; forget them first so nothing touches them after.
    for (auto& [evcon, tracker] : impl_->connections) {
        // Cleared because evhttp_free below closes the connections, and the callback would reach
        // for entries that are gone.
        evhttp_connection_set_closecb(evcon, nullptr, nullptr);
        for (auto& exchange : tracker.exchanges) exchange->forget();
    }
    impl_->connections.clear();
    if (impl_->http) evhttp_free(impl_->http);
    impl_->http = nullptr;
    // Walks a copy, because cancel() erases from the set itself.
    for (auto& timer : std::set<std::shared_ptr<TimerImpl>>(impl_->timers)) timer->cancel();
    impl_->timers.clear();
    // Feature state in reverse install order, while the base still exists.
    std::vector<std::shared_ptr<void>> states;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        for (auto it = impl_->stateOrder.rbegin(); it != impl_->stateOrder.rend(); ++it) {
            states.push_back(std::move(impl_->states[*it]));
        }
        impl_->states.clear();
        impl_->stateOrder.clear();
        // Tasks still queued are discarded without being run.
        impl_->posted.clear();
    }
    // The states are released after the mutex, so a destructor may call functions such as port()
    // that lock it.
    states.clear();
    for (auto* listener : impl_->listeners) evconnlistener_free(listener);
    impl_->listeners.clear();
    for (auto& [ev, fd] : impl_->udpSockets) {
        // The event goes before its descriptor, so libevent does not watch a closed one.
        event_free(ev);
        close(fd);
    }
    impl_->udpSockets.clear();
    // Freed after the listeners and socket events that held raw pointers to the handlers.
    impl_->acceptHandlers.clear();
    impl_->udpHandlers.clear();
    impl_->routes.clear();
    if (impl_->wake) event_free(impl_->wake);
    impl_->wake = nullptr;
    event_base_free(base_);
    // Makes a second stop(), such as the destructor's, return at once.
    base_ = nullptr;
}

bool Service::isRunning() const { return impl_->running; }

std::string Service::flag(const std::string& name, const std::string& fallback) const {
    auto it = options_.flags.find(name);
    // The fallback serves only a missing flag; one set to an empty string is returned empty.
    return it == options_.flags.end() ? fallback : it->second;
}

std::string Service::fixturePath(const std::string& relative) const { return options_.fixtureDir + "/" + relative; }

// The wildcard address is good for listening but not for a URL, so clients are sent to loopback.
std::string Service::host() const { return options_.bindIp == "0.0.0.0" ? "127.0.0.1" : options_.bindIp; }

std::string Service::baseUrl() const { return "http://" + host() + ":" + std::to_string(httpPort_) + "/"; }

int Service::port(const std::string& name) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->portNames.find(name);
    // An unknown name gives 0.
    return it == impl_->portNames.end() ? 0 : std::atoi(it->second.c_str());
}

StringMap Service::ports() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->portNames;
}

std::string Service::portsJson() const {
    Json::Value value(Json::objectValue);
    for (auto& [name, port] : ports()) value[name] = std::atoi(port.c_str());
    // The address is listed only when it differs from the default, so readers take a missing
    // "bind" as 127.0.0.1.
    if (options_.bindIp != "127.0.0.1") value["bind"] = options_.bindIp;
    return jsonText(value);
}

void Service::addHttpHandler(const std::string& pathPrefix, HttpHandler handler) {
    // dispatch() reads this vector without a lock and holds a pointer into it while a handler
    // runs, so routes are to be added while features install, not during a request.
    impl_->routes.push_back({pathPrefix, std::move(handler), nullptr});
}

void Service::addHttpAsyncHandler(const std::string& pathPrefix, HttpAsyncHandler handler) {
    impl_->routes.push_back({pathPrefix, nullptr, std::move(handler)});
}

namespace {
void onAccept(evconnlistener* listener, evutil_socket_t fd, sockaddr*, int, void* arg) {
    auto* handler = static_cast<TcpAcceptHandler*>(arg);
    bufferevent* bev = bufferevent_socket_new(evconnlistener_get_base(listener), fd, BEV_OPT_CLOSE_ON_FREE);
    if (!bev) {
        // No bufferevent took over the descriptor, so it has to be closed here. Otherwise the
        // close-on-free option ties it to the bufferevent, which passes to the handler.
        close(fd);
        return;
    }
    (*handler)(bev);
}

void onUdpReadable(evutil_socket_t fd, short, void* arg) { (*static_cast<UdpReadHandler*>(arg))(fd); }
}  // namespace

int Service::addTcpListener(const std::string& name, TcpAcceptHandler onAccept) {
    if (!base_) return 0;
    auto handler = std::make_unique<TcpAcceptHandler>(std::move(onAccept));
    // The port comes from a flag named after the listener: "chat" reads "chat.port", and without
    // it the kernel picks one.
    sockaddr_in addr = listenAddress(options_.bindIp, std::atoi(flag(name + ".port", "0").c_str()));
    evconnlistener* listener =
        evconnlistener_new_bind(base_, standin::onAccept, handler.get(), LEV_OPT_CLOSE_ON_FREE | LEV_OPT_REUSEABLE, 128,
                                reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (!listener) {
        lastError_ = "cannot listen for " + name + " on " + options_.bindIp;
        return 0;
    }
    int port = boundPort(evconnlistener_get_fd(listener));
    impl_->listeners.push_back(listener);
    impl_->acceptHandlers.push_back(std::move(handler));
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->portNames[name] = std::to_string(port);
    return port;
}

int Service::addUdpSocket(const std::string& name, UdpReadHandler onReadable) {
    if (!base_) return 0;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in addr = listenAddress(options_.bindIp, std::atoi(flag(name + ".port", "0").c_str()));
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        lastError_ = "cannot bind UDP for " + name + " on " + options_.bindIp;
        return 0;
    }
    auto handler = std::make_unique<UdpReadHandler>(std::move(onReadable));
    // Persistent, so it stays armed after each call. The handler must read the waiting datagram,
    // or it is called again at once.
    event* ev = event_new(base_, fd, EV_READ | EV_PERSIST, onUdpReadable, handler.get());
    event_add(ev, nullptr);
    impl_->udpSockets.emplace_back(ev, fd);
    impl_->udpHandlers.push_back(std::move(handler));
    int port = boundPort(fd);
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->portNames[name] = std::to_string(port);
    return port;
}

// Lists a port that a feature opened by itself; an existing entry of that name is overwritten.
void Service::notePort(const std::string& name, int port) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->portNames[name] = std::to_string(port);
}

std::shared_ptr<LoopTimer> Service::callLater(int ms, std::function<void()> fn) {
    auto timer = std::make_shared<TimerImpl>();
    timer->impl = impl_.get();
    timer->fn = std::move(fn);
    // Without a base the handle is still valid but does not fire.
    if (!base_) return timer;
    timer->ev = evtimer_new(base_, &TimerImpl::fire, timer.get());
    // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    evtimer_add(timer->ev, &tv);
    // The set has no lock, so timers are to be started and cancelled on the loop thread, or while
    // features install.
    impl_->timers.insert(timer);
    return timer;
}

void Service::onStop(std::function<void()> fn) { impl_->stopHooks.push_back(std::move(fn)); }

void Service::setFeatureState(const std::string& name, std::shared_ptr<void> state) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Replacing a state keeps the place its name took first in the teardown order.
    if (!impl_->states.count(name)) impl_->stateOrder.push_back(name);
    impl_->states[name] = std::move(state);
}

std::shared_ptr<void> Service::featureState(const std::string& name) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->states.find(name);
    return it == impl_->states.end() ? nullptr : it->second;
}

void Service::runOnLoop(std::function<void()> fn) {
    // Without a base the task is dropped silently, so callers cannot count on it running.
    if (!base_ || !impl_->wake) return;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->posted.push_back(std::move(fn));
    }
    // Several posts before the loop wakes may share one activation, which is enough because
    // drainPosted() empties the queue.
    event_active(impl_->wake, EV_READ, 0);
}

void Service::runOnLoopSync(const std::function<void()>& fn) {
    // On the loop thread, waiting for the loop would block forever, and without a running loop
    // nobody would take the task, so both cases call the function directly.
    if (isLoopThread() || !impl_->running) {
        fn();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference works because the caller stays blocked until the task has finished.
    runOnLoop([&] {
        fn();
        done.set_value();
    });
    finished.wait();
}

bool Service::isLoopThread() const { return impl_->running && std::this_thread::get_id() == impl_->loopId; }

std::vector<Request> Service::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return {impl_->recorded.begin(), impl_->recorded.end()};
}

std::vector<Request> Service::requestsTo(const std::string& path) const {
    // A missing leading slash is added, so "api/x" finds "/api/x". The match is exact and against
    // the decoded path without its query.
    std::string wanted = path.empty() || path[0] != '/' ? "/" + path : path;
    std::vector<Request> out;
    for (auto& request : requests()) {
        if (request.path == wanted) out.push_back(request);
    }
    return out;
}

void Service::clearRequests() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->recorded.clear();
}

}  // namespace standin
