#pragma once
// The landscape gift panel's count button: the title across the full width, centred in the
// button, and the picture centred horizontally above it.
#include "platform/ui/Button.h"

class KXPlayerGiftUserDefBtn : public ui::Button {
public:
    using ui::Button::Button;
    static std::shared_ptr<KXPlayerGiftUserDefBtn> create(const ui::Rect& frame = {});
    std::string className() const override { return "KXPlayerGiftUserDefBtn"; }
    ui::Rect titleRectForContentRect(const ui::Rect& content) const override;
    ui::Rect imageRectForContentRect(const ui::Rect& content) const override;
    void layoutSubviews() override;
};
