/*
 * Builds the chat panel and feeds its table from dataSource, one row per line. addMessage appends
 * a line, then either inserts a row and trims old ones or, while refreshing is stopped, just
 * stores it until setIsStopRefresh(false) reloads the table. isScrollBottom, kept up to date by
 * scrolling, decides whether a new line scrolls the list or raises the bubble's count. Following
 * an anchor is separate: it goes through UserTool and reports back to the delegate.
 */
#include "chat/KXBarrageView.h"

#include "Network/Barrage/BarrageTool.h"
#include "app/net/UserTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXSafe.h"
#include "chat/KXChatEnvironment.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Screen.h"

KXBarrageView::KXBarrageView(const ui::Rect& frame) : ui::View(frame) {}

std::shared_ptr<KXBarrageView> KXBarrageView::create(const ui::Rect& frame) {
    auto view = std::make_shared<KXBarrageView>(frame);
    // Runs after make_shared because setUp needs shared_from_this, which works only once a
    // shared_ptr owns the view. It also calls addWaitFireworkTip, whose override would not be
    // reached from this class's constructor.
    view->setUp();
    return view;
}

void KXBarrageView::setUp() {
    setAutoresizingMask(ui::FlexibleHeight);
    setBackgroundColor(ui::Color::whiteColor());
    ui::Layer& l = layer();
    l.shadowPath = ui::ShadowPath{bounds(), 0};
    // The shadow lies outside the bounds, so clipping to them would hide it.
    l.masksToBounds = false;
    l.shadowOffset = {1, 1};
    l.shadowRadius = 3;
    l.shadowOpacity = 0.3;
    l.shouldRasterize = true;
    // Rasterizing at the screen's scale keeps the cached panel sharp on high-density screens.
    l.rasterizationScale = ui::Screen::main().scale();

    dataSource.clear();
    addBarrageSubviews();
    addBubbleTip();
    addWaitFireworkTip();
}

void KXBarrageView::addBarrageSubviews() {
    const ui::Rect b = bounds();
    // The bottom kBottomBarHeight points stay free below the list.
    chatTableView = ui::TableView::create({0, 0, b.width(), b.height() - kBottomBarHeight});
    chatTableView->separatorStyle = ui::SeparatorStyle::None;
    auto self = std::static_pointer_cast<KXBarrageView>(shared_from_this());
    chatTableView->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
    chatTableView->setTableDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
    addSubview(chatTableView);

    auto leftLine = ui::View::create();
    leftLine->setAlpha(0.7);
    leftLine->setBackgroundColor(ui::Color::rgb(170, 170, 170));
    addSubview(leftLine);
    ui::make(leftLine).top().left().height().equalTo(shared_from_this());
    ui::make(leftLine).width().equalTo(1.0);

    auto header = ui::View::create({0, 0, b.width(), kHeaderHeight});
    header->setBackgroundColor(ui::Color::whiteColor());
    liveLabel = ui::Label::create({10, 0, b.width(), kHeaderHeight});
    liveLabel->setBackgroundColor(ui::Color::clear());
    liveLabel->setTextAlignment(ui::TextAlignment::Center);
    liveLabel->verticalAlignment = ui::VerticalAlignment::Middle;
    header->addSubview(liveLabel);
    auto headerLine = ui::View::create({5, kHeaderHeight, b.width() - 10, 0.5});
    headerLine->setBackgroundColor(ui::Color::rgb(236, 236, 236));
    header->addSubview(headerLine);
    chatTableView->setTableHeaderView(header);

    tableViewScrollToBottom();
    isScrollBottom = true;
}

void KXBarrageView::addBubbleTip() {
    const ui::Rect b = bounds();
    // The bubble's lower edge rests on the end of the list: in a panel 400 high it starts at 296
    // and ends at 340, which is 400 - kBottomBarHeight.
    bubbleBtn = ui::Button::create({b.width() - 55, b.height() - 104, 39, 44});
    bubbleBtn->setBackgroundColor(ui::Color::clear());
    bubbleBtn->adjustsImageWhenHighlighted = true;
    bubbleBtn->setTitle("0");
    bubbleBtn->titleLabel()->setFont(ui::Font::system(12));
    bubbleBtn->setBackgroundImage(ui::Image::named("bubble"));
    bubbleBtn->setAutoresizingMask(ui::FlexibleTopMargin);
    // The panel owns the button and the button keeps this action, so a strong pointer here would
    // be a cycle that keeps both alive.
    std::weak_ptr<ui::View> weak = weak_from_this();
    bubbleBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto self = std::static_pointer_cast<KXBarrageView>(weak.lock())) self->bubbleClicked();
    });
    bubbleBtn->setHidden(true);
    addSubview(bubbleBtn);
}

void KXBarrageView::addMessage(const Json::Value& packet, int64_t messageType) {
    auto message = std::make_shared<UUMessage>();
    message->type = messageType;
    message->setWithDict(packet);
    auto frame = std::make_shared<UUMessageFrame>();
    frame->setMessage(message);
    // The line goes into dataSource before any table call, because the table reads its row count
    // from there.
    dataSource.push_back(frame);

    if (isStopRefresh_) {
        // No row was inserted for these lines, so trimming touches memory alone: the 1000th line
        // drops the oldest 100 and leaves 900.
        if (dataSource.size() >= kMaxStoppedLines)
            dataSource.erase(dataSource.begin(), dataSource.begin() + (long)kTrimCount);
        return;
    }
    tableViewUpdateChatCount();
    tableViewKeepChatCount();
}

void KXBarrageView::tableViewUpdateChatCount() {
    chatTableView->beginUpdates();
    int n = chatTableView->numberOfRows(0);
    chatTableView->insertRows({ui::IndexPath::forRow(n, 0)});
    chatTableView->endUpdates();
    // A viewer at the end follows the new line; one reading older lines keeps their place and sees
    // the count go up.
    if (isScrollBottom) {
        tableViewScrollToBottom();
    } else {
        updateBubbleNum();
    }
}

// Erases the oldest lines and deletes the same number of rows from the top, so rows and lines keep
// matching. With 199 lines nothing happens; the 200th leaves 100.
void KXBarrageView::tableViewKeepChatCount() {
    if (dataSource.size() < kTrimAt) return;
    dataSource.erase(dataSource.begin(), dataSource.begin() + (long)kTrimCount);
    std::vector<ui::IndexPath> rows;
    for (int i = 0; i < (int)kTrimCount; ++i) rows.push_back(ui::IndexPath::forRow(i, 0));
    chatTableView->beginUpdates();
    chatTableView->deleteRows(rows);
    chatTableView->endUpdates();
}

void KXBarrageView::tableViewScrollToBottom() {
    int rows = chatTableView->numberOfRows(0);
    // An empty table has no last row; without this the index would be -1.
    if (rows < 1) return;
    chatTableView->scrollToRow(ui::IndexPath::forRow(rows - 1, 0), ui::ScrollPosition::Top, false);
}

void KXBarrageView::scrollViewDidScroll(ui::ScrollView& scrollView) {
    double f = scrollView.frame().height();
    double c = scrollView.contentSize().height;
    double y = scrollView.contentOffset().y;
    // True when at most kFollowDistance points remain below the visible part. With a height of 500
    // and content of 1200, an offset of 660 gives 1200 - 660 - 40 = 500 and follows; 659 gives 501
    // and does not.
    if (c - y - kFollowDistance <= f) {
        bubbleBtn->setTitle("");
        bubbleBtn->setBackgroundImage(ui::Image::named("bubble.png"));
        bubbleBtn->setHidden(true);
        msgCount = 0;
        isScrollBottom = true;
    } else {
        isScrollBottom = false;
        msgCount = 0;
    }
}

void KXBarrageView::updateBubbleNum() {
    if (bubbleBtn->isHidden()) {
        bubbleBtn->setHidden(false);
        bubbleBtn->setBackgroundImage(ui::Image::named("bubble.png"));
    }
    ++msgCount;
    // Counts up to 99 are written on the bubble; from the 100th line a different picture without a
    // number takes over.
    if (msgCount <= 99) {
        bubbleBtn->setTitle(std::to_string(msgCount));
        bubbleBtn->setBackgroundImage(ui::Image::named("bubble.png"));
    } else {
        bubbleBtn->setTitle("");
        bubbleBtn->setBackgroundImage(ui::Image::named("phone_messageloadingbubble"));
    }
}

void KXBarrageView::bubbleClicked() {
    bubbleBtn->setTitle("");
    bubbleBtn->setBackgroundImage(ui::Image::named("bubble.png"));
    bubbleBtn->setHidden(true);
    msgCount = 0;
    // Set here as well as in scrollViewDidScroll, so following resumes with the tap itself.
    isScrollBottom = true;
    tableViewScrollToBottom();
}

void KXBarrageView::setIsStopRefresh(bool stop) {
    isStopRefresh_ = stop;
    // Lines stored during the stop have no rows yet, so the whole table is reloaded before
    // scrolling to the end. Turning the stop on only sets the flag.
    if (!stop) {
        chatTableView->reloadData();
        tableViewScrollToBottom();
    }
}

void KXBarrageView::resetUI() {
    // Both firework calls are empty hooks in this class; a subclass gets the removal before the
    // lines are cleared and the new tip after the reload.
    removeFireworkViews();
    dataSource.clear();
    chatTableView->reloadData();
    addWaitFireworkTip();
}

void KXBarrageView::updateBarrageView(const std::string& nickname) { updateHeader(nickname); }

void KXBarrageView::updateHeader(const std::string& nickname) {
    ui::AttributedString text("欢迎来到" + nickname + "的直播间", ui::Font::boldSystem(14), ui::Color::rgb(87, 87, 87));
    // Four characters come before the nickname, so the blue range starts at 4. Its length comes
    // from ui::text::length because std::string::size counts bytes, and a Chinese character takes
    // three in UTF-8.
    text.setColor(ui::Color::rgb(0, 147, 246), {4, ui::text::length(nickname)});
    liveLabel->setAttributedText(text);
    updateFollowState(KXChatEnvironment::chatClient().isFollowed);
}

void KXBarrageView::updateFollowState(bool followed) {
    ui::Point c = liveLabel->center();
    // 20 is the middle of the 40-point header; for a followed anchor the text sits 5 points lower.
    liveLabel->setCenter({c.x, followed ? 25.0 : 20.0});
}

void KXBarrageView::onFollowed() {
    BarrageTool& client = KXChatEnvironment::chatClient();
    const std::string anchor = client.anchorUid;
    std::weak_ptr<ui::View> weak = weak_from_this();
    // Read once at the tap, so the request sent, the alert shown and the new state all derive from
    // the same value even if the client changes before the reply.
    const bool following = client.isFollowed;
    auto done = [weak, following] {
        // The client's state and the alert do not depend on the panel; only the delegate call is
        // dropped when the panel is gone.
        KXChatEnvironment::chatClient().setIsFollowed(!following);
        CommonFunc::showAlert(following ? "取消订阅" : "订阅成功");
        auto self = std::static_pointer_cast<KXBarrageView>(weak.lock());
        if (!self) return;
        if (auto d = self->delegate.lock()) d->updateFollowState(!following);
    };
    auto error = [](const Json::Value& reply) { CommonFunc::showAlert(KXSafe::stringFor(reply, "message")); };
    // A network failure shows nothing and leaves the follow state as it was; a refusal from the
    // server shows its message.
    auto failure = [](const NetError&) {};
    if (following) {
        UserTool::unfollowUser(anchor, [done](const Json::Value&) { done(); }, error, failure);
    } else {
        UserTool::followUser(anchor, [done](const Json::Value&) { done(); }, error, failure);
    }
}

int KXBarrageView::numberOfRows(ui::TableView&, int) { return (int)dataSource.size(); }

std::shared_ptr<ui::TableViewCell> KXBarrageView::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<UUMessageCell>(table.dequeueReusableCell(UUMessageCell::kReuseIdentifier));
    // Only a newly made cell needs its delegate set; a reused one still has it.
    if (!cell) {
        cell = UUMessageCell::create();
        cell->delegate = std::static_pointer_cast<KXBarrageView>(shared_from_this());
    }
    // Rows beyond the lines (a table that has not caught up yet) stay empty.
    cell->setMessageFrame(ip.row >= 0 && (size_t)ip.row < dataSource.size() ? dataSource[(size_t)ip.row] : nullptr);
    return cell;
}

double KXBarrageView::heightForRow(ui::TableView&, const ui::IndexPath& ip) {
    // The same range test as in cellForRow: a row without a line gets an empty cell and no height.
    if (ip.row < 0 || (size_t)ip.row >= dataSource.size()) return 0;
    return dataSource[(size_t)ip.row]->cellHeight;
}
