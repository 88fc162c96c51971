#pragma once
// The player's control overlay as the player sees it: it hears the playback changes (always
// on a later turn of the main loop) and a few commands. Every operation is optional.
#include <cstdint>
#include <memory>

#include "room/KXPlaybackEvents.h"

struct KXPlayerConfig;

class KXPlayerControlTarget : public KXPlaybackEvents {
public:
    // Live overlay: takes the configuration; opens or closes its settings panel.
    virtual void setPlayerConfig(const std::shared_ptr<KXPlayerConfig>& /*config*/) {}
    virtual void showSetting(bool /*show*/) {}
    // Teardown: the settings panel's sleep timer and the video overlay's time updates.
    virtual void destorySetting() {}
    virtual void endUpdateTime() {}
};
