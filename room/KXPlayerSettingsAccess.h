#pragma once
// The stored player settings as the player's panels change them: hardware decoding and the
// barrage look. The shell installs one that writes into its global player settings (which it
// persists); the default keeps the values in memory. Main thread only.
#include <cstdint>
#include <memory>

class KXPlayerSettingsAccess {
public:
    virtual ~KXPlayerSettingsAccess() = default;

    virtual bool hardDecode() const { return hardDecode_; }
    virtual void setHardDecode(bool on) { hardDecode_ = on; }
    // Barrage text size (1 -> 20 pt, 2 -> 24 pt, else 16 pt), position (0 top, 1 whole, 2 bottom)
    // and opacity, as the barrage configuration stores them.
    virtual int64_t barrageSizeType() const { return sizeType_; }
    virtual void setBarrageSizeType(int64_t type) { sizeType_ = type; }
    virtual int64_t barragePosType() const { return posType_; }
    virtual void setBarragePosType(int64_t type) { posType_ = type; }
    virtual double barrageAlpha() const { return alpha_; }
    virtual void setBarrageAlpha(double alpha) { alpha_ = alpha; }

    static std::shared_ptr<KXPlayerSettingsAccess> current();
    // Null restores an in-memory default.
    static void setCurrent(std::shared_ptr<KXPlayerSettingsAccess> access);

private:
    bool hardDecode_ = false;
    int64_t sizeType_ = 1;
    int64_t posType_ = 1;
    double alpha_ = 1.0;
};
