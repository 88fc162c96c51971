/*
 * Declares a reusable tile that shares ownership of its game and card, and reaches the views
 * inside the card weakly.
 */
#pragma once
// A game's tile on the games tab: its cover over its name in a white, thinly bordered card.
#include <memory>

#include "browse/KXGameItem.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class KXGamsCell : public ui::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "KXGamsCell";
    static constexpr const char* kPlaceholder = "game_default.jpg";
    explicit KXGamsCell(const ui::Rect& frame = {});
    std::string className() const override { return "KXGamsCell"; }

    const std::shared_ptr<KXGameItem>& model() const { return model_; }
    void setModel(std::shared_ptr<KXGameItem> model);
    std::shared_ptr<ui::ImageView> img() const { return img_.lock(); }
    std::shared_ptr<ui::Label> titleLabel() const { return titleLabel_.lock(); }
    void layoutSubviews() override;

private:
    std::shared_ptr<KXGameItem> model_;
    std::shared_ptr<ui::View> card_;
    // Kept alive by card_, so img() can return null once the view has been released.
    std::weak_ptr<ui::ImageView> img_;
    std::weak_ptr<ui::Label> titleLabel_;
    // The cover address last asked for, held by a shared pointer so that a download's callback can
    // watch it weakly and compare it.
    std::shared_ptr<std::string> wantedURL_ = std::make_shared<std::string>();
};
