#include "gifts/KXPlayerGiftKeyboard.h"

#include <algorithm>

#include "gifts/KXPlayerNumberCell.h"
#include "platform/ui/TapGestureRecognizer.h"

class KXPlayerGiftKeyboard::Keys : public ui::CollectionViewDataSource, public ui::CollectionViewDelegate {
public:
    explicit Keys(KXPlayerGiftKeyboard* pad) : pad_(pad) {}
    int numberOfItems(ui::CollectionView&, int) override { return kKeyCount; }
    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView& view, const ui::IndexPath& ip) override {
        auto cell = view.dequeueReusableCell(KXPlayerNumberCell::kReuseIdentifier, ip);
        if (auto key = std::dynamic_pointer_cast<KXPlayerNumberCell>(cell)) key->showKey(ip.row);
        return cell;
    }
    void didSelectItem(ui::CollectionView& view, const ui::IndexPath& ip) override {
        view.deselectItem(ip, true);
        pad_->keyTapped(ip.row);
    }

private:
    KXPlayerGiftKeyboard* pad_;
};

std::shared_ptr<KXPlayerGiftKeyboard> KXPlayerGiftKeyboard::create(const ui::Rect& frame) {
    auto pad = std::make_shared<KXPlayerGiftKeyboard>(frame);
    pad->build();
    return pad;
}

KXPlayerGiftKeyboard::KXPlayerGiftKeyboard(const ui::Rect& frame) : ui::View(frame), keys_(std::make_shared<Keys>(this)) {
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
}

KXPlayerGiftKeyboard::~KXPlayerGiftKeyboard() = default;

void KXPlayerGiftKeyboard::build() {
    const ui::Rect b = bounds();
    std::weak_ptr<KXPlayerGiftKeyboard> weakSelf = std::static_pointer_cast<KXPlayerGiftKeyboard>(shared_from_this());
    auto bg = ui::View::create(b);
    bg->setBackgroundColor(ui::Color::clear());
    bg->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget([weakSelf](ui::GestureRecognizer&) {
        if (auto self = weakSelf.lock()) self->bgClick();
    });
    bg->addGestureRecognizer(tap);
    addSubview(bg);

    const ui::Size key = KXPlayerNumberCell::getCellSize();
    ui::FlowLayout layout;
    layout.itemSize = key;
    layout.minimumInteritemSpacing = 0;
    layout.minimumLineSpacing = 0;
    layout.scrollDirection = ui::ScrollDirection::Horizontal;
    auto row = ui::CollectionView::create({0, b.height() - 80 - key.height, b.width(), key.height}, layout);
    row->setBackgroundColor(ui::Color::whiteColor());
    row->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    row->registerClass<KXPlayerNumberCell>(KXPlayerNumberCell::kReuseIdentifier);
    row->setDataSource(keys_);
    row->setCollectionDelegate(keys_);
    addSubview(row);
    collectionView_ = row;
}

void KXPlayerGiftKeyboard::show() {
    currentNum_ = 0;
    setHidden(false);
}

void KXPlayerGiftKeyboard::hide() {
    currentNum_ = 0;
    setHidden(true);
}

void KXPlayerGiftKeyboard::bgClick() {
    if (auto d = delegate_.lock()) d->playerGiftBgClick(this);
}

void KXPlayerGiftKeyboard::keyTapped(int index) {
    if (index < 0 || index >= kKeyCount) return;
    if (index == kKeyCount - 1) currentNum_ /= 10;
    else currentNum_ = std::min(currentNum_ * 10 + (index + 1) % 10, kMaxNum);
    if (auto d = delegate_.lock()) d->playerGiftKeyboardSelectNum(currentNum_);
}
