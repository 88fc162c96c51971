#pragma once
// What the room's stream models read of the app, answered from the global state.
#include "room/KXPlayEnvironment.h"

class KXShellPlayEnvironment : public KXPlayEnvironment {
public:
    bool isLogin() const override;
    std::string bindMobile() const override;
    bool barrageOpen() const override;
    Json::Value hostHlsConfig() const override;
};
