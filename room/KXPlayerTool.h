#pragma once
// Small helpers of the player area: the device model and its age checks, the orientation, and
// the viewer-count text.
#include <cstdint>
#include <string>

class KXPlayerTool {
public:
    // The hardware model text ("x86_64" here, "iPad3,1" on the tablet).
    static std::string getMachine();
    static bool DeviceLessThanIPhone4s();
    static bool DeviceLessThanIPad3();
    static bool DeviceLessIPhone4sIPad3();
    // False while the status bar is in either landscape orientation.
    static bool isPortrait();
    // Below 10000 the number itself; otherwise tens of thousands with one decimal and the
    // ".0" dropped: 10000 -> "1万", 12345 -> "1.2万".
    static std::string getOnlinePeople(int64_t count);

    // Tests: answer getMachine with this text (empty: ask the system).
    static void setMachineOverride(const std::string& machine);
};
