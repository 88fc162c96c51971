#pragma once
// What the player tells the room page: numbered player events and the actions of its
// overlays. Every operation is optional.
#include <any>
#include <cstdint>
#include <string>

// Player events (the argument of playerEvent).
enum KXPlayerEvent : int64_t {
    kKXPlayerEventPrepared = 0,     // the media player's prepared-to-play state changed
    kKXPlayerEventPaused = 1,
    kKXPlayerEventPlaying = 2,
    kKXPlayerEventStopped = 3,
    kKXPlayerEventInterrupted = 4,
    kKXPlayerEventBufferBegin = 5,  // playerBufferBegin was called
    kKXPlayerEventPlayError = 6,    // playback finished with an error
    kKXPlayerEventFinished = 7,     // the stream ended or the user closed it
};

class KXPlayerDelegate {
public:
    virtual ~KXPlayerDelegate() = default;

    virtual void playerEvent(int64_t /*event*/) {}
    virtual void streamSelectIndex(int64_t /*route*/) {}
    virtual void qualitySelectWithType(int64_t /*quality*/) {}
    // 0 live, 1 video, 2 chat.
    virtual void portraitBackClickByStyle(int64_t /*style*/) {}
    virtual void playerSendGift(const std::any& /*gift*/, int64_t /*count*/) {}
    virtual void playerBarrageOpen(bool /*open*/) {}
    virtual void playerSendText(const std::string& /*text*/, bool /*isHot*/) {}
    virtual void playerLock(bool /*locked*/) {}
    virtual void playerChatStyleGoLive() {}
    // True for the software engine.
    virtual void playerSelectSoftDecode(bool /*soft*/) {}
};
