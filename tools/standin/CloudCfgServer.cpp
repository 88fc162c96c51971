#include "tools/standin/CloudCfgServer.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>

namespace standin {

namespace {

uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void putBe16(std::string& out, uint16_t v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xFF);
}

}  // namespace

std::string CloudCfgServer::reply(uint16_t echoedKey, int32_t value, int valueSize) {
    if (valueSize < 0) valueSize = 0;
    std::string out;
    putBe16(out, static_cast<uint16_t>(8 + valueSize));
    putBe16(out, echoedKey);
    out.append(4, '\0');
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < valueSize; ++i) out += i < 4 ? static_cast<char>(v >> (24 - 8 * i)) : '\0';
    return out;
}

void CloudCfgServer::setValue(uint16_t key, int32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_[key] = value;
}

void CloudCfgServer::script(uint16_t key, Script s) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_[key] = s;
}

void CloudCfgServer::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.clear();
    scripts_.clear();
    clearRecordsLocked();
}

std::vector<uint16_t> CloudCfgServer::keysOn(int connection) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint16_t> keys;
    for (const auto& r : received_)
        if (r.connection == connection) keys.push_back(r.key);
    return keys;
}

void CloudCfgServer::onRead(const std::shared_ptr<Conn>& conn) {
    while (conn->bev) {
        evbuffer* in = bufferevent_get_input(conn->bev);
        if (evbuffer_get_length(in) < 8) return;
        unsigned char request[8];
        evbuffer_remove(in, request, sizeof request);
        Received r{conn->index, be16(request), be16(request + 2), be16(request + 4)};
        Script s;
        bool known = false;
        int32_t value = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(r);
            auto v = values_.find(r.key);
            known = v != values_.end();
            if (known) value = v->second;
            auto it = scripts_.find(r.key);
            if (it != scripts_.end()) {
                s = it->second;
                if (it->second.times > 0 && --it->second.times == 0) scripts_.erase(it);
            }
        }
        if (!known && s.action == Action::Answer) s.action = Action::Drop;
        switch (s.action) {
            case Action::Answer: {
                std::string bytes = reply(r.key, value);
                bufferevent_write(conn->bev, bytes.data(), bytes.size());
                break;
            }
            case Action::Drop:
                conns_.drop(conn);
                return;
            case Action::Silent:
                break;
            case Action::WrongEcho: {
                std::string bytes = reply(static_cast<uint16_t>(r.key + 1), value);
                bufferevent_write(conn->bev, bytes.data(), bytes.size());
                break;
            }
            case Action::ValueSize: {
                std::string bytes = reply(r.key, value, s.valueSize);
                bufferevent_write(conn->bev, bytes.data(), bytes.size());
                break;
            }
            case Action::Split: {
                std::string bytes = reply(r.key, value);
                size_t at = s.splitAt < bytes.size() ? s.splitAt : bytes.size();
                bufferevent_write(conn->bev, bytes.data(), at);
                std::weak_ptr<Conn> weak = conn;
                std::string rest = bytes.substr(at);
                service_.callLater(s.splitDelayMs, [weak, rest] {
                    if (auto c = weak.lock())
                        if (c->bev) bufferevent_write(c->bev, rest.data(), rest.size());
                });
                break;
            }
        }
    }
}

void CloudCfgServer::install(Service& service) {
    RecordingTcpServer::install(service, "cloudcfg", std::make_shared<CloudCfgServer>(service));
}

STANDIN_FEATURE(cloudcfg, CloudCfgServer::install)

}  // namespace standin
