/*
 * Answers device and orientation questions and formats the viewer count. The model checks compare
 * whole strings from getMachine, which prefers the override text to the one from uname.
 */
#include "room/KXPlayerTool.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/ui/Application.h"

namespace {

std::mutex machineMutex;
// Use this reference only with machineMutex held. getMachine takes the lock itself, so it must not
// be called while holding it, and copies the text before letting go.
std::string& machineOverride() {
    static std::string text;
    return text;
}

bool machineIn(std::initializer_list<const char*> models) {
    const std::string machine = KXPlayerTool::getMachine();
    return std::any_of(models.begin(), models.end(), [&](const char* m) { return machine == m; });
}

}  // namespace

std::string KXPlayerTool::getMachine() {
    {
        std::lock_guard<std::mutex> lock(machineMutex);
        if (!machineOverride().empty()) return machineOverride();
    }
    struct utsname name {};
    // An empty result matches none of the model lists.
    if (uname(&name) != 0) return "";
    return name.machine;
}

void KXPlayerTool::setMachineOverride(const std::string& machine) {
    std::lock_guard<std::mutex> lock(machineMutex);
    machineOverride() = machine;
}

bool KXPlayerTool::DeviceLessThanIPhone4s() {
    return machineIn({"iPhone3,1", "iPhone3,2", "iPhone3,3", "iPhone4,1"});
}

bool KXPlayerTool::DeviceLessThanIPad3() {
    return machineIn({"iPad1,1", "iPad2,1", "iPad3,1", "iPad3,2", "iPad3,3", "iPad3,4", "iPad3,5", "iPad3,6"});
}

bool KXPlayerTool::DeviceLessIPhone4sIPad3() { return DeviceLessThanIPhone4s() || DeviceLessThanIPad3(); }

bool KXPlayerTool::isPortrait() {
    return !ui::isLandscape(ui::Application::shared().statusBarOrientation());
}

std::string KXPlayerTool::getOnlinePeople(int64_t count) {
    if (count < 10000) return std::to_string(count);
    const float tenThousands = static_cast<float>(count) / 10000.0f;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f万", static_cast<double>(tenThousands));
    std::string text = buffer;
    // 19999 becomes 1.9999, prints as "2.0万" and ends as "2万"; 100000 ends as "10万".
    for (size_t at; (at = text.find(".0")) != std::string::npos;) text.erase(at, 2);
    return text;
}
