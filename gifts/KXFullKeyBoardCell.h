#pragma once
// A key of the full-screen panel's number keypad: a digit in numLabel or the delete picture
// in imgView, with a short grey separator against its left neighbour. No selected look.
#include <memory>

#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class KXFullKeyBoardCell : public ui::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "KXFullKeyBoardCell";
    explicit KXFullKeyBoardCell(const ui::Rect& frame = {});
    std::string className() const override { return "KXFullKeyBoardCell"; }
    // (L − 100) / 11 for the screen's longer side L: eleven keys beside a 100-pt button.
    static double keyWidth();
    static constexpr double kKeyHeight = 42;

    const std::shared_ptr<ui::ImageView>& imgView() const { return imgView_; }
    const std::shared_ptr<ui::Label>& numLabel() const { return numLabel_; }
    const std::shared_ptr<ui::View>& separator() const { return separator_; }

private:
    std::shared_ptr<ui::ImageView> imgView_;
    std::shared_ptr<ui::Label> numLabel_;
    std::shared_ptr<ui::View> separator_;
};
