/*
 * Declares a cell that keeps the record it shows but only observes its own views.
 */
#pragma once
// A row of the watch-history popup: the room title above the anchor's icon and name.
#include <memory>

#include "browse/KXHistoryRoom.h"
#include "platform/ui/TableViewCell.h"

class KXHomeHistoryCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "KXHomeHistoryCell";
    KXHomeHistoryCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, const std::string& reuseId = "");
    std::string className() const override { return "KXHomeHistoryCell"; }

    const KXHistoryRoomPtr& model() const { return model_; }
    void setModel(KXHistoryRoomPtr record);
    std::shared_ptr<ui::Label> roomLabel() const { return roomLabel_.lock(); }
    std::shared_ptr<ui::Label> anchorLabel() const { return anchorLabel_.lock(); }
    void layoutSubviews() override;

private:
    KXHistoryRoomPtr model_;
    // Weak because the view tree owns these views. Each use locks first, and the label accessors
    // above give null once a view is gone.
    std::weak_ptr<ui::View> content_, line_;
    std::weak_ptr<ui::ImageView> anchorIcon_;
    std::weak_ptr<ui::Label> roomLabel_, anchorLabel_;
};
