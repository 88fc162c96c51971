#include "platform/ext/CaptchaView.h"

#include <algorithm>
#include <cmath>

#include "platform/ext/Captcha.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"

namespace ext {

namespace {
constexpr double kPanelWidth = 300, kPanelHeight = 250;
constexpr double kInset = 20;
constexpr double kPictureTop = 44, kPictureHeight = 130;
constexpr double kTrackTop = 190, kTrackHeight = 44;
// Above the app's windows, below the system alerts.
constexpr double kWindowLevel = 1000;
constexpr double kMaxOffset = CaptchaView::kTrackWidth - CaptchaView::kPieceSize;

// The knob follows the finger that pressed it.
class Knob : public ui::View {
public:
    Knob(const ui::Rect& frame, CaptchaView& owner) : View(frame), owner_(owner) {}
    std::string className() const override { return "CaptchaKnob"; }
    void touchesBegan(const std::vector<ui::Touch*>& touches) override {
        if (touches.empty()) return;
        start_ = touches.front()->location.x;
        startOffset_ = frame().x() - kInset;
    }
    void touchesMoved(const std::vector<ui::Touch*>& touches) override {
        if (!touches.empty()) owner_.dragTo(startOffset_ + touches.front()->location.x - start_);
    }
    void touchesEnded(const std::vector<ui::Touch*>& touches) override {
        if (!touches.empty()) owner_.dragTo(startOffset_ + touches.front()->location.x - start_);
        owner_.release();
    }
    void touchesCancelled(const std::vector<ui::Touch*>&) override { owner_.dragTo(0); }

private:
    CaptchaView& owner_;
    double start_ = 0, startOffset_ = 0;
};
}  // namespace

double CaptchaView::gapOffset(const std::string& challenge) {
    unsigned sum = 0;
    for (unsigned char c : challenge) sum += c;
    return 50 + sum % 157;  // 50..206: never at the piece's rest place, always on the track
}

CaptchaView::CaptchaView() = default;
CaptchaView::~CaptchaView() = default;

bool CaptchaView::isShown() const { return window_ && !window_->isHidden(); }

void CaptchaView::build(const CaptchaOptions& options) {
    const ui::Rect screen = ui::Screen::main().bounds();
    window_ = ui::Window::create(screen);
    window_->windowLevel = kWindowLevel;
    backdrop_ = ui::View::create({0, 0, screen.size.width, screen.size.height});
    backdrop_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    backdrop_->setBackgroundColor(ui::Color::rgb(options.backgroundRed, options.backgroundGreen, options.backgroundBlue,
                                                 options.backgroundAlpha));
    auto panel = ui::View::create({(screen.size.width - kPanelWidth) / 2, (screen.size.height - kPanelHeight) / 2,
                                   kPanelWidth, kPanelHeight});
    panel->setBackgroundColor(ui::Color::whiteColor());
    panel->layer().cornerRadius = 6;
    panel->setClipsToBounds(true);

    auto title = ui::Label::create({kInset, 12, kPanelWidth - 2 * kInset - 30, 22});
    title->setFont(ui::Font::boldSystem(15));
    title->setTextColor(ui::Color::rgb(51, 51, 51));
    title->setText(options.language == "en" ? "Complete the puzzle" : "请完成拼图验证");
    panel->addSubview(title);
    auto close = ui::Button::create({kPanelWidth - 44, 0, 44, 44});
    close->setTitle("×");
    close->titleLabel()->setFont(ui::Font::system(24));
    close->setTitleColor(ui::Color::gray());
    close->addTarget(ui::TouchUpInside, [this] {
        if (onClose) onClose();
    });
    panel->addSubview(close);

    auto picture = ui::View::create({kInset, kPictureTop, kTrackWidth, kPictureHeight});
    picture->setBackgroundColor(ui::Color::rgb(72, 126, 176));
    picture->setClipsToBounds(true);
    const double pieceTop = (kPictureHeight - kPieceSize) / 2;
    gap_ = ui::View::create({0, pieceTop, kPieceSize, kPieceSize});
    gap_->setBackgroundColor(ui::Color::rgb(20, 36, 52));
    gap_->layer().cornerRadius = 4;
    picture->addSubview(gap_);
    piece_ = ui::View::create({0, pieceTop, kPieceSize, kPieceSize});
    piece_->setBackgroundColor(ui::Color::rgb(245, 183, 36));
    piece_->layer().cornerRadius = 4;
    picture->addSubview(piece_);
    panel->addSubview(picture);

    auto track = ui::View::create({kInset, kTrackTop, kTrackWidth, kTrackHeight});
    track->setBackgroundColor(ui::Color::rgb(230, 233, 237));
    track->layer().cornerRadius = kTrackHeight / 2;
    hint_ = ui::Label::create({kPieceSize, 0, kTrackWidth - kPieceSize, kTrackHeight});
    hint_->setFont(ui::Font::system(13));
    hint_->setTextColor(ui::Color::gray());
    hint_->setTextAlignment(ui::TextAlignment::Center);
    track->addSubview(hint_);
    panel->addSubview(track);
    knob_ = std::make_shared<Knob>(ui::Rect{kInset, kTrackTop, kPieceSize, kTrackHeight}, *this);
    knob_->setBackgroundColor(ui::Color::rgb(0, 122, 255));
    knob_->layer().cornerRadius = kTrackHeight / 2;
    panel->addSubview(knob_);

    backdrop_->addSubview(panel);
    window_->addSubview(backdrop_);
}

void CaptchaView::show(const std::string& challenge, const CaptchaOptions& options) {
    if (!window_) build(options);
    backdrop_->setBackgroundColor(ui::Color::rgb(options.backgroundRed, options.backgroundGreen, options.backgroundBlue,
                                                 options.backgroundAlpha));
    gap_offset_ = gapOffset(challenge);
    ui::Rect g = gap_->frame();
    gap_->setFrame({gap_offset_, g.y(), g.width(), g.height()});
    hint_->setText(options.language == "en" ? "Drag the slider to fit the piece" : "向右拖动滑块填充拼图");
    place(0);
    window_->setHidden(false);
}

void CaptchaView::hide() {
    if (window_) window_->setHidden(true);
}

void CaptchaView::place(double offset) {
    offset_ = std::clamp(offset, 0.0, kMaxOffset);
    ui::Rect p = piece_->frame();
    piece_->setFrame({offset_, p.y(), p.width(), p.height()});
    ui::Rect k = knob_->frame();
    knob_->setFrame({kInset + offset_, k.y(), k.width(), k.height()});
    hint_->setHidden(offset_ > 0);
}

void CaptchaView::dragTo(double offset) {
    if (isShown()) place(offset);
}

void CaptchaView::release() {
    if (!isShown()) return;
    const bool solved = std::fabs(offset_ - gap_offset_) <= kTolerance;
    if (!solved) place(0);
    if (onSlide) onSlide(solved);
}

}  // namespace ext
