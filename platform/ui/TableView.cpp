/*
 * Turns row counts and heights into stacked y positions, then keeps cells just for the rows that
 * meet the visible rectangle. Data is loaded lazily by ensureData, computeGeometry fills the
 * position tables, and tile compares them with the content offset to recycle and create cells.
 * Scrolling and layout both end in tile. Batch edits gather in a pending record that applyUpdate
 * checks against the data source, falling back to a full reload on a mismatch. Selection is kept
 * by index path, apart from the cells, so it outlasts a cell's recycling.
 */
#include "platform/ui/TableView.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/ui/Touch.h"

namespace ui {

TableView::TableView(const Rect& frame, TableViewStyle style) : style_(style) {
    setFrame(frame);
    alwaysBounceVertical = true;
    if (style == TableViewStyle::Grouped) {
        sectionHeaderHeight = 18;
        sectionFooterHeight = 18;
    }
}

std::shared_ptr<TableView> TableView::create(const Rect& frame, TableViewStyle style) {
    return std::make_shared<TableView>(frame, style);
}

// The same object also becomes the scroll view's delegate, so one registration covers both roles.
void TableView::setTableDelegate(std::weak_ptr<TableViewDelegate> d) {
    tableDelegate_ = d;
    setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
}

void TableView::setTableHeaderView(std::shared_ptr<View> v) {
    if (headerView_) headerView_->removeFromSuperview();
    headerView_ = std::move(v);
    if (headerView_) addSubview(headerView_);
    // Before the first load there are no positions to correct; ensureData will place the view
    // along with the rows.
    if (loaded_) {
        computeGeometry();
        tile();
    }
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
    if (footerView_) footerView_->removeFromSuperview();
    footerView_ = std::move(v);
    if (footerView_) addSubview(footerView_);
    if (loaded_) {
        computeGeometry();
        tile();
    }
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& id) {
    bool reused = false;
    auto c = pool_.dequeue(id, &reused);
    // Only a cell that has been used before is reset; a newly made one is handed out as it is.
    if (c && reused) c->prepareForReuse();
    return c;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& id, const IndexPath&) {
    auto c = dequeueReusableCell(id);
    return c ? c : std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
}

int TableView::numberOfRows(int section) const {
    return section >= 0 && section < (int)rows_.size() ? rows_[section] : 0;
}

double TableView::heightFor(const IndexPath& ip) {
    auto d = tableDelegate();
    double h = d ? d->heightForRow(*this, ip) : -1;
    return h >= 0 ? h : rowHeight;
}

void TableView::ensureData() {
    if (loaded_) return;
    // Set before the data source is asked, so a callback that leads back here returns at once
    // instead of recursing.
    loaded_ = true;
    rows_.clear();
    auto ds = dataSource_.lock();
    int sections = ds ? std::max(0, ds->numberOfSections(*this)) : 0;
    for (int s = 0; s < sections; ++s) rows_.push_back(std::max(0, ds->numberOfRows(*this, s)));
    computeGeometry();
}

// Stacks header view, sections and footer view from y = 0 and sets the content size to the total.
// A grouped table with one section of two default rows has its header at 0, rows at 18 and 62, its
// footer at 106 and a content height of 124. Must run again whenever row counts, heights or the
// width change, as lookups read these tables and not the delegate.
void TableView::computeGeometry() {
    auto d = tableDelegate();
    double y = 0;
    double w = bounds().width();
    if (headerView_) {
        headerView_->setFrame({0, 0, w, headerView_->bounds().height()});
        y += headerView_->bounds().height();
    }
    size_t n = rows_.size();
    // Assigning also empties the inner lists, which the push_back calls below rely on to keep
    // index and row number equal.
    rowY_.assign(n, {});
    rowH_.assign(n, {});
    headerY_.assign(n, 0);
    headerH_.assign(n, 0);
    footerY_.assign(n, 0);
    footerH_.assign(n, 0);
    for (size_t s = 0; s < n; ++s) {
        double hh = d ? d->heightForHeader(*this, (int)s) : -1;
        headerY_[s] = y;
        headerH_[s] = hh >= 0 ? hh : sectionHeaderHeight;
        y += headerH_[s];
        for (int r = 0; r < rows_[s]; ++r) {
            double h = heightFor({(int)s, r});
            rowY_[s].push_back(y);
            rowH_[s].push_back(h);
            y += h;
        }
        double fh = d ? d->heightForFooter(*this, (int)s) : -1;
        footerY_[s] = y;
        footerH_[s] = fh >= 0 ? fh : sectionFooterHeight;
        y += footerH_[s];
    }
    if (footerView_) {
        footerView_->setFrame({0, y, w, footerView_->bounds().height()});
        y += footerView_->bounds().height();
    }
    setContentSize({w, y});
}

Rect TableView::rectForRow(const IndexPath& ip) const {
    if (ip.section < 0 || ip.section >= (int)rowY_.size() || ip.row < 0 || ip.row >= (int)rowY_[ip.section].size())
        return {};
    return {0, rowY_[ip.section][ip.row], bounds().width(), rowH_[ip.section][ip.row]};
}

Rect TableView::rectForHeader(int s) const {
    if (s < 0 || s >= (int)headerY_.size()) return {};
    return {0, headerY_[s], bounds().width(), headerH_[s]};
}

// Only y is compared. The range is half open, so a point on the border of two rows belongs to the
// lower one, and a point in a header or footer gives no row.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
    for (size_t s = 0; s < rowY_.size(); ++s)
        for (size_t r = 0; r < rowY_[s].size(); ++r)
            if (p.y >= rowY_[s][r] && p.y < rowY_[s][r] + rowH_[s][r]) return IndexPath{(int)s, (int)r};
    return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    for (auto& [ip, c] : visible_)
        if (c.get() == cell) return ip;
    return std::nullopt;
}

std::shared_ptr<TableViewCell> TableView::cellForRow(const IndexPath& ip) const {
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [ip, c] : visible_) out.push_back(c);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    for (auto& [ip, c] : visible_) out.push_back(ip);
    return out;
}

std::shared_ptr<View> TableView::headerViewForSection(int s) const {
    auto it = headers_.find(s);
    return it == headers_.end() ? nullptr : it->second;
}

// Takes a cell off the table and clears its selected and highlighted look, but leaves selected_
// alone, so tile can restore the look when the row comes back. A cell with an empty reuse
// identifier is not pooled.
void TableView::recycle(const IndexPath& ip) {
    auto it = visible_.find(ip);
    if (it == visible_.end()) return;
    auto cell = it->second;
    visible_.erase(it);
    cell->removeFromSuperview();
    cell->setSelected(false, false);
    cell->setHighlighted(false, false);
    if (!cell->reuseIdentifier().empty()) pool_.enqueue(cell->reuseIdentifier(), cell);
}

void TableView::tile() {
    // Data source and delegate callbacks below may scroll or lay out the table; the flag makes
    // such nested calls return, so visible_ is not changed in the middle of the loop.
    if (tiling_) return;
    tiling_ = true;
    ensureData();
    auto ds = dataSource_.lock();
    auto d = tableDelegate();
    // Content coordinates: the offset is the top left corner of what is on screen.
    Rect visibleRect{contentOffset(), bounds().size};
    // Rows that left the screen go back to the pool first, so new rows can reuse them.
    std::vector<IndexPath> gone;
    // Paths are collected first because recycle erases from visible_, which would break this
    // iteration.
    for (auto& [ip, c] : visible_)
        if (!rectForRow(ip).intersects(visibleRect)) gone.push_back(ip);
    for (auto& ip : gone) recycle(ip);
    for (size_t s = 0; s < rows_.size(); ++s) {
        Rect hr = rectForHeader((int)s);
        if (hr.height() > 0 && hr.intersects(visibleRect) && d) {
            // A header view is requested once per section and then kept until reloadData; after a
            // null answer the delegate is asked again on a later pass.
            if (!headers_.count((int)s))
                if (auto hv = d->viewForHeader(*this, (int)s)) headers_[(int)s] = hv;
            if (auto hv = headerViewForSection((int)s)) {
                hv->setFrame(hr);
                if (hv->superviewRaw() != this) addSubview(hv);
            }
        }
        for (int r = 0; r < rows_[s]; ++r) {
            IndexPath ip{(int)s, r};
            Rect rr = rectForRow(ip);
            if (!rr.intersects(visibleRect)) continue;
            auto it = visible_.find(ip);
            if (it != visible_.end()) {
                it->second->setFrame(rr);
                continue;
            }
            if (!ds) continue;
            auto cell = ds->cellForRow(*this, ip);
            if (!cell) {
                base::log(base::LogLevel::Error, "ui: table data source gave no cell");
                continue;
            }
            cell->setFrame(rr);
            // The cell may come from the pool with its look cleared, so the selection is applied
            // from the stored paths.
            cell->setSelected(selected_.count(ip) > 0, false);
            // Cells go in at the bottom, just above the background view if there is one, so
            // section headers and the table's own header and footer stay in front of them.
            size_t at = backgroundView && backgroundView->superviewRaw() == this ? 1 : 0;
            insertSubview(cell, at);
            // Recorded before willDisplayCell, so the delegate can already find the cell through
            // cellForRow.
            visible_[ip] = cell;
            cell->layoutIfNeeded();
            if (d) d->willDisplayCell(*this, *cell, ip);
        }
    }
    tiling_ = false;
}

void TableView::contentOffsetChanged() { tile(); }

void TableView::layoutSubviews() {
    View::layoutSubviews();
    if (backgroundView) {
        // Moving the background by the content offset makes it stay in place on screen while the
        // rows scroll over it.
        backgroundView->setFrame({contentOffset(), bounds().size});
        if (backgroundView->superviewRaw() != this) insertSubview(backgroundView, 0);
    }
    tile();
}

void TableView::boundsSizeChanged(Size old) {
    // A change of height alone moves no row, so the delegate is asked for heights again only when
    // the width differs.
    if (loaded_ && old.width != bounds().width()) computeGeometry();
}

// Drops cells, section headers and selection, then reads everything anew. Cells return to the pool
// before tile runs, so the new rows can take them.
void TableView::reloadData() {
    std::vector<IndexPath> all;
    for (auto& [ip, c] : visible_) all.push_back(ip);
    for (auto& ip : all) recycle(ip);
    for (auto& [s, h] : headers_) h->removeFromSuperview();
    headers_.clear();
    selected_.clear();
    loaded_ = false;
    ensureData();
    // The new content may be shorter than the old, so the offset is brought back into range before
    // rows are chosen.
    setContentOffset(clamp(contentOffset()));
    tile();
}

void TableView::beginUpdates() { ++updateDepth_; }

// With nested begin calls only the outermost end applies the batch. A call without a matching
// begin applies whatever is pending straight away.
void TableView::endUpdates() {
    if (updateDepth_ > 0 && --updateDepth_ > 0) return;
    applyUpdate();
}

void TableView::insertRows(const std::vector<IndexPath>& ips) {
    pending_.insertedRows.insert(ips.begin(), ips.end());
    if (updateDepth_ == 0) applyUpdate();
}

void TableView::deleteRows(const std::vector<IndexPath>& ips) {
    pending_.deletedRows.insert(ips.begin(), ips.end());
    if (updateDepth_ == 0) applyUpdate();
}

void TableView::reloadRows(const std::vector<IndexPath>& ips) {
    pending_.reloadedRows.insert(ips.begin(), ips.end());
    if (updateDepth_ == 0) applyUpdate();
}

// The section numbers are not used: any section change leads to a full reload, which also clears
// the selection.
void TableView::insertSections(const std::vector<int>&) {
    pending_.sectionsChanged = true;
    if (updateDepth_ == 0) applyUpdate();
}

void TableView::deleteSections(const std::vector<int>&) {
    pending_.sectionsChanged = true;
    if (updateDepth_ == 0) applyUpdate();
}

// Compares the batch with fresh counts from the data source, which must already hold the new data
// when this runs. If they agree, staying rows are renumbered and keep their cells; otherwise the
// table reloads.
void TableView::applyUpdate() {
    // Taken out first, so edits made from a callback below collect in an empty record and are not
    // applied twice.
    Update u = std::move(pending_);
    pending_ = {};
    if (!loaded_) {
        ensureData();
        tile();
        return;
    }
    auto ds = dataSource_.lock();
    std::vector<int> fresh;
    int sections = ds ? std::max(0, ds->numberOfSections(*this)) : 0;
    for (int s = 0; s < sections; ++s) fresh.push_back(std::max(0, ds->numberOfRows(*this, s)));

    bool consistent = !u.sectionsChanged && fresh.size() == rows_.size();
    for (size_t s = 0; consistent && s < rows_.size(); ++s) {
        // Each section must satisfy old - deleted + inserted = new: 5 rows with 2 deleted and 1
        // inserted need a fresh count of 4. Paths outside the old or new range are not counted.
        int del = 0, ins = 0;
        for (auto& ip : u.deletedRows) del += ip.section == (int)s && ip.row >= 0 && ip.row < rows_[s];
        for (auto& ip : u.insertedRows) ins += ip.section == (int)s && ip.row >= 0 && ip.row < fresh[s];
        if (rows_[s] - del + ins != fresh[s]) consistent = false;
    }
    if (!consistent) {
        // The data source and the updates disagree: show what the data source has.
        if (!u.sectionsChanged)
            base::log(base::LogLevel::Error, "ui: table batch update does not match the data source; reloading");
        reloadData();
        return;
    }
    // Old rows that stay keep their cells and selection at their new positions.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
    std::set<IndexPath> movedSelection;
    for (size_t s = 0; s < rows_.size(); ++s) {
        // Walks old rows in order while next counts new positions and skips inserted ones. With 4
        // rows, deleting row 1 and inserting row 0 moves old row 0 to 1, while old rows 2 and 3
        // keep their numbers.
        int next = 0;
        for (int r = 0; r < rows_[s]; ++r) {
            IndexPath old{(int)s, r};
            if (u.deletedRows.count(old)) {
                recycle(old);
                continue;
            }
            while (u.insertedRows.count({(int)s, next})) ++next;
            IndexPath now{(int)s, next++};
            // A reloaded row gives up its cell but keeps its selection; tile then asks the data
            // source for a new cell.
            if (u.reloadedRows.count(old)) recycle(old);
            auto it = visible_.find(old);
            if (it != visible_.end()) moved[now] = it->second;
            if (selected_.count(old)) movedSelection.insert(now);
        }
    }
    visible_ = std::move(moved);
    selected_ = std::move(movedSelection);
    rows_ = fresh;
    computeGeometry();
    setContentOffset(clamp(contentOffset()));
    // Fills the inserted and reloaded rows and moves the kept cells to their new frames.
    tile();
}

void TableView::scrollToRow(const IndexPath& ip, ScrollPosition pos, bool animated) {
    ensureData();
    Rect r = rectForRow(ip);
    // An out-of-range path yields an empty rectangle at y = 0, and the table then stays where it
    // is.
    if (r.isEmpty() && r.y() == 0 && ip != IndexPath{0, 0}) return;
    double y = contentOffset().y;
    double h = bounds().height();
    switch (pos) {
        case ScrollPosition::Top: y = r.y(); break;
        case ScrollPosition::Middle: y = r.midY() - h / 2; break;
        case ScrollPosition::Bottom: y = r.maxY() - h; break;
        default:
            // Scrolls as little as possible: at offset 100 and height 200, a row from 290 to 334
            // moves the offset to 134, and a row already in view moves nothing.
            if (r.y() < y) y = r.y();
            else if (r.maxY() > y + h) y = r.maxY() - h;
            break;
    }
    setContentOffset(clamp({contentOffset().x, y}), animated);
}

// Sends no delegate callbacks; touchesEnded does that for taps. An out-of-range path is ignored,
// leaving the current selection as it was.
void TableView::selectRow(const IndexPath& ip, bool animated, ScrollPosition pos) {
    ensureData();
    if (ip.section < 0 || ip.section >= (int)rows_.size() || ip.row < 0 || ip.row >= rows_[ip.section]) return;
    if (!allowsMultipleSelection) {
        // Loops over a copy, since deselectRow erases from selected_.
        for (auto& old : std::vector<IndexPath>(selected_.begin(), selected_.end()))
            if (old != ip) deselectRow(old, animated);
    }
    selected_.insert(ip);
    if (auto c = cellForRow(ip)) c->setSelected(true, animated);
    if (pos != ScrollPosition::None) scrollToRow(ip, pos, animated);
}

void TableView::deselectRow(const IndexPath& ip, bool animated) {
    selected_.erase(ip);
    if (auto c = cellForRow(ip)) c->setSelected(false, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    return *selected_.begin();
}

void TableView::touchesBegan(const std::vector<Touch*>& t) {
    touched_.reset();
    if (!allowsSelection || t.empty()) return;
    auto ip = indexPathForRowAtPoint(t.front()->locationInView(this));
    if (!ip) return;
    auto d = tableDelegate();
    // A refused highlight leaves touched_ empty, so the tap cannot select the row either.
    if (d && !d->shouldHighlightRow(*this, *ip)) return;
    touched_ = ip;
    if (auto c = cellForRow(*ip)) c->setHighlighted(true, false);
}

void TableView::touchesEnded(const std::vector<Touch*>& t) {
    if (!touched_ || t.empty()) return;
    IndexPath ip = *touched_;
    touched_.reset();
    if (auto c = cellForRow(ip)) c->setHighlighted(false, false);
    auto at = indexPathForRowAtPoint(t.front()->locationInView(this));
    // The finger must lift over the row it pressed; ending elsewhere only removes the highlight.
    if (!at || *at != ip) return;
    // A delegate callback may release the last outside reference to the table, so it is held until
    // this method returns.
    auto keep = shared_from_this();
    auto d = tableDelegate();
    if (allowsMultipleSelection && selected_.count(ip)) {
        deselectRow(ip, false);
        if (d) d->didDeselectRow(*this, ip);
        return;
    }
    // Copied before selectRow clears the old selection, so the delegate can be told about those
    // rows afterwards: first the deselected ones, then the selected one. Tapping the row already
    // selected in single mode reports just didSelectRow.
    std::vector<IndexPath> was(selected_.begin(), selected_.end());
    selectRow(ip, false);
    if (d)
        for (auto& old : was)
            if (old != ip && !allowsMultipleSelection) d->didDeselectRow(*this, old);
    if (d) d->didSelectRow(*this, ip);
}

void TableView::touchesCancelled(const std::vector<Touch*>&) {
    if (touched_)
        if (auto c = cellForRow(*touched_)) c->setHighlighted(false, false);
    touched_.reset();
}

}  // namespace ui
