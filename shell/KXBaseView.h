#pragma once
// The app's plain base view (the flying barrage layer and other app views derive from it).
#include "platform/ui/View.h"

class KXBaseView : public ui::View {
public:
    using ui::View::View;
    std::string className() const override { return "KXBaseView"; }
};
