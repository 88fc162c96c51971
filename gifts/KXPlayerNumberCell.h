#pragma once
// A key of the landscape number pad: a black digit with a separator at its right edge, or
// the delete picture alone.
#include <memory>

#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class KXPlayerNumberCell : public ui::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "KXPlayerNumber";
    explicit KXPlayerNumberCell(const ui::Rect& frame = {});
    std::string className() const override { return "KXPlayerNumberCell"; }
    // The screen's longer side / 11 wide, 48 high.
    static ui::Size getCellSize();
    void layoutSubviews() override;
    // Key 0..9 shows the digit (i + 1) mod 10 with its separator; 10 the delete picture only.
    void showKey(int index);

    const std::shared_ptr<ui::Label>& numLabel() const { return numLabel_; }
    const std::shared_ptr<ui::ImageView>& verticalLine() const { return verticalLine_; }
    const std::shared_ptr<ui::ImageView>& backspace() const { return backspace_; }

private:
    std::shared_ptr<ui::Label> numLabel_;
    std::shared_ptr<ui::ImageView> verticalLine_;
    std::shared_ptr<ui::ImageView> backspace_;
};
