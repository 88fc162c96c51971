#pragma once
// What the room page hands the player when it creates it: the barrage look it starts with,
// the decoding choice, and builders for the two views the room supplies (the flying barrage
// layer and the room player view). The player reads it while it builds its views and keeps
// nothing of it.
#include <functional>
#include <memory>

#include "platform/ui/Geometry.h"
#include "platform/ui/View.h"

struct KXPlayerConfig {
    // Filled from the stored barrage configuration.
    struct BarrageLook {
        double alpha = 1.0;
        bool isOpen = true;
    } barrageConfig;
    bool isHardDecode = false;
    bool isWarnNoWifi = false;  // carried, never read

    // The flying barrage layer; a plain transparent view when empty.
    std::function<std::shared_ptr<ui::View>()> makeBarrageView;
    // The room player view (bars, chat bar, gestures) laid over the picture with the given
    // frame; a plain transparent view when empty.
    std::function<std::shared_ptr<ui::View>(const ui::Rect& frame)> makePlayView;
};
