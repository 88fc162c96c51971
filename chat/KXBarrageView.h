#pragma once
// The room's chat list: a white panel with a welcome header, the list of chat-list lines and
// a bubble counting lines that arrived while the viewer had scrolled away from the end. It
// keeps fewer than 200 lines (the 200th drops the oldest 100) and, while the player is full
// screen, only collects lines and inserts no rows.
#include <cstdint>
#include <memory>
#include <vector>

#include <json/value.h>

#include "chat/UUMessageCell.h"
#include "chat/UUMessageFrame.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"


class KXBarrageViewDelegate {
public:
    virtual ~KXBarrageViewDelegate() = default;
    virtual void updateFollowState(bool followed) { (void)followed; }
};

class KXBarrageView : public ui::View,
                      public ui::TableViewDataSource,
                      public ui::TableViewDelegate,
                      public UUMessageCellDelegate {
public:
    // Lines kept: reaching kTrimAt drops the oldest kTrimCount at once.
    static constexpr size_t kTrimAt = 200;
    static constexpr size_t kTrimCount = 100;
    // While rows are not refreshed the lines still wait in memory; beyond this many the
    // oldest are dropped so a long full-screen session cannot grow the list without end.
    static constexpr size_t kMaxStoppedLines = 1000;
    // Within this distance of the end the list follows new lines.
    static constexpr double kFollowDistance = 40;
    static constexpr double kBottomBarHeight = 60;
    static constexpr double kHeaderHeight = 40;

    static std::shared_ptr<KXBarrageView> create(const ui::Rect& frame);
    explicit KXBarrageView(const ui::Rect& frame);
    std::string className() const override { return "KXBarrageView"; }

    void addMessage(const Json::Value& packet, int64_t messageType);
    // The room information has loaded: the header names its anchor.
    void updateBarrageView(const std::string& nickname);
    // Header text for an anchor's nickname (the room information's nickname).
    void updateHeader(const std::string& nickname);
    void updateFollowState(bool followed);
    bool isStopRefresh() const { return isStopRefresh_; }
    void setIsStopRefresh(bool stop);
    void resetUI();
    void onFollowed();

    void tableViewScrollToBottom();
    void tableViewUpdateChatCount();
    void tableViewKeepChatCount();
    void updateBubbleNum();
    void bubbleClicked();

    std::shared_ptr<ui::TableView> chatTableView;
    std::vector<std::shared_ptr<UUMessageFrame>> dataSource;
    std::shared_ptr<ui::Label> liveLabel;
    std::shared_ptr<ui::Button> bubbleBtn;
    int64_t msgCount = 0;
    bool isScrollBottom = false;
    std::weak_ptr<KXBarrageViewDelegate> delegate;

    // --- table
    int numberOfRows(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, const ui::IndexPath&) override;
    double heightForRow(ui::TableView&, const ui::IndexPath&) override;
    void scrollViewDidScroll(ui::ScrollView&) override;

    // --- rows (the moderation menu answers long presses on chat lines)
    void cellContentDidLongTap(UUMessageCell& cell) override { (void)cell; }

protected:
    // The firework tip and its queue live on the panel; the room's firework views hook in here.
    virtual void addWaitFireworkTip() {}
    virtual void removeFireworkViews() {}
    // Builds the panel once the view is owned (subclasses' create functions call it).
    void setUp();

private:
    void addBarrageSubviews();
    void addBubbleTip();
    bool isStopRefresh_ = false;
};
