/*
 * Runs a paged tile grid whose requests and items come from a derived class. refreshData asks for
 * page 1 and loadMoreData for the next; both hand the page's data to takeItems and reload, while
 * the cell methods go through itemCount, fill and choose. attach must run before the grid can show
 * tiles, and the pager rejects replies from before the latest refresh.
 */
#include "browse/KXRecmdGridView.h"

#include "app/ui/KXSafe.h"
#include "browse/KXRoomCell.h"

KXRecmdGridView::KXRecmdGridView(const ui::Rect& frame, ui::FlowLayout layout, int64_t pageSize)
    : ui::CollectionView(frame, layout), pager_(pageSize, KXPager::End::AfterFirstPage) {}

void KXRecmdGridView::attach() {
    registerClass<KXRoomCell>(KXRoomCell::kReuseIdentifier);
    auto self = std::static_pointer_cast<KXRecmdGridView>(shared_from_this());
    setDataSource(std::static_pointer_cast<ui::CollectionViewDataSource>(self));
    setCollectionDelegate(std::static_pointer_cast<ui::CollectionViewDelegate>(self));
}

void KXRecmdGridView::refreshData() {
    const uint64_t generation = pager_.restart();
    std::weak_ptr<KXRecmdGridView> weak = std::static_pointer_cast<KXRecmdGridView>(shared_from_this());
    request(
        1,
        [weak, generation](const Json::Value& reply) {
            auto s = weak.lock();
            if (!s || !s->pager_.isCurrent(generation) || !reply.isObject()) return;
            Json::Value data = KXSafe::dictFor(reply, "data");
            // Pager and items are both up to date before reloadData, since the display callbacks
            // read them. With pages of 20 and a cnt of 15, page 1 still leaves the list open; page
            // 2 counts as 40 and closes it.
            s->pager_.firstPageArrived(KXSafe::integerFor(data, "cnt"));
            s->takeItems(data, true);
            s->reloadData();
        },
        nullptr, nullptr);
}

void KXRecmdGridView::loadMoreData() {
    if (!pager_.beginMore()) return;
    const uint64_t generation = pager_.generation();
    std::weak_ptr<KXRecmdGridView> weak = std::static_pointer_cast<KXRecmdGridView>(shared_from_this());
    auto current = [weak, generation]() -> std::shared_ptr<KXRecmdGridView> {
        auto s = weak.lock();
        return s && s->pager_.endMore(generation) ? s : nullptr;
    };
    request(
        pager_.nextPage(),
        [current](const Json::Value& reply) {
            // Called before the shape check so that a malformed reply also clears the pending
            // flag. The counter has not moved then, so the same page is asked for next time.
            auto s = current();
            if (!s || !reply.isObject()) return;
            s->pager_.nextPageArrived();
            s->takeItems(KXSafe::dictFor(reply, "data"), false);
            s->reloadData();
        },
        // Either way the load-more is over and the grid keeps what it shows.
        [current](const Json::Value&) { current(); }, [current](const NetError&) { current(); });
}

std::shared_ptr<ui::CollectionViewCell> KXRecmdGridView::cellForItem(ui::CollectionView& cv, const ui::IndexPath& ip) {
    auto cell = cv.dequeueReusableCell(KXRoomCell::kReuseIdentifier, ip);
    auto room = std::dynamic_pointer_cast<KXRoomCell>(cell);
    if (auto tile = room ? room->itemView() : nullptr; tile && ip.item() < itemCount()) fill(*tile, ip.item());
    return cell;
}

void KXRecmdGridView::willDisplayCell(ui::CollectionView&, ui::CollectionViewCell&, const ui::IndexPath& ip) {
    // With 20 items the tile at index 11 asks for the next page; beginMore ignores repeats while
    // one is pending.
    if (ip.item() == itemCount() - kPrefetchDistance && !pager_.allLoaded()) loadMoreData();
}

void KXRecmdGridView::didSelectItem(ui::CollectionView& cv, const ui::IndexPath& ip) {
    cv.deselectItem(ip, false);
    // The range is tested here because KXRecmdItemsGrid's choose indexes its list unchecked.
    if (ip.item() >= 0 && ip.item() < itemCount()) choose(ip.item());
}
