/*
 * Declares a table row that hosts its own grid of tiles, and the interface through which it
 * reports taps. The owner sets the delegate and then the model; the row draws itself from the
 * model and sends back either itself or a room ID. It opens no page on its own.
 */
#pragma once
// One home section as a table row: the title bar with its more button, and up to two rows
// of four room tiles.
#include <memory>
#include <string>

#include "browse/KXHomeCatogoryModel.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/TableViewCell.h"

namespace ui {
class Button;
class Label;
}  // namespace ui
class KXHomeCell;

// Both callbacks have empty bodies, so an implementer overrides just the ones it needs. The cell
// is passed so that the receiver can read its model.
class KXHomeCellDelegate {
public:
    virtual ~KXHomeCellDelegate() = default;
    virtual void homeCellCatogoryBtnClicked(KXHomeCell&) {}
    virtual void homeCellItemClicked(KXHomeCell&, const std::string& /*roomID*/) {}
};

class KXHomeCell : public ui::TableViewCell,
                   public ui::CollectionViewDataSource,
                   public ui::CollectionViewDelegate {
public:
    static constexpr const char* kReuseIdentifier = "KXHomeCell";
    explicit KXHomeCell(ui::TableViewCellStyle style = ui::TableViewCellStyle::Default, const std::string& reuseId = "");
    std::string className() const override { return "KXHomeCell"; }

    const std::shared_ptr<KXHomeCatogoryModel>& model() const { return model_; }
    void setModel(std::shared_ptr<KXHomeCatogoryModel> model);
    // Weak, because the owner usually holds the table that holds this cell, and a strong pointer
    // back would keep them all alive.
    std::weak_ptr<KXHomeCellDelegate> delegate;

    std::shared_ptr<ui::Label> titleLabel() const { return titleLabel_.lock(); }
    std::shared_ptr<ui::Button> catogoryBtn() const { return catogoryBtn_.lock(); }
    const std::shared_ptr<ui::CollectionView>& myCollectionView() const { return myCollectionView_; }

    int numberOfItems(ui::CollectionView&, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView&, const ui::IndexPath&) override;
    void didSelectItem(ui::CollectionView&, const ui::IndexPath&) override;

private:
    // Shared with the owner's list, not copied: setModel recalculates sizes on this same object.
    std::shared_ptr<KXHomeCatogoryModel> model_;
    // The title bar owns the label and the button; these weak pointers just find them again, and
    // the accessors return null once the views are gone.
    std::weak_ptr<ui::Label> titleLabel_;
    std::weak_ptr<ui::Button> catogoryBtn_;
    std::shared_ptr<ui::CollectionView> myCollectionView_;
};
