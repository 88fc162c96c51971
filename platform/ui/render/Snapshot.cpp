#include "platform/ui/render/Snapshot.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"

namespace ui {

namespace {
// The system alert as the kit would lay it out: a rounded panel with title, message and a
// row (two buttons) or a column of buttons; sheets sit at the bottom.
std::shared_ptr<View> alertPicture(const AlertBase& alert, Size screen) {
    bool sheet = alert.kind() == AlertKind::ActionSheet;
    double width = sheet ? std::min(screen.width - 16, 304.0) : 270;
    auto backdrop = View::create({0, 0, screen.width, screen.height});
    backdrop->setBackgroundColor(Color::black().withAlpha(0.4));
    auto panel = View::create();
    panel->setBackgroundColor(Color::white(0.98, 1));
    panel->layer().cornerRadius = 13;
    panel->setClipsToBounds(true);
    double y = alert.title.empty() && alert.message.empty() ? 0 : 20;
    auto addText = [&](const std::string& text, Font font, Color color) {
        if (text.empty()) return;
        auto l = Label::create();
        l->setFont(font);
        l->setTextColor(color);
        l->setNumberOfLines(0);
        l->setTextAlignment(TextAlignment::Center);
        l->setText(text);
        Size s = l->sizeThatFits({width - 32, 0});
        l->setFrame({16, y, width - 32, s.height});
        panel->addSubview(l);
        y += s.height + 4;
    };
    addText(alert.title, sheet ? Font::system(13) : Font::boldSystem(17), sheet ? Color::gray() : Color::black());
    addText(alert.message, Font::system(13), Color::black());
    if (y > 0) y += 12;
    const auto& titles = alert.buttonTitles();
    bool row = !sheet && titles.size() == 2;
    double rowH = sheet ? 57 : 44;
    for (size_t i = 0; i < titles.size(); ++i) {
        Rect f = row ? Rect{i * width / 2, y, width / 2, rowH} : Rect{0, y + i * rowH, width, rowH};
        auto line = View::create({f.x(), f.y(), f.width(), 0.5});
        line->setBackgroundColor(Color::rgb(200, 199, 204));
        auto b = Button::create(f);
        b->setTitle(titles[i]);
        b->titleLabel()->setFont((int)i == alert.cancelButtonIndex() ? Font::boldSystem(17) : Font::system(17));
        bool destructive = sheet && (int)i == static_cast<const ActionSheet&>(alert).destructiveButtonIndex();
        b->setTitleColor(destructive ? Color::rgb(255, 59, 48) : Color::rgb(0, 122, 255));
        panel->addSubview(b);
        panel->addSubview(line);
        if (row && i == 1) {
            auto divider = View::create({f.x(), f.y(), 0.5, rowH});
            divider->setBackgroundColor(Color::rgb(200, 199, 204));
            panel->addSubview(divider);
        }
    }
    double height = y + (titles.empty() ? 0 : (row ? rowH : rowH * titles.size()));
    double top = sheet ? screen.height - height - 8 : (screen.height - height) / 2;
    panel->setFrame({(screen.width - width) / 2, top, width, height});
    backdrop->addSubview(panel);
    return backdrop;
}
}  // namespace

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
        for (auto& alert : test::visibleAlerts()) {
            if (alert->kind() == AlertKind::Custom) continue;  // its views are in the window already
            auto picture = alertPicture(*alert, size);
            picture->layoutIfNeeded();
            renderer.drawView(*picture);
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
