#pragma once
// A tile of the full-screen panel's count strip: the count string in light grey on black,
// white on grey while chosen; a picture may lie over it.
#include <memory>

#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class KXFullGiftCountCell : public ui::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "KXFullGiftCountCell";
    explicit KXFullGiftCountCell(const ui::Rect& frame = {});
    std::string className() const override { return "KXFullGiftCountCell"; }
    void setSelected(bool selected) override;

    std::shared_ptr<ui::Label> numLabel() const { return numLabel_.lock(); }
    std::shared_ptr<ui::ImageView> imgView() const { return imgView_.lock(); }

private:
    std::weak_ptr<ui::Label> numLabel_;
    std::weak_ptr<ui::ImageView> imgView_;
};
