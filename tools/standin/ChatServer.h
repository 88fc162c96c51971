// Feature "chat": stand-in chat servers speaking the chat framing (12-byte little-endian
// header, JSON bodies, plain or zlib-compressed) on TCP listeners of the service. Each
// listener is one "server" of a room's list; tests open more with addListener() and give
// each its own behaviour (refuse the login, stay silent, close at once).
//
// It answers "loginreq" with "loginresp" (checking the login signature against the salt,
// flag "chat.salt"), echoes heartbeats, records every object and heartbeat it receives and
// pushes scripted objects — several packets in one write, or one packet split over writes —
// and, after each login, the steps of its behaviour's script (gift, firework, moderation and
// notice packets at set delays). Flags: "chat.script" (a JSON file, absolute or under the
// fixture root, of [{"afterMs": n, "packet": {...}}]) and "chat.permission" (the permission
// of the default login reply) set the default behaviour. Flag "chat.record" names a file each
// chat line received is appended to (one JSON line: port and object).
// Every method may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "tools/standin/Standin.h"

namespace standin {

class ChatServer {
public:
    static constexpr const char* kDefaultSalt = "korvel-chat-login-salt-v1-ipd";

    // One packet the server pushes afterMs after a connection logged in.
    struct ScriptStep {
        int afterMs = 0;
        Json::Value packet;
    };

    struct Behaviour {
        bool refuseLogin = false;    // loginresp with result 1
        bool silent = false;         // reads everything, answers nothing
        bool closeOnAccept = false;  // drops every connection as soon as it is accepted
        // "data" of a successful loginresp; null: [{permission 5, emot "1#0;", nickname, vlevel 0}].
        Json::Value loginData;
        // Permission of the default login reply (5 a viewer; 10 and more may moderate).
        int permission = 5;
        std::vector<ScriptStep> script;
    };

    // [{"afterMs": n, "packet": {...}}, ...]; entries without an object packet are skipped.
    static std::vector<ScriptStep> scriptFromJson(const Json::Value& steps);
    // Packets of the kinds a room hears, as the chat servers send them.
    static Json::Value giftPacket(const std::string& roomId, const std::string& uid, const std::string& nickname,
                                  int64_t giftId, const std::string& name, int64_t count);
    static Json::Value fireworkPacket(const std::string& roomId, const std::string& uid, const std::string& name,
                                      int64_t pos, int64_t lefttime);
    static Json::Value fireworkExplodePacket(const std::string& uid);
    static Json::Value fireworkAwardPacket(const std::string& uid, int64_t coin, int64_t gold);
    static Json::Value blockUserPacket(const std::string& uid, const std::string& name, const std::string& by);
    // An administrator's notice to one viewer (a chat message with "toid").
    static Json::Value noticePacket(const std::string& text, const std::string& toUid);
    // A system line (shown on the flying layer in full screen).
    static Json::Value systemPacket(const std::string& text);

    // The partner-game activity ("tvronlinetm", "tvrontime", "tvrget"), one for every port.
    struct TvrPack {
        std::string name;
        bool received = false;
    };
    struct TvrState {
        int64_t onlinetm = 0;                   // seconds the viewer watched
        std::map<int64_t, TvrPack> packs;       // needed seconds -> pack
        Json::Value account;                    // the bound card-game account ({} until a claim)
        std::map<std::string, std::string> servers;  // server id -> name; a claim must name one
    };
    // 600, 1800, 3600 and 7200 s packs, 2000 s watched, servers "1", "2" and "10" as the API's list.
    static TvrState defaultTvr();
    void setTvr(TvrState state);
    TvrState tvr() const;
    // The reply to a partner-game command (null for other commands).
    Json::Value answerTvr(const Json::Value& command);

    struct Received {
        int port = 0;
        Json::Value object;  // null for a heartbeat
        bool heartbeat = false;
    };

    explicit ChatServer(Service& service);

    // Port of the listener opened at install ("chat").
    int port() const { return port_; }
    // Opens another chat server on its own port; 0 when it cannot listen.
    int addListener();
    std::vector<int> ports() const;

    void setBehaviour(int port, Behaviour behaviour);
    void setBehaviourAll(const Behaviour& behaviour);

    // Frames an object as the server sends it (compressed: zlib body with its inflated length).
    static std::string packet(const Json::Value& object, bool compressed = false);
    static std::string heartbeatPacket();
    // The login signature a client must send: Base64 of the lower-case hex MD5 of
    // uid + gid + salt + timestamp.
    static std::string loginSignature(const std::string& uid, const std::string& gid, const std::string& salt,
                                      int64_t timestamp);

    // Writes bytes to every open connection of the port (0: every port) in one write.
    void pushRaw(const std::string& bytes, int port = 0);
    // One object per packet, all packets in one write.
    void push(const std::vector<Json::Value>& objects, bool compressed = false, int port = 0);
    void push(const Json::Value& object, bool compressed = false, int port = 0);
    // One packet cut at the given offsets into separate writes, gapMs apart.
    void pushSplit(const Json::Value& object, const std::vector<size_t>& cuts, int gapMs, int port = 0);
    // Closes every open connection of the port (0: every port).
    void closeConnections(int port = 0);

    std::vector<Received> received() const;
    std::vector<Json::Value> receivedCommands(const std::string& cmdid, int port = 0) const;
    int heartbeats(int port = 0) const;
    int accepted(int port = 0) const;     // connections ever accepted
    int openConnections(int port = 0) const;
    int loginsAccepted(int port = 0) const;
    void clearRecords();

    // On the loop thread.
    void accept(int port, bufferevent* connection);

private:
    struct Connection;
    void onRead(const std::shared_ptr<Connection>& c);
    void handleObject(const std::shared_ptr<Connection>& c, const Json::Value& object);
    void drop(const std::shared_ptr<Connection>& c);
    void runScript(const std::shared_ptr<Connection>& c, const std::vector<ScriptStep>& script);
    Behaviour behaviourFor(int port) const;
    std::vector<std::shared_ptr<Connection>> connectionsOf(int port) const;

    Service& service_;
    int port_ = 0;
    std::string salt_;
    std::string record_;  // flag "chat.record": a file the chat lines received are appended to

    mutable std::mutex mutex_;
    std::vector<int> ports_;
    std::map<int, Behaviour> behaviours_;
    Behaviour defaultBehaviour_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::vector<std::unique_ptr<void, void (*)(void*)>> cells_;  // callback arguments
    std::vector<Received> received_;
    std::map<int, int> accepted_;
    std::map<int, int> logins_;
    TvrState tvr_ = defaultTvr();
};

}  // namespace standin
