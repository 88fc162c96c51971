#pragma once
// The slide captcha as a person sees it: a window above the app's (a dimmed backdrop in the
// options' colour), a picture with a gap and a piece, and a track with a knob. Dragging the
// knob moves the piece; released with the piece within kTolerance points of the gap, the
// slide solves the captcha, otherwise the piece goes back and the person tries again. The
// close button closes the view. The gap's place follows from the challenge (gapOffset), so a
// test that knows the challenge knows where to drag.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Geometry.h"

namespace ui {
class Button;
class Label;
class View;
class Window;
}  // namespace ui

namespace ext {

struct CaptchaOptions;

class CaptchaView {
public:
    // Points of the piece's travel; the gap's offset from the picture's left edge.
    static constexpr double kPieceSize = 44;
    static constexpr double kTrackWidth = 260;
    static constexpr double kTolerance = 4;
    static double gapOffset(const std::string& challenge);

    // A slide ended: solved (the piece on the gap) or not.
    std::function<void(bool solved)> onSlide;
    std::function<void()> onClose;

    CaptchaView();
    ~CaptchaView();
    CaptchaView(const CaptchaView&) = delete;
    CaptchaView& operator=(const CaptchaView&) = delete;

    void show(const std::string& challenge, const CaptchaOptions& options);
    void hide();
    bool isShown() const;
    ui::Window* window() const { return window_.get(); }

    // The knob's drag, in points from its rest place (the knob view calls these).
    void dragTo(double offset);
    void release();

private:
    void build(const CaptchaOptions& options);
    void place(double offset);

    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::View> backdrop_, piece_, gap_, knob_;
    std::shared_ptr<ui::Label> hint_;
    double gap_offset_ = 0;
    double offset_ = 0;
};

}  // namespace ext
