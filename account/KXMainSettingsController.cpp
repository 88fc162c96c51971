/*
 * Builds a page that lists the choices of one setting, picked by settingType. On load the page
 * fills its choice texts, copies the matching set into titles and subtitles, then creates the list
 * from them. The list is its own data source and delegate and builds a fresh row for each request.
 * The type has to be set before the view loads, because the list takes copies and does not see
 * later changes.
 */
#include "account/KXMainSettingsController.h"

#include <algorithm>

#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

namespace {
const ui::Color kPageBackground = ui::Color::rgb(235, 239, 245);
}  // namespace

// ---------------------------------------------------------------- row

KXBaseSettingCell::KXBaseSettingCell(bool mark) : ui::TableViewCell(ui::TableViewCellStyle::Subtitle) {
    selectionStyle = ui::CellSelectionStyle::None;
    // The row keeps only weak pointers to the icon and the label. contentView() owns them, so each
    // is added there before its local pointer goes out of scope.
    setupSubviewsWithMark(mark);
}

std::shared_ptr<KXBaseSettingCell> KXBaseSettingCell::initWithMark(bool mark) {
    return std::make_shared<KXBaseSettingCell>(mark);
}

void KXBaseSettingCell::setupSubviewsWithMark(bool mark) {
    auto icon = ui::ImageView::create();
    icon->setImage(ui::Image::named("ic_uncheck"));
    icon->highlightedImage = ui::Image::named("ic_checked");
    // A row without a mark still has its icon, only hidden, so layout and selection need no
    // special case.
    icon->setHidden(!mark);
    contentView()->addSubview(icon);
    markIcon = icon;

    auto detail = ui::Label::create();
    detail->setTextColor(ui::Color::lightGray());
    detail->setFont(ui::Font::system(12));
    detail->setBackgroundColor(ui::Color::clear());
    contentView()->addSubview(detail);
    detailLabel = detail;
}

void KXBaseSettingCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Rect b = bounds();
    // The icon is 30 square, 30 from the right edge and centred in height: a 400 x 44 row puts it
    // at x = 340, y = 7.
    if (auto icon = markIcon.lock()) icon->setFrame({b.width() - 30 - 30, (b.height() - 30) / 2, 30, 30});
    // The label's left edge holds (a centring rule would contradict it).
    if (auto detail = detailLabel.lock()) detail->setFrame({60, 0, 200, b.height()});
}

void KXBaseSettingCell::setSelected(bool selected, bool animated) {
    ui::TableViewCell::setSelected(selected, animated);
    // The selection style is None, so this icon is what shows the choice.
    if (auto icon = markIcon.lock()) icon->highlighted = selected;
}

// ---------------------------------------------------------------- list

KXBaseSettingView::KXBaseSettingView(const ui::Rect& frame, ui::TableViewStyle style) : ui::TableView(frame, style) {}

std::shared_ptr<KXBaseSettingView> KXBaseSettingView::initWithFrame(const ui::Rect& frame, ui::TableViewStyle style,
                                                                    std::vector<std::string> titles,
                                                                    std::vector<std::string> subTitles) {
    // shared_ptr casts of the view itself are possible only once make_shared has returned, so the
    // wiring is done here and not in the constructor. The texts go in before the data source is
    // set, so the first row count is already right.
    auto view = std::make_shared<KXBaseSettingView>(frame, style);
    view->titles = std::move(titles);
    view->subTitles = std::move(subTitles);
    view->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(view));
    view->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(view));
    return view;
}

int KXBaseSettingView::numberOfRows(ui::TableView&, int section) {
    return section == 0 ? static_cast<int>(titles.size()) : 0;
}

std::shared_ptr<ui::TableViewCell> KXBaseSettingView::cellForRow(ui::TableView&, const ui::IndexPath& ip) {
    // Every row has its mark but a sixth one of the first section.
    auto cell = KXBaseSettingCell::initWithMark(!(ip.section == 0 && ip.row == 5));
    // A negative row is read as row 0, and a row past the end keeps its labels empty.
    const auto row = static_cast<size_t>(std::max(ip.row, 0));
    if (row < titles.size()) cell->textLabel()->setText(titles[row]);
    if (!subTitles.empty()) {
        // The subtitles may be fewer than the titles; rows beyond them get no detail text.
        if (auto detail = cell->detailLabel.lock(); detail && row < subTitles.size()) detail->setText(subTitles[row]);
    }
    return cell;
}

// ---------------------------------------------------------------- page

void KXMainSettingsController::viewDidLoad() {
    KXBaseSettingController::viewDidLoad();
    // The order matters: dataInitailize() fills the sets, chooseData() picks one, and the height
    // below counts the picked titles.
    dataInitailize();
    chooseData();
    view()->setBackgroundColor(kPageBackground);
    // Exactly as tall as its rows less half a point, which clipping cuts from the last row: three
    // choices give 3 * 44 - 0.5 = 131.5. The 44 must match rowHeight below.
    const double height = static_cast<double>(titles.size()) * 44 - 0.5;
    listView = KXBaseSettingView::initWithFrame({30, 30, tbvWidth, height}, ui::TableViewStyle::Plain, titles, subtitles);
    listView->layer().cornerRadius = 5;
    listView->setClipsToBounds(true);
    listView->rowHeight = 44;
    view()->addSubview(listView);
}

void KXMainSettingsController::dataInitailize() {
    definitions = {"超清", "高清", "标清"};
    definitionsDesc = {"需要较好的性能和网络，请谨慎设置", "推荐设置，适用大部分设备", "流畅不发烫"};
    wifiTitles = {"每次提醒", "仅一次", "不提醒"};
    decodeTitles = {"软解", "硬解"};
}

void KXMainSettingsController::chooseData() {
    // Only Definition has subtitles. The other types leave them empty, and cellForRow() then skips
    // the detail text.
    switch (settingType) {
        case Definition:
            titles = definitions;
            subtitles = definitionsDesc;
            setTitle("视频清晰度");
            break;
        case Wifi:
            titles = wifiTitles;
            setTitle("非WIFI环境播放提醒");
            break;
        case Decode:
            titles = decodeTitles;
            setTitle("解码方式");
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- navigation

void KXSettingNaviController::viewDidLoad() {
    ui::NavigationController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::clear());
    const auto& screen = ui::Screen::main();
    // A screen of 800 by 400 gives 440 x 280.
    view()->setBounds({0, 0, 0.55 * screen.longSide(), 0.7 * screen.shortSide()});
}
