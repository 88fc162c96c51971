#pragma once
// Pull-to-refresh controls of a scroll view. The header sits above the content: pulled past
// its height it shows "release", let go it refreshes (keeping itself on screen through the
// top inset) and runs its block. The automatic footer sits under the content and starts
// when scrolled into view or tapped; it can end with "no more data".
#include <functional>
#include <map>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace ui {

class ScrollView;

enum class RefreshState { Idle, Pulling, Refreshing, WillRefresh, NoMoreData };

class RefreshControl : public View {
public:
    using Block = std::function<void()>;
    explicit RefreshControl(Block block);
    RefreshState state() const { return state_; }
    bool isRefreshing() const { return state_ == RefreshState::Refreshing || state_ == RefreshState::WillRefresh; }
    Block refreshingBlock;
    void setTitle(const std::string& title, RefreshState state);
    std::string titleForState(RefreshState state) const;
    const std::shared_ptr<Label>& stateLabel() const { return stateLabel_; }
    ScrollView* scrollView() const;

    virtual void beginRefreshing() = 0;
    virtual void endRefreshing() = 0;

    // Fed by the scroll view.
    virtual void attach(ScrollView& sv) = 0;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&) {}
    virtual void scrollViewContentSizeChanged(ScrollView&) {}

protected:
    void setState(RefreshState s);
    void runBlock();
    std::shared_ptr<Label> stateLabel_;

private:
    RefreshState state_ = RefreshState::Idle;
    std::map<RefreshState, std::string> titles_;
};

class RefreshHeader : public RefreshControl {
public:
    static constexpr double kHeight = 54;
    explicit RefreshHeader(Block block = {});
    static std::shared_ptr<RefreshHeader> create(Block block) { return std::make_shared<RefreshHeader>(std::move(block)); }
    std::string className() const override { return "RefreshHeader"; }
    // Shown under the state text; hidden by pages that do not want it.
    const std::shared_ptr<Label>& lastUpdatedTimeLabel() const { return timeLabel_; }
    int64_t lastUpdatedMs() const { return lastUpdatedMs_; }

    void beginRefreshing() override;
    void endRefreshing() override;
    void attach(ScrollView& sv) override;
    void scrollViewDidScroll(ScrollView& sv) override;
    void scrollViewDidEndDragging(ScrollView& sv) override;
    void didMoveToWindow() override;

private:
    void startRefreshing(ScrollView& sv);
    std::shared_ptr<Label> timeLabel_;
    int64_t lastUpdatedMs_ = 0;
    double insetAdded_ = 0;
};

class RefreshFooter : public RefreshControl {
public:
    static constexpr double kHeight = 44;
    explicit RefreshFooter(Block block = {});
    static std::shared_ptr<RefreshFooter> create(Block block) { return std::make_shared<RefreshFooter>(std::move(block)); }
    std::string className() const override { return "RefreshFooter"; }
    bool automaticallyRefresh = true;

    void beginRefreshing() override;
    void endRefreshing() override;
    void endRefreshingWithNoMoreData();
    void resetNoMoreData();
    void setHidden(bool hidden) override;

    void attach(ScrollView& sv) override;
    void scrollViewDidScroll(ScrollView& sv) override;
    void scrollViewContentSizeChanged(ScrollView& sv) override;
    void touchesEnded(const std::vector<Touch*>& touches) override;

private:
    void place(ScrollView& sv);
    double insetAdded_ = 0;
};

}  // namespace ui
