#pragma once
// The flying barrage layer over the video in full screen: queues the lines it is given and,
// once per display frame, places at most one waiting line on a free 28-point row and moves
// every line left until it has left the view. Row 1 is kept for system lines; chat lines use
// the rows of the configured position range. Main thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "chat/KXBarrageConfig.h"
#include "chat/KXBarrageData.h"
#include "chat/KXBarrageLabel.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/View.h"

class KXPlayerBarrageView : public ui::View {
public:
    static constexpr double kRowHeight = 28;
    // Waiting lines beyond this are dropped, so a burst cannot grow the queue without limit.
    static constexpr size_t kMaxWaiting = 600;
    static constexpr double kDefaultSpeed = 1.5;
    // A line's tail must clear the right edge by this much before the next one enters its row.
    static constexpr double kRowGap = 10;
    // Waiting lines at the head of the queue whose outlined text is stroked ahead, off the
    // drawing thread, so the frame a line enters in does not stroke it.
    static constexpr size_t kPreparedAhead = 4;

    // Creates the layer and starts its display link.
    static std::shared_ptr<KXPlayerBarrageView> create(const ui::Rect& frame = {});
    explicit KXPlayerBarrageView(const ui::Rect& frame = {});
    ~KXPlayerBarrageView() override;
    std::string className() const override { return "KXPlayerBarrageView"; }

    // Queues a line (dropped when kMaxWaiting lines already wait).
    void addBarrage(const KXBarrageData& data);
    // One display frame.
    void updateBarrageView();
    // Stops the display link and takes every line away (leaving the room).
    void stopBarrageRoll();
    // Starts again with a random speed per row.
    void startBarrageRoll();
    void startTimer();
    void destoryTimer();
    void destoryBarrages();

    int64_t getFullRowCount() const;
    // Places one line; false when no row is free for it.
    bool addBarrageWithData(const KXBarrageData& data);
    // The row for a line, or -1.
    int64_t getInsertRowWithData(const KXBarrageData& data);

    const std::vector<std::shared_ptr<KXBarrageLabel>>& showedBarrages() const { return showedBarrages_; }
    const std::deque<KXBarrageData>& unShowedBarrages() const { return unShowedBarrages_; }
    const std::vector<double>& speedes() const { return speedes_; }
    const std::shared_ptr<ui::DisplayLink>& pTimer() const { return pTimer_; }

    // Where the settings come from (default: the app's one configuration).
    void setConfigProvider(std::function<std::shared_ptr<KXBarrageConfig>()> provider) {
        configProvider_ = std::move(provider);
    }
    // Random numbers for the per-row speeds (tests).
    void setRandomSource(std::function<uint32_t()> source) { random_ = std::move(source); }

private:
    KXBarrageConfig config() const;
    // Whether the line could be placed at all in a view of this size and configuration.
    bool canEverPlace(const KXBarrageData& data, const KXBarrageConfig& config) const;
    // The first and last row a chat line may use (first > last: none).
    std::pair<int64_t, int64_t> chatRows(const KXBarrageConfig& config) const;
    // The label a line is shown in, entering at the right edge of a row.
    std::shared_ptr<KXBarrageLabel> makeLabel(const KXBarrageData& data, int64_t row, const KXBarrageConfig& settings) const;
    // Strokes the next waiting lines ahead (those not done yet).
    void prepareWaiting();

    std::vector<std::shared_ptr<KXBarrageLabel>> showedBarrages_;
    std::deque<KXBarrageData> unShowedBarrages_;
    size_t preparedWaiting_ = 0;  // the queue's first lines already handed to the painter
    std::vector<double> speedes_;
    std::shared_ptr<ui::DisplayLink> pTimer_;
    std::mutex waitingLock_;
    std::recursive_mutex shownLock_;
    std::function<std::shared_ptr<KXBarrageConfig>()> configProvider_;
    std::function<uint32_t()> random_;
};
