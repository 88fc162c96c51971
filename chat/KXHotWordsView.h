#pragma once
// The hot-word panel of the player: fifteen fixed phrases a signed-in viewer sends into the
// room's chat with one tap, each marked as a hot line. A signed-out tap asks for a login.
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

class KXHotWordsView : public ui::View, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static const std::array<const char*, 15>& phrases();

    static std::shared_ptr<KXHotWordsView> create(const ui::Rect& frame);
    explicit KXHotWordsView(const ui::Rect& frame);
    std::string className() const override { return "KXHotWordsView"; }

    std::shared_ptr<ui::TableView> tableView;
    std::shared_ptr<ui::View> backdrop;
    // Runs after a phrase was sent; may be unset.
    void setClickCellBlk(std::function<void()> block) { clickCellBlk_ = std::move(block); }

    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, const ui::IndexPath&) override;
    double heightForRow(ui::TableView&, const ui::IndexPath&) override;
    void didSelectRow(ui::TableView&, const ui::IndexPath&) override;

private:
    void addTableView();
    std::function<void()> clickCellBlk_;
};
