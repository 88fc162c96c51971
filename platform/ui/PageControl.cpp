/*
 * Clamps the page count and the current page: with 3 pages a request for page 5 gives 2, and zero
 * pages give 0.
 */
#include "platform/ui/PageControl.h"

#include <algorithm>

namespace ui {

PageControl::PageControl() = default;
std::shared_ptr<PageControl> PageControl::create(const Rect& frame) {
    auto p = std::make_shared<PageControl>();
    p->setFrame(frame);
    return p;
}
void PageControl::setNumberOfPages(int n) {
    pages_ = std::max(0, n);
    setCurrentPage(current_);
}
void PageControl::setCurrentPage(int p) { current_ = std::clamp(p, 0, std::max(0, pages_ - 1)); }

}  // namespace ui
