#pragma once
// A spring that moves a view's frame to a target, stepped by a display link. Speed and
// bounciness follow the app's spring settings (speed 50 is brisk, bounciness 0 none, 20 a
// lot). The model frame itself moves each frame, as the app's spring library does.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/DisplayLink.h"
#include "platform/ui/Geometry.h"

namespace ui {

class View;

class SpringAnimation : public std::enable_shared_from_this<SpringAnimation> {
public:
    // A spring dropped while it runs (its loop gone, the process ending) stops its display
    // link, which would otherwise keep itself alive.
    ~SpringAnimation();
    Rect toValue;
    double springSpeed = 12;
    double springBounciness = 4;
    std::function<void(bool finished)> completion;

    // Runs on the view under a key ("up", "down"); another spring under the same key stops
    // this one unfinished.
    static void add(const std::shared_ptr<SpringAnimation>& a, View* view, const std::string& key);
    static void remove(View* view, const std::string& key);
    static std::shared_ptr<SpringAnimation> forKey(View* view, const std::string& key);
    bool isRunning() const { return (bool)link_; }

private:
    void step(double dt);
    void stop(bool finished);
    std::weak_ptr<View> view_;
    View* rawView_ = nullptr;
    std::string key_;
    double vel_[4] = {0, 0, 0, 0};
    std::shared_ptr<DisplayLink> link_;
};

}  // namespace ui
