/*
 * Shows a count as a run of pictures inside one label. setGiftCount first splits the count into
 * imgCounts_, then updateContents turns those digits into image attachments, so the split has to
 * come first. The view hierarchy owns the label; this class keeps a weak reference and skips
 * drawing once the label is gone.
 */
#include "gifts/KXComboView.h"

#include <algorithm>
#include <chrono>

#include "platform/base/Log.h"

namespace {
// Attachments sit on the middle of a small system font, so pictures of any height line up.
ui::Rect attachmentBounds(const ui::ImagePtr& image) {
    ui::Size s = image ? image->size() : ui::Size{};
    const ui::Font font = ui::Font::system(8);
    // For size 8 the middle is 2.8, so a picture 20 high starts at -7.2 and ends at 12.8.
    double middle = font.size * 0.35;
    return {0, middle - s.height / 2, s.width, s.height};
}
}  // namespace

KXComboView::KXComboView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clear());
    loadImages();
    auto label = ui::Label::create({0, 0, frame.width(), frame.height()});
    label->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setBackgroundColor(ui::Color::clear());
    addSubview(label);
    contentLabel_ = label;
}

std::shared_ptr<KXComboView> KXComboView::create(const ui::Rect& frame) { return std::make_shared<KXComboView>(frame); }

void KXComboView::loadImages() {
    // Cleared first, so that each picture's index equals its digit.
    st_images_.clear();
    for (int d = 0; d < 10; ++d) st_images_.push_back(ui::Image::named("combo_" + std::to_string(d)));
}

std::vector<int64_t> KXComboView::digitsOf(int64_t n) {
    n = std::clamp<int64_t>(n, 0, kMaxCount);
    std::array<int64_t, 4> places{n / 1000, (n % 1000) / 100, (n % 100) / 10, n % 10};
    // The length follows from the magnitude, so inner zeros survive: 305 has places {0, 3, 0, 5}
    // and length 3, giving {3, 0, 5}.
    size_t count = n >= 1000 ? 4 : n >= 100 ? 3 : n >= 10 ? 2 : 1;
    return {places.end() - count, places.end()};
}

void KXComboView::sortDataWithGiftCount(int64_t n) {
    n = std::clamp<int64_t>(n, 0, kMaxCount);
    num1000 = n / 1000;
    num100 = (n % 1000) / 100;
    num10 = (n % 100) / 10;
    num0 = n % 10;
    imgCounts_ = digitsOf(n);
    count_ = static_cast<int64_t>(imgCounts_.size());
}

void KXComboView::setGiftCount(int64_t count) {
    // The count is stored unclamped: after 12000, giftCount() returns 12000 while 9999 is drawn.
    giftCount_ = count;
    sortDataWithGiftCount(count);
    auto started = std::chrono::steady_clock::now();
    updateContents();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    base::logf(base::LogLevel::Debug, "updateContents useTime: %.4f", seconds);
}

void KXComboView::updateContents() {
    // The digits index this table directly, so it must hold all ten entries.
    if (st_images_.size() != 10) loadImages();
    ui::AttributedString text;
    auto combo = ui::Image::named("combo");
    // The picture is drawn at half its pixel size.
    if (combo) combo = combo->withScale(2.0);
    text.appendAttachment(combo, attachmentBounds(combo));
    for (int64_t d : imgCounts_) {
        const auto& digit = st_images_[static_cast<size_t>(d)];
        text.appendAttachment(digit, attachmentBounds(digit));
    }
    if (auto label = contentLabel_.lock()) {
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setAttributedText(text);
    }
}

// Only the label changes; the stored count and digits stay.
void KXComboView::clearCentent() {
    if (auto label = contentLabel_.lock()) label->setAttributedText(ui::AttributedString());
}
