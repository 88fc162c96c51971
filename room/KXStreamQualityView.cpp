/*
 * Switches one overlay between a table of routes and a page of quality buttons, both driven by the
 * route table from setCdnArray. The chosen route decides how many quality buttons are visible, so
 * changing the route or the table lays them out again. Picks update the view's own state, start
 * the fade and then reach the weakly held delegate. Load the routes before calling setStreamIndex,
 * which ignores an index outside the table.
 */
#include "room/KXStreamQualityView.h"

#include <algorithm>

#include "platform/ui/Animation.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "room/KXStreamCell.h"

namespace {
// Indexed by quality type, 0 to 2; the order also fixes that of qualityButtons.
constexpr const char* kQualityTitles[] = {"超清", "高清", "标清"};
constexpr size_t kQualityKinds = 3;
}  // namespace

std::shared_ptr<KXStreamQualityView> KXStreamQualityView::create(const ui::Rect& frame) {
    auto view = std::make_shared<KXStreamQualityView>(frame);
    view->build();
    return view;
}

KXStreamQualityView::KXStreamQualityView(const ui::Rect& frame) : ui::View(frame) {}

// Needs an owning shared_ptr for shared_from_this, so create calls it after construction.
void KXStreamQualityView::build() {
    setBackgroundColor(ui::Color::black().withAlpha(0.7));
    setAlpha(0);
    const auto b = bounds();
    auto self = std::static_pointer_cast<KXStreamQualityView>(shared_from_this());
    std::weak_ptr<KXStreamQualityView> weak = self;

    // A tap beside the choices closes the picker.
    auto tap = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto s = weak.lock()) s->hideAnimate(true);
    });
    tap->setCancelsTouchesInView(false);  // the route rows still take their taps
    addGestureRecognizer(tap);

    streamTableView = ui::TableView::create({(b.width() - kListWidth) / 2, 0, kListWidth, b.height()});
    streamTableView->setBackgroundColor(ui::Color::clear());
    streamTableView->separatorStyle = ui::SeparatorStyle::None;
    streamTableView->registerFactory("KXStreamCell", [](const std::string& id) {
        return KXStreamCell::initWithStyle(ui::TableViewCellStyle::Default, id);
    });
    streamTableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    streamTableView->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    addSubview(streamTableView);

    // Spans the whole view and is added above the table, so only one of the two should be visible
    // at a time; showQuality and showStream switch them.
    qualityView = ui::View::create({0, 0, b.width(), b.height()});
    qualityView->setUserInteractionEnabled(true);
    addSubview(qualityView);
    for (size_t i = 0; i < kQualityKinds; ++i) {
        auto button = ui::Button::create(ui::ButtonType::Custom);
        button->setTitle(kQualityTitles[i]);
        button->setTitleColor(ui::Color::whiteColor());
        button->setTitleColor(KXStreamCell::selectedColor(), ui::StateSelected);
        button->layer().cornerRadius = 5;
        button->layer().borderWidth = 1;
        button->layer().borderColor = ui::Color::whiteColor();
        const int64_t type = static_cast<int64_t>(i);
        button->addTarget(ui::TouchUpInside, [weak, type] {
            if (auto s = weak.lock()) s->qualityBtnClick(type);
        });
        qualityView->addSubview(button);
        qualityButtons.push_back(button);
    }
    layoutQualityButtons();
    showStream();
    // showStream has just set alpha to 1; this restores the faded-out start.
    setAlpha(0);
}

// Gives one button when the index has no route, as before any routes are set, and otherwise stays
// within 1 to 3. The minimum of 1 also keeps count - 1 in layoutQualityButtons from wrapping, as
// size_t is unsigned.
size_t KXStreamQualityView::qualityCount() const {
    if (streamIndex_ < 0 || static_cast<size_t>(streamIndex_) >= cdnArray_.size()) return 1;
    return std::clamp<size_t>(cdnArray_[streamIndex_].size(), 1, kQualityKinds);
}

void KXStreamQualityView::layoutQualityButtons() {
    const size_t count = qualityCount();
    const auto b = qualityView->bounds();
    // With three buttons the total is 3 * 120 + 2 * 30 = 420; in a view 800 wide they start at
    // 190, 340 and 490.
    const double total = count * kQualityButtonWidth + (count - 1) * kQualityGap;
    double x = (b.width() - total) / 2;
    for (size_t i = 0; i < qualityButtons.size(); ++i) {
        auto& button = qualityButtons[i];
        button->setHidden(i >= count);
        if (i >= count) continue;
        button->setFrame({x, (b.height() - kQualityButtonHeight) / 2, kQualityButtonWidth, kQualityButtonHeight});
        x += kQualityButtonWidth + kQualityGap;
    }
}

void KXStreamQualityView::setCdnArray(KXRouteTable routes) {
    // streamIndex_ stays as it was; if the new table is too short for it, qualityCount falls back
    // to one button until a valid index is set.
    cdnArray_ = std::move(routes);
    // A transparent header centres a list shorter than the table.
    const double listHeight = static_cast<double>(cdnArray_.size()) * KXStreamCell::getHeight();
    // In a table 375 high, three routes take 180, so the header is 97.5; a list taller than the
    // table gets 0 and starts at the top.
    const double header = std::max(0.0, (streamTableView->bounds().height() - listHeight) / 2);
    auto top = ui::View::create({0, 0, kListWidth, header});
    top->setBackgroundColor(ui::Color::clear());
    streamTableView->setTableHeaderView(top);
    streamTableView->reloadData();
    layoutQualityButtons();
}

// A type outside 0 to 2 is stored but leaves the button marks unchanged.
void KXStreamQualityView::setQualityType(int64_t type) {
    qualityType_ = type;
    if (type < 0 || type > 2) return;
    for (size_t i = 0; i < qualityButtons.size(); ++i) qualityButtons[i]->setSelected(static_cast<int64_t>(i) == type);
}

void KXStreamQualityView::setStreamIndex(int64_t index) {
    if (index < 0 || static_cast<size_t>(index) >= cdnArray_.size()) return;
    streamIndex_ = index;
    layoutQualityButtons();
    // The new route may offer fewer qualities than the last: type 2 on a route with two becomes 1,
    // so the marked button is a visible one. The delegate isn't called here.
    const int64_t count = static_cast<int64_t>(qualityCount());
    if (qualityType_ >= count) setQualityType(count - 1);
    streamTableView->selectRow({0, static_cast<int>(index)}, false);
}

void KXStreamQualityView::showQuality() {
    qualityView->setHidden(false);
    streamTableView->setHidden(true);
    setAlpha(1);
}

void KXStreamQualityView::showStream() {
    qualityView->setHidden(true);
    streamTableView->setHidden(false);
    setAlpha(1);
}

// Only alpha changes; the pages keep their hidden flags, and showQuality or showStream brings
// alpha back to 1.
void KXStreamQualityView::hideAnimate(bool animated) {
    if (!animated) {
        setAlpha(0);
        return;
    }
    std::weak_ptr<ui::View> weak = shared_from_this();
    ui::Animator::animate(0.3, [weak] {
        if (auto s = weak.lock()) s->setAlpha(0);
    });
}

// The type is stored before the delegate call, so a delegate that reads qualityType sees the new
// value.
void KXStreamQualityView::qualityBtnClick(int64_t type) {
    setQualityType(type);
    hideAnimate(true);
    if (auto d = delegate.lock()) d->qualityClickWithType(type);
}

int KXStreamQualityView::numberOfRows(ui::TableView&, int) { return static_cast<int>(cdnArray_.size()); }

double KXStreamQualityView::heightForRow(ui::TableView&, const ui::IndexPath&) { return KXStreamCell::getHeight(); }

std::shared_ptr<ui::TableViewCell> KXStreamQualityView::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<KXStreamCell>(table.dequeueReusableCell("KXStreamCell"));
    if (!cell) cell = KXStreamCell::initWithStyle(ui::TableViewCellStyle::Default, "KXStreamCell");
    cell->routeTitle()->setText(KXCdnTool::getRouteNameWithCdnArray(cdnArray_, ip.row, false));
    // The last row has no divider. This and the selection colour are set for every row, because a
    // reused cell still carries another row's state.
    cell->customSeperator()->setHidden(static_cast<size_t>(ip.row) + 1 == cdnArray_.size());
    cell->setSelected(ip.row == streamIndex_);
    return cell;
}

// setStreamIndex may also lower the quality, so the delegate comes last and can read both settled
// values.
void KXStreamQualityView::didSelectRow(ui::TableView&, const ui::IndexPath& ip) {
    setStreamIndex(ip.row);
    hideAnimate(true);
    if (auto d = delegate.lock()) d->streamClickWithIndex(ip.row);
}
