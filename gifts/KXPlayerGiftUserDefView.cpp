/*
 * Slides a table of preset counts in and out at the bottom right of its bounds and reports the
 * choice to a weakly held delegate. The table reads its rows from numDatas_ through Rows, which
 * passes taps back to rowTapped(). A preset is reported at once and then the list hides, while the
 * last row hides the list first and reports afterwards. Both ways, like a tap on the backdrop, go
 * through hideWithAnimation(), whose end also sends playerGiftBgClick. create() has to be used,
 * because the subviews exist only after build().
 */
#include "gifts/KXPlayerGiftUserDefView.h"

#include "gifts/KXPlayerGiftUserDefCell.h"
#include "platform/base/ModelMap.h"
#include "platform/ui/Animation.h"
#include "platform/ui/TapGestureRecognizer.h"

class KXPlayerGiftUserDefView::Rows : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    explicit Rows(KXPlayerGiftUserDefView* picker) : picker_(picker) {}
    int numberOfRows(ui::TableView&, int) override { return static_cast<int>(picker_->numDatas_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const ui::IndexPath& ip) override {
        auto cell = table.dequeueReusableCell(KXPlayerGiftUserDefCell::kReuseIdentifier, ip);
        if (auto row = std::dynamic_pointer_cast<KXPlayerGiftUserDefCell>(cell)) {
            // With the seven presets last is 6: rows 0 to 5 show the hairline and row 6 hides it.
            // The flag is written both ways because a dequeued cell may come from another
            // position.
            int last = static_cast<int>(picker_->numDatas_.size()) - 1;
            if (ip.row >= 0 && ip.row <= last) row->numLabel()->setText(picker_->numDatas_[ip.row]);
            row->horizenLine()->setHidden(ip.row == last);
        }
        return cell;
    }
    double heightForRow(ui::TableView&, const ui::IndexPath&) override {
        return KXPlayerGiftUserDefCell::getCellSize().height;
    }
    void didSelectRow(ui::TableView& table, const ui::IndexPath& ip) override {
        // Clears the table's selection before acting on the tap, so the list is not left with a
        // highlighted row when it slides in again.
        table.deselectRow(ip, false);
        picker_->rowTapped(ip.row);
    }

private:
    // A plain pointer, since the picker owns this object through rows_ and a shared one would form
    // a cycle.
    KXPlayerGiftUserDefView* picker_;
};

// build() runs after make_shared because it calls shared_from_this(), which has no owner to refer
// to inside the constructor.
std::shared_ptr<KXPlayerGiftUserDefView> KXPlayerGiftUserDefView::create(const ui::Rect& frame) {
    auto picker = std::make_shared<KXPlayerGiftUserDefView>(frame);
    picker->build();
    return picker;
}

KXPlayerGiftUserDefView::KXPlayerGiftUserDefView(const ui::Rect& frame)
    : ui::View(frame), rows_(std::make_shared<Rows>(this)) {
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
}

KXPlayerGiftUserDefView::~KXPlayerGiftUserDefView() = default;

// Seven rows of 38 give 266. The table's frame and both slides use this height, so the whole list
// fits without scrolling.
double KXPlayerGiftUserDefView::listHeight() const {
    return KXPlayerGiftUserDefCell::getCellSize().height * static_cast<double>(numDatas_.size());
}

void KXPlayerGiftUserDefView::build() {
    const ui::Rect b = bounds();
    std::weak_ptr<KXPlayerGiftUserDefView> weakSelf =
        std::static_pointer_cast<KXPlayerGiftUserDefView>(shared_from_this());
    bg_ = ui::View::create(b);
    bg_->setBackgroundColor(ui::Color::clear());
    bg_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    // The picker owns bg_, which gets this recognizer; a strong capture would keep the picker
    // alive through its own subview.
    tap->addTarget([weakSelf](ui::GestureRecognizer&) {
        if (auto self = weakSelf.lock()) self->bgClick();
    });
    bg_->addGestureRecognizer(tap);
    addSubview(bg_);

    const double h = listHeight();
    // In bounds of 667 × 375 the list starts at x 667 - 80 - 80 = 507 and y 375 - 266 = 109, which
    // leaves 80 free on its right.
    tableView_ = ui::TableView::create({b.width() - kListWidth - 80, b.height() - h, kListWidth, h});
    tableView_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleTopMargin);
    tableView_->rowHeight = KXPlayerGiftUserDefCell::getCellSize().height;
    tableView_->separatorStyle = ui::SeparatorStyle::None;
    tableView_->setBackgroundColor(ui::Color::rgb(31, 36, 45));
    tableView_->registerClass<KXPlayerGiftUserDefCell>(KXPlayerGiftUserDefCell::kReuseIdentifier);
    tableView_->setDataSource(rows_);
    tableView_->setTableDelegate(rows_);
    tableView_->setHidden(true);
    addSubview(tableView_);
}

void KXPlayerGiftUserDefView::showWithAnimation(bool animated, std::function<void()> completion) {
    const double H = bounds().height();
    const double h = listHeight();
    // Only y changes in a slide; x is read back from the table, so a shift made by the flexible
    // left margin after a resize is kept.
    const double x = tableView_->center().x;
    setHidden(false);
    // The backdrop ignores taps until the slide is over, so a tap on it cannot start a hide
    // halfway through the show.
    bg_->setUserInteractionEnabled(false);
    tableView_->setHidden(false);
    if (!animated) {
        tableView_->setCenter({x, H - h / 2});
        bg_->setUserInteractionEnabled(true);
        if (completion) completion();
        return;
    }
    // Starts just below the bottom edge: with H 375 and h 266 the centre goes from 508 up to 242.
    tableView_->setCenter({x, H + h / 2});
    // The blocks hold the views themselves and not the picker, so the slide can end and run the
    // completion even if the picker has been released.
    auto table = tableView_;
    auto bg = bg_;
    ui::Animator::animate(
        0.2, [table, x, H, h] { table->setCenter({x, H - h / 2}); },
        [bg, completion](bool) {
            bg->setUserInteractionEnabled(true);
            if (completion) completion();
        });
}

void KXPlayerGiftUserDefView::hideWithAnimation(bool animated, std::function<void()> completion) {
    const double H = bounds().height();
    const double h = listHeight();
    const double x = tableView_->center().x;
    std::weak_ptr<KXPlayerGiftUserDefView> weakSelf =
        std::static_pointer_cast<KXPlayerGiftUserDefView>(shared_from_this());
    // Shared end of both branches. The delegate hears playerGiftBgClick before the completion
    // runs, and neither happens if the picker is gone by then. Only the table is hidden; the
    // picker's own hidden flag is left as it is.
    auto finish = [weakSelf, completion] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->bg_->setUserInteractionEnabled(true);
        self->tableView_->setHidden(true);
        if (auto d = self->delegate_.lock()) d->playerGiftBgClick(self.get());
        if (completion) completion();
    };
    if (!animated) {
        tableView_->setCenter({x, H + h / 2});
        finish();
        return;
    }
    bg_->setUserInteractionEnabled(false);
    auto table = tableView_;
    ui::Animator::animate(
        0.2, [table, x, H, h] { table->setCenter({x, H + h / 2}); }, [finish](bool) { finish(); });
}

void KXPlayerGiftUserDefView::rowTapped(int row) {
    const int last = static_cast<int>(numDatas_.size()) - 1;
    if (row < 0 || row > last) return;
    // The last row is the custom entry, not a number, so it is recognised by position: a preset
    // added to numDatas_ must go before it. The delegate gets playerGiftBgClick first and
    // playerGiftUserDefineCellClick right after.
    if (row == last) {
        std::weak_ptr<KXPlayerGiftProtocal> weakDelegate = delegate_;
        hideWithAnimation(true, [weakDelegate] {
            if (auto d = weakDelegate.lock()) d->playerGiftUserDefineCellClick();
        });
        return;
    }
    // Row 3, "233", is reported as a number before the slide starts. n begins at 0, which is what
    // the delegate gets if the conversion writes nothing.
    int64_t n = 0;
    base::jsonToInt64(Json::Value(numDatas_[row]), n);
    if (auto d = delegate_.lock()) d->playerGiftSelectNum(n);
    hideWithAnimation(true);
}
