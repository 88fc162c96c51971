/*
 * Declares a scrolling table together with the two interfaces it calls out to. Both are held
 * weakly, so their owner must keep them alive; without a data source the table loads as empty. Row
 * counts and positions are cached after the first load, so a change in the data shows up only
 * after reloadData or a matching set of row or section edits. Cells come from a pool by identifier
 * and are bound to index paths while on screen.
 */
#pragma once
// A vertical list of rows in sections. Asks its data source for counts and cells and its
// delegate for heights, headers and footers; keeps only the visible cells as subviews
// (placed by the content offset), reuses the others by identifier, and applies batch
// inserts and deletes keeping the cells of rows that stay.
#include <functional>
#include <set>

#include "platform/ui/IndexPath.h"
#include "platform/ui/ReusePool.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

namespace ui {

class TableView;

// Supplies counts and cells. Counts are read at load and again when edits are applied, with
// negative ones taken as zero.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView&) { return 1; }
    virtual int numberOfRows(TableView&, int section) = 0;
    // Normally gets its cell from dequeueReusableCell. A null result is logged and leaves the row
    // blank until a later pass asks again.
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView&, const IndexPath&) = 0;
};

// Heights below zero mean "use the table's default".
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual double heightForRow(TableView&, const IndexPath&) { return -1; }
    virtual double heightForHeader(TableView&, int /*section*/) { return -1; }
    virtual double heightForFooter(TableView&, int /*section*/) { return -1; }
    // Asked only for sections whose header height is above zero, so a view alone is not enough in
    // a table with the default height of 0.
    virtual std::shared_ptr<View> viewForHeader(TableView&, int /*section*/) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooter(TableView&, int /*section*/) { return nullptr; }
    // Runs after the cell has its frame, selection and layout, each time a row gets a cell.
    virtual void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
    // False also keeps a tap from selecting the row.
    virtual bool shouldHighlightRow(TableView&, const IndexPath&) { return true; }
    // These two report taps; selectRow and deselectRow called from code do not trigger them.
    virtual void didSelectRow(TableView&, const IndexPath&) {}
    virtual void didDeselectRow(TableView&, const IndexPath&) {}
};

enum class TableViewStyle { Plain, Grouped };
enum class ScrollPosition { None, Top, Middle, Bottom, Left, CenteredHorizontally, Right };
enum class SeparatorStyle { None, SingleLine };

class TableView : public ScrollView {
public:
    explicit TableView(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
    static std::shared_ptr<TableView> create(const Rect& frame = {}, TableViewStyle style = TableViewStyle::Plain);
    std::string className() const override { return "TableView"; }
    TableViewStyle style() const { return style_; }

    // Does not reload: a table that has already loaded keeps its old counts and cells until told
    // otherwise.
    void setDataSource(std::weak_ptr<TableViewDataSource> ds) { dataSource_ = std::move(ds); }
    void setTableDelegate(std::weak_ptr<TableViewDelegate> d);
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }

    // Used for a row when the delegate is absent or answers below zero.
    double rowHeight = 44;
    double estimatedRowHeight = 0;
    // The constructor raises this and the footer height to 18 for the grouped style.
    double sectionHeaderHeight = 0;
    double sectionFooterHeight = 0;
    SeparatorStyle separatorStyle = SeparatorStyle::SingleLine;
    bool allowsSelection = true;
    bool allowsMultipleSelection = false;
    void setTableHeaderView(std::shared_ptr<View> v);
    std::shared_ptr<View> tableHeaderView() const { return headerView_; }
    void setTableFooterView(std::shared_ptr<View> v);
    std::shared_ptr<View> tableFooterView() const { return footerView_; }
    std::shared_ptr<View> backgroundView;

    template <class Cell> void registerClass(const std::string& reuseId) {
        pool_.registerFactory(reuseId, [](const std::string& id) {
            auto c = std::make_shared<Cell>(TableViewCellStyle::Default, id);
            // Set again after construction, so a cell class that ignores the id it is given still
            // returns to the right pool.
            c->setReuseIdentifier(id);
            return c;
        });
    }
    void registerFactory(const std::string& reuseId, ReusePool<TableViewCell>::Factory f) {
        pool_.registerFactory(reuseId, std::move(f));
    }
    // A waiting cell, or a new one of the registered class; null when neither.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseId);
    // Never null: falls back to a plain cell.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& reuseId, const IndexPath& ip);

    void reloadData();
    void beginUpdates();
    void endUpdates();
    // Inserted paths count in the new layout, deleted and reloaded ones in the old. Outside a
    // begin/end pair each call is applied at once, so the data source must be changed first.
    void insertRows(const std::vector<IndexPath>& ips);
    void deleteRows(const std::vector<IndexPath>& ips);
    void reloadRows(const std::vector<IndexPath>& ips);
    void insertSections(const std::vector<int>& sections);
    void deleteSections(const std::vector<int>& sections);

    // Reads the cached counts and does not load, so it is 0 until the first layout, scroll or
    // reload.
    int numberOfSections() const { return (int)rows_.size(); }
    int numberOfRows(int section) const;
    Rect rectForRow(const IndexPath& ip) const;
    Rect rectForHeader(int section) const;
    std::optional<IndexPath> indexPathForRowAtPoint(Point p) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
    // Null for a row that is off screen, even if it exists.
    std::shared_ptr<TableViewCell> cellForRow(const IndexPath& ip) const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::shared_ptr<View> headerViewForSection(int section) const;
    void scrollToRow(const IndexPath& ip, ScrollPosition position, bool animated);

    void selectRow(const IndexPath& ip, bool animated, ScrollPosition position = ScrollPosition::None);
    void deselectRow(const IndexPath& ip, bool animated);
    // The lowest selected path, not the latest, since the set is ordered.
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }

    void touchesBegan(const std::vector<Touch*>& touches) override;
    void touchesEnded(const std::vector<Touch*>& touches) override;
    void touchesCancelled(const std::vector<Touch*>& touches) override;

protected:
    void contentOffsetChanged() override;
    void layoutSubviews() override;
    void boundsSizeChanged(Size old) override;

private:
    // Edits waiting for applyUpdate. Sets make a path given twice count once.
    struct Update {
        std::set<IndexPath> insertedRows, deletedRows, reloadedRows;
        bool sectionsChanged = false;
    };
    void ensureData();
    void computeGeometry();
    void tile();
    void recycle(const IndexPath& ip);
    void applyUpdate();
    double heightFor(const IndexPath& ip);

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> tableDelegate_;
    ReusePool<TableViewCell> pool_;
    std::shared_ptr<View> headerView_, footerView_;
    // While false, the counts and positions below are out of date and ensureData will rebuild
    // them.
    bool loaded_ = false;
    std::vector<int> rows_;                          // row counts per section
    // Both have the shape given by rows_; computeGeometry fills them together, and a row's index
    // must be valid in each.
    std::vector<std::vector<double>> rowY_, rowH_;   // per section, per row
    std::vector<double> headerY_, headerH_, footerY_, footerH_;
    // Holds the cells now attached as subviews. Keys must be renumbered when rows move, as
    // applyUpdate does.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<int, std::shared_ptr<View>> headers_, footers_;
    // The record of what is selected; cells merely mirror it while visible.
    std::set<IndexPath> selected_;
    int updateDepth_ = 0;
    Update pending_;
    // Set from press to lift or cancel, and empty if the pressed row refused the highlight.
    std::optional<IndexPath> touched_;
    bool tiling_ = false;
};

}  // namespace ui
