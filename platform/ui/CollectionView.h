/*
 * Declares a scrolling grid that asks a data source for counts and cells and a delegate for
 * metrics and selection decisions, both held weakly, so their owner must keep them alive.
 * Registering a class stores a factory under an identifier, and dequeuing draws on the pool that
 * holds those factories, so register first. Item counts, frames, visible views and the selection
 * are cached in the view, by section or index path. Queries such as numberOfSections read that
 * cache rather than the data source, so a change in the data shows only after a reload or a batch
 * update.
 */
#pragma once
// A grid of items in sections laid out by a flow layout (rows that wrap, vertical or
// horizontal scrolling, per-section sizes and spacing from the delegate). Like the table:
// visible cells only, reuse by identifier, supplementary headers and footers by kind.
#include <set>

#include "platform/ui/IndexPath.h"
#include "platform/ui/ReusePool.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"

namespace ui {

class CollectionView;

class CollectionViewCell : public View {
public:
    explicit CollectionViewCell(const Rect& frame = {});
    std::string className() const override { return "CollectionViewCell"; }
    const std::string& reuseIdentifier() const { return reuseId_; }
    void setReuseIdentifier(const std::string& id) { reuseId_ = id; }
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    std::shared_ptr<View> backgroundView, selectedBackgroundView;
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h) { highlighted_ = h; }
    // Empty by default; a subclass that shows state of its item overrides this to clear it before
    // the cell serves another one.
    virtual void prepareForReuse() {}
    void layoutSubviews() override;

private:
    std::string reuseId_;
    std::shared_ptr<View> contentView_;
    bool selected_ = false, highlighted_ = false;
};

// Headers and footers of sections.
class CollectionReusableView : public View {
public:
    explicit CollectionReusableView(const Rect& frame = {}) : View(frame) {}
    std::string className() const override { return "CollectionReusableView"; }
    // Holds the bare identifier, without the kind, although the pool files the view's factory
    // under the two joined.
    std::string reuseIdentifier;
    virtual void prepareForReuse() {}
};

extern const char* const kSectionHeader;
extern const char* const kSectionFooter;

enum class ScrollDirection { Vertical, Horizontal };

// Defaults for the whole grid. The delegate can override each field per section or item except
// scrollDirection, which has no delegate counterpart.
struct FlowLayout {
    Size itemSize{50, 50};
    double minimumInteritemSpacing = 10;
    double minimumLineSpacing = 10;
    EdgeInsets sectionInset;
    Size headerReferenceSize, footerReferenceSize;
    ScrollDirection scrollDirection = ScrollDirection::Vertical;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    // Defaults to one section, so a simple source implements just numberOfItems and cellForItem.
    virtual int numberOfSections(CollectionView&) { return 1; }
    virtual int numberOfItems(CollectionView&, int section) = 0;
    virtual std::shared_ptr<CollectionViewCell> cellForItem(CollectionView&, const IndexPath&) = 0;
    // The null default lets a source without headers or footers leave this out.
    virtual std::shared_ptr<CollectionReusableView> viewForSupplementaryElement(CollectionView&, const std::string&,
                                                                                const IndexPath&) {
        return nullptr;
    }
};

// The flow-layout delegate answers too; negative sizes mean "use the layout's".
class CollectionViewDelegate : public ScrollViewDelegate {
public:
    // The marker is negative rather than zero, so {0, 0} remains a real size a delegate can
    // return.
    virtual Size sizeForItem(CollectionView&, const IndexPath&) { return {-1, -1}; }
    // Insets use nullopt as the marker instead, which leaves negative insets available as real
    // values.
    virtual std::optional<EdgeInsets> insetForSection(CollectionView&, int) { return std::nullopt; }
    virtual double minimumLineSpacingForSection(CollectionView&, int) { return -1; }
    virtual double minimumInteritemSpacingForSection(CollectionView&, int) { return -1; }
    virtual Size referenceSizeForHeader(CollectionView&, int) { return {-1, -1}; }
    virtual Size referenceSizeForFooter(CollectionView&, int) { return {-1, -1}; }
    virtual bool shouldSelectItem(CollectionView&, const IndexPath&) { return true; }
    virtual void didSelectItem(CollectionView&, const IndexPath&) {}
    virtual void didDeselectItem(CollectionView&, const IndexPath&) {}
    virtual void willDisplayCell(CollectionView&, CollectionViewCell&, const IndexPath&) {}
};

class CollectionView : public ScrollView {
public:
    explicit CollectionView(const Rect& frame = {}, FlowLayout layout = {});
    static std::shared_ptr<CollectionView> create(const Rect& frame, FlowLayout layout = {});
    std::string className() const override { return "CollectionView"; }
    // A plain public field: assigning to it runs no code, so frames already computed stay as they
    // are until the layout is computed again.
    FlowLayout layout;

    void setDataSource(std::weak_ptr<CollectionViewDataSource> ds) { dataSource_ = std::move(ds); }
    void setCollectionDelegate(std::weak_ptr<CollectionViewDelegate> d);
    // Null when no delegate was set or it has been destroyed, so check the result before use. The
    // returned pointer keeps the delegate alive while the caller holds it.
    std::shared_ptr<CollectionViewDelegate> collectionDelegate() const { return delegate_.lock(); }
    bool allowsSelection = true;
    bool allowsMultipleSelection = false;
    std::shared_ptr<View> backgroundView;

    // Cell must derive from CollectionViewCell and be constructible from a Rect. Each new cell
    // starts with an empty frame and is stamped with its identifier, which ties it to the entry it
    // was made for.
    template <class Cell> void registerClass(const std::string& id) {
        cells_.registerFactory(id, [](const std::string& rid) {
            auto c = std::make_shared<Cell>(Rect{});
            c->setReuseIdentifier(rid);
            return c;
        });
    }
    template <class V> void registerSupplementaryClass(const std::string& kind, const std::string& id) {
        // Kind and identifier form one key: kind "header" with id "a" is filed as "header/a", so
        // the same id can be registered separately for headers and footers. The factory ignores
        // the key it is passed and captures the bare id for the view.
        supplementary_.registerFactory(kind + "/" + id, [id](const std::string&) {
            auto v = std::make_shared<V>(Rect{});
            v->reuseIdentifier = id;
            return v;
        });
    }
    // Never null: an unregistered identifier gives a plain cell.
    std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& id, const IndexPath& ip);
    std::shared_ptr<CollectionReusableView> dequeueReusableSupplementaryView(const std::string& kind,
                                                                             const std::string& id,
                                                                             const IndexPath& ip);

    void reloadData();
    // Runs the changes, then re-reads the data source keeping the selection where items stay.
    void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = {});
    void insertItems(const std::vector<IndexPath>& ips);
    void deleteItems(const std::vector<IndexPath>& ips);
    void reloadItems(const std::vector<IndexPath>& ips);

    // Zero until the counts have been read, since items_ starts empty.
    int numberOfSections() const { return (int)items_.size(); }
    int numberOfItems(int section) const;
    Rect frameForItem(const IndexPath& ip) const;
    Rect frameForSupplementary(const std::string& kind, int section) const;
    std::optional<IndexPath> indexPathForItemAtPoint(Point p) const;
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell* c) const;
    std::shared_ptr<CollectionViewCell> cellForItem(const IndexPath& ip) const;
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleItems() const;
    std::shared_ptr<CollectionReusableView> supplementaryView(const std::string& kind, int section) const;
    void scrollToItem(const IndexPath& ip, ScrollPosition position, bool animated);
    void selectItem(const IndexPath& ip, bool animated, ScrollPosition position = ScrollPosition::None);
    void deselectItem(const IndexPath& ip, bool animated);
    // Copied out of an ordered set, so the paths come in index path order, not in the order they
    // were selected, and without duplicates.
    std::vector<IndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }

    void touchesBegan(const std::vector<Touch*>& touches) override;
    void touchesEnded(const std::vector<Touch*>& touches) override;

protected:
    void contentOffsetChanged() override;
    void layoutSubviews() override;
    void boundsSizeChanged(Size old) override;

private:
    void ensureData();
    void computeLayout();
    void tile();
    void recycle(const IndexPath& ip);
    void applyChanges();

    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    ReusePool<CollectionViewCell> cells_;
    ReusePool<CollectionReusableView> supplementary_;
    bool loaded_ = false;
    // One item count per section; its length is the number of sections.
    std::vector<int> items_;
    // Indexed by section, then by item.
    std::vector<std::vector<Rect>> frames_;
    std::vector<Rect> headerFrames_, footerFrames_;
    // Holds strong references, so a cell lives at least as long as its entry here.
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> visible_;
    // Keyed by kind and section, so a section has at most one view of each kind.
    std::map<std::pair<std::string, int>, std::shared_ptr<CollectionReusableView>> visibleSupp_;
    std::set<IndexPath> selected_;
    // Sets, so a path reported twice within a batch counts once.
    std::set<IndexPath> inserted_, deleted_, reloaded_;
    // A count rather than a flag, so that nested batches can be told from the outermost one.
    int batchDepth_ = 0;
    std::optional<IndexPath> touched_;
    bool tiling_ = false;
};

}  // namespace ui
