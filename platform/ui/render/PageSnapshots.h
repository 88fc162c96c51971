#pragma once
// Pictures of the pages a run shows, one PNG per page in one folder, each named after the
// page: the window as it stands, the pages presented over it, and each tab in turn.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

class PageSnapshots {
public:
    explicit PageSnapshots(std::string dir) : dir_(std::move(dir)) {}

    // Writes <dir>/<name>.png (the name made safe for a file; a repeated name gets -2, -3).
    // Returns the path written, or empty when nothing could be written.
    std::string write(View& view, const std::string& name);
    // The window, then each controller presented over its root (on its own, by class name).
    void writeWindow(Window& window, const std::string& name = "window");
    // Shows tab i with show(i) (which returns the page now on screen), lets the main run
    // loop settle for up to settleMs so the page can load, and writes the window as
    // "tab<i>-<page>".
    void writeTabs(Window& window, int count, const std::function<std::shared_ptr<ViewController>(int)>& show,
                   int settleMs = 300);

    // The controller's class name ("KXHomeViewController").
    static std::string pageName(const ViewController& page);
    const std::vector<std::string>& written() const { return written_; }

private:
    std::string dir_;
    std::vector<std::string> written_;
};

}  // namespace ui
