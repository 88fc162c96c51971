#pragma once
// Room requests: room information, viewer chat credentials, gift list, fans rank, lottery
// draws and an anchor's videos. Room, anchor and category ids are escaped as path segments.
#include <cstdint>
#include <string>

#include "app/net/KXNetTypes.h"

class LiveTool {
public:
    // GET api/static/live.roomid/<roomId>.json with sid (token or "").
    static KXRequest loadRoomInfoWithRoomId(const std::string& roomId, KXSuccessBlock success, KXErrorBlock error,
                                            KXFailureBlock failure);
    // POST api/public/room.viewer?sid=<token> with uid (the anchor) and sid.
    static KXRequest loadChatMsgWithAnchorId(const std::string& anchorUid, KXSuccessBlock success, KXErrorBlock error,
                                             KXFailureBlock failure);
    // GET api/static/live.gifts/<roomId>.json.
    static KXRequest loadLiveGift(const std::string& roomId, KXSuccessBlock success, KXErrorBlock error,
                                  KXFailureBlock failure);
    // GET api/static/room.fansweekrank/<roomId>-<num>.json.
    static KXRequest loadRoomFansRankWithRoomId(const std::string& roomId, int64_t num, KXSuccessBlock success,
                                                KXErrorBlock error, KXFailureBlock failure);
    // POST api/actives/lottery/lottery.6 with roomId and sid ("" without a user).
    static KXRequest getLotteryTriger(const std::string& roomId, KXSuccessBlock success, KXErrorBlock error,
                                      KXFailureBlock failure);
    // The same with the slide-captcha result.
    static KXRequest getLotteryTriger(const std::string& roomId, const std::string& challenge, const std::string& seccode,
                                      const std::string& validate, KXSuccessBlock success, KXErrorBlock error,
                                      KXFailureBlock failure);
    // GET api/static/video.anchor_hots (byHot) or video.anchor_news + /<anchorId>-20-<page>.json.
    static KXRequest loadVideoInfoByHot(bool byHot, const std::string& anchorId, int64_t page, KXSuccessBlock success,
                                        KXErrorBlock error, KXFailureBlock failure);
};
