#pragma once
// A tile of the player overlay's gift strip, 70 × 80 pt: the round gift picture over its
// name; chosen, a ring "装配中" covers the picture and the line shows the price.
#include <memory>
#include <string>

#include "gifts/KXGiftModel.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class KXPlayerGiftCell : public ui::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "KXPlayerGiftCell";
    static ui::Size getCellSize() { return {70, 80}; }
    explicit KXPlayerGiftCell(const ui::Rect& frame = {});
    std::string className() const override { return "KXPlayerGiftCell"; }

    // Writes the name and starts loading the picture (an answer for a gift the reused tile
    // no longer shows is dropped).
    void setModel(const KXGiftModelPtr& model);
    const KXGiftModelPtr& model() const { return model_; }
    void setSelected(bool selected) override;

    const std::shared_ptr<ui::ImageView>& giftIcon() const { return giftIcon_; }
    const std::shared_ptr<ui::View>& verticalLine() const { return verticalLine_; }
    const std::shared_ptr<ui::Label>& priceLabel() const { return priceLabel_; }
    const std::shared_ptr<ui::Label>& giftIconMask() const { return giftIconMask_; }

private:
    KXGiftModelPtr model_;
    std::shared_ptr<ui::ImageView> giftIcon_;
    std::shared_ptr<ui::View> verticalLine_;
    std::shared_ptr<ui::Label> priceLabel_;
    std::shared_ptr<ui::Label> giftIconMask_;
    std::shared_ptr<std::string> wantedURL_ = std::make_shared<std::string>();
};
