#pragma once
// Pictures of view trees: draws a view and everything in it, in the view's own coordinates
// at the screen's scale, to pixels or to a PNG file. Lays the tree out first. A window also
// shows the system alerts and sheets that are up on it.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/View.h"
#include "platform/ui/render/Bitmap.h"

namespace ui {

struct SnapshotOptions {
    double scale = 0;                 // pixels per point; 0: the main screen's scale
    std::optional<Color> background;  // painted under the view (transparent otherwise)
};

render::Bitmap renderView(View& view, const SnapshotOptions& options = {});
// The same into a picture kept across frames: its pixels are reused when the size stays.
void renderView(View& view, const SnapshotOptions& options, render::Bitmap& into);
// False when the view has no area or the file could not be written.
bool snapshot(View& view, const std::string& path, const SnapshotOptions& options = {});
inline bool snapshot(const std::shared_ptr<View>& view, const std::string& path, const SnapshotOptions& options = {}) {
    return view && snapshot(*view, path, options);
}

}  // namespace ui
