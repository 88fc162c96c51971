#pragma once
// A product tile of the recharge page: the price in yuan at the left, the gold at the right,
// a tick and a green border while chosen.
#include <memory>
#include <string>

#include <json/value.h>

#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class KXRechargeCell : public ui::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "KXRechargeCell";
    explicit KXRechargeCell(const ui::Rect& frame = {});
    std::string className() const override { return "KXRechargeCell"; }

    // A product entry {"price", "gold", "productId"}: "￥%.f" of the price, "%d金币".
    void setDict(const Json::Value& dict);
    const Json::Value& dict() const { return dict_; }
    const std::string& productId() const { return productId_; }
    void setSelected(bool selected) override;
    void layoutSubviews() override;

    std::shared_ptr<ui::Label> priceLabel;
    std::shared_ptr<ui::Label> goldLabel;
    std::shared_ptr<ui::ImageView> selectTip;

private:
    void addAllSubviews();
    Json::Value dict_;
    std::string productId_;
};
