/*
 * Cuts HTTP requests out of each connection's libevent input buffer, records them and writes back
 * the chosen reply. onRead does the parsing, while setDefault and scriptNext decide what it
 * answers and receivedOn and waitForRequests show what it stored. The replies and the records
 * share mutex_, and arrived_ wakes waiters when a record is added.
 */
#include "tools/standin/StatsSink.h"

#include <chrono>
#include <cstdlib>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>

#include "tools/standin/HttpMessage.h"

namespace standin {

namespace {

constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 4 * 1024 * 1024;

// Content-Length comes from the body itself, 11 for {"ok":true}. OneByte is the start of a status
// line that never completes. Silent reaches the default case, and the empty string tells onRead to
// write nothing.
std::string replyBytes(StatsSink::Reply reply) {
    auto ok = [](const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: keep-alive\r\n\r\n" + body;
    };
    switch (reply) {
        case StatsSink::Reply::Ok: return ok("{\"ok\":true}");
        case StatsSink::Reply::NotOk: return ok("{\"ok\":false}");
        case StatsSink::Reply::OneByte: return "H";
        default: return "";
    }
}

}  // namespace

void StatsSink::setDefault(Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    default_ = reply;
}

void StatsSink::scriptNext(Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.push_back(reply);
}

void StatsSink::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    default_ = Reply::Ok;
    script_.clear();
    clearRecordsLocked();
}

std::vector<StatsSink::Received> StatsSink::receivedOn(const std::string& target) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Received> out;
    for (const auto& r : received_)
        if (r.target == target) out.push_back(r);
    return out;
}

// The count covers the records held now, not new arrivals since the call, so it returns at once
// when enough are already there. Call reset() first to count from zero.
bool StatsSink::waitForRequests(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return received_.size() >= count; });
}

void StatsSink::onRead(const std::shared_ptr<Conn>& conn) {
    // One read may bring several requests, and libevent does not call back again for bytes already
    // buffered, so the loop goes on until a request is incomplete.
    while (conn->bev) {
        evbuffer* in = bufferevent_get_input(conn->bev);
        evbuffer_ptr end = evbuffer_search(in, "\r\n\r\n", 4, nullptr);
        if (end.pos < 0) {
            if (evbuffer_get_length(in) > kMaxHead) conns_.drop(conn);
            return;
        }
        size_t headLength = static_cast<size_t>(end.pos) + 4;
        std::string head(headLength, '\0');
        // Copied, not drained: if the body is still short, the return below leaves the head in the
        // buffer and the next read parses it again from the start.
        evbuffer_copyout(in, head.data(), headLength);

        Received r;
        r.connection = conn->index;
        r.head = head;
        size_t lineEnd = head.find("\r\n");
        std::string line = head.substr(0, lineEnd);
        size_t sp1 = line.find(' ');
        // For "POST /a HTTP/1.1" the blanks are at 4 and 7, so the target is the 2 characters from
        // 5.
        size_t sp2 = line.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
        if (sp1 == std::string::npos || sp2 == std::string::npos) {
            conns_.drop(conn);
            return;
        }
        r.method = line.substr(0, sp1);
        r.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t at = lineEnd + 2;
        // The last two bytes of the head are the blank line, so a request without header fields
        // skips the loop.
        while (at < headLength - 2) {
            size_t next = head.find("\r\n", at);
            std::string field = head.substr(at, next - at);
            size_t colon = field.find(':');
            if (colon != std::string::npos) {
                size_t value = field.find_first_not_of(' ', colon + 1);
                // A repeated field name keeps its last value.
                r.headers[toLower(field.substr(0, colon))] = value == std::string::npos ? "" : field.substr(value);
            }
            at = next + 2;
        }
        size_t bodyLength = 0;
        auto length = r.headers.find("content-length");
        if (length != r.headers.end()) bodyLength = std::strtoul(length->second.c_str(), nullptr, 10);
        if (bodyLength > kMaxBody) {
            conns_.drop(conn);
            return;
        }
        if (evbuffer_get_length(in) < headLength + bodyLength) return;
        evbuffer_drain(in, headLength);
        r.body.assign(bodyLength, '\0');
        if (bodyLength) evbuffer_remove(in, r.body.data(), bodyLength);

        Reply reply;
        {
            // Recording and taking the reply happen under one lock, so scripted replies are used
            // up in the order of the records.
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(std::move(r));
            if (script_.empty()) {
                reply = default_;
            } else {
                reply = script_.front();
                script_.pop_front();
            }
        }
        // Waiters wake before the reply is written, so waitForRequests can return while the client
        // still has no answer.
        arrived_.notify_all();
        if (reply == Reply::Close) {
            conns_.drop(conn);
            return;
        }
        std::string bytes = replyBytes(reply);
        if (!bytes.empty()) bufferevent_write(conn->bev, bytes.data(), bytes.size());
    }
}

void StatsSink::install(Service& service) {
    RecordingTcpServer::install(service, "stats", std::make_shared<StatsSink>(service));
}

STANDIN_FEATURE(stats, StatsSink::install)

}  // namespace standin
