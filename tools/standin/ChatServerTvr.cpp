// The chat server's side of the partner-game gift packs: the viewer's packs and watch time,
// the watch-time check of one pack and the claim of a pack for a card-game account.
#include "tools/standin/ChatServer.h"

#include <cstdlib>

namespace standin {

namespace {

// A number or a decimal text, as the client may send either; anything else is 0.
int64_t integerOf(const Json::Value& v) {
    if (v.isIntegral()) return v.asInt64();
    if (v.isDouble()) return int64_t(v.asDouble());
    if (v.isString()) return std::strtoll(v.asCString(), nullptr, 10);
    return 0;
}

std::string textOf(const Json::Value& v) {
    if (v.isString()) return v.asString();
    if (v.isIntegral()) return std::to_string(v.asInt64());
    return "";
}

Json::Value refusal(int code, const char* message) {
    Json::Value reply;
    reply["cmdid"] = "tvrget";
    reply["code"] = code;
    reply["message"] = message;
    return reply;
}

}  // namespace

ChatServer::TvrState ChatServer::defaultTvr() {
    TvrState state;
    state.onlinetm = 2000;
    state.packs[600] = {"霜河令新手礼包", false};
    state.packs[1800] = {"霜河令铜币礼包", false};
    state.packs[3600] = {"霜河令银币礼包", false};
    state.packs[7200] = {"霜河令金币礼包", false};
    state.account = Json::Value(Json::objectValue);
    state.servers = {{"1", "一区 龙腾"}, {"2", "二区 虎跃"}, {"10", "十区 凤鸣"}};
    return state;
}

void ChatServer::setTvr(TvrState state) {
    std::lock_guard<std::mutex> lock(mutex_);
    tvr_ = std::move(state);
}

ChatServer::TvrState ChatServer::tvr() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tvr_;
}

Json::Value ChatServer::answerTvr(const Json::Value& command) {
    const std::string cmdid = command.isObject() ? command.get("cmdid", "").asString() : "";
    if (cmdid != "tvronlinetm" && cmdid != "tvrontime" && cmdid != "tvrget") return Json::Value();
    std::lock_guard<std::mutex> lock(mutex_);
    Json::Value reply;
    reply["cmdid"] = cmdid;
    if (cmdid == "tvronlinetm") {
        reply["onlinetm"] = Json::Int64(tvr_.onlinetm);
        reply["tvrinfo"] = tvr_.account;
        reply["own"] = Json::Value(Json::objectValue);
        // "2" received, "0" earned, "1" still being earned.
        for (const auto& [need, pack] : tvr_.packs) {
            Json::Value p;
            p["name"] = pack.name;
            p["status"] = pack.received ? "2" : (tvr_.onlinetm >= need ? "0" : "1");
            reply["own"][std::to_string(need)] = p;
        }
        return reply;
    }
    const int64_t level = integerOf(command["level"]);
    if (cmdid == "tvrontime") {
        reply["onlinetm"] = Json::Int64(tvr_.onlinetm);
        reply["level"] = Json::Int64(level);
        return reply;
    }
    // tvrget: the pack must exist, be earned and not yet received, and name an account on a
    // known server.
    auto pack = tvr_.packs.find(level);
    if (pack == tvr_.packs.end()) return refusal(1, "没有这个礼包");
    if (tvr_.onlinetm < level) return refusal(2, "观看时长不足");
    if (pack->second.received) return refusal(3, "您已领取过该礼包");
    const Json::Value& info = command["tvrinfo"];
    const std::string account = info.isObject() ? textOf(info["account"]) : "";
    const std::string serverId = info.isObject() ? textOf(info["server_id"]) : "";
    if (account.empty()) return refusal(4, "请输入霜河令账号");
    auto server = tvr_.servers.find(serverId);
    if (server == tvr_.servers.end()) return refusal(5, "请选择服务器");
    pack->second.received = true;
    tvr_.account = Json::Value(Json::objectValue);
    tvr_.account["account"] = account;
    tvr_.account["server_id"] = serverId;
    tvr_.account["server_name"] = server->second;
    reply["code"] = 0;
    reply["message"] = "领取成功";
    return reply;
}

}  // namespace standin
