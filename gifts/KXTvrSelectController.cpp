/*
 * Shows a list of server names with a single checkmark and hands the choice back by notification,
 * not by a direct call. The table is built first, then filled from the pack tool's kept lists or
 * from a request. Names and marks are two parallel arrays joined by row index, and selectedRow is
 * the one record of the choice, from which cells draw their checkmark. Leaving with the back
 * button posts the name and its mark, then pops the page.
 */
#include "gifts/KXTvrSelectController.h"

#include "app/ui/CommonFunc.h"
#include "gifts/KXPresentWebTool.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/TableViewCell.h"

void KXTvrSelectController::viewDidLoad() {
    contentSizeInPopup = {kSide, kSide};
    // The table must exist before the data is asked for, because a kept list reloads it at once,
    // inside requestData.
    setupUI();
    requestData();
}

void KXTvrSelectController::setupUI() {
    auto self = std::static_pointer_cast<KXTvrSelectController>(shared_from_this());
    std::weak_ptr<KXTvrSelectController> weak = self;
    auto box = ui::View::create({0, 0, kSide, kSide});
    box->setBackgroundColor(ui::Color::whiteColor());
    box->layer().cornerRadius = 4;
    view()->addSubview(box);

    auto title = ui::Label::create({0, 0, kSide, 60});
    title->setText("选择霜河令服务器");
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setBackgroundColor(ui::Color::rgb(226, 226, 226));
    box->addSubview(title);
    backBtn = ui::Button::create(ui::Rect{5, 0, 60, 60});
    backBtn->setImage(ui::Image::named("nav_back"));
    backBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto s = weak.lock()) s->pop();
    });
    box->addSubview(backBtn);

    myTableView = ui::TableView::create({0, 70, kSide, kSide - 70}, ui::TableViewStyle::Plain);
    myTableView->registerClass<ui::TableViewCell>("cells");
    myTableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    myTableView->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    box->addSubview(myTableView);
}

// A kept list is copied and shown without a request. Otherwise the reply fills both arrays, and a
// failed reply shows an alert and leaves them as they were.
void KXTvrSelectController::requestData() {
    auto tool = KXPresentWebTool::sharedKXPresentWebTool();
    if (!tool->serverArr.empty()) {
        dataArr = tool->serverArr;
        markDataArr = tool->serverMarkArr;
        myTableView->reloadData();
        return;
    }
    std::weak_ptr<KXTvrSelectController> weak = std::static_pointer_cast<KXTvrSelectController>(shared_from_this());
    KXPresentWebTool::getTavernicaAccountInfo(
        [weak](const std::vector<std::string>* names, const std::vector<std::string>* marks, const std::string& message) {
            // The page may have been closed before the reply came; the weak pointer then yields
            // null and the reply is dropped.
            auto self = weak.lock();
            if (!self) return;
            if (!message.empty() || !names || !marks) {
                CommonFunc::showAlert(kLoadFailed);
                return;
            }
            self->dataArr = *names;
            self->markDataArr = *marks;
            // A row index belongs to the list it was chosen from, so a new list starts with no
            // choice.
            self->selectedRow.reset();
            self->myTableView->reloadData();
        });
}

int KXTvrSelectController::numberOfRows(ui::TableView&, int) { return static_cast<int>(dataArr.size()); }

std::shared_ptr<ui::TableViewCell> KXTvrSelectController::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCell("cells", ip);
    if (!cell) cell = std::make_shared<ui::TableViewCell>();
    const size_t row = static_cast<size_t>(ip.row);
    // The sign is tested as well, since a negative row cast to size_t would become a huge index.
    const bool inList = ip.row >= 0 && row < dataArr.size();
    cell->textLabel()->setText(inList ? dataArr[row] : "");
    // The mark follows the chosen row, not a reused cell.
    cell->accessoryType = inList && selectedRow == row ? ui::CellAccessoryType::Checkmark : ui::CellAccessoryType::None;
    return cell;
}

// Moves the checkmark by hand instead of reloading. Going from row 2 to row 5 clears cell 2,
// stores 5 and marks cell 5. If the table returns no cell for a row, the stored index still lets
// cellForRow draw it correctly later.
void KXTvrSelectController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    if (ip.row < 0 || static_cast<size_t>(ip.row) >= dataArr.size()) return;
    if (selectedRow) {
        if (auto old = table.cellForRow({ip.section, static_cast<int>(*selectedRow)}))
            old->accessoryType = ui::CellAccessoryType::None;
    }
    selectedRow = static_cast<size_t>(ip.row);
    if (auto cell = table.cellForRow(ip)) cell->accessoryType = ui::CellAccessoryType::Checkmark;
}

// With an empty list nothing is posted, so a server picked on an earlier visit stays on the
// account page. With a loaded list and no row chosen, the post replaces that earlier pick with "no
// server".
void KXTvrSelectController::pop() {
    if (!dataArr.empty()) {
        Json::Value info;
        // No row chosen, or a name without its mark: the page is told "no server" with an
        // empty mark, and it claims nothing until one is chosen.
        const bool chosen = selectedRow && *selectedRow < dataArr.size() && *selectedRow < markDataArr.size();
        info["server"] = chosen ? dataArr[*selectedRow] : kNoServer;
        info["server_mark"] = chosen ? markDataArr[*selectedRow] : "";
        base::NotificationCenter::defaultCenter().post(kSelectedNotification, info);
    }
    if (auto* popup = popupController()) popup->popViewController(true);
}

void KXTvrSelectController::goBack() {
    if (auto* popup = popupController()) popup->dismiss();
}
