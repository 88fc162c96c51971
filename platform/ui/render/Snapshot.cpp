#include "platform/ui/render/Snapshot.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"

namespace ui {


render::Bitmap renderView(View& view, const SnapshotOptions& options) {
    view.layoutIfNeeded();
    double scale = options.scale > 0 ? options.scale : Screen::main().scale();
    Size size = view.presentationBounds().size;
    int w = (int)std::ceil(size.width * scale - 1e-6), h = (int)std::ceil(size.height * scale - 1e-6);
    render::Bitmap out(w, h);
    if (out.empty()) return out;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out.pixels().data()),
                                                                   CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    if (options.background) {
        const Color& c = *options.background;
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
        cairo_paint(cr);
    }
    render::Renderer renderer(cr);
    renderer.drawRoot(view);
    if (auto* window = dynamic_cast<Window*>(&view); window && window->isKeyWindow()) {
        for (Window* alert : Window::windowsAboveKey()) {
            alert->layoutIfNeeded();
            renderer.drawView(*alert);
        }
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return out;
}

bool snapshot(View& view, const std::string& path, const SnapshotOptions& options) {
    render::Bitmap b = renderView(view, options);
    return !b.empty() && b.writePng(path);
}

}  // namespace ui
