#pragma once
// A row of the hot-word panel: the phrase in light grey over a clear background, a thin line
// under it, no highlight when tapped.
#include "platform/ui/TableViewCell.h"

class KXHotWordsCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "hotwords";
    static double getCellHeight() { return 50; }

    KXHotWordsCell(ui::TableViewCellStyle style, const std::string& reuseId);
    std::string className() const override { return "KXHotWordsCell"; }

    std::shared_ptr<ui::Label> hotLabel;  // unused: the phrase is in textLabel()

private:
    void setBaseCellBg();
    void addHotSubviews();
};
