#include "shell/KXBaseCell.h"

KXBaseCell::KXBaseCell(const std::string& reuseId)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseId),
      normalBg_(ui::View::create()),
      selectedBg_(ui::View::create()) {
    setBackgroundView(normalBg_);
    setSelectedBackgroundView(selectedBg_);
}
