#pragma once
// A control with a title, title colour, image and background image per state (normal,
// highlighted, selected, disabled, and their combinations), falling back to normal.
// The image sits left of the title; both are centred unless the content alignment says
// otherwise, then moved by their edge insets.
#include <map>

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ui {

enum class ButtonType { Custom, System };

class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::Custom);
    explicit Button(const Rect& frame);
    static std::shared_ptr<Button> create(ButtonType type = ButtonType::Custom);
    static std::shared_ptr<Button> create(const Rect& frame);
    std::string className() const override { return "Button"; }
    ButtonType buttonType() const { return type_; }

    void setTitle(const std::string& title, unsigned state = StateNormal);
    void setTitleColor(const Color& color, unsigned state = StateNormal);
    void setImage(ImagePtr image, unsigned state = StateNormal);
    void setBackgroundImage(ImagePtr image, unsigned state = StateNormal);
    void setAttributedTitle(std::optional<AttributedString> title, unsigned state = StateNormal);
    std::string titleForState(unsigned state) const;
    Color titleColorForState(unsigned state) const;
    ImagePtr imageForState(unsigned state) const;
    ImagePtr backgroundImageForState(unsigned state) const;

    // For the current state.
    std::string currentTitle() const { return titleForState(state()); }
    Color currentTitleColor() const { return titleColorForState(state()); }
    ImagePtr currentImage() const { return imageForState(state()); }
    ImagePtr currentBackgroundImage() const { return backgroundImageForState(state()); }

    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
    EdgeInsets contentEdgeInsets, titleEdgeInsets, imageEdgeInsets;
    bool showsTouchWhenHighlighted = false;
    bool adjustsImageWhenHighlighted = true;
    bool adjustsImageWhenDisabled = true;

    void setEnabled(bool e) override;
    void setSelected(bool s) override;
    void setHighlighted(bool h) override;
    void layoutSubviews() override;
    Size intrinsicContentSize() const override;

    // Where the title and the image go within the bounds.
    virtual Rect titleRectForContentRect(const Rect& content) const;
    virtual Rect imageRectForContentRect(const Rect& content) const;

private:
    template <class T> static T pick(const std::map<unsigned, T>& m, unsigned state, T fallback);
    void refresh();
    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, ImagePtr> images_;
    std::map<unsigned, ImagePtr> backgrounds_;
    std::map<unsigned, AttributedString> attributedTitles_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
};

}  // namespace ui
