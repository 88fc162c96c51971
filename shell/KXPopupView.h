#pragma once
// A side panel over a page: a dark mask on the left 0.7 (tap to close) and the content panel
// on the right 0.3, which slides in and out.
#include <memory>

#include "platform/ui/View.h"

class KXPopupView;

class KXPopupViewDelegate {
public:
    virtual ~KXPopupViewDelegate() = default;
    virtual void popupViewDidHide(KXPopupView&) {}
};

class KXPopupView : public ui::View {
public:
    static constexpr double kMaskShare = 0.7;
    static constexpr double kMaskAlpha = 0.2;
    static constexpr double kSlideSeconds = 0.3;

    explicit KXPopupView(const ui::Rect& frame);
    static std::shared_ptr<KXPopupView> create(const ui::Rect& frame);
    std::string className() const override { return "KXPopupView"; }

    const std::shared_ptr<ui::View>& contentView() const { return contentView_; }
    const std::shared_ptr<ui::View>& maskView() const { return mask_; }
    std::weak_ptr<KXPopupViewDelegate> delegate;

    void showWithAnimation();
    void hideWithAnimation();
    bool isShowing() const { return showing_; }

private:
    ui::Rect shownFrame() const;
    ui::Rect hiddenFrame() const;
    std::shared_ptr<ui::View> mask_;
    std::shared_ptr<ui::View> contentView_;
    bool showing_ = false;
    bool hiding_ = false;
};
