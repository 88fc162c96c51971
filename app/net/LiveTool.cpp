#include "app/net/LiveTool.h"

#include "app/net/KXNetWorkManager.h"

namespace {
KXNetWorkManager& net() { return KXNetWorkManager::defaultManager(); }
}  // namespace

KXRequest LiveTool::loadRoomInfoWithRoomId(const std::string& roomId, KXSuccessBlock success, KXErrorBlock error,
                                           KXFailureBlock failure) {
    return net().get("api/static/live.roomid/" + io::escape(roomId) + ".json", KXNetWorkManager::kMainClient,
                     io::OrderedParams{{"sid", KXNetWorkManager::token()}}, std::move(success), std::move(error),
                     std::move(failure));
}

KXRequest LiveTool::loadChatMsgWithAnchorId(const std::string& anchorUid, KXSuccessBlock success, KXErrorBlock error,
                                            KXFailureBlock failure) {
    return net().post(KXNetWorkManager::pathWithSid("api/public/room.viewer"), KXNetWorkManager::kMainClient,
                      io::OrderedParams{{"uid", anchorUid}, {"sid", KXNetWorkManager::token()}}, std::move(success),
                      std::move(error), std::move(failure));
}

KXRequest LiveTool::loadLiveGift(const std::string& roomId, KXSuccessBlock success, KXErrorBlock error,
                                 KXFailureBlock failure) {
    return net().get("api/static/live.gifts/" + io::escape(roomId) + ".json", KXNetWorkManager::kMainClient,
                     io::OrderedParams{}, std::move(success), std::move(error), std::move(failure));
}

KXRequest LiveTool::loadRoomFansRankWithRoomId(const std::string& roomId, int64_t num, KXSuccessBlock success,
                                               KXErrorBlock error, KXFailureBlock failure) {
    return net().get("api/static/room.fansweekrank/" + io::escape(roomId) + "-" + std::to_string(num) + ".json",
                     KXNetWorkManager::kMainClient, io::OrderedParams{}, std::move(success), std::move(error),
                     std::move(failure));
}

KXRequest LiveTool::getLotteryTriger(const std::string& roomId, KXSuccessBlock success, KXErrorBlock error,
                                     KXFailureBlock failure) {
    return net().post("api/actives/lottery/lottery.6", KXNetWorkManager::kMainClient,
                      io::OrderedParams{{"roomId", roomId}, {"sid", KXNetWorkManager::token()}}, std::move(success),
                      std::move(error), std::move(failure));
}

KXRequest LiveTool::getLotteryTriger(const std::string& roomId, const std::string& challenge, const std::string& seccode,
                                     const std::string& validate, KXSuccessBlock success, KXErrorBlock error,
                                     KXFailureBlock failure) {
    return net().post("api/actives/lottery/lottery.6", KXNetWorkManager::kMainClient,
                      io::OrderedParams{{"roomId", roomId},
                                        {"sid", KXNetWorkManager::token()},
                                        {"geetest_challenge", challenge},
                                        {"geetest_seccode", seccode},
                                        {"geetest_validate", validate}},
                      std::move(success), std::move(error), std::move(failure));
}

KXRequest LiveTool::loadVideoInfoByHot(bool byHot, const std::string& anchorId, int64_t page, KXSuccessBlock success,
                                       KXErrorBlock error, KXFailureBlock failure) {
    const std::string base = byHot ? "api/static/video.anchor_hots" : "api/static/video.anchor_news";
    return net().get(base + "/" + io::escape(anchorId) + "-20-" + std::to_string(page) + ".json",
                     KXNetWorkManager::kMainClient, io::OrderedParams{}, std::move(success), std::move(error),
                     std::move(failure));
}
