/*
 * Lists the fixed phrases in a table and sends the tapped one through the chat client. The view is
 * the table's data source and delegate, and a row's number is its phrase's index both when the
 * cell is filled and when it is tapped. create() adds the backdrop before the table, so the list
 * lies on top of it.
 */
#include "chat/KXHotWordsView.h"

#include <algorithm>

#include "Network/Barrage/BarrageTool.h"
#include "app/ui/KXNotifications.h"
#include "chat/KXChatEnvironment.h"
#include "chat/KXHotWordsCell.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Screen.h"

const std::array<const char*, 15>& KXHotWordsView::phrases() {
    static const std::array<const char*, 15> list = {
        "6666666666", "2333333333", "哈哈哈哈哈哈", "求BGM",    "BGM爱的供养！",
        "110",        "我已经报警了！", "主播约吗？",   "瞬间爆炸！", "标准结局",
        "送送送！",    "不作死就不会死", "这局我看过",   "缘分补刀",   "这游戏太难了",
    };
    return list;
}

KXHotWordsView::KXHotWordsView(const ui::Rect& frame) : ui::View(frame) {}

std::shared_ptr<KXHotWordsView> KXHotWordsView::create(const ui::Rect& frame) {
    auto view = std::make_shared<KXHotWordsView>(frame);
    view->setBackgroundColor(ui::Color::clear());
    // The player's translucent bar look behind the list.
    const ui::Rect screen = ui::Screen::main().bounds();
    // The height is the screen's shorter side whichever way the screen is turned: 667 x 375 and
    // 375 x 667 both give 375, whatever the frame's height.
    view->backdrop = ui::View::create({0, 0, frame.width(), std::min(screen.width(), screen.height())});
    view->backdrop->setBackgroundColor(ui::Color::black().withAlpha(0.8));
    view->addSubview(view->backdrop);
    view->addTableView();
    return view;
}

void KXHotWordsView::addTableView() {
    tableView = ui::TableView::create(bounds(), ui::TableViewStyle::Plain);
    tableView->separatorStyle = ui::SeparatorStyle::None;
    // The view owns the table, so the table gets weak pointers back. shared_from_this() works here
    // because create() already holds the view in a shared_ptr.
    auto self = std::static_pointer_cast<KXHotWordsView>(shared_from_this());
    tableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
    tableView->setTableDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
    tableView->rowHeight = KXHotWordsCell::getCellHeight();
    tableView->setBackgroundColor(ui::Color::clear());
    tableView->backgroundView = nullptr;
    addSubview(tableView);
}

int KXHotWordsView::numberOfRows(ui::TableView&, int) { return (int)phrases().size(); }

std::shared_ptr<ui::TableViewCell> KXHotWordsView::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCell(KXHotWordsCell::kReuseIdentifier);
    if (!cell) cell = std::make_shared<KXHotWordsCell>(ui::TableViewCellStyle::Default, KXHotWordsCell::kReuseIdentifier);
    if (ip.row >= 0 && (size_t)ip.row < phrases().size()) cell->textLabel()->setText(phrases()[(size_t)ip.row]);
    return cell;
}

double KXHotWordsView::heightForRow(ui::TableView&, const ui::IndexPath&) { return KXHotWordsCell::getCellHeight(); }

void KXHotWordsView::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    // Comes before the early returns, so a signed-out tap does not leave the row selected either.
    table.deselectRow(ip, false);
    if (ip.row < 0 || (size_t)ip.row >= phrases().size()) return;
    if (!KXChatEnvironment::isLogin()) {
        base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_NEED_LOGIN);
        return;
    }
    KXChatEnvironment::chatClient().sendMsgCommand(phrases()[(size_t)ip.row], true);
    // Runs a copy, so a block that replaces clickCellBlk_ or releases the view does not destroy
    // itself while running.
    if (auto block = clickCellBlk_) block();
}
