#pragma once
// The app's plain base view.
#include "platform/ui/View.h"

class KXBaseView : public ui::View {
public:
    using ui::View::View;
    std::string className() const override { return "KXBaseView"; }
};
