#pragma once
// Table cell base with a normal and a selected background whose colours subclasses set.
#include <memory>
#include <string>

#include "platform/ui/TableViewCell.h"

class KXBaseCell : public ui::TableViewCell {
public:
    explicit KXBaseCell(const std::string& reuseId = "");
    std::string className() const override { return "KXBaseCell"; }
    const std::shared_ptr<ui::View>& normalBg() const { return normalBg_; }
    const std::shared_ptr<ui::View>& selectedBg() const { return selectedBg_; }

private:
    std::shared_ptr<ui::View> normalBg_;
    std::shared_ptr<ui::View> selectedBg_;
};
