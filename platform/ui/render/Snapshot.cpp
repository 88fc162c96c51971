#include "platform/ui/render/Snapshot.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"

namespace ui {

namespace {
bool wholeComponents(const Color& c) {
    auto whole = [](double v) { return v == 0 || v == 1; };
    return whole(c.r) && whole(c.g) && whole(c.b);
}
uint32_t opaqueWord(const Color& c) {
    return 0xff000000u | (c.r == 1 ? 0xff0000u : 0) | (c.g == 1 ? 0xff00u : 0) | (c.b == 1 ? 0xffu : 0);
}
}  // namespace

render::Bitmap renderView(View& view, const SnapshotOptions& options) {
    render::Bitmap out;
    renderView(view, options, out);
    return out;
}

void renderView(View& view, const SnapshotOptions& options, render::Bitmap& out) {
    view.layoutIfNeeded();
    double scale = options.scale > 0 ? options.scale : Screen::main().scale();
    Size size = view.presentationBounds().size;
    int w = (int)std::ceil(size.width * scale - 1e-6), h = (int)std::ceil(size.height * scale - 1e-6);
    // An opaque background of whole components is the buffer's first value: the same pixels as
    // painting it over a cleared buffer, in one pass.
    const bool filled = options.background && options.background->a == 1 && wholeComponents(*options.background);
    const uint32_t first = filled ? opaqueWord(*options.background) : 0;
    if (out.width() == w && out.height() == h) std::fill(out.pixels().begin(), out.pixels().end(), first);
    else out = render::Bitmap(w, h, first);
    if (out.empty()) return;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out.pixels().data()),
                                                                   CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    if (options.background && !filled) {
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
}

bool snapshot(View& view, const std::string& path, const SnapshotOptions& options) {
    render::Bitmap b = renderView(view, options);
    return !b.empty() && b.writePng(path);
}

}  // namespace ui
