#pragma once
// The strip of waiting fireworks over the chat list: one firework at a time with its tier,
// who lit it and a live countdown, a k/n counter, a turn to the next one every 10 s (or by a
// swipe; three pages that wrap around), and a fold into the chat list's clock button on a
// tap. The countdown is local: a firework whose time ran out leaves the strip, but its show
// waits for the chat server's explosion command.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/KXFireworkQueue.h"
#include "gifts/KXFireWorkModel.h"
#include "gifts/KXWaitFireworkCell.h"
#include "platform/base/Timer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

class KXWaitFireworkView : public KXFireworkQueue, public ui::ScrollViewDelegate {
public:
    // A server that keeps lighting fireworks cannot grow either list without end: beyond this
    // many waiting, new ones are dropped; beyond this many gone, the oldest is forgotten.
    static constexpr size_t kMaxFireworks = 100;
    static constexpr double kRollingDelayTime = 10;

    static std::shared_ptr<KXWaitFireworkView> create(const ui::Rect& frame);
    explicit KXWaitFireworkView(const ui::Rect& frame);  // use create()
    ~KXWaitFireworkView() override;
    std::string className() const override { return "KXWaitFireworkView"; }

    // --- what the chat list calls
    void setFireworkClock(const std::shared_ptr<ui::Button>& clock) override;
    void addFirework(const KXFireworkInfo& firework) override;
    std::optional<KXFireworkInfo> getFireworkModelByUid(const std::string& uid) override;
    void removeFireworkByUid(const std::string& uid) override;
    void startRolling() override;
    void stopTimer() override;

    // Ignored while one with the same uid waits; shows a hidden strip and starts counting.
    void addFirework(const KXFireWorkModelPtr& firework);
    // The first waiting one with this uid, else the one gone off the strip, else none.
    KXFireWorkModelPtr fireworkModelByUid(const std::string& uid) const;

    void setWaitFireworks(std::vector<KXFireWorkModelPtr> fireworks);
    void reloadWithData();
    void refreshScrollView();
    void refreshData();
    // Previous, shown and next firework for the three pages (from `current`).
    std::array<KXFireWorkModelPtr, 3> getDisplayImagesWithPageIndex() const;
    // A 1-based position wrapped: 0 is the last, total + 1 the first.
    int64_t getPageIndex(int64_t index) const;
    void updateWaitFireworkUI(const KXFireWorkModelPtr& firework);
    void startTimer();
    void countDown();
    void stopRolling();
    void rollingScrollAction();
    void handleTap();

    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;

    const std::vector<KXFireWorkModelPtr>& fireworks() const { return fireworks_; }
    const std::vector<KXFireWorkModelPtr>& explodeFireworks() const { return explodeFireworks_; }
    int64_t current() const { return current_; }
    int64_t total() const { return total_; }
    const KXFireWorkModelPtr& currentModel() const { return currentModel_; }
    const std::shared_ptr<base::Timer>& timer() const { return timer_; }
    bool enableRolling() const { return enableRolling_; }
    double rollingDelayTime() const { return rollingDelayTime_; }
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<ui::Label>& countLabel() const { return countLabel_; }
    const std::array<std::shared_ptr<KXWaitFireworkCell>, 3>& pages() const { return pages_; }
    std::shared_ptr<ui::Button> fireworkClock() const { return fireworkClock_.lock(); }

private:
    void addAllSubViews();
    void scheduleRolling();
    // Off the strip into the list kept for explosion lookups.
    void moveToExploded(size_t index);
    void afterLeaving();

    std::vector<KXFireWorkModelPtr> fireworks_;
    std::vector<KXFireWorkModelPtr> explodeFireworks_;
    int64_t current_ = 0;
    int64_t total_ = 0;
    KXFireWorkModelPtr currentModel_;
    std::shared_ptr<base::Timer> timer_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::Label> countLabel_;
    std::array<std::shared_ptr<KXWaitFireworkCell>, 3> pages_;
    std::weak_ptr<ui::Button> fireworkClock_;
    bool enableRolling_ = false;
    double rollingDelayTime_ = kRollingDelayTime;
};
