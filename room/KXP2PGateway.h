#pragma once
// What the room page asks of the P2P engines: open a stream through the engine the room's
// play model names, close it, tell the core engine the picture is playing, and hand the
// engines the player's playback clock. The gateway over both engines installs itself with
// setCurrent; without one P2P is not available and rooms play their CDN address.
//
// The engines may call the blocks on their own threads; the room page moves every one to the
// main queue before it acts.
#include <functional>
#include <memory>
#include <string>

class KXP2PGateway {
public:
    using Success = std::function<void(const std::string& address)>;
    using Signal = std::function<void()>;

    virtual ~KXP2PGateway() = default;

    // type: the play model's p2pType (0 front client, 1 core engine); content: the source
    // address. success gets the local address the player opens.
    virtual void createP2PType(int64_t type, const std::string& content, Success success, Signal failed,
                               Signal caching, Signal finished) = 0;
    // Closes both paths (nothing open: nothing happens).
    virtual void closeP2P() = 0;
    // The core engine's channel: the player shows its picture.
    virtual void notifyChannelPlayed() {}
    // The player's playback time in seconds, read from the engines' threads; isRV: the front
    // client's play (else the core engine's).
    virtual void setPlayerCurrentPlaytimeCB(std::function<double()> playtime, bool isRV) {
        (void)playtime;
        (void)isRV;
    }
    // The front client's play position (the chat alignment clock while it plays).
    virtual double getCurrentPlayTime() { return -1; }

    // Null when none is installed.
    static std::shared_ptr<KXP2PGateway> current();
    static void setCurrent(std::shared_ptr<KXP2PGateway> gateway);
};
