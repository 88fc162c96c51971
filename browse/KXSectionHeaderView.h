#pragma once
// Section header of the entertainment page: a pink marker and the section title in a bar as
// wide as the page.
#include <memory>

#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"

class KXSectionHeaderView : public ui::CollectionReusableView {
public:
    static constexpr const char* kReuseIdentifier = "HeaderView";
    explicit KXSectionHeaderView(const ui::Rect& frame = {});
    std::string className() const override { return "KXSectionHeaderView"; }
    std::shared_ptr<ui::Label> myTitleLabel() const { return myTitleLabel_.lock(); }
    const std::shared_ptr<ui::View>& bar() const { return bar_; }

private:
    std::shared_ptr<ui::View> bar_;
    std::weak_ptr<ui::Label> myTitleLabel_;
};
