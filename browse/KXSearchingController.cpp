/*
 * Shows the stored keywords in a table between a title and a delete-all footer. refreshData copies
 * the list from the history store into dataArr_, and the table methods read that copy. Deleting
 * one keyword or all of them changes the store first and then refreshes, so the rows follow the
 * store. A tapped keyword goes to the search page through fatherVC.
 */
#include "browse/KXSearchingController.h"

#include "app/store/KXSearchHistoryTool.h"
#include "browse/KXSearchController.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace {
const ui::Color kBackground = ui::Color::rgb(235, 239, 245);
}

void KXSearchingController::viewDidLoad() {
    auto& screen = ui::Screen::main();
    const double c = screen.longSide() / 2;
    view()->setBackgroundColor(kBackground);

    auto header = ui::View::create({0, 0, c, 60});
    header->setBackgroundColor(ui::Color::clear());
    auto title = ui::Label::create({(c - 80) / 2, 15, 80, 30});
    title->setText("搜索历史");
    title->setTextColor(ui::Color::lightGray());
    title->setTextAlignment(ui::TextAlignment::Center);
    header->addSubview(title);

    auto footer = std::make_shared<ui::Control>(ui::Rect{0, 0, c, 60});
    footer->setIdentifier("clearAll");
    footer->setBackgroundColor(ui::Color::clear());
    // The footer ends up inside this controller's view, so its handler must not own the
    // controller.
    std::weak_ptr<KXSearchingController> weak = std::static_pointer_cast<KXSearchingController>(shared_from_this());
    footer->addTarget(ui::TouchUpInside, [weak] {
        if (auto s = weak.lock()) s->clearAll();
    });
    auto clearText = ui::Label::create({0, 15, c, 30});
    // With interaction off, a touch on the text reaches the footer control under it.
    clearText->setUserInteractionEnabled(false);
    ui::AttributedString text;
    text.appendAttachment(ui::Image::named("ic_delect"), {0, (0.7 * 12 - 30) / 2, 30, 30});
    text.append(" 删除所有记录");
    clearText->setAttributedText(text);
    clearText->setTextAlignment(ui::TextAlignment::Center);
    clearText->setTextColor(ui::Color::lightGray());
    footer->addSubview(clearText);

    // Half the long side wide and centred: on a 1024 by 768 screen c is 512, x is 256 and the
    // height is 668.
    auto table = ui::TableView::create({(screen.longSide() - c) / 2, 0, c, screen.shortSide() - 100});
    table->setIdentifier("mainTableview");
    table->rowHeight = 44;
    table->setBackgroundColor(kBackground);
    table->setTableHeaderView(header);
    table->setTableFooterView(footer);
    table->registerClass<KXSearchHistoryCell>(KXSearchHistoryCell::kReuseIdentifier);
    auto self = std::static_pointer_cast<KXSearchingController>(shared_from_this());
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    table->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    view()->addSubview(table);
    // Stored before the first refresh, which reaches the table only through this member and would
    // otherwise skip the reload.
    mainTableview_ = table;
    refreshData();
}

// Builds the empty view at the first need and reuses it afterwards; hiding one that was never
// built does nothing.
void KXSearchingController::showNoneView(bool show) {
    auto none = noneView_.lock();
    if (!show) {
        if (none) none->setHidden(true);
        return;
    }
    if (!none) {
        auto& screen = ui::Screen::main();
        const double c = screen.longSide() / 2, height = screen.shortSide() - 100;
        none = ui::View::create({screen.longSide() / 4, 0, c, height});
        none->setIdentifier("noneView");
        none->setBackgroundColor(kBackground);
        // On a 1024 by 768 screen this is 334 - 170.7, about 163, so the picture runs from about
        // 123 to 203 and the label starts near 218.
        const double centreY = height / 2 - c / 3;
        auto image = ui::ImageView::create({(c - 80) / 2, centreY - 40, 80, 80});
        image->setImage(ui::Image::named("ic_no_history"));
        image->setContentMode(ui::ContentMode::ScaleAspectFit);
        none->addSubview(image);
        auto label = ui::Label::create({0, image->frame().maxY() + 15, c, 30});
        label->setText("暂无搜索历史");
        label->setFont(ui::Font::system(14));
        label->setTextColor(ui::Color::lightGray());
        label->setTextAlignment(ui::TextAlignment::Center);
        none->addSubview(label);
        view()->addSubview(none);
        noneView_ = none;
    }
    none->setHidden(false);
}

void KXSearchingController::refreshData() {
    dataArr_ = KXSearchHistoryTool::sharedKXSearchHistoryTool().historys();
    // Before the view has loaded only the copy is renewed; viewDidLoad calls this method again to
    // fill the table.
    if (!isViewLoaded()) return;
    showNoneView(dataArr_.empty());
    if (auto table = mainTableview_.lock()) table->reloadData();
}

void KXSearchingController::clearAll() {
    KXSearchHistoryTool::sharedKXSearchHistoryTool().clearHistorys();
    refreshData();
}

void KXSearchingController::searchHistoryCellWillDeleteWithIndex(int64_t index) {
    // The index was stored when the cell was last bound, so it is checked against the present
    // list.
    if (index < 0 || index >= (int64_t)dataArr_.size()) return;
    KXSearchHistoryTool::sharedKXSearchHistoryTool().deleteHistoryWithWord(dataArr_[index]);
    // The reload also renews the indexes in the cells: after row 1 of three is deleted, the former
    // row 2 is row 1 and its delete button has to report 1.
    refreshData();
}

int KXSearchingController::numberOfRows(ui::TableView&, int section) { return section == 0 ? (int)dataArr_.size() : 0; }

std::shared_ptr<ui::TableViewCell> KXSearchingController::cellForRow(ui::TableView& tv, const ui::IndexPath& ip) {
    auto cell = tv.dequeueReusableCell(KXSearchHistoryCell::kReuseIdentifier, ip);
    if (auto row = std::dynamic_pointer_cast<KXSearchHistoryCell>(cell)) {
        // Cells are reused, so delegate, index and text are set on each binding. The delegate is
        // weak because the table holding the cells belongs to this controller's view.
        row->delegate = std::weak_ptr<KXSearchHistoryCellDelegate>(
            std::static_pointer_cast<KXSearchingController>(shared_from_this()));
        row->index = ip.row;
        if (ip.row < (int)dataArr_.size()) row->textLabel()->setText(dataArr_[ip.row]);
    }
    return cell;
}

void KXSearchingController::didSelectRow(ui::TableView& tv, const ui::IndexPath& ip) {
    tv.deselectRow(ip, true);
    if (ip.row < 0 || ip.row >= (int)dataArr_.size()) return;
    const std::string keyword = dataArr_[ip.row];  // the search refreshes this list
    // fatherVC is weak too; once the search page is gone, a tap only clears the highlight.
    if (auto father = fatherVC.lock()) father->searchWithText(keyword);
}
