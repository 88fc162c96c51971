#pragma once
// Draws a view tree onto a Cairo context, in points (the caller scales to pixels). Each view
// is drawn as it is on screen now (mid-animation values): background with its corners,
// shadow, layer contents, what its class shows (text, picture, control, video frame), its
// subviews by z order, then its border; hidden and fully transparent views are skipped.
#include "platform/ui/View.h"
#include "platform/ui/render/PictureLoader.h"

typedef struct _cairo cairo_t;

namespace ui {
class Label;
class ImageView;
class Button;
class TextField;
class TextView;
class Switch;
class Slider;
class SegmentedControl;
class PageControl;
class TableView;
class TableViewCell;
class VideoSurfaceView;
}  // namespace ui

namespace ui::render {

// Has a worker stroke the outlined text of a label about to be shown with its top left at
// origin (its window's points), so the frame that first draws it finds the picture made.
void prepareOutlinedLabel(const Label& label, Point origin);

class Renderer {
public:
    explicit Renderer(cairo_t* cr) : cr_(cr) {}

    // The root in its own coordinates: its bounds at the origin, its own frame, transform
    // and alpha not applied.
    void drawRoot(const View& root);
    // A view placed in its superview's coordinates.
    void drawView(const View& view);

    // A picture in rect by content mode; missing art shows a labelled placeholder box.
    void drawPicture(const Image& image, const Rect& box, ContentMode mode, double alpha = 1);
    void drawPlaceholder(const std::string& caption, const Rect& box);
    void drawBitmap(const Bitmap& bitmap, const Rect& dest, double alpha = 1);
    // Premultiplied 0xAARRGGBB rows of width words each, scaled into dest.
    void drawPixels(const uint32_t* words, int width, int height, const Rect& dest, double alpha = 1);
    // Where content of a size goes in a box for a content mode.
    static Rect placeContent(const Rect& box, Size content, ContentMode mode);

private:
    void drawBody(const View& view);
    void drawShadow(const View& view, const Rect& bounds);
    void drawOwnContent(const View& view);
    void drawLabel(const Label& label);
    void drawImageView(const ImageView& view);
    void drawButton(const Button& button);
    void drawTextField(const TextField& field);
    void drawTextView(const TextView& view);
    void drawSwitch(const Switch& control);
    void drawSlider(const Slider& control);
    void drawSegmented(const SegmentedControl& control);
    void drawPageControl(const PageControl& control);
    void drawSpinner(Point center, double radius, const Color& color);
    void drawSeparators(const TableView& table);
    void drawAccessory(const TableViewCell& cell);
    void drawVideo(const VideoSurfaceView& surface);
    void roundedRect(const Rect& r, double radius);
    void fill(const Rect& r, const Color& c, double radius = 0);

    cairo_t* cr_;
};

}  // namespace ui::render
