#pragma once
// A row of the room gift panel's count list: the count on the left, its caption on the
// right, both blue while the row is selected, over a light-grey hairline.
#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class KXGiftCountCell : public ui::TableViewCell {
public:
    explicit KXGiftCountCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                             const std::string& reuseId = "");
    std::string className() const override { return "KXGiftCountCell"; }
    void setSelected(bool selected, bool animated = false) override;
    void layoutSubviews() override;

    std::shared_ptr<ui::Label> leftLabel() const { return leftLabel_.lock(); }
    std::shared_ptr<ui::Label> rightLabel() const { return rightLabel_.lock(); }

private:
    std::weak_ptr<ui::Label> leftLabel_, rightLabel_;
    std::weak_ptr<ui::View> line_;
};
