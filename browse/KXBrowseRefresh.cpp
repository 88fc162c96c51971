/*
 * Creates the pull controls for browse lists around the caller's block and sets their titles;
 * attaching them to a list is left to the caller.
 */
#include "browse/KXBrowseRefresh.h"

namespace KXBrowseRefresh {

std::shared_ptr<ui::RefreshHeader> header(std::function<void()> block, bool showsLastUpdate) {
    auto h = ui::RefreshHeader::create(std::move(block));
    h->setTitle("下拉可以刷新", ui::RefreshState::Idle);
    h->setTitle("松开立即刷新", ui::RefreshState::Pulling);
    h->setTitle("正在刷新数据中...", ui::RefreshState::Refreshing);
    h->lastUpdatedTimeLabel()->setHidden(!showsLastUpdate);
    return h;
}

std::shared_ptr<ui::RefreshFooter> footer(std::function<void()> block, bool withTexts) {
    auto f = ui::RefreshFooter::create(std::move(block));
    if (withTexts) {
        f->setTitle("点击或上拉加载更多", ui::RefreshState::Idle);
        f->setTitle("正在加载更多的数据...", ui::RefreshState::Refreshing);
        f->setTitle("已经全部加载完毕", ui::RefreshState::NoMoreData);
    } else {
        // Titles are kept per state, so a footer without texts needs each of these cleared; a
        // state left out would keep the title the control already had for it.
        for (auto s : {ui::RefreshState::Idle, ui::RefreshState::Pulling, ui::RefreshState::Refreshing,
                       ui::RefreshState::WillRefresh, ui::RefreshState::NoMoreData}) {
            f->setTitle("", s);
        }
    }
    return f;
}

}  // namespace KXBrowseRefresh
