#pragma once
// Base of the room's side panels: a white panel with a 60 pt top bar (centred title, "关闭")
// and a content view below it, sliding in from its start x to one width to the left.
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class KXBaseFuncView : public ui::View {
public:
    static constexpr double kTopBarHeight = 60;

    explicit KXBaseFuncView(const ui::Rect& frame);
    std::string className() const override { return "KXBaseFuncView"; }

    void setTitle(const std::string& title);
    const std::string& title() const { return title_; }
    void showWithAnimation();
    void hideWithAnimation();

    double startX() const { return startX_; }
    double endX() const { return endX_; }

    std::shared_ptr<ui::View> contentView;
    std::shared_ptr<ui::Label> titleLabel;
    std::shared_ptr<ui::Button> closeBtn;

private:
    void slideTo(double x);
    double startX_ = 0;
    double endX_ = 0;
    std::string title_;
};
