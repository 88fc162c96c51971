#pragma once
// A watch-history tile: the room tile inset from the cell's top and right, and the delete
// button over the cover's top-right corner, shown in edit mode.
#include <memory>
#include <string>

#include "browse/KXHistoryRoom.h"
#include "browse/KXRoomBaseCell.h"

namespace ui {
class Button;
}

class KXHistoryCellDelegate {
public:
    virtual ~KXHistoryCellDelegate() = default;
    virtual void historyCellDelete(const std::string& /*deleteKey*/) {}
};

class KXHistoryCell : public KXRoomBaseCell {
public:
    static constexpr const char* kReuseIdentifier = "historyCellID";
    static constexpr double kDeleteSide = 25;
    explicit KXHistoryCell(const ui::Rect& frame = {});
    std::string className() const override { return "KXHistoryCell"; }

    std::weak_ptr<KXHistoryCellDelegate> delegate;
    const std::shared_ptr<ui::Button>& deleteBtn() const { return deleteBtn_; }
    const KXHistoryRoomPtr& roomItem() const { return roomItem_; }
    void setRoomItem(KXHistoryRoomPtr record);
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Button> deleteBtn_;
    KXHistoryRoomPtr roomItem_;
};
