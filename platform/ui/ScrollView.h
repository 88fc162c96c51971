#pragma once
// A view whose bounds origin is the content offset. Dragging runs through its own pan
// recognizer: the offset follows the finger (past the edges while bouncing), then settles
// to a page when paging, or back inside the content, telling the delegate each step.
#include <memory>

#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/View.h"

namespace ui {

class ScrollView;
class RefreshHeader;
class RefreshFooter;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
};

class ScrollView : public View {
public:
    ScrollView();
    explicit ScrollView(const Rect& frame);
    ~ScrollView() override;
    static std::shared_ptr<ScrollView> create(const Rect& frame = {});
    std::string className() const override { return "ScrollView"; }

    Size contentSize() const { return contentSize_; }
    virtual void setContentSize(Size s);
    Point contentOffset() const { return bounds().origin; }
    // Animated moves settle on the run loop's clock (0.3 s) and then report the end.
    void setContentOffset(Point p, bool animated = false);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& e);
    // Offsets the content may rest at.
    Point minContentOffset() const;
    Point maxContentOffset() const;
    Point clamp(Point p) const;

    bool pagingEnabled = false;
    bool scrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool on);
    bool bounces = true;
    bool alwaysBounceVertical = false;
    bool alwaysBounceHorizontal = false;
    bool showsHorizontalScrollIndicator = true;
    bool showsVerticalScrollIndicator = true;
    bool scrollsToTop = true;
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    bool isTracking() const { return dragging_; }

    void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
    const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }

    // Pull-to-refresh controls (see RefreshControl.h).
    void setRefreshHeader(std::shared_ptr<RefreshHeader> h);
    void setRefreshFooter(std::shared_ptr<RefreshFooter> f);
    std::shared_ptr<RefreshHeader> refreshHeader() const { return header_; }
    std::shared_ptr<RefreshFooter> refreshFooter() const { return footer_; }

protected:
    // After every offset change (tables and collections place their cells here).
    virtual void contentOffsetChanged() {}
    void layoutSubviews() override;

private:
    void handlePan(PanGestureRecognizer& g);
    void applyOffset(Point p);
    Point settleTarget(Point velocity) const;
    std::weak_ptr<ScrollViewDelegate> delegate_;
    Size contentSize_;
    EdgeInsets contentInset_;
    bool scrollEnabled_ = true;
    bool dragging_ = false;
    bool decelerating_ = false;
    Point dragStart_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<RefreshHeader> header_;
    std::shared_ptr<RefreshFooter> footer_;
};

}  // namespace ui
