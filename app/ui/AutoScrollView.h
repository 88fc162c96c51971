#pragma once
// The image carousel (home page banner): one page per picture, turning by itself every few
// seconds; a tap tells the delegate which page it was. Until pictures are given it shows the
// placeholder on a single page and ignores taps. Pictures load through the kit's ImageLoader.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace base {
class Timer;
}
namespace ui {
class ImageView;
class PageControl;
class ScrollView;
}  // namespace ui
class AutoScrollView;

class AutoScrollViewDelegate {
public:
    virtual ~AutoScrollViewDelegate() = default;
    virtual void autoScrollClickIndex(AutoScrollView&, int64_t /*index*/) {}
};

class AutoScrollView : public ui::View {
public:
    static constexpr double kDefaultDelaySeconds = 3;

    AutoScrollView(const ui::Rect& frame, ui::ImagePtr placeholder);
    ~AutoScrollView() override;
    static std::shared_ptr<AutoScrollView> create(const ui::Rect& frame, ui::ImagePtr placeholder);
    std::string className() const override { return "AutoScrollView"; }

    // Positive, finite seconds; a rolling carousel restarts its timer.
    void setRollingDelayTime(double seconds);
    double rollingDelayTime() const { return delaySeconds_; }
    void setDelegate(std::weak_ptr<AutoScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }
    // Image URL texts. Empty: nothing changes. One item: no page dots, no scrolling, no rolling.
    void setImages(const std::vector<std::string>& urls);
    void startRolling();
    void stopRolling();

    bool isRolling() const;
    int64_t currentIndex() const;
    size_t count() const { return urls_.size(); }
    const std::vector<std::string>& images() const { return urls_; }
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scroll_; }
    // The page dots (hidden with a single item).
    const std::shared_ptr<ui::PageControl>& pageControl() const { return pageControl_; }
    const std::vector<std::shared_ptr<ui::ImageView>>& imageViews() const { return pages_; }

    // Turns to the next page (the timer's step), wrapping at the end.
    void rollToNext();

private:
    void rebuildPages();
    void tapped();
    ui::ImagePtr placeholder_;
    double delaySeconds_ = kDefaultDelaySeconds;
    std::weak_ptr<AutoScrollViewDelegate> delegate_;
    std::vector<std::string> urls_;
    std::shared_ptr<ui::ScrollView> scroll_;
    std::shared_ptr<ui::PageControl> pageControl_;
    std::vector<std::shared_ptr<ui::ImageView>> pages_;
    std::weak_ptr<base::Timer> timer_;
};
