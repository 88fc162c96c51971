#pragma once
// A row of the keyword history: the keyword and a delete button at the right.
#include <cstdint>
#include <memory>

#include "platform/ui/TableViewCell.h"

namespace ui {
class Button;
}

class KXSearchHistoryCellDelegate {
public:
    virtual ~KXSearchHistoryCellDelegate() = default;
    virtual void searchHistoryCellWillDeleteWithIndex(int64_t /*index*/) {}
};

class KXSearchHistoryCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "KXSearchHistoryCell";
    KXSearchHistoryCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default,
                        const std::string& reuseId = "");
    std::string className() const override { return "KXSearchHistoryCell"; }

    std::weak_ptr<KXSearchHistoryCellDelegate> delegate;
    int64_t index = 0;  // the row it was handed out for last
    const std::shared_ptr<ui::Button>& deleteBtn() const { return deleteBtn_; }
    void deleteBtnClicked();
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Button> deleteBtn_;
    std::shared_ptr<ui::View> line_;
};
