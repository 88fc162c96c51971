#pragma once
// A picture of a label's drawn text, kept on the label and painted again while nothing that
// shapes it changes (text, attributes, size, colours, device scale, place within a device
// pixel): a chat list redraws the same lines every frame, and laying out and shaping them is
// the dearest part of it. Only used where painting the picture gives the same pixels as
// drawing the text (a plain scale, a clip of whole pixels, no inline pictures, no outline);
// elsewhere the text is drawn directly. Main thread only, as all drawing.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/ui/Label.h"

typedef struct _cairo cairo_t;

namespace ui::render {

class LabelPicture {
public:
    using DrawText = std::function<void(cairo_t*)>;
    // Paints the label's kept picture onto cr, making it first with drawText (which draws the
    // label's text in the label's coordinates) when missing or stale. False when the picture
    // cannot stand in here: the caller draws the text itself.
    static bool paint(cairo_t* cr, const Label& label, const DrawText& drawText);

    // Tests: off draws every label's text directly.
    static void setEnabled(bool enabled);
    struct Counts {
        uint64_t painted = 0;  // frames that reused a kept picture
        uint64_t made = 0;     // pictures made (first draw or a change)
        size_t bytes = 0;      // held by all labels now
    };
    static Counts counts();
    // What all labels' pictures may hold together; past it labels draw their text directly.
    static constexpr size_t kMaxBytes = 24u << 20;
};

}  // namespace ui::render
