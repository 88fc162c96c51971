#pragma once
// What the player settings panel and its rows report: barrage size, position and opacity,
// the decoding choice and the sleep timer. Every operation is optional.
#include <cstdint>

class KXPlayerSettingProtocal {
public:
    virtual ~KXPlayerSettingProtocal() = default;

    virtual void playerSettingSize(uint64_t /*index*/) {}
    virtual void playerSettingPos(uint64_t /*index*/) {}
    virtual void playerSettingAlpha(double /*alpha*/) {}
    // 0 software, 1 hardware.
    virtual void playerSettingDecode(uint64_t /*type*/) {}
    virtual void playerSettingSleepIsOpen(bool /*open*/) {}
    virtual void playerSettingSleepTime(int64_t /*minutes*/) {}
    virtual void playerSettingTimeOn() {}
};
