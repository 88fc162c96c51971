#pragma once
// A row of the route list in the route and quality picker: the route name, blue while the row
// is selected, and a divider line under it.
#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class KXStreamCell : public ui::TableViewCell {
public:
    explicit KXStreamCell(const std::string& reuseIdentifier = "");
    static std::shared_ptr<KXStreamCell> initWithStyle(ui::TableViewCellStyle style, const std::string& reuseIdentifier);
    std::string className() const override { return "KXStreamCell"; }

    const std::shared_ptr<ui::Label>& routeTitle() const { return routeTitle_; }
    const std::shared_ptr<ui::ImageView>& customSeperator() const { return customSeperator_; }

    // Only recolours the route name.
    void setSelected(bool selected, bool animated = false) override;

    static double getHeight() { return 60; }
    static ui::Color selectedColor() { return ui::Color::rgb(13, 162, 245); }

private:
    void initUI();
    std::shared_ptr<ui::Label> routeTitle_;
    std::shared_ptr<ui::ImageView> customSeperator_;
};
