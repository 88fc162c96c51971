/*
 * Declares a control whose segments exist only as titles, with no subviews of their own; their
 * rectangles are worked out from the bounds on request.
 */
#pragma once
// A row of equal segments with titles; a tap selects one and sends value-changed.
#include <map>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"

namespace ui {

class SegmentedControl : public Control {
public:
    explicit SegmentedControl(std::vector<std::string> items = {});
    static std::shared_ptr<SegmentedControl> create(std::vector<std::string> items);
    std::string className() const override { return "SegmentedControl"; }
    const std::vector<std::string>& items() const { return items_; }
    void setTitle(const std::string& t, size_t segment);
    void insertSegment(const std::string& t, size_t at);
    void removeAllSegments();
    size_t numberOfSegments() const { return items_.size(); }
    static constexpr int kNoSegment = -1;
    int selectedSegmentIndex() const { return selected_; }
    // An index outside the current items clears the selection instead of failing. No action is
    // sent.
    void setSelectedSegmentIndex(int i);
    // Per-state title looks (normal / selected).
    std::map<unsigned, Font> titleFonts;
    std::map<unsigned, Color> titleColors;
    // Depends on the current width and item count, so ask again after either changes. Gives an
    // empty rectangle without items.
    Rect rectForSegment(size_t i) const;

protected:
    void endTracking(Point p, bool inside) override;

private:
    std::vector<std::string> items_;
    int selected_ = kNoSegment;
};

}  // namespace ui
