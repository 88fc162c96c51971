/*
 * Frames and parses chat packets, decides what to answer each connection and keeps records for
 * tests. accept() registers a connection, onRead() cuts the byte stream into packets, and
 * handleObject() records each object before it answers a login or a partner-game command.
 * Connections are written to and freed in callbacks or in work handed to the service's loop, while
 * the maps and lists are guarded by mutex_. That mutex is not recursive, so a method releases it
 * before calling another that locks it. A Connection whose bev is null is closed, and code that
 * runs later tests this before it writes.
 */
#include "tools/standin/ChatServer.h"

#include "tools/standin/HttpMessage.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <json/reader.h>
#include <json/writer.h>
#include <zlib.h>

extern "C" {
#include <libavutil/base64.h>
#include <libavutil/md5.h>
}

namespace standin {

namespace {

constexpr size_t kHeaderSize = 12;
constexpr uint16_t kCommandJson = 10000;
constexpr uint16_t kCommandHeartbeat = 10073;
// 16 MiB. onRead() applies this limit to both length fields before it allocates anything from
// them.
constexpr uint32_t kMaxBody = 16u << 20;

// The layout is two fixed bytes, inflated length at 2, body length at 6 and command at 10, low
// byte first. A plain 300-byte JSON body gives 2C 01 00 00 at offset 6 and 10 27 at offset 10
// (10000 is 0x2710). An inflated length of 0 marks the body as plain.
std::string header(uint32_t uncompressedLength, uint32_t bodyLength, uint16_t command) {
    std::string h(kHeaderSize, '\0');
    h[0] = char(0xCC);
    h[1] = char(0xBB);
    for (int i = 0; i < 4; ++i) {
        h[2 + i] = char(uncompressedLength >> (8 * i));
        h[6 + i] = char(bodyLength >> (8 * i));
    }
    h[10] = char(command & 0xFF);
    h[11] = char(command >> 8);
    return h;
}

// Each byte is widened to uint32_t before the shift, because a promoted int shifted by 24 could
// reach the sign bit.
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string compact(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return Json::writeString(b, v);
}

bool parseJson(const std::string& text, Json::Value& out) {
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
}

// Text form of a number or string as the client writes it into the signature.
std::string textOf(const Json::Value& v) {
    // The result must match the client's text character for character, or the signature differs.
    // 12 and "12" both give "12", 12.7 is cut to "12", and null or an object gives an empty
    // string.
    if (v.isString()) return v.asString();
    if (v.isIntegral()) return std::to_string(v.asLargestInt());
    if (v.isDouble()) return std::to_string(int64_t(v.asDouble()));
    return "";
}

}  // namespace

struct ChatServer::Connection {
    int port = 0;
    // Null once drop() has freed it; a shared_ptr to the Connection can outlive the socket.
    bufferevent* bev = nullptr;
    // Set by a successful login and never cleared; partner-game commands are answered only after
    // it.
    bool loggedIn = false;
};

// Reads the flags into the defaults that apply to every port without a behaviour of its own. A
// script file that cannot be opened or parsed leaves the default script empty, and a permission
// that is not a number becomes 0 through atoi.
ChatServer::ChatServer(Service& service) : service_(service) {
    salt_ = service.flag("chat.salt", kDefaultSalt);
    record_ = service.flag("chat.record");
    const std::string permission = service.flag("chat.permission");
    if (!permission.empty()) defaultBehaviour_.permission = std::atoi(permission.c_str());
    std::string script = service.flag("chat.script");
    if (!script.empty()) {
        if (script[0] != '/') script = service.fixturePath(script);
        std::ifstream in(script);
        std::stringstream text;
        text << in.rdbuf();
        Json::Value steps;
        if (in && parseJsonText(text.str(), steps)) defaultBehaviour_.script = scriptFromJson(steps);
    }
}

std::vector<ChatServer::ScriptStep> ChatServer::scriptFromJson(const Json::Value& steps) {
    std::vector<ScriptStep> out;
    if (!steps.isArray()) return out;
    for (const auto& step : steps) {
        if (!step.isObject() || !step["packet"].isObject()) continue;
        // A negative delay is raised to 0, and a missing or non-numeric one counts as 0, so the
        // step is still kept.
        const int after = step["afterMs"].isNumeric() ? std::max(0, step["afterMs"].asInt()) : 0;
        out.push_back({after, step["packet"]});
    }
    return out;
}

// The ids arrive as text but go out as JSON numbers, and text without leading digits becomes 0.
// The firework packets, by contrast, keep roomid and uid as strings.
Json::Value ChatServer::giftPacket(const std::string& roomId, const std::string& uid, const std::string& nickname,
                                   int64_t giftId, const std::string& name, int64_t count) {
    Json::Value data;
    data["type"] = 1;
    data["roomid"] = Json::Int64(std::atoll(roomId.c_str()));
    data["uid"] = Json::Int64(std::atoll(uid.c_str()));
    data["nickname"] = nickname;
    data["id"] = Json::Int64(giftId);
    data["name"] = name;
    data["count"] = Json::Int64(count);
    data["level"] = "1";
    Json::Value p;
    p["cmdid"] = "Gift.Use";
    p["data"] = data;
    return p;
}

Json::Value ChatServer::fireworkPacket(const std::string& roomId, const std::string& uid, const std::string& name,
                                       int64_t pos, int64_t lefttime) {
    Json::Value p;
    p["cmdid"] = "firebro";
    p["roomid"] = roomId;
    p["uid"] = uid;
    p["name"] = name;
    p["ownername"] = "主播";
    p["pos"] = Json::Int64(pos);
    p["lefttime"] = Json::Int64(lefttime);
    return p;
}

Json::Value ChatServer::fireworkExplodePacket(const std::string& uid) {
    Json::Value p;
    p["cmdid"] = "Level.FwList";
    p["data"]["uid"] = uid;
    return p;
}

Json::Value ChatServer::fireworkAwardPacket(const std::string& uid, int64_t coin, int64_t gold) {
    Json::Value p;
    p["cmdid"] = "Level.FwGet";
    p["data"]["uid"] = uid;
    p["data"]["coin"] = Json::Int64(coin);
    p["data"]["gold"] = Json::Int64(gold);
    return p;
}

Json::Value ChatServer::blockUserPacket(const std::string& uid, const std::string& name, const std::string& by) {
    Json::Value p;
    p["cmdid"] = "blockusernotify";
    p["blockuid"] = uid;
    p["blockname"] = name;
    p["operatename"] = by;
    p["action"] = 1;
    return p;
}

Json::Value ChatServer::noticePacket(const std::string& text, const std::string& toUid) {
    Json::Value p;
    p["cmdid"] = "chatmessage";
    p["content"] = text;
    p["toid"] = Json::Int64(std::atoll(toUid.c_str()));
    return p;
}

Json::Value ChatServer::systemPacket(const std::string& text) {
    Json::Value p;
    p["cmdid"] = "sysmsg";
    p["content"] = text;
    return p;
}

// Delays all count from this call, not from the previous step: steps of 500 and 200 ms are sent in
// the order 200, 500.
void ChatServer::runScript(const std::shared_ptr<Connection>& c, const std::vector<ScriptStep>& script) {
    // The timers hold the connection weakly, so a pending step does not keep a closed one alive.
    // The bev test covers a connection that was dropped while another holder still has it.
    std::weak_ptr<Connection> weak = c;
    for (const auto& step : script) {
        std::string bytes = packet(step.packet);
        service_.callLater(step.afterMs, [weak, bytes] {
            auto conn = weak.lock();
            if (conn && conn->bev) bufferevent_write(conn->bev, bytes.data(), bytes.size());
        });
    }
}

std::string ChatServer::packet(const Json::Value& object, bool compressed) {
    std::string text = compact(object);
    if (!compressed) return header(0, uint32_t(text.size()), kCommandJson) + text;
    // compressBound() gives the worst-case size for the buffer. len goes in as that capacity and
    // comes back as the bytes written, hence the resize before the header is built.
    uLongf len = compressBound(text.size());
    std::string body(len, '\0');
    compress(reinterpret_cast<Bytef*>(body.data()), &len, reinterpret_cast<const Bytef*>(text.data()), text.size());
    body.resize(len);
    return header(uint32_t(text.size()), uint32_t(body.size()), kCommandJson) + body;
}

std::string ChatServer::heartbeatPacket() {
    return header(0, 0, kCommandHeartbeat);
}

std::string ChatServer::loginSignature(const std::string& uid, const std::string& gid, const std::string& salt,
                                       int64_t timestamp) {
    // The parts are joined without separators: uid "12", gid "3", salt "s" and timestamp 100 give
    // "123s100". The timestamp is narrowed to 32 bits first, which matters only for values outside
    // that range.
    std::string text = uid + gid + salt + std::to_string(int32_t(timestamp));
    uint8_t digest[16];
    av_md5_sum(digest, reinterpret_cast<const uint8_t*>(text.data()), int(text.size()));
    // 32 hex digits plus the terminating NUL; each snprintf writes its own NUL, which the next
    // pair overwrites.
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    char b64[AV_BASE64_SIZE(32)];
    // Encodes the 32 hex characters, not the 16 raw digest bytes, so the signature is 44
    // characters long.
    av_base64_encode(b64, sizeof b64, reinterpret_cast<const uint8_t*>(hex), 32);
    return b64;
}

int ChatServer::addListener() {
    int port = 0;
    // The lambda writes to the local port by reference, so the call has to finish before port is
    // read below.
    service_.runOnLoopSync([&] {
        std::string name;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The first listener is "chat", the next "chat2". A failed attempt adds no port, so
            // the following attempt gets the same name again.
            name = ports_.empty() ? "chat" : "chat" + std::to_string(ports_.size() + 1);
        }
        // The accept callback needs a port that is known only once addTcpListener() has returned.
        // It shares this cell, which is filled right after, still on the loop thread and so before
        // the loop can deliver a connection.
        auto own = std::make_shared<int>(0);
        port = service_.addTcpListener(name, [this, own](bufferevent* bev) { accept(*own, bev); });
        *own = port;
        if (port) {
            std::lock_guard<std::mutex> lock(mutex_);
            ports_.push_back(port);
        }
    });
    // Keeps the first port that could be opened; later listeners do not change it.
    if (port_ == 0) port_ = port;
    return port;
}

std::vector<int> ChatServer::ports() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ports_;
}

// Replaces the port's whole behaviour. It is looked up again for each packet, so connections
// already open follow the new one from their next packet on.
void ChatServer::setBehaviour(int port, Behaviour behaviour) {
    std::lock_guard<std::mutex> lock(mutex_);
    behaviours_[port] = std::move(behaviour);
}

// Covers the listeners open now. One added later starts with the default behaviour, which this
// leaves unchanged.
void ChatServer::setBehaviourAll(const Behaviour& behaviour) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int p : ports_) behaviours_[p] = behaviour;
}

// Returns a copy, so the caller can use it after the lock is released, even if a test replaces the
// behaviour meanwhile.
ChatServer::Behaviour ChatServer::behaviourFor(int port) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = behaviours_.find(port);
    return it == behaviours_.end() ? defaultBehaviour_ : it->second;
}

// Returns a snapshot taken under the lock. Callers can therefore drop connections while looping
// over it, although drop() locks the same mutex and edits connections_.
std::vector<std::shared_ptr<ChatServer::Connection>> ChatServer::connectionsOf(int port) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<Connection>> out;
    for (const auto& c : connections_)
        if (port == 0 || c->port == port) out.push_back(c);
    return out;
}

void ChatServer::accept(int port, bufferevent* bev) {
    auto c = std::make_shared<Connection>();
    c->port = port;
    c->bev = bev;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted before closeOnAccept is looked at, so a connection that is dropped at once still
        // shows in accepted().
        accepted_[port] += 1;
        connections_.push_back(c);
    }
    if (behaviourFor(port).closeOnAccept) {
        drop(c);
        return;
    }
    // The callbacks hold the connection weakly through a heap cell freed with the bufferevent.
    auto* self = new std::pair<ChatServer*, std::weak_ptr<Connection>>(this, c);
    bufferevent_setcb(
        bev,
        [](bufferevent*, void* arg) {
            auto* p = static_cast<std::pair<ChatServer*, std::weak_ptr<Connection>>*>(arg);
            if (auto conn = p->second.lock()) p->first->onRead(conn);
        },
        nullptr,
        [](bufferevent*, short events, void* arg) {
            auto* p = static_cast<std::pair<ChatServer*, std::weak_ptr<Connection>>*>(arg);
            // Other events are ignored; only the peer's close or an error ends the connection.
            if (events & (BEV_EVENT_EOF | BEV_EVENT_ERROR)) {
                if (auto conn = p->second.lock()) p->first->drop(conn);
            }
        },
        self);
    bufferevent_enable(bev, EV_READ | EV_WRITE);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // cells_ owns the callback argument from here on and keeps it as long as the server
        // exists, so the raw pointer stays valid for the callbacks even after the connection is
        // gone.
        cells_.push_back(std::unique_ptr<void, void (*)(void*)>(
            self, [](void* p) { delete static_cast<std::pair<ChatServer*, std::weak_ptr<Connection>>*>(p); }));
    }
}

// Does nothing on a second call, since bev is already null. Pass a shared_ptr of your own, not a
// reference to an element of connections_, because the erase moves and destroys those elements.
void ChatServer::drop(const std::shared_ptr<Connection>& c) {
    if (!c->bev) return;
    bufferevent_free(c->bev);
    c->bev = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.erase(std::remove(connections_.begin(), connections_.end(), c), connections_.end());
}

void ChatServer::onRead(const std::shared_ptr<Connection>& c) {
    evbuffer* in = bufferevent_get_input(c->bev);
    // One read may bring several packets, or only part of one. The loop also ends when handling a
    // packet has dropped the connection, because the input buffer is freed with it.
    while (c->bev) {
        size_t available = evbuffer_get_length(in);
        if (available < kHeaderSize) return;
        unsigned char head[kHeaderSize];
        // Copies without consuming, so an incomplete packet stays whole in the buffer for the next
        // read.
        evbuffer_copyout(in, head, kHeaderSize);
        uint32_t uncompressed = le32(head + 2);
        uint32_t bodyLength = le32(head + 6);
        uint16_t command = uint16_t(head[10] | head[11] << 8);
        // Checked before waiting for the body; otherwise a huge length would keep the connection
        // buffering for data that may never come.
        if (bodyLength > kMaxBody || uncompressed > kMaxBody) {
            drop(c);  // not a client of ours
            return;
        }
        // With a 300-byte body, nothing is consumed until 312 bytes are there.
        if (available < kHeaderSize + bodyLength) return;
        evbuffer_drain(in, kHeaderSize);
        std::string body(bodyLength, '\0');
        if (bodyLength) evbuffer_remove(in, body.data(), bodyLength);

        Behaviour behaviour = behaviourFor(c->port);
        // Only an empty heartbeat is handled here. Every other packet, whatever its command, is
        // read as JSON below.
        if (command == kCommandHeartbeat && bodyLength == 0) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Recorded even for a silent server, so a test can count heartbeats that got no
                // answer.
                received_.push_back({c->port, Json::Value(), true});
            }
            if (!behaviour.silent) {
                std::string hb = heartbeatPacket();
                bufferevent_write(c->bev, hb.data(), hb.size());
            }
            continue;
        }
        std::string text = body;
        if (uncompressed) {
            text.assign(uncompressed, '\0');
            // Goes in as the buffer's capacity and comes back as the bytes inflated. If the body
            // inflates to more than the header declared, uncompress() fails and the packet is
            // skipped; its bytes are already drained, so the next packet still lines up.
            uLongf produced = uncompressed;
            if (uncompress(reinterpret_cast<Bytef*>(text.data()), &produced,
                           reinterpret_cast<const Bytef*>(body.data()), body.size()) != Z_OK)
                continue;
            text.resize(produced);
        }
        Json::Value value;
        if (!parseJson(text, value)) continue;
        // An array is a batch: each object in it is handled as a command of its own, and other
        // elements are ignored.
        if (value.isArray()) {
            for (const auto& v : value)
                if (v.isObject()) handleObject(c, v);
        } else if (value.isObject()) {
            handleObject(c, value);
        }
    }
}

// The record is made first, whatever the behaviour says. The lock ends with that block because
// behaviourFor() and answerTvr() take it themselves.
void ChatServer::handleObject(const std::shared_ptr<Connection>& c, const Json::Value& object) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back({c->port, object, false});
        // Chat lines as received, one JSON line each, for a test outside the process.
        if (!record_.empty() && object.get("cmdid", "").asString() == "chatmessage") {
            Json::Value line;
            line["port"] = c->port;
            line["object"] = object;
            std::ofstream(record_, std::ios::app) << jsonText(line) << '\n';
        }
    }
    Behaviour behaviour = behaviourFor(c->port);
    if (behaviour.silent || !c->bev) return;
    if (c->loggedIn) {
        Json::Value tvrReply = answerTvr(object);
        // Null means the command is not a partner-game one, so it goes on to the login check.
        if (!tvrReply.isNull()) {
            std::string bytes = packet(tvrReply);
            bufferevent_write(c->bev, bytes.data(), bytes.size());
            return;
        }
    }
    if (object.get("cmdid", "").asString() != "loginreq") return;

    // A timestamp that is not a number counts as 0 in the expected signature.
    std::string expected = loginSignature(textOf(object["uid"]), textOf(object["gid"]), salt_,
                                          object["timestamp"].isNumeric() ? object["timestamp"].asInt64() : 0);
    bool signatureOk = object["ssid"].isString() && object["ssid"].asString() == expected;
    Json::Value reply;
    reply["cmdid"] = "loginresp";
    // A refused login gets its answer, but the connection stays open. A bad signature is reported
    // as such even when the behaviour refuses every login.
    if (behaviour.refuseLogin || !signatureOk) {
        reply["result"] = 1;
        reply["message"] = signatureOk ? "login refused" : "bad signature";
    } else {
        reply["result"] = 0;
        if (behaviour.loginData.isNull()) {
            Json::Value user;
            user["permission"] = behaviour.permission;
            user["emot"] = "1#0;";
            user["nickname"] = object.get("nickname", "");
            user["vlevel"] = 0;
            // append() turns data into an array, so the default reply holds a list with one user.
            reply["data"].append(user);
        } else {
            reply["data"] = behaviour.loginData;
        }
        c->loggedIn = true;
        std::lock_guard<std::mutex> lock(mutex_);
        logins_[c->port] += 1;
    }
    std::string bytes = packet(reply);
    bufferevent_write(c->bev, bytes.data(), bytes.size());
    // Started after the reply is written, so even a step with delay 0 comes after loginresp.
    if (c->loggedIn && !behaviour.script.empty()) runScript(c, behaviour.script);
}

void ChatServer::pushRaw(const std::string& bytes, int port) {
    // The bytes are copied into the task, and the connections are looked up when it runs on the
    // loop.
    service_.runOnLoop([this, bytes, port] {
        for (const auto& c : connectionsOf(port))
            if (c->bev) bufferevent_write(c->bev, bytes.data(), bytes.size());
    });
}

void ChatServer::push(const std::vector<Json::Value>& objects, bool compressed, int port) {
    std::string bytes;
    // Joining the frames first is what puts several packets into one write.
    for (const auto& o : objects) bytes += packet(o, compressed);
    pushRaw(bytes, port);
}

void ChatServer::push(const Json::Value& object, bool compressed, int port) {
    pushRaw(packet(object, compressed), port);
}

// Cuts are offsets into the framed packet, header included, in ascending order. For a 50-byte
// packet, cuts 5, 12 and 80 give pieces of 5, 7 and 38 bytes, since 80 is lowered to 50.
void ChatServer::pushSplit(const Json::Value& object, const std::vector<size_t>& cuts, int gapMs, int port) {
    std::string bytes = packet(object);
    size_t from = 0;
    int delay = 0;
    std::vector<size_t> ends(cuts);
    ends.push_back(bytes.size());
    for (size_t end : ends) {
        end = std::min(end, bytes.size());
        // An offset that would give an empty piece, such as a repeated one, is skipped and uses up
        // no gap.
        if (end <= from) continue;
        std::string piece = bytes.substr(from, end - from);
        from = end;
        service_.runOnLoop([this, piece, port, delay] {
            service_.callLater(delay, [this, piece, port] {
                for (const auto& c : connectionsOf(port))
                    if (c->bev) bufferevent_write(c->bev, piece.data(), piece.size());
            });
        });
        // Delays add up because all pieces are scheduled at once: 0, gapMs, then twice gapMs.
        delay += gapMs;
    }
}

void ChatServer::closeConnections(int port) {
    service_.runOnLoopSync([this, port] {
        for (const auto& c : connectionsOf(port)) drop(c);
    });
}

std::vector<ChatServer::Received> ChatServer::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::vector<Json::Value> ChatServer::receivedCommands(const std::string& cmdid, int port) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Json::Value> out;
    for (const auto& r : received_)
        if (!r.heartbeat && (port == 0 || r.port == port) && r.object.get("cmdid", "").asString() == cmdid)
            out.push_back(r.object);
    return out;
}

int ChatServer::heartbeats(int port) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return int(std::count_if(received_.begin(), received_.end(),
                             [port](const Received& r) { return r.heartbeat && (port == 0 || r.port == port); }));
}

int ChatServer::accepted(int port) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The map is const here, so count() guards at(), which would throw for a port without
    // connections. Port 0 adds up all ports.
    if (port) return accepted_.count(port) ? accepted_.at(port) : 0;
    int n = 0;
    for (const auto& [p, count] : accepted_) n += count;
    return n;
}

int ChatServer::openConnections(int port) const {
    return int(connectionsOf(port).size());
}

int ChatServer::loginsAccepted(int port) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (port) return logins_.count(port) ? logins_.at(port) : 0;
    int n = 0;
    for (const auto& [p, count] : logins_) n += count;
    return n;
}

// Clears only the records: open connections, their login state and the behaviours stay.
void ChatServer::clearRecords() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
    accepted_.clear();
    logins_.clear();
}

namespace {

void installChat(Service& service) {
    auto server = std::make_shared<ChatServer>(service);
    server->addListener();
    // The callback's shared_ptr keeps the server alive until the service stops, when the remaining
    // connections are closed.
    service.onStop([server] { server->closeConnections(); });
    service.setFeatureState("chat", server);
}

}  // namespace

STANDIN_FEATURE(chat, installChat)

}  // namespace standin
