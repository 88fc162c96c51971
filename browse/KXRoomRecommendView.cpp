/*
 * Shows a strip of recommended rooms of one game on the play page, as a single sideways-scrolling
 * row. showIn reuses the strip already in the page or builds one, then passes it the game id,
 * which loads page 1. The refresh button loads a random page instead, within the page count worked
 * out from the last reply. Each accepted reply replaces the whole batch, and a tapped room goes to
 * the select handle, which makes the page switch rooms.
 */
#include "browse/KXRoomRecommendView.h"

#include <random>

#include "app/net/HomeTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXSafe.h"
#include "browse/KXRoomCell.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "room/KXPlayController.h"
#include "room/KXRoomInfoView.h"

namespace {
const ui::Color kStrip = ui::Color::rgb(235, 239, 245);
const ui::Color kAccent = ui::Color::rgb(0, 159, 249);
constexpr double kItemAspect = 1.2835366;

int64_t systemRandomBelow(int64_t n) {
    static std::mt19937_64 engine{std::random_device{}()};
    // Both bounds are inclusive, so n = 5 gives 0 to 4. n must be at least 1, or the range would
    // be upside down; the engine is seeded once and shared by later calls.
    return std::uniform_int_distribution<int64_t>(0, n - 1)(engine);
}
}  // namespace

KXRoomRecommendView::KXRoomRecommendView(const ui::Rect& frame) : ui::View(frame), randomBelow(systemRandomBelow) {
    setIdentifier(kIdentifier);
    setBackgroundColor(ui::Color::whiteColor());
}

std::shared_ptr<KXRoomRecommendView> KXRoomRecommendView::initWithFrame(const ui::Rect& frame) {
    auto view = std::make_shared<KXRoomRecommendView>(frame);
    // These two call shared_from_this, which throws while the constructor runs, so the subviews
    // are added only after make_shared has returned.
    view->addNewTop();
    view->addNewContent();
    return view;
}

std::shared_ptr<KXRoomRecommendView> KXRoomRecommendView::showIn(KXPlayController& page) {
    auto root = page.view();
    std::shared_ptr<KXRoomRecommendView> strip;
    for (const auto& sub : root->subviews()) {
        // A failed cast sets strip back to null, so null after the loop means the page has no
        // strip yet.
        if ((strip = std::dynamic_pointer_cast<KXRoomRecommendView>(sub))) break;
    }
    if (!strip) {
        auto& screen = ui::Screen::main();
        const double top = page.infoView() ? page.infoView()->frame().maxY() : 0;
        // Fills the space below the info view: on a 1000 x 500 screen with top at 300 the strip is
        // 660 wide and 200 high.
        strip = initWithFrame({0, top, 0.66 * screen.longSide(), screen.shortSide() - top});
        // The page's view holds the strip and the strip holds this handle; a strong pointer to the
        // page would keep them all alive.
        std::weak_ptr<KXPlayController> weakPage = std::static_pointer_cast<KXPlayController>(page.shared_from_this());
        strip->setSelectHandle([weakPage](const KXRoomItemPtr& room) {
            auto p = weakPage.lock();
            if (!p || !room) return;
            // Compared with the page's room at the time of the tap, so the one handle stays right
            // after the page has switched rooms.
            if (p->roomConfig() && room->ID == p->roomConfig()->ID) {
                CommonFunc::showAlert(kAlreadyInRoom);
                return;
            }
            KXRoomConfig config;
            config.ID = room->ID;
            p->reloadPlayItem(config);
        });
        root->addSubview(strip);
    }
    // Runs for a reused strip too, so calling showIn again reloads it. Without room info nothing
    // is requested, and a reused strip keeps its batch.
    if (page.roomInfo()) strip->setGameId(page.roomInfo()->gameId);
    return strip;
}

void KXRoomRecommendView::addNewTop() {
    const double width = bounds().width();
    auto bar = ui::View::create({0, 0, width, kTopBarHeight});
    bar->setBackgroundColor(ui::Color::whiteColor());
    addSubview(bar);
    auto strip = ui::View::create({0, 0, width, 15});
    strip->setBackgroundColor(kStrip);
    bar->addSubview(strip);
    auto title = ui::Label::create({12, 20, 200, kTopBarHeight - 20});
    title->setText("推荐直播间");
    title->setBackgroundColor(ui::Color::clear());
    bar->addSubview(title);
    auto button = ui::Button::create(ui::Rect{width - 10 - 60, title->frame().y(), 60, title->frame().height()});
    button->setIdentifier("refreshButton");
    button->setImage(ui::Image::named("home_reommend_refresh"));
    button->imageEdgeInsets = {0, -20, 0, 0};
    button->setTitle("换一批");
    button->setTitleColor(ui::Color::black());
    button->titleLabel()->setFont(ui::Font::system(12));
    button->layer().cornerRadius = 5;
    std::weak_ptr<KXRoomRecommendView> weak = std::static_pointer_cast<KXRoomRecommendView>(shared_from_this());
    button->addTarget(ui::TouchUpInside, [weak](ui::Control& sender, unsigned) {
        if (auto s = weak.lock()) s->refreshData(dynamic_cast<ui::Button*>(&sender));
    });
    bar->addSubview(button);
    refreshButton_ = button;
}

void KXRoomRecommendView::addNewContent() {
    const ui::Rect b = bounds();
    ui::FlowLayout layout;
    layout.scrollDirection = ui::ScrollDirection::Horizontal;
    // The 30 is the top and bottom inset of 15 each, so exactly one row fits: a grid 180 high gets
    // tiles 150 high and about 192.5 wide.
    const double itemHeight = b.height() - kTopBarHeight - 30;
    layout.itemSize = {itemHeight * kItemAspect, itemHeight};
    layout.minimumInteritemSpacing = 15;
    layout.sectionInset = {15, 15, 15, 15};
    auto grid = ui::CollectionView::create({0, kTopBarHeight, b.width(), b.height() - kTopBarHeight}, layout);
    grid->setIdentifier("mainCollectionView");
    grid->setBackgroundColor(ui::Color::whiteColor());
    grid->showsHorizontalScrollIndicator = false;
    grid->registerClass<KXRoomCell>(KXRoomCell::kReuseIdentifier);
    auto self = std::static_pointer_cast<KXRoomRecommendView>(shared_from_this());
    grid->setDataSource(std::static_pointer_cast<ui::CollectionViewDataSource>(self));
    grid->setCollectionDelegate(std::static_pointer_cast<ui::CollectionViewDelegate>(self));
    addSubview(grid);
    mainCollectionView_ = grid;
}

void KXRoomRecommendView::setGameId(const std::string& gameId) {
    gameId_ = gameId;
    refreshData(nullptr);
}

void KXRoomRecommendView::refreshData(ui::Button* sender) {
    int64_t page = 1;
    // maxCount_ comes from the last reply. With 5, randomBelow gives 0 to 4 and the page is 1 to
    // 5; with 0 or 1 page 1 is asked for, and randomBelow is not called with an empty range.
    if (sender && maxCount_ > 1) page = 1 + randomBelow(maxCount_);
    const uint64_t generation = pager_.restart();
    std::weak_ptr<KXRoomRecommendView> weak = std::static_pointer_cast<KXRoomRecommendView>(shared_from_this());
    // Errors and failures leave the batch on show.
    HomeTool::loadLiveListWithCategory(
        gameId_, kBatchSize, page,
        [weak, generation](const Json::Value& reply) {
            auto s = weak.lock();
            if (!s || !s->pager_.isCurrent(generation) || !reply.isObject()) return;
            Json::Value data = KXSafe::dictFor(reply, "data");
            // Integer division drops a partly filled last page: a total of two and a half batches
            // gives 2, so a random pick lands on a full one. Less than one batch gives 0, which
            // refreshData treats as page 1.
            s->maxCount_ = KXSafe::integerFor(data, "cnt") / kBatchSize;
            s->dataArr_ = KXRoomItem::listFromJson(data["rooms"]);
            if (auto grid = s->mainCollectionView_.lock()) grid->reloadData();
        },
        nullptr, nullptr, false);
}

void KXRoomRecommendView::addTopBar() {
    const double width = bounds().width();
    auto bar = ui::View::create({0, 0, width, kTopBarHeight});
    bar->setBackgroundColor(ui::Color::whiteColor());
    addSubview(bar);
    auto line = ui::View::create({width * 0.025, 0, width * 0.95, 1});
    line->setBackgroundColor(ui::Color::lightGray());
    bar->addSubview(line);
    std::weak_ptr<KXRoomRecommendView> weak = std::static_pointer_cast<KXRoomRecommendView>(shared_from_this());
    auto tab = [&](const char* title, int tag, double x) {
        auto button = ui::Button::create(ui::Rect{x, 0, 100, kTopBarHeight});
        button->setTag(tag);
        button->setTitle(title);
        button->setBackgroundColor(ui::Color::clear());
        button->setTitleColor(ui::Color::lightGray());
        button->setTitleColor(kAccent, ui::StateSelected);
        button->addTarget(ui::TouchUpInside, [weak](ui::Control& sender, unsigned) {
            auto s = weak.lock();
            if (auto* b = dynamic_cast<ui::Button*>(&sender); s && b) s->selectedOne(*b);
        });
        bar->addSubview(button);
        return button;
    };
    // selectedOne picks the view to bring forward by the tags 2001 and 2002, so the numbers must
    // change in both places.
    auto live = tab("推荐主播", 2001, 15);
    auto separator = ui::View::create({live->frame().maxX() + 10, (kTopBarHeight - 20) / 2, 1, 20});
    separator->setBackgroundColor(ui::Color::lightGray());
    bar->addSubview(separator);
    tab("主播视频", 2002, separator->frame().maxX() + 10);
    live->setSelected(true);
    lastBtn = live;
}

void KXRoomRecommendView::selectedOne(ui::Button& button) {
    // Without this return, a second tap on the current tab would select the button and then
    // deselect it again as lastBtn.
    if (lastBtn.get() == &button) return;
    auto front = button.tag() == 2001 ? liveView.lock() : button.tag() == 2002 ? videoView.lock() : nullptr;
    if (front) bringSubviewToFront(front);
    button.setSelected(true);
    if (lastBtn) lastBtn->setSelected(false);
    lastBtn = std::static_pointer_cast<ui::Button>(button.shared_from_this());
}

int KXRoomRecommendView::numberOfItems(ui::CollectionView&, int section) {
    return section == 0 ? (int)dataArr_.size() : 0;
}

std::shared_ptr<ui::CollectionViewCell> KXRoomRecommendView::cellForItem(ui::CollectionView& cv,
                                                                         const ui::IndexPath& ip) {
    auto cell = cv.dequeueReusableCell(KXRoomCell::kReuseIdentifier, ip);
    auto room = std::dynamic_pointer_cast<KXRoomCell>(cell);
    // The cell is returned even when the index is past the batch; its tile then keeps its earlier
    // content.
    if (auto tile = room ? room->itemView() : nullptr; tile && ip.item() < (int)dataArr_.size()) {
        tile->setRoomItem(dataArr_[ip.item()]);
    }
    return cell;
}

void KXRoomRecommendView::didSelectItem(ui::CollectionView& cv, const ui::IndexPath& ip) {
    cv.deselectItem(ip, false);
    if (selectHandle_ && ip.item() >= 0 && ip.item() < (int)dataArr_.size()) selectHandle_(dataArr_[ip.item()]);
}
