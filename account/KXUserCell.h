#pragma once
// A row of the personal information page: a title on the left and, on the right, a text
// (style 0), a text with an arrow (style 1) or the avatar with an arrow (style 2).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class KXUserCell : public ui::TableViewCell {
public:
    enum Style : int64_t { kText = 0, kTextArrow = 1, kAvatarArrow = 2 };
    static constexpr double kNormalHeight = 44;
    static constexpr double kHeadHeight = 76;
    static constexpr double kAvatarSide = 64;

    KXUserCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, const std::string& reuseId = "");
    std::string className() const override { return "KXUserCell"; }

    static double getCellHeightNormal() { return kNormalHeight; }
    static double getCellHeightHead() { return kHeadHeight; }
    static double getCellHeightHead(bool head) { return head ? kHeadHeight : kNormalHeight; }

    int64_t userCellStyle() const { return userCellStyle_; }
    // Lays the row out for the style.
    void setUserCellStyle(int64_t style);

    const std::shared_ptr<ui::Label>& tipsLabel() const { return tipsLabel_; }
    std::shared_ptr<ui::ImageView> moreImgView;
    std::shared_ptr<ui::ImageView> userHeadImgView;

    void layoutSubviews() override;

private:
    int64_t userCellStyle_ = kText;
    std::shared_ptr<ui::Label> tipsLabel_;
};
