#pragma once
// Facts about the device and app, for feedback texts and request parameters.
#include <functional>
#include <string>

class DeviceTool {
public:
    // The system's model name ("Linux x86_64" here).
    static std::string deviceModel();
    // The system version text (kernel release).
    static std::string systemVersion();
    // The app's short version (from the settings file).
    static std::string appVersion();
    // The music volume, 0 to 1, as the media layer reports it (1 until it does).
    static double getSystemVolume();
    static void setVolumeProvider(std::function<double()> provider);
};
