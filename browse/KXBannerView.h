#pragma once
// The home page's banner carousel: one page per image, turning by itself every few seconds;
// a tap tells the delegate which page it was. Until images are given it shows the
// placeholder on a single page.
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
class KXBannerView;

class KXBannerViewDelegate {
public:
    virtual ~KXBannerViewDelegate() = default;
    virtual void autoScrollClickIndex(KXBannerView&, int64_t /*index*/) {}
};

class KXBannerView : public ui::View {
public:
    KXBannerView(const ui::Rect& frame, ui::ImagePtr placeholder);
    ~KXBannerView() override;
    static std::shared_ptr<KXBannerView> create(const ui::Rect& frame, ui::ImagePtr placeholder);
    std::string className() const override { return "KXBannerView"; }

    void setRollingDelayTime(double seconds) { delaySeconds_ = seconds; }
    double rollingDelayTime() const { return delaySeconds_; }
    void setDelegate(std::weak_ptr<KXBannerViewDelegate> delegate) { delegate_ = std::move(delegate); }
    // Image URL texts. Empty: nothing changes. One: no page dots, no scrolling, no rolling.
    void setImages(const std::vector<std::string>& urls);
    void startRolling();
    void stopRolling();
    bool isRolling() const;

    const std::vector<std::string>& images() const { return urls_; }
    int64_t currentIndex() const;
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scroll_; }
    const std::shared_ptr<ui::PageControl>& pageControl() const { return pageControl_; }
    const std::vector<std::shared_ptr<ui::ImageView>>& imageViews() const { return pages_; }
    void rollToNext();  // the timer's step, wrapping at the end

private:
    void rebuildPages();
    void tapped();
    ui::ImagePtr placeholder_;
    double delaySeconds_ = 3;
    std::weak_ptr<KXBannerViewDelegate> delegate_;
    std::vector<std::string> urls_;
    std::shared_ptr<ui::ScrollView> scroll_;
    std::shared_ptr<ui::PageControl> pageControl_;
    std::vector<std::shared_ptr<ui::ImageView>> pages_;
    std::shared_ptr<std::vector<std::string>> wanted_ = std::make_shared<std::vector<std::string>>();
    std::weak_ptr<base::Timer> timer_;
};
