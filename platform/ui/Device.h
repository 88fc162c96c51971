#pragma once
// Facts about the device the app reports or branches on, with orientation changes posted
// through base::NotificationCenter.
#include <string>

#include "platform/ui/Application.h"

namespace ui {

enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };
extern const char* const kDeviceOrientationDidChange;  // userInfo {"orientation"}

class Device {
public:
    static Device& current();
    std::string systemVersion = "9.3";
    std::string model = "iPad";
    std::string machine = "iPad5,3";  // the hardware name
    std::string name = "Korvel";
    UserInterfaceIdiom idiom = UserInterfaceIdiom::Pad;
    // A random UUID text, fixed for the process.
    const std::string& identifierForVendor();

    // Numeric comparison of dotted versions: "10.0" > "9.3", "7.0" == "7".
    static int compareVersions(const std::string& a, const std::string& b);
    bool systemVersionAtLeast(const std::string& v) const { return compareVersions(systemVersion, v) >= 0; }

    InterfaceOrientation orientation() const { return orientation_; }
    void setOrientation(InterfaceOrientation o);
    void reset();

private:
    std::string vendorId_;
    InterfaceOrientation orientation_ = InterfaceOrientation::LandscapeRight;
};

}  // namespace ui
