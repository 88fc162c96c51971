#pragma once
// A tile of the full-screen gift panel: a round 50-pt gift picture that grows to 60 pt with
// a white ring while its gift is chosen. The panel loads the picture itself.
#include <memory>

#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"

class KXFullGiftCell : public ui::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "KXFullGiftCell";
    explicit KXFullGiftCell(const ui::Rect& frame = {});
    std::string className() const override { return "KXFullGiftCell"; }
    void setSelected(bool selected) override;
    std::shared_ptr<ui::ImageView> imageView() const { return imageView_.lock(); }

private:
    std::weak_ptr<ui::ImageView> imageView_;
};
