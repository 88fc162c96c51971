#pragma once
// The player settings kept by the global state: the no-Wi-Fi warning, hardware decoding and
// the app's one barrage configuration (shared, changed in place by the settings pages).
#include <memory>

#include <json/value.h>

#include "shell/KXBarrageConfig.h"
#include "platform/base/ModelMap.h"

struct KXPlayerSettings {
    bool warnNoWifi = true;
    bool hardDecode = false;
    std::shared_ptr<KXBarrageConfig> barrageConfig = std::make_shared<KXBarrageConfig>();

    static std::shared_ptr<KXPlayerSettings> fromJson(const Json::Value& json) {
        auto s = std::make_shared<KXPlayerSettings>();
        if (!json.isObject()) return s;
        base::mapBool(json, "warnNoWifi", s->warnNoWifi);
        base::mapBool(json, "hardDecode", s->hardDecode);
        *s->barrageConfig = KXBarrageConfig::fromJson(json.get("barrageConfig", Json::Value()));
        return s;
    }
    Json::Value toJson() const {
        Json::Value j(Json::objectValue);
        j["warnNoWifi"] = warnNoWifi;
        j["hardDecode"] = hardDecode;
        j["barrageConfig"] = (barrageConfig ? *barrageConfig : KXBarrageConfig()).toJson();
        return j;
    }
};
