#pragma once
// The main screen's backlight: brightness 0 to 1 (clamped as the system does).
#include <atomic>

namespace media {

class Screen {
public:
    static Screen& main();

    double brightness() const { return brightness_.load(); }
    void setBrightness(double brightness);

private:
    Screen() = default;
    std::atomic<double> brightness_{0.5};
};

}  // namespace media
