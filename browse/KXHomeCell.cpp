/*
 * Draws one home section as a title bar above a fixed grid of room tiles, acting as the grid's
 * data source and delegate. The constructor builds the views once; setModel then fills them each
 * time the cell is given a section. Taps on the more button or a tile are passed to the weak
 * delegate, which does the navigating.
 */
#include "browse/KXHomeCell.h"

#include "browse/KXRoomCell.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace {
constexpr double kBarHeight = 44;
}

KXHomeCell::KXHomeCell(ui::TableViewCellStyle style, const std::string& reuseId) : ui::TableViewCell(style, reuseId) {
    setBackgroundColor(ui::Color::rgb(235, 239, 245));
    // The grid below has a fixed height of 456, so a shorter row relies on this clipping to cut
    // off the rest.
    setClipsToBounds(true);
    selectionStyle = ui::CellSelectionStyle::None;
    double width = ui::Screen::main().longSide() - 75;

    auto bar = ui::View::create({0, 0, width, kBarHeight});
    bar->setBackgroundColor(ui::Color::clear());
    bar->setIdentifier("sectionBar");
    double markerHeight = kBarHeight * 0.8;
    auto marker = ui::View::create({15, (kBarHeight - markerHeight) / 2, 5, markerHeight});
    marker->setBackgroundColor(ui::Color::rgb(0, 159, 249));
    marker->setIdentifier("marker");
    bar->addSubview(marker);
    auto title = ui::Label::create({25, 0, width / 2, kBarHeight});
    title->setIdentifier("titleLabel");
    bar->addSubview(title);
    titleLabel_ = title;
    auto more = ui::Button::create(ui::Rect{width - 8 - kBarHeight, 0, kBarHeight, kBarHeight});
    more->setImage(ui::Image::named("more_arrow"));
    more->setIdentifier("catogoryBtn");
    // The delegate is looked up at the moment of the tap, so it may be set after construction, and
    // a delegate that is gone makes the tap do nothing.
    more->addTarget(ui::TouchUpInside, [this] {
        if (auto d = delegate.lock()) d->homeCellCatogoryBtnClicked(*this);
    });
    bar->addSubview(more);
    catogoryBtn_ = more;
    contentView()->addSubview(bar);

    ui::FlowLayout layout;
    // These gaps are counted in the model's tile width and row height; changing one here without
    // the other breaks the four-tile rows or the height.
    layout.minimumInteritemSpacing = 15;
    layout.minimumLineSpacing = 15;
    layout.sectionInset = {15, 15, 15, 15};
    myCollectionView_ = ui::CollectionView::create({0, kBarHeight, width, 456}, layout);
    // The table does the scrolling; the grid shows its rows in full.
    myCollectionView_->setScrollEnabled(false);
    myCollectionView_->setBackgroundColor(ui::Color::clear());
    myCollectionView_->setContentInset({0, 0, 0, 0});
    myCollectionView_->setIdentifier("myCollectionView");
    myCollectionView_->registerClass<KXRoomCell>(KXRoomCell::kReuseIdentifier);
    contentView()->addSubview(myCollectionView_);
}

// Must run on a cell owned by a shared_ptr, because shared_from_this is used to connect the grid.
// That is also why the connection is made here and not in the constructor. A null model is stored
// and the method returns before touching the views.
void KXHomeCell::setModel(std::shared_ptr<KXHomeCatogoryModel> model) {
    model_ = std::move(model);
    if (!model_) return;
    auto self = std::dynamic_pointer_cast<KXHomeCell>(shared_from_this());
    myCollectionView_->setDataSource(std::static_pointer_cast<ui::CollectionViewDataSource>(self));
    myCollectionView_->setCollectionDelegate(std::static_pointer_cast<ui::CollectionViewDelegate>(self));
    if (auto more = catogoryBtn_.lock()) more->setHidden(!model_->hasGame());
    if (auto title = titleLabel_.lock()) title->setText(model_->title);
    // The list is passed by value, so it is copied before the model's own one is replaced. This
    // has to precede the two lines below, which read the new tile size and count.
    model_->setLists(model_->lists());  // sizes follow the screen of the moment
    myCollectionView_->layout.itemSize = {model_->itemW, model_->itemH};
    myCollectionView_->reloadData();
}

int KXHomeCell::numberOfItems(ui::CollectionView&, int) {
    if (!model_) return 0;
    // Ten rooms show 8 tiles and three show none. The minimum keeps the count within the list even
    // if the public itemCount field is changed elsewhere.
    return (int)std::min<int64_t>(model_->itemCount, (int64_t)model_->lists().size());
}

std::shared_ptr<ui::CollectionViewCell> KXHomeCell::cellForItem(ui::CollectionView& cv, const ui::IndexPath& ip) {
    auto cell = cv.dequeueReusableCell(KXRoomCell::kReuseIdentifier, ip);
    if (auto room = std::dynamic_pointer_cast<KXRoomCell>(cell); room && model_) {
        // The cell is returned even when no room matches the index, since the grid needs a cell
        // for each one it asks for.
        if (auto tile = room->itemView(); tile && ip.item() < (int)model_->lists().size()) {
            tile->setRoomItem(model_->lists()[ip.item()]);
        }
    }
    return cell;
}

void KXHomeCell::didSelectItem(ui::CollectionView& cv, const ui::IndexPath& ip) {
    // Clears the selection at once, so the same tile can be tapped again after returning.
    cv.deselectItem(ip, false);
    if (!model_ || ip.item() < 0 || ip.item() >= (int)model_->lists().size()) return;
    if (auto d = delegate.lock()) d->homeCellItemClicked(*this, model_->lists()[ip.item()]->ID);
}
