/*
 * Drives a table of 50-point rows in a 200-point viewport through loading, scrolling, a batch
 * update, a mismatched update, a tap and a scroll to the end. One object is both data source and
 * delegate, so the test edits its items first and then tells the table what changed. A global
 * count of constructed cells tells reuse from fresh construction.
 */
#include "UiTestFixture.h"
#include "platform/ui/TableView.h"

using namespace ui;

namespace {

// Shared by the whole process, so a test that reads it sets it to zero first.
int gCellsMade = 0;

class CountingCell : public TableViewCell {
public:
    CountingCell(TableViewCellStyle s, const std::string& id) : TableViewCell(s, id) { ++gCellsMade; }
    int reuses = 0;
    void prepareForReuse() override { ++reuses; }
};

class Rows : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<std::string> items;
    std::vector<IndexPath> displayed, selected;
    int numberOfRows(TableView&, int) override { return (int)items.size(); }
    std::shared_ptr<TableViewCell> cellForRow(TableView& t, const IndexPath& ip) override {
        // The cell may be a recycled one still showing another row's text, so the label is set on
        // every call.
        auto c = t.dequeueReusableCell("row", ip);
        c->textLabel()->setText(items[ip.row]);
        return c;
    }
    void willDisplayCell(TableView&, TableViewCell&, const IndexPath& ip) override { displayed.push_back(ip); }
    void didSelectRow(TableView&, const IndexPath& ip) override { selected.push_back(ip); }
};

std::vector<std::string> texts(TableView& t) {
    std::vector<std::string> out;
    for (auto& ip : t.indexPathsForVisibleRows()) out.push_back(t.cellForRow(ip)->textLabel()->text());
    return out;
}

}  // namespace

TEST_F(UiTest, TableReusesCellsAndAppliesBatchUpdates) {
    gCellsMade = 0;
    auto rows = std::make_shared<Rows>();
    for (int i = 0; i < 20; ++i) rows->items.push_back("r" + std::to_string(i));
    auto table = TableView::create({0, 0, 320, 200});
    table->rowHeight = 50;
    table->registerClass<CountingCell>("row");
    table->setDataSource(rows);
    table->setTableDelegate(rows);
    table->reloadData();

    EXPECT_EQ(table->contentSize().height, 1000);
    // Row 4 starts at y = 200, exactly the bottom edge, and does not count as visible.
    EXPECT_EQ(texts(*table), (std::vector<std::string>{"r0", "r1", "r2", "r3"}));
    EXPECT_RECT(table->cellForRow({0, 2})->frame(), 0, 100, 320, 50);

    // Scrolling two rows down reuses the two cells that left the screen.
    table->setContentOffset({0, 100});
    EXPECT_EQ(texts(*table), (std::vector<std::string>{"r2", "r3", "r4", "r5"}));
    EXPECT_EQ(gCellsMade, 4);
    // Four rows announced at load plus r4 and r5; r2 and r3 stayed on screen and are not announced
    // again.
    EXPECT_EQ(rows->displayed.size(), 6u);
    table->setContentOffset({0, 0});

    // Delete row 0 and insert a row at 2: the cell of old row 1 moves up unchanged.
    auto cellOfR1 = table->cellForRow({0, 1});
    rows->items.erase(rows->items.begin());
    // Index 2 counts in the list after the deletion: r1, r2, new, r3. The deletion below uses the
    // old numbering, the insertion the new one.
    rows->items.insert(rows->items.begin() + 2, "new");
    table->beginUpdates();
    table->deleteRows({{0, 0}});
    table->insertRows({{0, 2}});
    table->endUpdates();
    EXPECT_EQ(table->cellForRow({0, 0}), cellOfR1);
    EXPECT_EQ(texts(*table), (std::vector<std::string>{"r1", "r2", "new", "r3"}));
    EXPECT_RECT(cellOfR1->frame(), 0, 0, 320, 50);
    EXPECT_EQ(gCellsMade, 4);

    // An update that disagrees with the data source falls back to a reload, no crash.
    rows->items.push_back("extra");
    // The table knew 20 rows, so one deletion would leave 19, but the source now reports 21.
    table->deleteRows({{0, 5}});
    EXPECT_EQ(table->numberOfRows(0), 21);
    EXPECT_EQ(texts(*table), (std::vector<std::string>{"r1", "r2", "new", "r3"}));

    // A tap selects the row under the finger.
    ASSERT_TRUE(test::tap(table->cellForRow({0, 2}).get()));
    EXPECT_EQ(rows->selected, (std::vector<IndexPath>{{0, 2}}));
    EXPECT_TRUE(table->cellForRow({0, 2})->isSelected());

    table->scrollToRow({0, 19}, ScrollPosition::Top, false);
    // Row 19 starts at 950, but 21 rows end at 1050, so the offset stops at 850.
    EXPECT_EQ(table->contentOffset().y, table->contentSize().height - 200);  // clamped to the end
}
