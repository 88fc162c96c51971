#pragma once
// The translucent backdrop of the player overlays' bars: black at alpha 0.8 behind the
// bar's items, following the bar's size.
#include <memory>

#include "platform/ui/View.h"

class KXPlayerToolBar : public ui::View {
public:
    static std::shared_ptr<KXPlayerToolBar> create(const ui::Rect& frame);
    explicit KXPlayerToolBar(const ui::Rect& frame);
    std::string className() const override { return "KXPlayerToolBar"; }

    const std::shared_ptr<ui::View>& backdrop() const { return backdrop_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::View> backdrop_;
};
