#pragma once
// A row of the landscape preset count list: the count (or "自定义") centred in white, blue
// while selected, over a hairline the list hides on its last row.
#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class KXPlayerGiftUserDefCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "KXPlayerGiftUserDef";
    explicit KXPlayerGiftUserDefCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                                     const std::string& reuseId = kReuseIdentifier);
    std::string className() const override { return "KXPlayerGiftUserDefCell"; }
    static ui::Size getCellSize() { return {80, 38}; }
    void setSelected(bool selected, bool animated = false) override;

    const std::shared_ptr<ui::Label>& numLabel() const { return numLabel_; }
    const std::shared_ptr<ui::ImageView>& horizenLine() const { return horizenLine_; }

private:
    std::shared_ptr<ui::Label> numLabel_;
    std::shared_ptr<ui::ImageView> horizenLine_;
};
