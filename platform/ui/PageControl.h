#pragma once
// Page dots: number of pages, current page, dot colours; hidden for a single page when asked.
#include "platform/ui/Control.h"

namespace ui {

class PageControl : public Control {
public:
    PageControl();
    static std::shared_ptr<PageControl> create(const Rect& frame = {});
    std::string className() const override { return "PageControl"; }
    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int n);
    int currentPage() const { return current_; }
    void setCurrentPage(int p);
    bool hidesForSinglePage = false;
    Color pageIndicatorTintColor = Color::white(1, 0.2);
    Color currentPageIndicatorTintColor = Color::whiteColor();
    // Whether the dots are drawn (hidden, or one page with hidesForSinglePage).
    bool showsDots() const { return !isHidden() && !(hidesForSinglePage && pages_ <= 1); }

private:
    int pages_ = 0, current_ = 0;
};

}  // namespace ui
