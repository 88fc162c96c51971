/*
 * Shows sections of items in a scrolling flow layout while keeping views only for what intersects
 * the visible rect. Counts from the data source are cached in items_, computeLayout turns them
 * into frames, and tile compares those frames with the visible rect to recycle old views and
 * request new ones. Layout passes and offset changes lead to tile; reloadData and applyChanges
 * refresh the counts and frames before it. items_ and the frame tables must describe the same data
 * whenever tile places views, and visible_ and selected_ are keyed by index path, so updates must
 * renumber them too.
 */
#include "platform/ui/CollectionView.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Touch.h"

namespace ui {

const char* const kSectionHeader = "SectionHeader";
const char* const kSectionFooter = "SectionFooter";

CollectionViewCell::CollectionViewCell(const Rect& frame) : View(frame) {
    contentView_ = std::make_shared<View>();
    addSubview(contentView_);
}

void CollectionViewCell::setSelected(bool s) {
    selected_ = s;
    setNeedsLayout();
}

void CollectionViewCell::layoutSubviews() {
    View::layoutSubviews();
    contentView_->setFrame(bounds());
    // The plain background stays in place when the cell is selected. On a pass that adds both, the
    // selected one goes in later, directly below the content view, and so lies above the plain
    // one.
    for (auto* bg : {&backgroundView, &selectedBackgroundView}) {
        if (!*bg) continue;
        bool show = bg == &backgroundView || selected_;
        if (show && (*bg)->superviewRaw() != this) insertSubviewBelow(*bg, contentView_);
        if (!show) (*bg)->removeFromSuperview();
        (*bg)->setFrame(bounds());
    }
}

CollectionView::CollectionView(const Rect& frame, FlowLayout l) : layout(l) { setFrame(frame); }

std::shared_ptr<CollectionView> CollectionView::create(const Rect& frame, FlowLayout l) {
    return std::make_shared<CollectionView>(frame, l);
}

void CollectionView::setCollectionDelegate(std::weak_ptr<CollectionViewDelegate> d) {
    delegate_ = d;
    setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
}

// Falls back to a plain cell carrying the id when the pool has none, so the caller gets a cell in
// either case. prepareForReuse runs only for a cell the pool reports as reused.
std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& id, const IndexPath&) {
    bool reused = false;
    auto c = cells_.dequeue(id, &reused);
    if (c && reused) c->prepareForReuse();
    if (!c) {
        c = std::make_shared<CollectionViewCell>();
        c->setReuseIdentifier(id);
    }
    return c;
}

std::shared_ptr<CollectionReusableView> CollectionView::dequeueReusableSupplementaryView(const std::string& kind,
                                                                                         const std::string& id,
                                                                                         const IndexPath&) {
    bool reused = false;
    // Kind and identifier together form the pool key, so a header and a footer with the same
    // identifier don't mix. tile and reloadData must build the same key when they return views.
    auto v = supplementary_.dequeue(kind + "/" + id, &reused);
    if (v && reused) v->prepareForReuse();
    if (!v) {
        v = std::make_shared<CollectionReusableView>();
        v->reuseIdentifier = id;
    }
    return v;
}

int CollectionView::numberOfItems(int s) const { return s >= 0 && s < (int)items_.size() ? items_[s] : 0; }

void CollectionView::ensureData() {
    if (loaded_) return;
    // Set before the data source is called, so a call back into ensureData from there returns at
    // once instead of recursing.
    loaded_ = true;
    items_.clear();
    auto ds = dataSource_.lock();
    int n = ds ? std::max(0, ds->numberOfSections(*this)) : 0;
    for (int s = 0; s < n; ++s) items_.push_back(std::max(0, ds->numberOfItems(*this, s)));
    computeLayout();
}

// Flow layout: items placed along a line with the minimum spacing, lines wrap when the next
// item would cross the section's inset edge; a line is as thick as its largest item, and
// smaller items are centred across it.
void CollectionView::computeLayout() {
    auto d = collectionDelegate();
    bool vertical = layout.scrollDirection == ScrollDirection::Vertical;
    double extent = vertical ? bounds().width() : bounds().height();
    double pos = 0;  // along the scrolling axis
    size_t n = items_.size();
    frames_.assign(n, {});
    headerFrames_.assign(n, {});
    footerFrames_.assign(n, {});
    double maxCross = 0;
    for (size_t s = 0; s < n; ++s) {
        int sec = (int)s;
        // The delegate can decline each value: nullopt for the insets, a negative number or size
        // for the others. The layout's own setting then applies, as it does without a delegate.
        EdgeInsets in = d ? d->insetForSection(*this, sec).value_or(layout.sectionInset) : layout.sectionInset;
        double line = d ? d->minimumLineSpacingForSection(*this, sec) : -1;
        if (line < 0) line = layout.minimumLineSpacing;
        double gap = d ? d->minimumInteritemSpacingForSection(*this, sec) : -1;
        if (gap < 0) gap = layout.minimumInteritemSpacing;
        Size hs = d ? d->referenceSizeForHeader(*this, sec) : Size{-1, -1};
        if (hs.width < 0) hs = layout.headerReferenceSize;
        Size fs = d ? d->referenceSizeForFooter(*this, sec) : Size{-1, -1};
        if (fs.width < 0) fs = layout.footerReferenceSize;

        double headerLen = vertical ? hs.height : hs.width;
        if (headerLen > 0)
            headerFrames_[s] = vertical ? Rect{0, pos, extent, headerLen} : Rect{pos, 0, headerLen, extent};
        pos += headerLen;
        pos += vertical ? in.top : in.left;
        double crossStart = vertical ? in.left : in.top;
        double crossEnd = extent - (vertical ? in.right : in.bottom);
        std::vector<size_t> lineItems;
        double cross = crossStart, lineThick = 0;
        auto flush = [&] {
            for (size_t i : lineItems) {
                Rect& r = frames_[s][i];
                double thick = vertical ? r.height() : r.width();
                double off = (lineThick - thick) / 2;
                if (vertical) r.origin.y = pos + off;
                else r.origin.x = pos + off;
            }
            if (!lineItems.empty()) pos += lineThick;
            lineItems.clear();
            lineThick = 0;
            cross = crossStart;
        };
        for (int i = 0; i < items_[s]; ++i) {
            Size sz = d ? d->sizeForItem(*this, {sec, i}) : Size{-1, -1};
            if (sz.width < 0 || sz.height < 0) sz = layout.itemSize;
            double along = vertical ? sz.width : sz.height;
            // With an extent of 320, insets of 10, items of 100 and a gap of 10, items start at 10
            // and 120; the third would end at 330, past 310, and wraps. The first item of a line
            // is placed even if it is too large, and the small tolerance absorbs floating-point
            // rounding.
            if (!lineItems.empty() && cross + along > crossEnd + 1e-9) {
                flush();
                // Line spacing is added only on a wrap, so none follows the section's last line.
                pos += line;
            }
            Rect r = vertical ? Rect{cross, 0, sz.width, sz.height} : Rect{0, cross, sz.width, sz.height};
            frames_[s].push_back(r);
            lineItems.push_back(frames_[s].size() - 1);
            lineThick = std::max(lineThick, vertical ? sz.height : sz.width);
            maxCross = std::max(maxCross, cross + along);
            cross += along + gap;
        }
        flush();
        pos += vertical ? in.bottom : in.right;
        double footerLen = vertical ? fs.height : fs.width;
        if (footerLen > 0)
            footerFrames_[s] = vertical ? Rect{0, pos, extent, footerLen} : Rect{pos, 0, footerLen, extent};
        pos += footerLen;
    }
    setContentSize(vertical ? Size{extent, pos} : Size{pos, extent});
}

Rect CollectionView::frameForItem(const IndexPath& ip) const {
    if (ip.section < 0 || ip.section >= (int)frames_.size() || ip.row < 0 || ip.row >= (int)frames_[ip.section].size())
        return {};
    return frames_[ip.section][ip.row];
}

Rect CollectionView::frameForSupplementary(const std::string& kind, int s) const {
    if (s < 0 || s >= (int)headerFrames_.size()) return {};
    return kind == kSectionHeader ? headerFrames_[s] : footerFrames_[s];
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point p) const {
    for (size_t s = 0; s < frames_.size(); ++s)
        for (size_t i = 0; i < frames_[s].size(); ++i)
            if (frames_[s][i].contains(p)) return IndexPath{(int)s, (int)i};
    return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell* c) const {
    for (auto& [ip, cell] : visible_)
        if (cell.get() == c) return ip;
    return std::nullopt;
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItem(const IndexPath& ip) const {
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() const {
    std::vector<std::shared_ptr<CollectionViewCell>> out;
    for (auto& [ip, c] : visible_) out.push_back(c);
    return out;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const {
    std::vector<IndexPath> out;
    for (auto& [ip, c] : visible_) out.push_back(ip);
    return out;
}

std::shared_ptr<CollectionReusableView> CollectionView::supplementaryView(const std::string& kind, int s) const {
    auto it = visibleSupp_.find({kind, s});
    return it == visibleSupp_.end() ? nullptr : it->second;
}

void CollectionView::recycle(const IndexPath& ip) {
    auto it = visible_.find(ip);
    if (it == visible_.end()) return;
    auto c = it->second;
    visible_.erase(it);
    c->removeFromSuperview();
    // Takes the selected look off before the cell goes to another item. selected_ still remembers
    // the path, and tile restores the look from it when the item scrolls back.
    c->setSelected(false);
    if (!c->reuseIdentifier().empty()) cells_.enqueue(c->reuseIdentifier(), c);
}

void CollectionView::tile() {
    // Data source, delegate and view calls below can lead back here, for example by changing the
    // offset. A nested pass would alter visible_ while the outer one is using it.
    if (tiling_) return;
    tiling_ = true;
    ensureData();
    auto ds = dataSource_.lock();
    auto d = collectionDelegate();
    Rect vis{contentOffset(), bounds().size};
    // Paths are collected first because recycle erases from visible_, which would invalidate the
    // iterator of a loop over it.
    std::vector<IndexPath> gone;
    for (auto& [ip, c] : visible_)
        if (!frameForItem(ip).intersects(vis)) gone.push_back(ip);
    for (auto& ip : gone) recycle(ip);
    for (auto it = visibleSupp_.begin(); it != visibleSupp_.end();) {
        if (!frameForSupplementary(it->first.first, it->first.second).intersects(vis)) {
            it->second->removeFromSuperview();
            supplementary_.enqueue(it->first.first + "/" + it->second->reuseIdentifier, it->second);
            it = visibleSupp_.erase(it);
        } else {
            ++it;
        }
    }
    for (size_t s = 0; s < items_.size() && ds; ++s) {
        for (const char* kind : {kSectionHeader, kSectionFooter}) {
            Rect r = frameForSupplementary(kind, (int)s);
            if (!r.intersects(vis)) continue;
            auto key = std::make_pair(std::string(kind), (int)s);
            auto v = supplementaryView(kind, (int)s);
            if (!v) {
                v = ds->viewForSupplementaryElement(*this, kind, {(int)s, 0});
                if (!v) continue;
                visibleSupp_[key] = v;
                addSubview(v);
            }
            v->setFrame(r);
        }
        for (int i = 0; i < items_[s]; ++i) {
            IndexPath ip{(int)s, i};
            Rect r = frameForItem(ip);
            if (!r.intersects(vis)) continue;
            if (auto c = cellForItem(ip)) {
                c->setFrame(r);
                continue;
            }
            auto c = ds->cellForItem(*this, ip);
            if (!c) {
                base::log(base::LogLevel::Error, "ui: collection data source gave no cell");
                continue;
            }
            c->setFrame(r);
            c->setSelected(selected_.count(ip) > 0);
            // Index 1 keeps cells above a background view sitting at index 0. Inserting this low
            // also puts new cells beneath headers and footers, which addSubview places on top.
            insertSubview(c, backgroundView && backgroundView->superviewRaw() == this ? 1 : 0);
            visible_[ip] = c;
            c->layoutIfNeeded();
            if (d) d->willDisplayCell(*this, *c, ip);
        }
    }
    tiling_ = false;
}

void CollectionView::contentOffsetChanged() { tile(); }

void CollectionView::layoutSubviews() {
    View::layoutSubviews();
    if (backgroundView) {
        backgroundView->setFrame({contentOffset(), bounds().size});
        if (backgroundView->superviewRaw() != this) insertSubview(backgroundView, 0);
    }
    tile();
}

void CollectionView::boundsSizeChanged(Size) {
    // Frames depend on the bounds across the scrolling axis. Before the first load there are none
    // to update, and ensureData will use the bounds of that moment.
    if (loaded_) computeLayout();
}

void CollectionView::reloadData() {
    for (auto& ip : indexPathsForVisibleItems()) recycle(ip);
    for (auto& [k, v] : visibleSupp_) {
        v->removeFromSuperview();
        supplementary_.enqueue(k.first + "/" + v->reuseIdentifier, v);
    }
    visibleSupp_.clear();
    selected_.clear();
    // Makes ensureData read the counts again. The offset is clamped only after that, because the
    // new content may be shorter than the old.
    loaded_ = false;
    ensureData();
    Animator::performWithoutAnimation([&] { setContentOffset(clamp(contentOffset())); });
    tile();
}

void CollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
    // The depth counter lets batches nest: changes are only collected inside, and the outermost
    // call applies them as one update.
    ++batchDepth_;
    if (updates) updates();
    --batchDepth_;
    if (batchDepth_ == 0) applyChanges();
    if (completion) completion(true);
}

void CollectionView::insertItems(const std::vector<IndexPath>& ips) {
    inserted_.insert(ips.begin(), ips.end());
    if (!batchDepth_) applyChanges();
}
void CollectionView::deleteItems(const std::vector<IndexPath>& ips) {
    deleted_.insert(ips.begin(), ips.end());
    if (!batchDepth_) applyChanges();
}
void CollectionView::reloadItems(const std::vector<IndexPath>& ips) {
    reloaded_.insert(ips.begin(), ips.end());
    if (!batchDepth_) applyChanges();
}

void CollectionView::applyChanges() {
    // Taken out first, so changes requested by callbacks from here on collect in empty sets. The
    // clear calls are needed because a moved-from set has unspecified contents.
    auto ins = std::move(inserted_), del = std::move(deleted_), rel = std::move(reloaded_);
    inserted_.clear(), deleted_.clear(), reloaded_.clear();
    if (!loaded_) {
        tile();
        return;
    }
    auto ds = dataSource_.lock();
    std::vector<int> fresh;
    int n = ds ? std::max(0, ds->numberOfSections(*this)) : 0;
    for (int s = 0; s < n; ++s) fresh.push_back(std::max(0, ds->numberOfItems(*this, s)));
    // Deleted paths count in the old rows, inserted ones in the new rows. Five items with two
    // deleted and one inserted must give 4. A mismatch or a changed number of sections ends in a
    // full reload, which also clears the selection.
    bool ok = fresh.size() == items_.size();
    for (size_t s = 0; ok && s < items_.size(); ++s) {
        int dn = 0, in = 0;
        for (auto& ip : del) dn += ip.section == (int)s && ip.row < items_[s];
        for (auto& ip : ins) in += ip.section == (int)s && ip.row < fresh[s];
        ok = items_[s] - dn + in == fresh[s];
    }
    if (!ok) {
        base::log(base::LogLevel::Error, "ui: collection update does not match the data source; reloading");
        reloadData();
        return;
    }
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> moved;
    std::set<IndexPath> sel;
    // Walks the old rows and gives each survivor the next new row not taken by an insertion. With
    // 4 items, deleting row 1 and inserting row 0 moves old row 0 to 1, while old rows 2 and 3
    // keep their numbers. Cells and selection move together.
    for (size_t s = 0; s < items_.size(); ++s) {
        int next = 0;
        for (int i = 0; i < items_[s]; ++i) {
            IndexPath old{(int)s, i};
            if (del.count(old)) {
                recycle(old);
                continue;
            }
            while (ins.count({(int)s, next})) ++next;
            IndexPath now{(int)s, next++};
            // Recycling here makes the lookup below find nothing, so tile asks the data source for
            // a cell again. The selection still carries over.
            if (rel.count(old)) recycle(old);
            if (auto c = cellForItem(old)) moved[now] = c;
            if (selected_.count(old)) sel.insert(now);
        }
    }
    visible_ = std::move(moved);
    selected_ = std::move(sel);
    items_ = fresh;
    computeLayout();
    Animator::performWithoutAnimation([&] { setContentOffset(clamp(contentOffset())); });
    tile();
}

void CollectionView::scrollToItem(const IndexPath& ip, ScrollPosition pos, bool animated) {
    ensureData();
    Rect r = frameForItem(ip);
    Point o = contentOffset();
    Size b = bounds().size;
    // Each position changes one axis only. Middle for an item from y 500 to 600 in a view 300 high
    // gives 550 - 150 = 400, which is then clamped to the content.
    switch (pos) {
        case ScrollPosition::Top: o.y = r.y(); break;
        case ScrollPosition::Middle: o.y = r.midY() - b.height / 2; break;
        case ScrollPosition::Bottom: o.y = r.maxY() - b.height; break;
        case ScrollPosition::Left: o.x = r.x(); break;
        case ScrollPosition::CenteredHorizontally: o.x = r.midX() - b.width / 2; break;
        case ScrollPosition::Right: o.x = r.maxX() - b.width; break;
        case ScrollPosition::None: break;
    }
    setContentOffset(clamp(o), animated);
}

void CollectionView::selectItem(const IndexPath& ip, bool animated, ScrollPosition pos) {
    ensureData();
    if (ip.section < 0 || ip.section >= (int)items_.size() || ip.row < 0 || ip.row >= items_[ip.section]) return;
    // Loops over a copy because deselectItem erases from selected_. The delegate isn't told here;
    // touchesEnded does that for taps.
    if (!allowsMultipleSelection)
        for (auto& old : std::vector<IndexPath>(selected_.begin(), selected_.end()))
            if (old != ip) deselectItem(old, animated);
    selected_.insert(ip);
    if (auto c = cellForItem(ip)) c->setSelected(true);
    if (pos != ScrollPosition::None) scrollToItem(ip, pos, animated);
}

void CollectionView::deselectItem(const IndexPath& ip, bool) {
    selected_.erase(ip);
    if (auto c = cellForItem(ip)) c->setSelected(false);
}

void CollectionView::touchesBegan(const std::vector<Touch*>& t) {
    touched_.reset();
    if (!allowsSelection || t.empty()) return;
    touched_ = indexPathForItemAtPoint(t.front()->locationInView(this));
    if (touched_)
        if (auto c = cellForItem(*touched_)) c->setHighlighted(true);
}

void CollectionView::touchesEnded(const std::vector<Touch*>& t) {
    if (!touched_ || t.empty()) return;
    IndexPath ip = *touched_;
    touched_.reset();
    if (auto c = cellForItem(ip)) c->setHighlighted(false);
    auto at = indexPathForItemAtPoint(t.front()->locationInView(this));
    if (!at || *at != ip) return;
    // Holds the view through the delegate calls below, which might release its last other owner.
    auto keep = shared_from_this();
    auto d = collectionDelegate();
    if (d && !d->shouldSelectItem(*this, ip)) return;
    // With multiple selection, a second tap deselects the item. With single selection the item
    // stays selected and didSelectItem is sent again.
    if (allowsMultipleSelection && selected_.count(ip)) {
        deselectItem(ip, false);
        if (d) d->didDeselectItem(*this, ip);
        return;
    }
    // Copied before selectItem, which drops the other selections. The delegate then hears of each
    // deselected item before the new selection.
    std::vector<IndexPath> was(selected_.begin(), selected_.end());
    selectItem(ip, false);
    if (d && !allowsMultipleSelection)
        for (auto& o : was)
            if (o != ip) d->didDeselectItem(*this, o);
    if (d) d->didSelectItem(*this, ip);
}

}  // namespace ui
