#pragma once
// The viewer's barrage settings: on/off, where the flying lines run, their opacity and text
// size. There is one, inside the stored player settings; the settings page and the player's
// panels change it in place and the flying layer reads it each time it places a line.
// Header-only so every module that shows or stores it can use it.
#include <cstdint>

#include <json/value.h>

#include "platform/base/ModelMap.h"
#include "platform/ui/Font.h"

struct KXBarrageConfig {
    bool isOpen = true;
    int64_t posType = 1;   // 0 top half, 1 whole video, 2 bottom half
    double alpha = 1.0;    // 0 ... 1
    int64_t sizeType = 1;  // 1 -> 20 pt, 2 -> 24 pt, anything else -> 16 pt

    double fontSize() const { return sizeType == 1 ? 20 : sizeType == 2 ? 24 : 16; }
    double getFontSize() const { return fontSize(); }
    ui::Font getFont() const { return ui::Font::system(fontSize()); }

    // Missing or unreadable fields keep their defaults; the opacity is kept within 0 ... 1.
    static KXBarrageConfig fromJson(const Json::Value& json) {
        KXBarrageConfig c;
        if (!json.isObject()) return c;
        base::mapBool(json, "isOpen", c.isOpen);
        base::mapInt64(json, "posType", c.posType);
        base::mapInt64(json, "sizeType", c.sizeType);
        double a = c.alpha;
        if (base::mapDouble(json, "alpha", a) && a == a) c.alpha = a < 0 ? 0 : a > 1 ? 1 : a;
        return c;
    }
    Json::Value toJson() const {
        Json::Value j(Json::objectValue);
        j["isOpen"] = isOpen;
        j["posType"] = Json::Int64(posType);
        j["alpha"] = alpha;
        j["sizeType"] = Json::Int64(sizeType);
        return j;
    }
};
