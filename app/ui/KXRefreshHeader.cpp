/*
 * Gives the refresh controls their prompt texts, one per state, while they are constructed. Both
 * headers share one set through setHeaderTitles; the footer sets its own, which createWithoutTexts
 * blanks afterwards.
 */
#include "app/ui/KXRefreshHeader.h"

#include "platform/ui/Label.h"

namespace {
void setHeaderTitles(ui::RefreshControl& control) {
    control.setTitle("下拉可以刷新", ui::RefreshState::Idle);
    control.setTitle("松开立即刷新", ui::RefreshState::Pulling);
    control.setTitle("正在刷新数据中...", ui::RefreshState::Refreshing);
}
}  // namespace

KXRefreshHeader::KXRefreshHeader(Block block) : ui::RefreshHeader(std::move(block)) {
    setHeaderTitles(*this);
    lastUpdatedTimeLabel()->setHidden(true);
}

KXBBRefreshHeader::KXBBRefreshHeader(Block block) : ui::RefreshHeader(std::move(block)) { setHeaderTitles(*this); }

KXRefreshFooter::KXRefreshFooter(Block block) : ui::RefreshFooter(std::move(block)) {
    setTitle("点击或上拉加载更多", ui::RefreshState::Idle);
    setTitle("正在加载更多的数据...", ui::RefreshState::Refreshing);
    setTitle("已经全部加载完毕", ui::RefreshState::NoMoreData);
}

// Blanking has to follow create, because the constructor has just filled in three of the texts.
// Pulling and WillRefresh are blanked as well, though the constructor sets nothing for them.
std::shared_ptr<KXRefreshFooter> KXRefreshFooter::createWithoutTexts(Block block) {
    auto footer = create(std::move(block));
    for (auto s : {ui::RefreshState::Idle, ui::RefreshState::Pulling, ui::RefreshState::Refreshing,
                   ui::RefreshState::WillRefresh, ui::RefreshState::NoMoreData}) {
        footer->setTitle("", s);
    }
    return footer;
}
