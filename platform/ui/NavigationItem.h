#pragma once
// What a page shows in the bar of the navigation stack it is in: title and bar buttons.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Image.h"

namespace ui {

class View;

struct BarButtonItem {
    std::string title;
    ImagePtr image;
    std::shared_ptr<View> customView;
    std::function<void()> action;
    bool enabled = true;
    static std::shared_ptr<BarButtonItem> withTitle(const std::string& title, std::function<void()> action) {
        auto b = std::make_shared<BarButtonItem>();
        b->title = title;
        b->action = std::move(action);
        return b;
    }
};

class NavigationItem {
public:
    std::string title;
    std::shared_ptr<View> titleView;
    std::shared_ptr<BarButtonItem> leftBarButtonItem;
    std::shared_ptr<BarButtonItem> rightBarButtonItem;
    bool hidesBackButton = false;
};

}  // namespace ui
