/*
 * Shows a grouped table of four settings rows and acts on taps, acting as the table's data source
 * and delegate itself. Rows are identified by section and position, not by title, so cellForRow
 * and didSelectRow must agree with the order of titles1 and titles2. The cache size travels
 * through cacheString: updateCacheSize stores the answer and reloads the table, which builds the
 * row again from it. Clearing the cache ends by asking for the size again.
 */
#include "account/KXSettingController.h"

#include "account/KXAboutUsVC.h"
#include "account/KXAccountEnvironment.h"
#include "account/KXAccountUI.h"
#include "account/KXAdviceVC.h"
#include "account/KXMainSettingsController.h"
#include "app/net/HttpTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXString.h"

void KXSettingController::viewDidLoad() {
    KXPopupPage::viewDidLoad();
    setTitle("设置");
    landscapeContentSizeInPopup = {kSide, kTbvH};
    // The placeholder and titles are set before setupUI, because the table may ask its data source
    // for rows as soon as it has one.
    cacheString = "--";
    titles1 = {"弹幕设置", "清除系统缓存"};
    titles2 = {"关于我们", "问题反馈"};
    setupUI();
    updateCacheSize();
}

void KXSettingController::setupUI() {
    auto background = ui::View::create(view()->bounds());
    background->setBackgroundColor(KXAccountUI::pageBackground());
    background->setCenter(view()->bounds().center());
    background->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // Index 0 puts the background behind containerView, which the base class has already added.
    view()->insertSubview(background, 0);
    containerView->setBackgroundColor(KXAccountUI::pageBackground());

    // With 30 points on the left and a width of 390, the table leaves 30 points on the right of
    // the 450-point page.
    mainTbv = ui::TableView::create({30, 0, kTbvW, kTbvH}, ui::TableViewStyle::Grouped);
    mainTbv->layer().cornerRadius = 5;
    mainTbv->setClipsToBounds(true);
    mainTbv->sectionHeaderHeight = 20;
    mainTbv->rowHeight = 44;
    mainTbv->registerClass<ui::TableViewCell>("UITableViewCell");
    mainTbv->setBackgroundColor(KXAccountUI::pageBackground());
    mainTbv->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self()));
    mainTbv->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self()));
    containerView->addSubview(mainTbv);
}

int KXSettingController::numberOfRows(ui::TableView&, int section) {
    return static_cast<int>(section == 0 ? titles1.size() : titles2.size());
}

std::shared_ptr<ui::TableViewCell> KXSettingController::addCell1WithTitle(const std::string& title) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default);
    cell->textLabel()->setText(title);
    cell->accessoryType = ui::CellAccessoryType::DisclosureIndicator;
    return cell;
}

std::shared_ptr<ui::TableViewCell> KXSettingController::addCell2WithLeftTitle(const std::string& left,
                                                                             const std::string& right) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default);
    cell->textLabel()->setText(left);
    cell->accessoryType = ui::CellAccessoryType::None;
    // The label spans 295 to 375 of the 390-point row, which leaves a right margin of 15. Its
    // height matches the table's rowHeight, so the two must change together.
    auto label = ui::Label::create({kTbvW - 95, 0, 80, 44});
    label->setTextColor(ui::Color::lightGray());
    label->setTextAlignment(ui::TextAlignment::Right);
    label->setText(right);
    cell->contentView()->addSubview(label);
    // The cell's content view owns the label; the weak pointer expires with the cell after a
    // reload.
    cacheLabel = label;
    return cell;
}

std::shared_ptr<ui::TableViewCell> KXSettingController::cellForRow(ui::TableView&, const ui::IndexPath& ip) {
    const auto& titles = ip.section == 0 ? titles1 : titles2;
    // A row outside the list gets an empty title instead of reading past the end.
    const std::string title = ip.row >= 0 && static_cast<size_t>(ip.row) < titles.size() ? titles[ip.row] : "";
    if (ip.section == 0 && ip.row == 1) return addCell2WithLeftTitle(title, cacheString);
    return addCell1WithTitle(title);
}

void KXSettingController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    // A choices page of a player setting is made for each tap of the first group and not shown.
    if (ip.section == 0) KXMainSettingsController::create();
    if (ip.section == 0 && ip.row == 0) {
        KXAccountEnvironment::pushPage(*this, KXAccountEnvironment::barrageSettingsPage());
    } else if (ip.section == 0 && ip.row == 1) {
        clearCache();
    } else if (ip.section == 1 && ip.row == 0) {
        KXAccountEnvironment::pushPage(*this, KXAboutUsVC::create());
    } else if (ip.section == 1 && ip.row == 1) {
        KXAccountEnvironment::pushPage(*this, KXAdviceVC::create());
    }
}

void KXSettingController::updateCacheSize() {
    // The page may be closed before the answer comes; the weak pointer lets it go and the answer
    // is then dropped.
    std::weak_ptr<KXSettingController> weak = self();
    HttpTool::cacheSize([weak](int64_t bytes) {
        auto s = weak.lock();
        if (!s) return;
        s->cacheString = KX::getByteSizeFormat(bytes);
        if (s->mainTbv) s->mainTbv->reloadData();
    });
}

void KXSettingController::clearCache() {
    CommonFunc::showLoadingMessage("正在清理缓存..", view());
    std::weak_ptr<KXSettingController> weak = self();
    HttpTool::clearCache([weak] {
        auto s = weak.lock();
        if (!s) return;
        // Asked only after clearing has finished, since an earlier reading would still count the
        // removed pictures.
        s->updateCacheSize();
        CommonFunc::clearAllMessages(s->view());
    });
}
