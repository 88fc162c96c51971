#pragma once
// The partner-game gift-pack tool (one for the run): asks the chat server for the viewer's
// packs and watch time, for a watch-time check and for a claim, and fetches the card game's
// server list from the API. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "Network/Barrage/KXTvrBarrageDelegate.h"
#include "app/net/KXNetTypes.h"
#include "gifts/KXPresentInfo.h"

class KXPresentWebTool : public KXTvrBarrageDelegate {
public:
    using ReceiveBlock = std::function<void(bool ok, const std::string& message)>;
    using CheckBlock = std::function<void(bool enough)>;
    using ListBlock = std::function<void(const std::vector<KXPresentInfoPtr>& list, int64_t watchTime)>;
    using ServerBlock = std::function<void(const std::vector<std::string>* names, const std::vector<std::string>* marks,
                                           const std::string& message)>;
    static constexpr const char* kServerListPath = "api/actives/tvronlinetm/tvr.serverlist";
    static constexpr const char* kNoNetwork = "请检查网络";

    static std::shared_ptr<KXPresentWebTool> sharedKXPresentWebTool();
    static void requestUserPresentInfo(ListBlock block);
    static void checkWatchTime(const std::string& level, CheckBlock block);
    static void recievePresent(const std::string& level, const std::string& account, const std::string& serverId,
                               const std::string& serverName, ReceiveBlock block);
    static void recievePresent(const std::string& level, ReceiveBlock block);
    static void getTavernicaAccountInfo(ServerBlock block);

    void didRecievedTavernicaGiftState(const Json::Value& packet) override;
    void didRecievedTavernicaGiftInfo(const Json::Value& packet) override;
    void didRecievedTvrGetPresentResult(const Json::Value& packet) override;
    void clearData();

    ReceiveBlock recieveBlk;
    CheckBlock checkTimeBlk;
    ListBlock getListBlk;
    std::shared_ptr<KXTvrUserInfo> tvrAccount = std::make_shared<KXTvrUserInfo>();
    std::vector<KXPresentInfoPtr> presentArr;
    std::vector<std::string> serverArr;
    std::vector<std::string> serverMarkArr;

    // Keys of an object ordered by their integer values (texts that are no number count as 0).
    static std::vector<std::string> sortedKeys(const Json::Value& object);

private:
    void send(const Json::Value& command);
    KXRequest serverRequest_;
};
