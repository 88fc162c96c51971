#include "gifts/KXPlayerFullKeyBoard.h"

#include "gifts/KXFullKeyBoardCell.h"
#include "platform/ui/Screen.h"

class KXPlayerFullKeyBoard::Keys : public ui::CollectionViewDataSource, public ui::CollectionViewDelegate {
public:
    explicit Keys(KXPlayerFullKeyBoard* board) : board_(board) {}
    int numberOfItems(ui::CollectionView&, int) override { return kKeyCount; }
    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView& view, const ui::IndexPath& ip) override {
        auto cell = view.dequeueReusableCell(KXFullKeyBoardCell::kReuseIdentifier, ip);
        if (auto key = std::dynamic_pointer_cast<KXFullKeyBoardCell>(cell)) {
            bool digit = ip.row < static_cast<int>(board_->numArr_.size());
            key->numLabel()->setText(digit ? board_->numArr_[ip.row] : std::string());
            key->imgView()->setImage(digit ? nullptr : ui::Image::named("ic_kb_delect"));
        }
        return cell;
    }
    void didSelectItem(ui::CollectionView& view, const ui::IndexPath& ip) override {
        view.deselectItem(ip, false);
        board_->keyTapped(ip.row);
    }

private:
    KXPlayerFullKeyBoard* board_;
};

std::shared_ptr<KXPlayerFullKeyBoard> KXPlayerFullKeyBoard::create(const ui::Rect& frame) {
    auto board = std::make_shared<KXPlayerFullKeyBoard>(frame);
    board->build();
    return board;
}

KXPlayerFullKeyBoard::KXPlayerFullKeyBoard(const ui::Rect& frame)
    : ui::View(frame), keys_(std::make_shared<Keys>(this)) {}

KXPlayerFullKeyBoard::~KXPlayerFullKeyBoard() = default;

void KXPlayerFullKeyBoard::build() {
    const ui::Rect b = bounds();
    std::weak_ptr<KXPlayerFullKeyBoard> weakSelf = std::static_pointer_cast<KXPlayerFullKeyBoard>(shared_from_this());
    auto back = ui::Button::create(ui::Rect{0, 0, kBackWidth, b.height()});
    back->setTitle("收起");
    back->setTitleColor(ui::Color::whiteColor());
    back->setAutoresizingMask(ui::FlexibleHeight);
    back->addTarget(ui::TouchUpInside, [weakSelf] {
        if (auto self = weakSelf.lock()) self->backBtnClicked();
    });
    addSubview(back);
    backButton_ = back;

    const double keyWidth = KXFullKeyBoardCell::keyWidth();
    const double keyHeight = 0.7 * b.height();
    const double rowWidth = keyWidth * kKeyCount;
    ui::FlowLayout layout;
    layout.itemSize = {keyWidth, keyHeight};
    layout.minimumInteritemSpacing = 0;
    layout.minimumLineSpacing = 0;
    layout.scrollDirection = ui::ScrollDirection::Horizontal;
    auto keys = ui::CollectionView::create({b.width() - rowWidth, (b.height() - keyHeight) / 2, rowWidth, keyHeight}, layout);
    keys->setBackgroundColor(ui::Color::clear());
    keys->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
    keys->registerClass<KXFullKeyBoardCell>(KXFullKeyBoardCell::kReuseIdentifier);
    keys->setDataSource(keys_);
    keys->setCollectionDelegate(keys_);
    addSubview(keys);
    collectionView_ = keys;
}

void KXPlayerFullKeyBoard::backBtnClicked() {
    if (auto d = delegate_.lock()) d->fullKeyBoardBack();
}

void KXPlayerFullKeyBoard::keyTapped(int index) {
    auto d = delegate_.lock();
    if (!d || index < 0) return;
    if (index >= static_cast<int>(numArr_.size())) d->fullKeyBoardDeleteOne();
    else d->fullKeyBoardSelectedWithCount(numArr_[index]);
}
