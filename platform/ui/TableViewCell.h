/*
 * Holds the state of one table row and splits it between setters and bare fields: assigning
 * accessoryType, accessoryView or selectionStyle runs no code in this class, while background
 * views and selection go through methods. Selected and highlighted are two separate flags with
 * plain getters and virtual setters, so a subclass can react to either one. The base
 * prepareForReuse does nothing, so a subclass has to clear whatever its previous row left behind.
 */
#pragma once
// A table row: content view, built-in labels and image, accessory, background views for
// normal and selected, and the selection hooks pages override.
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace ui {

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class CellSelectionStyle { None, Blue, Gray, Default };
enum class CellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };

class TableViewCell : public View {
public:
    // The style is fixed here, since there is no setter for it; the reuse identifier can still be
    // changed later.
    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, const std::string& reuseId = "");
    std::string className() const override { return "TableViewCell"; }
    const std::string& reuseIdentifier() const { return reuseId_; }
    void setReuseIdentifier(const std::string& id) { reuseId_ = id; }
    TableViewCellStyle style() const { return style_; }

    // These four getters return references to the cell's own pointers, so a caller that may
    // outlive the cell should copy the shared_ptr.
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    const std::shared_ptr<Label>& textLabel() const { return textLabel_; }
    const std::shared_ptr<Label>& detailTextLabel() const { return detailTextLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    CellAccessoryType accessoryType = CellAccessoryType::None;
    std::shared_ptr<View> accessoryView;
    CellSelectionStyle selectionStyle = CellSelectionStyle::Default;
    void setBackgroundView(std::shared_ptr<View> v);
    std::shared_ptr<View> backgroundView() const { return backgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> v);
    std::shared_ptr<View> selectedBackgroundView() const { return selectedBackgroundView_; }

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    // Before a dequeued cell is handed out again.
    virtual void prepareForReuse() {}

    void layoutSubviews() override;

private:
    void showBackgrounds();
    TableViewCellStyle style_;
    std::string reuseId_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_, detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    std::shared_ptr<View> backgroundView_, selectedBackgroundView_;
    bool selected_ = false, highlighted_ = false;
};

}  // namespace ui
