/*
 * Sends the gift commands over the room's chat connection and matches the replies to their
 * callers. A static request stores its block in the shared tool and sends a command; the reply
 * arrives later in a didRecieved method, which runs the stored block. There is one slot for each
 * kind of request, so a new request replaces the block of an earlier one still waiting. The server
 * list goes over the network manager instead and carries its own block.
 */
#include "gifts/KXPresentWebTool.h"

#include <algorithm>

#include "Network/Barrage/BarrageTool.h"
#include "chat/KXChatEnvironment.h"
#include "app/net/KXNetWorkManager.h"
#include "platform/base/ModelMap.h"

namespace {
// Falls back to 0 for a value that is no number, so absent fields read as 0 in the replies below.
int64_t integerOf(const Json::Value& value) {
    int64_t n = 0;
    return base::jsonToInt64(value, n) ? n : 0;
}
std::string textOf(const Json::Value& value) {
    std::string s;
    return base::jsonToString(value, s) ? s : std::string();
}
}  // namespace

std::shared_ptr<KXPresentWebTool> KXPresentWebTool::sharedKXPresentWebTool() {
    static auto tool = std::make_shared<KXPresentWebTool>();
    return tool;
}

std::vector<std::string> KXPresentWebTool::sortedKeys(const Json::Value& object) {
    std::vector<std::string> keys;
    if (!object.isObject()) return keys;
    keys = object.getMemberNames();
    // Member names come in text order, which puts "1800" before "900"; comparing as integers puts
    // 900 first. The stable sort leaves keys of equal value in text order.
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        return integerOf(Json::Value(a)) < integerOf(Json::Value(b));
    });
    return keys;
}

void KXPresentWebTool::send(const Json::Value& command) {
    auto& chat = KXChatEnvironment::chatClient();  // the room's chat client
    // Set before each send, so that the reply to this command reaches the shared tool even if the
    // chat client had another delegate.
    chat.setTvrBarrageDelegate(sharedKXPresentWebTool());
    chat.sendJson(command);
}

void KXPresentWebTool::requestUserPresentInfo(ListBlock block) {
    auto tool = sharedKXPresentWebTool();
    tool->getListBlk = std::move(block);
    Json::Value command;
    command["cmdid"] = "tvronlinetm";
    tool->send(command);
}

void KXPresentWebTool::checkWatchTime(const std::string& level, CheckBlock block) {
    auto tool = sharedKXPresentWebTool();
    tool->checkTimeBlk = std::move(block);
    Json::Value command;
    command["cmdid"] = "tvrontime";
    command["level"] = level;
    tool->send(command);
}

void KXPresentWebTool::recievePresent(const std::string& level, const std::string& account, const std::string& serverId,
                                      const std::string& serverName, ReceiveBlock block) {
    auto tool = sharedKXPresentWebTool();
    tool->recieveBlk = std::move(block);
    Json::Value command;
    command["cmdid"] = "tvrget";
    command["level"] = level;
    command["tvrinfo"]["account"] = account;
    command["tvrinfo"]["server_id"] = serverId;
    command["tvrinfo"]["server_name"] = serverName;
    tool->send(command);
}

// Claims with the account last stored by a gift-state reply or the server list. If none is known,
// the account fields go out as empty texts.
void KXPresentWebTool::recievePresent(const std::string& level, ReceiveBlock block) {
    auto account = sharedKXPresentWebTool()->tvrAccount;
    KXTvrUserInfo known = account ? *account : KXTvrUserInfo();
    recievePresent(level, known.account, known.server_id, known.server_name, std::move(block));
}

void KXPresentWebTool::didRecievedTavernicaGiftState(const Json::Value& packet) {
    const Json::Value empty;
    // A packet that is no object is read as a null value: the account becomes empty, and the block
    // still runs, with an empty list and a watch time of 0.
    const Json::Value& reply = packet.isObject() ? packet : empty;
    tvrAccount = KXTvrUserInfo::fromJson(reply["tvrinfo"]);
    tvrAccount->watchTime = integerOf(reply["onlinetm"]);
    std::vector<KXPresentInfoPtr> list;
    const Json::Value& own = reply["own"];
    for (const auto& key : sortedKeys(own)) {
        auto pack = KXPresentInfo::fromJson(own[key]);
        // The key in "own" is the needed time and replaces any needTime in the entry itself. It is
        // also the level that checkWatchTime and recievePresent send back.
        pack->needTime = key;
        list.push_back(std::move(pack));
    }
    presentArr = list;
    if (getListBlk) getListBlk(list, tvrAccount->watchTime);
}

void KXPresentWebTool::didRecievedTavernicaGiftInfo(const Json::Value& packet) {
    if (!packet.isObject()) return;
    const int64_t online = integerOf(packet["onlinetm"]);
    const int64_t level = integerOf(packet["level"]);
    // A level of 0, which also stands for a missing one, is never enough. With level 1800, 1800
    // seconds online pass and 1799 do not.
    if (checkTimeBlk) checkTimeBlk(level != 0 && online >= level);
}

void KXPresentWebTool::didRecievedTvrGetPresentResult(const Json::Value& packet) {
    if (!packet.isObject()) return;
    // Only an explicit code 0 is a claim done: a reply without a code was not accepted.
    int64_t code = -1;
    const bool ok = packet.isMember("code") && base::jsonToInt64(packet["code"], code) && code == 0;
    if (recieveBlk) recieveBlk(ok, textOf(packet["message"]));
}

// Dropping the blocks means that a chat reply arriving afterwards finds nothing to call.
void KXPresentWebTool::clearData() {
    tvrAccount = std::make_shared<KXTvrUserInfo>();
    serverArr.clear();
    serverMarkArr.clear();
    recieveBlk = nullptr;
    checkTimeBlk = nullptr;
    getListBlk = nullptr;
}

void KXPresentWebTool::getTavernicaAccountInfo(ServerBlock block) {
    auto tool = sharedKXPresentWebTool();
    // Success, refusal and network failure are three separate lambdas; the shared pointer lets
    // them use one block without copying it.
    auto shared = std::make_shared<ServerBlock>(std::move(block));
    tool->serverRequest_ = KXNetWorkManager::defaultManager().get(
        kServerListPath, KXNetWorkManager::kMainClient, io::OrderedParams{},
        [shared](const Json::Value& reply) {
            if (!reply.isObject()) return;
            auto tool = sharedKXPresentWebTool();
            const Json::Value& data = reply["data"];
            const Json::Value& servers = data.isObject() ? data["servers"] : Json::Value::nullSingleton();
            // Names are read in the order of the marks, so equal indexes belong together: {"10":
            // "B", "2": "A"} gives marks 2, 10 and names A, B.
            std::vector<std::string> marks = sortedKeys(servers);
            std::vector<std::string> names;
            for (const auto& mark : marks) names.push_back(textOf(servers[mark]));
            tool->serverArr = names;
            tool->serverMarkArr = marks;
            const Json::Value& account = reply["account"].isObject() ? reply["account"] : data["account"];
            tool->tvrAccount = KXTvrUserInfo::fromJson(account);
            // The pointers refer to local vectors, so they hold only during the call; a block that
            // needs the lists later must copy them. Null pointers, as passed below, tell it that
            // the request failed.
            if (*shared) (*shared)(&names, &marks, "");
        },
        [shared](const Json::Value& reply) {
            std::string message;
            base::mapString(reply, "message", message);
            if (*shared) (*shared)(nullptr, nullptr, message);
        },
        [shared](const NetError&) {
            if (*shared) (*shared)(nullptr, nullptr, kNoNetwork);
        });
}
