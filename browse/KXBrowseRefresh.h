#pragma once
// The pull-to-refresh header and load-more footer of the browse lists, with the app's texts.
#include <functional>
#include <memory>

#include "platform/ui/RefreshControl.h"

namespace KXBrowseRefresh {
// "下拉可以刷新" / "松开立即刷新" / "正在刷新数据中..."; the last-update time only when asked.
std::shared_ptr<ui::RefreshHeader> header(std::function<void()> block, bool showsLastUpdate = false);
// "点击或上拉加载更多" / "正在加载更多的数据..." / "已经全部加载完毕", or a footer without texts.
std::shared_ptr<ui::RefreshFooter> footer(std::function<void()> block, bool withTexts = true);
}  // namespace KXBrowseRefresh
