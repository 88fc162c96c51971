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

// An opaque, square, untransformed background over all of rect (in its superview's
// coordinates): drawing it replaces every pixel there, whatever lay under it.
bool opaqueOver(const View& v, const Rect& frame, const Rect& rect) {
    if (v.isHidden() || v.presentationAlpha() < 1 || v.layer().mask() || v.layer().cornerRadius > 0) return false;
    auto bg = v.presentationBackgroundColor();
    if (!bg || bg->a < 1 || !v.presentationTransform().isIdentity()) return false;
    return frame.minX() <= rect.minX() && frame.minY() <= rect.minY() && frame.maxX() >= rect.maxX() &&
           frame.maxY() >= rect.maxY();
}

// The view (drawn at its bounds' origin) or one of its subviews paints every pixel of a
// picture of w x h opaquely, so the picture needs no clearing first.
bool paintsEveryPixel(const View& view, double scale, int w, int h) {
    const Rect b = view.presentationBounds();
    if (std::fabs(b.width() * scale - w) > 1e-9 || std::fabs(b.height() * scale - h) > 1e-9) return false;
    if (view.isHidden()) return false;
    if (auto bg = view.presentationBackgroundColor(); bg && bg->a >= 1 && view.layer().cornerRadius <= 0) return true;
    for (const auto& s : view.subviews()) {
        const Point c = s->presentationCenter();
        const Size size = s->presentationBounds().size;
        if (opaqueOver(*s, {c.x - size.width / 2, c.y - size.height / 2, size.width, size.height}, b)) return true;
    }
    return false;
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
    // A kept picture the view paints over whole keeps the last frame's pixels until then.
    const bool reused = out.width() == w && out.height() == h && w > 0 && h > 0;
    const bool covered = reused && paintsEveryPixel(view, scale, w, h);
    if (reused && !covered) std::fill(out.pixels().begin(), out.pixels().end(), first);
    else if (!reused) out = render::Bitmap(w, h, first);
    if (out.empty()) return;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out.pixels().data()),
                                                                   CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    if (options.background && !filled && !covered) {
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
