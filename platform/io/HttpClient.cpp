/*
 * Runs HTTP transfers by letting a run loop drive curl's multi handle. send() builds a Transfer,
 * stores it by id and hands its easy handle to curl, which asks through callbacks for the sockets
 * and the timer it needs. Loop events go back into curl through socketAction, after which finished
 * transfers are collected and their completions run. Time-outs and cancels end a request through
 * fail() instead. A completion may delete the client, so posted work and fd callbacks first check
 * a weak token.
 */
#include "platform/io/HttpClient.h"

#include <curl/curl.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include <json/writer.h>

#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"

namespace io {

namespace {
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trim(const std::string& text) {
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    return text.substr(a, b - a);
}

// Reduces curl's many codes to the few kinds a caller may branch on; the exact code still travels
// in NetError::code.
NetError::Kind kindFor(CURLcode code) {
    switch (code) {
        case CURLE_OK: return NetError::Kind::None;
        case CURLE_OPERATION_TIMEDOUT: return NetError::Kind::Timeout;
        case CURLE_COULDNT_CONNECT: return NetError::Kind::Connect;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return NetError::Kind::Resolve;
        default: return NetError::Kind::Other;
    }
}
}  // namespace

// ---------------------------------------------------------------- request / response helpers

HttpRequest HttpRequest::get(const std::string& url, const Params& query) {
    HttpRequest request;
    request.url = appendQuery(url, buildQuery(query));
    return request;
}

HttpRequest HttpRequest::postForm(const std::string& url, const Params& fields) {
    return postForm(url, OrderedParams(fields.begin(), fields.end()));
}

HttpRequest HttpRequest::postForm(const std::string& url, const OrderedParams& fields) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = buildQuery(fields);
    request.header("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
    return request;
}

HttpRequest HttpRequest::postJson(const std::string& url, const Json::Value& body) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    request.body = Json::writeString(builder, body);
    request.header("Content-Type", "application/json; charset=utf-8");
    return request;
}

HttpRequest& HttpRequest::header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

// onHeader stores the keys in lower case, so the lookup lowers the name too. An absent header and
// one with an empty value both give an empty string; look in headers itself to tell them apart.
std::string HttpResponse::header(const std::string& name) const {
    auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

bool HttpResponse::json(Json::Value& out) const {
    return !body.empty() && base::parseJson(body, out);
}

// ---------------------------------------------------------------- the multi source

struct Transfer {
    // curl keeps a pointer to this field as the handle's private data, so a Transfer must stay at
    // one address while its handle lives. The map holds it by unique_ptr for that reason.
    RequestId id = 0;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    HttpCompletion completion;
    HttpResponse response;
    std::string method;
    base::RunLoop::TimerId timeoutTimer = 0;
    // Lets finish tell the size limit from other write errors, which share one curl code.
    bool overflow = false;
    char errorText[CURL_ERROR_SIZE] = {0};

    // The easy handle goes first, because it still refers to the header list, which curl does not
    // copy, and to errorText.
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headerList) curl_slist_free_all(headerList);
    }
};

// Joins one multi handle to one run loop. It must not move, because curl's callbacks and the
// loop's lambdas hold its bare address.
struct HttpClient::Impl {
    base::RunLoop& loop;
    std::weak_ptr<void> loopLife;
    std::shared_ptr<int> alive = std::make_shared<int>(0);  // posted work checks it
    CURLM* multi = nullptr;
    int timerFd = -1;
    base::RunLoop::FdId timerFdId = 0;
    bool zeroTimeoutPosted = false;
    bool closing = false;  // the client is going: curl's callbacks no longer touch the loop
    std::map<curl_socket_t, base::RunLoop::FdId> sockets;
    std::map<RequestId, std::unique_ptr<Transfer>> transfers;
    RequestId nextId = 1;

    explicit Impl(base::RunLoop& l) : loop(l), loopLife(l.lifeToken()) {}

    bool loopAlive() const { return !loopLife.expired(); }

    // Tells curl of one event, on a socket or on its timer, then collects what that event
    // finished. A completion run in there may delete this object, so nothing may touch a member
    // after collectFinished(), nor after socketAction in its callers.
    void socketAction(curl_socket_t fd, int mask) {
        int running = 0;
        curl_multi_socket_action(multi, fd, mask, &running);
        collectFinished();
    }

    void onTimerFd() {
        uint64_t expirations = 0;
        // Reads until the non-blocking descriptor is empty; an unread expiry would keep it
        // readable and wake the loop over and over.
        while (read(timerFd, &expirations, sizeof expirations) > 0) {
        }
        socketAction(CURL_SOCKET_TIMEOUT, 0);
    }

    // curl asks for its timer: -1 stops it, 0 means "call me back at once".
    void setTimer(long timeoutMs) {
        if (closing) return;
        itimerspec spec{};
        if (timeoutMs == 0) {
            // curl calls this from inside its own functions and must not be entered again from
            // there, so the zero case goes through the loop. The flag folds repeated requests into
            // one post.
            if (zeroTimeoutPosted) return;
            zeroTimeoutPosted = true;
            std::weak_ptr<int> weak = alive;
            loop.post([this, weak] {
                if (weak.expired()) return;
                // Cleared before the call, because curl may ask for another zero time-out during
                // it, and that one needs its own post.
                zeroTimeoutPosted = false;
                socketAction(CURL_SOCKET_TIMEOUT, 0);
            });
        } else if (timeoutMs > 0) {
            // 1500 ms becomes 1 s and 500,000,000 ns.
            spec.it_value.tv_sec = timeoutMs / 1000;
            spec.it_value.tv_nsec = (timeoutMs % 1000) * 1000000L;
        }
        // A -1, or a 0 that has just been posted, gets here with a zero spec, which disarms the
        // timerfd so that an older deadline does not fire as well.
        timerfd_settime(timerFd, 0, &spec, nullptr);
    }

    // Mirrors curl's wish for one socket into the loop: the first call for a descriptor adds it,
    // later ones change its events, and CURL_POLL_REMOVE drops it. CURL_POLL_INOUT has both bits
    // set, so it gives POLLIN | POLLOUT.
    void watchSocket(curl_socket_t fd, int what) {
        if (closing) return;
        auto it = sockets.find(fd);
        if (what == CURL_POLL_REMOVE) {
            if (it != sockets.end()) {
                loop.removeFd(it->second);
                sockets.erase(it);
            }
            return;
        }
        short events = short(((what & CURL_POLL_IN) ? POLLIN : 0) | ((what & CURL_POLL_OUT) ? POLLOUT : 0));
        if (it != sockets.end()) {
            loop.updateFd(it->second, events);
            return;
        }
        std::weak_ptr<int> weak = alive;
        sockets[fd] = loop.addFd(fd, events, [this, weak, fd](short revents) {
            if (weak.expired()) return;
            int mask = ((revents & POLLIN) ? CURL_CSELECT_IN : 0) | ((revents & POLLOUT) ? CURL_CSELECT_OUT : 0) |
                       ((revents & (POLLERR | POLLHUP | POLLNVAL)) ? CURL_CSELECT_ERR : 0);
            socketAction(fd, mask);
        });
    }

    // The map entry is the claim on a request: whoever erases it owns the Transfer and its
    // completion, and later calls for that id get null. This keeps a time-out, a cancel and a
    // normal finish from calling one completion twice.
    std::unique_ptr<Transfer> detach(RequestId id) {
        auto it = transfers.find(id);
        if (it == transfers.end()) return nullptr;
        std::unique_ptr<Transfer> transfer = std::move(it->second);
        transfers.erase(it);
        curl_multi_remove_handle(multi, transfer->easy);
        if (transfer->timeoutTimer) loop.cancelTimer(transfer->timeoutTimer);
        return transfer;
    }

    // Calls the completions of finished transfers; stops if a completion destroyed the client.
    void collectFinished() {
        // Results are copied out first, because detach calls curl_multi_remove_handle, which
        // invalidates curl's message, and because completions may start or cancel requests.
        std::vector<std::pair<RequestId, CURLcode>> done;
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            RequestId* id = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &id);
            if (id) done.emplace_back(*id, msg->data.result);
        }
        std::weak_ptr<int> weak = alive;
        for (auto& [id, code] : done) {
            auto transfer = detach(id);
            // An earlier completion in this batch may have cancelled this request.
            if (!transfer) continue;
            finish(*transfer, code);
            // Both are moved out and the Transfer is freed, so this request's curl handle is gone
            // before the completion runs and perhaps deletes the client.
            auto completion = std::move(transfer->completion);
            HttpResponse response = std::move(transfer->response);
            transfer.reset();
            if (completion) completion(response);
            // weak and done are locals, so they can still be read when this object no longer
            // exists.
            if (weak.expired()) return;
        }
    }

    // Turns curl's result into the response fields. A 404 is still CURLE_OK and gives status 404
    // with no error. Other curl codes set error and force status to 0, even if a status line had
    // arrived, while the part of the body received so far stays.
    void finish(Transfer& transfer, CURLcode code) {
        HttpResponse& r = transfer.response;
        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        char* effective = nullptr;
        curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &effective);
        if (effective) r.url = effective;
        if (code == CURLE_OK) {
            r.status = int(status);
        } else {
            r.status = 0;
            std::string detail = transfer.errorText[0] ? transfer.errorText : curl_easy_strerror(code);
            if (transfer.overflow) detail = "reply body over the size limit";
            r.error = NetError::make(transfer.overflow ? NetError::Kind::Other : kindFor(code), int(code), detail);
        }
        if (r.error) {
            base::log(base::LogLevel::Info, "http: " + transfer.method + " " + base::redactSecrets(r.url) +
                                                " failed: " + kindName(r.error.kind) + " (" + r.error.message + ")");
        } else {
            base::log(base::LogLevel::Debug,
                      "http: " + transfer.method + " " + base::redactSecrets(r.url) + " -> " + std::to_string(r.status));
        }
    }

    // Ends a transfer with an error of our own (time-out, cancel); the completion is posted
    // unless `now` is set.
    void fail(RequestId id, NetError error, bool now) {
        // From here on isActive(id) is false, even if the completion is only posted and has yet to
        // run.
        auto transfer = detach(id);
        if (!transfer) return;
        transfer->response.status = 0;
        transfer->response.error = std::move(error);
        base::log(base::LogLevel::Info, "http: " + transfer->method + " " + base::redactSecrets(transfer->response.url) +
                                            " " + kindName(transfer->response.error.kind));
        auto completion = std::move(transfer->completion);
        HttpResponse response = std::move(transfer->response);
        transfer.reset();
        if (!completion) return;
        // Meant for callers that already run from the loop, like the time-out timer. The
        // completion may delete the client, so nothing may follow the call.
        if (now) {
            completion(response);
            return;
        }
        std::weak_ptr<int> weak = alive;
        // The lambda owns both values, since the Transfer is gone when it runs. If the client is
        // destroyed first, the completion is dropped.
        loop.post([weak, completion = std::move(completion), response = std::move(response)] {
            if (!weak.expired()) completion(response);
        });
    }

    static size_t onBody(char* data, size_t size, size_t count, void* arg) {
        auto* transfer = static_cast<Transfer*>(arg);
        size_t bytes = size * count;
        // curl passes decoded bytes, so a small gzip reply cannot grow past the cap. A body of
        // exactly 67,108,864 bytes is accepted; one byte more sets overflow.
        if (transfer->response.body.size() + bytes > kMaxBodyBytes) {
            transfer->overflow = true;
            return 0;  // curl ends the transfer with a write error
        }
        transfer->response.body.append(data, bytes);
        return bytes;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* arg) {
        auto* transfer = static_cast<Transfer*>(arg);
        size_t bytes = size * count;
        std::string line(data, bytes);
        if (line.rfind("HTTP/", 0) == 0) {
            transfer->response.headers.clear();  // a new reply after a redirect or 100-continue
        } else if (size_t colon = line.find(':'); colon != std::string::npos) {
            // Only the first colon splits the line: "X-Time: 10:30\r\n" is stored under "x-time"
            // with the value "10:30". The blank line that ends the headers has no colon and is
            // ignored.
            transfer->response.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
        }
        return bytes;
    }

    static int onSocket(CURL*, curl_socket_t fd, int what, void* arg, void*) {
        static_cast<Impl*>(arg)->watchSocket(fd, what);
        return 0;
    }

    static int onTimer(CURLM*, long timeoutMs, void* arg) {
        static_cast<Impl*>(arg)->setTimer(timeoutMs);
        return 0;
    }
};

HttpClient::HttpClient(base::RunLoop& loop) : impl_(std::make_unique<Impl>(loop)) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    impl_->multi = curl_multi_init();
    curl_multi_setopt(impl_->multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
    curl_multi_setopt(impl_->multi, CURLMOPT_SOCKETDATA, impl_.get());
    curl_multi_setopt(impl_->multi, CURLMOPT_TIMERFUNCTION, &Impl::onTimer);
    curl_multi_setopt(impl_->multi, CURLMOPT_TIMERDATA, impl_.get());
    impl_->timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    Impl* impl = impl_.get();
    std::weak_ptr<int> weak = impl_->alive;
    impl_->timerFdId = loop.addFd(impl_->timerFd, POLLIN, [impl, weak](short) {
        if (!weak.expired()) impl->onTimerFd();
    });
}

HttpClient::~HttpClient() {
    // Goes first, so that lambdas holding a weak copy do nothing from here on.
    impl_->alive.reset();
    // curl may call the socket and timer callbacks while handles are removed and the multi handle
    // is cleaned up; with this set they return at once.
    impl_->closing = true;
    bool loopAlive = impl_->loopAlive();
    for (auto& [id, transfer] : impl_->transfers) {
        curl_multi_remove_handle(impl_->multi, transfer->easy);
        if (loopAlive && transfer->timeoutTimer) impl_->loop.cancelTimer(transfer->timeoutTimer);
    }
    impl_->transfers.clear();
    // The loop must stop polling before curl_multi_cleanup closes the connections curl still holds
    // and before timerFd is closed. If the loop is already gone, its reference must not be used.
    if (loopAlive) {
        for (auto& [fd, id] : impl_->sockets) impl_->loop.removeFd(id);
        impl_->loop.removeFd(impl_->timerFdId);
    }
    impl_->sockets.clear();
    curl_multi_cleanup(impl_->multi);
    if (impl_->timerFd >= 0) close(impl_->timerFd);
}

void HttpClient::setDefaultHeader(const std::string& name, const std::string& value) {
    for (auto& [n, v] : defaultHeaders_) {
        if (lower(n) == lower(name)) {
            v = value;
            return;
        }
    }
    defaultHeaders_.emplace_back(name, value);
}

RequestId HttpClient::send(HttpRequest request, HttpCompletion completion) {
    auto transfer = std::make_unique<Transfer>();
    RequestId id = impl_->nextId++;
    transfer->id = id;
    transfer->completion = std::move(completion);
    transfer->method = request.method.empty() ? "GET" : request.method;
    transfer->response.id = id;
    transfer->response.url = request.url;
    CURL* easy = curl_easy_init();
    transfer->easy = easy;

    // curl copies string options like this one, so request need not outlive the call. The id,
    // errorText and the Transfer itself are kept by pointer.
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer->id);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent_.c_str());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());

    std::string method = transfer->method;
    if (method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The size is set before the copy: without it curl measures the body with strlen and would
        // cut it at a zero byte.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    } else if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        // The body options imply POST, and this replaces the verb, so a PUT goes out as PUT. A
        // body given with GET or HEAD is not used.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (!request.body.empty()) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
        }
    }

    std::vector<std::pair<std::string, std::string>> headers = request.headers;
    for (auto& header : defaultHeaders_) {
        const std::string key = lower(header.first);
        // Names are compared without case: with a default "Accept" and a request's own "accept",
        // only the request's goes out.
        bool overridden = std::any_of(headers.begin(), headers.end(), [&](auto& h) { return lower(h.first) == key; });
        if (!overridden) headers.push_back(header);
    }
    for (auto& [name, value] : headers) {
        // "Name:" with nothing after it would tell curl to leave the header out, as the Expect
        // line below does.
        std::string line = value.empty() ? name + ";" : name + ": " + value;  // "Name;" sends it empty
        transfer->headerList = curl_slist_append(transfer->headerList, line.c_str());
    }
    // No "Expect: 100-continue" round trip for larger bodies.
    transfer->headerList = curl_slist_append(transfer->headerList, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headerList);

    // Zero or a negative value selects the client's default. If the result in milliseconds is not
    // positive either, no timer is set.
    double seconds = request.timeoutSeconds > 0 ? request.timeoutSeconds : defaultTimeoutSeconds_;
    int64_t timeoutMs = base::secondsToMs(seconds);
    if (timeoutMs > 0) {
        // Covers only connecting and runs on real time, while the timer below covers the whole
        // request. Both end in a Timeout error with the same code.
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
        Impl* impl = impl_.get();
        // The lambda holds a bare impl and relies on detach and the destructor to cancel the
        // timer.
        transfer->timeoutTimer = impl_->loop.addTimerAfter(
            timeoutMs,
            [impl, id, seconds] {
                auto it = impl->transfers.find(id);
                // This timer has fired, so its id is cleared to keep detach from cancelling it.
                if (it != impl->transfers.end()) it->second->timeoutTimer = 0;
                impl->fail(id, NetError::make(NetError::Kind::Timeout, CURLE_OPERATION_TIMEDOUT,
                                              "timed out after " + std::to_string(seconds) + " s"),
                           true);
            },
            impl_.get());
    }

    base::log(base::LogLevel::Debug, "http: " + method + " " + base::redactSecrets(request.url));
    // Stored before curl gets the handle, because fail() finds the transfer through the map. easy
    // stays valid, as the move passes on only the owning pointer.
    impl_->transfers[id] = std::move(transfer);
    CURLMcode rc = curl_multi_add_handle(impl_->multi, easy);
    if (rc != CURLM_OK) {
        // Posted, so that the caller has the id before its completion runs.
        impl_->fail(id, NetError::make(NetError::Kind::Other, int(rc), curl_multi_strerror(rc)), false);
    }
    return id;
}

RequestId HttpClient::get(const std::string& url, const Params& query, HttpCompletion completion) {
    return send(HttpRequest::get(url, query), std::move(completion));
}

RequestId HttpClient::postForm(const std::string& url, const Params& fields, HttpCompletion completion) {
    return send(HttpRequest::postForm(url, fields), std::move(completion));
}

RequestId HttpClient::postJson(const std::string& url, const Json::Value& body, HttpCompletion completion) {
    return send(HttpRequest::postJson(url, body), std::move(completion));
}

void HttpClient::cancel(RequestId id) {
    impl_->fail(id, NetError::make(NetError::Kind::Cancelled, 0, "cancelled"), false);
}

void HttpClient::cancelAll() {
    // The ids are copied first, since each cancel erases from the map.
    std::vector<RequestId> ids;
    for (auto& entry : impl_->transfers) ids.push_back(entry.first);
    for (RequestId id : ids) cancel(id);
}

bool HttpClient::isActive(RequestId id) const { return impl_->transfers.count(id) != 0; }

size_t HttpClient::activeCount() const { return impl_->transfers.size(); }

}  // namespace io
