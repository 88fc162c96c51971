#pragma once
// A tile of the room gift panel's grid: the round gift picture with the gift's name below;
// chosen, a ring "装配中" covers the picture and the line shows the price in its currency.
#include <memory>

#include "gifts/KXGiftModel.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class KXNewGiftCell : public ui::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "KXNewGiftCell";
    explicit KXNewGiftCell(const ui::Rect& frame = {});
    std::string className() const override { return "KXNewGiftCell"; }

    // Shows the gift's name and starts loading its picture (a new request per gift; an answer
    // for a gift the tile no longer shows is dropped).
    void setModel(const KXGiftModelPtr& model);
    const KXGiftModelPtr& model() const { return model_; }
    void setSelected(bool selected) override;
    void layoutSubviews() override;

    std::shared_ptr<ui::ImageView> giftIcon() const { return giftIcon_.lock(); }
    // The picture once downloaded; empty until then (the panel flies a copy of it).
    const ui::ImagePtr& giftImg() const { return giftImg_; }
    std::shared_ptr<ui::Label> giftMaskIcon() const { return giftMaskIcon_.lock(); }
    std::shared_ptr<ui::Label> priceLabel() const { return priceLabel_.lock(); }

private:
    void refreshLine();

    KXGiftModelPtr model_;
    ui::ImagePtr giftImg_;
    std::weak_ptr<ui::ImageView> giftIcon_;
    std::weak_ptr<ui::Label> giftMaskIcon_;
    std::weak_ptr<ui::Label> priceLabel_;
    // The picture URL the tile waits for; a late answer for another is ignored.
    std::shared_ptr<std::string> wantedURL_ = std::make_shared<std::string>();
};
