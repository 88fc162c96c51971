#pragma once
// A text view with a placeholder drawn over its text area (top-left, 12-point grey): the
// feedback page's description field.
#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"

class KXInputView : public ui::TextView {
public:
    static std::shared_ptr<KXInputView> create(const ui::Rect& frame);
    explicit KXInputView(const ui::Rect& frame);
    std::string className() const override { return "KXInputView"; }

    // "请尽量描述问题或者建议，…紧急情况可加群" + the support group + "咨询".
    static std::string placeholderText(const std::string& group);

    std::shared_ptr<ui::Label> placeHolderLabel;

private:
    void initPlaceHolderView();
};
