#pragma once
// What the player's control overlays hand to the player: the live overlay's decisions, the
// route and quality picker's picks, the settings panel's choices and the chat-mode
// overlay's two buttons. Every operation is optional.
#include <any>
#include <cstdint>
#include <string>

#include "room/KXPlayerSettingProtocal.h"

class LiveControlDelegate {
public:
    virtual ~LiveControlDelegate() = default;
    virtual void livePortraitBackClick() {}
    virtual void livePlayOrPauseClick(bool /*play*/) {}
    virtual void liveSendText(const std::string& /*text*/) {}
    virtual void liveClickHotword(const std::string& /*phrase*/) {}
    virtual void liveClickLock(bool /*locked*/) {}
    // The gift is a std::shared_ptr<KXGiftModel>.
    virtual void liveSendGift(const std::any& /*gift*/, int64_t /*count*/) {}
    virtual void liveBarrageOpen(bool /*open*/) {}
};

class KXStreamQualityDelegate {
public:
    virtual ~KXStreamQualityDelegate() = default;
    virtual void streamClickWithIndex(int64_t /*route*/) {}
    virtual void qualityClickWithType(int64_t /*quality*/) {}
};

class KXChatControlDelegate {
public:
    virtual ~KXChatControlDelegate() = default;
    virtual void chatBackClick() {}
    virtual void chatGoLiveClick() {}
};

class KXPlayerControlsDelegate : public LiveControlDelegate,
                                 public KXStreamQualityDelegate,
                                 public KXPlayerSettingProtocal,
                                 public KXChatControlDelegate {};
