/*
 * Keeps the titles and the selected index, and maps a touch to a segment by dividing the width
 * evenly. Selection set by code is silent, while a tap that changes it sends ValueChanged.
 */
#include "platform/ui/SegmentedControl.h"

namespace ui {

SegmentedControl::SegmentedControl(std::vector<std::string> items) : items_(std::move(items)) {}
std::shared_ptr<SegmentedControl> SegmentedControl::create(std::vector<std::string> items) {
    return std::make_shared<SegmentedControl>(std::move(items));
}

void SegmentedControl::setTitle(const std::string& t, size_t s) {
    if (s < items_.size()) items_[s] = t;
}
void SegmentedControl::insertSegment(const std::string& t, size_t at) {
    // A position past the end appends, so inserting at 9 into three items makes it the fourth.
    items_.insert(items_.begin() + std::min(at, items_.size()), t);
}
void SegmentedControl::removeAllSegments() {
    items_.clear();
    selected_ = kNoSegment;
}
void SegmentedControl::setSelectedSegmentIndex(int i) {
    selected_ = (i >= 0 && i < (int)items_.size()) ? i : kNoSegment;
}

Rect SegmentedControl::rectForSegment(size_t i) const {
    if (items_.empty()) return {};
    double w = bounds().width() / items_.size();
    return {i * w, 0, w, bounds().height()};
}

void SegmentedControl::endTracking(Point p, bool inside) {
    if (!inside || items_.empty() || !bounds().contains(p)) return;
    // With three segments in a width of 300, x = 150 gives index 1.
    int i = (int)(p.x / (bounds().width() / items_.size()));
    if (i == selected_) return;
    selected_ = i;
    sendActions(ValueChanged);
}

}  // namespace ui
