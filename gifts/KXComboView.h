#pragma once
// The combo counter of a send: the picture "combo" followed by one digit picture
// ("combo_0" … "combo_9") per decimal digit of the count, centred on a clear background.
// One counter per send; it shows that send's count only.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class KXComboView : public ui::View {
public:
    explicit KXComboView(const ui::Rect& frame = {});
    static std::shared_ptr<KXComboView> create(const ui::Rect& frame = {});
    std::string className() const override { return "KXComboView"; }

    static constexpr int64_t kMaxCount = 9999;
    // Counts outside 0..9999 are drawn clamped: the digit table has four places.
    void setGiftCount(int64_t count);
    int64_t giftCount() const { return giftCount_; }
    // Empties the drawn text.
    void clearCentent();

    // The digits drawn, most significant first, and how many there are (1 to 4).
    const std::vector<int64_t>& imgCounts() const { return imgCounts_; }
    int64_t count() const { return count_; }
    int64_t num0 = 0, num10 = 0, num100 = 0, num1000 = 0;
    std::shared_ptr<ui::Label> contentLabel() const { return contentLabel_.lock(); }

    // The digits of n (0..9999) without leading zeros: 25 -> {2, 5}, 0 -> {0}.
    static std::vector<int64_t> digitsOf(int64_t n);

private:
    void sortDataWithGiftCount(int64_t n);
    void updateContents();
    void loadImages();

    int64_t count_ = 1;
    int64_t giftCount_ = 0;
    std::vector<ui::ImagePtr> st_images_;
    std::vector<int64_t> imgCounts_;
    std::weak_ptr<ui::Label> contentLabel_;
};
