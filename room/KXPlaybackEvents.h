#pragma once
// The playback changes the player reports to its overlays, each optional: the overlay container
// hears them from the player and hands them on to the overlay it shows.
#include <cstdint>

class KXPlaybackEvents {
public:
    virtual ~KXPlaybackEvents() = default;

    virtual void playerDidPrepared() {}
    virtual void playFinished() {}
    virtual void playerBufferBegin() {}
    virtual void playerBuffering(int32_t /*percent*/) {}
    virtual void playError() {}
    virtual void playSeekingDidFinished() {}
    virtual void playbackStateDidChange(int64_t /*state*/) {}
};
