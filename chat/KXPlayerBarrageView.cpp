/*
 * Rolls lines of text from right to left across the view. addBarrage() queues a line; on each tick
 * of the display link updateBarrageView() tries to place the head of the queue, prepares the next
 * few lines, then moves the shown labels and drops those that have left. Rows count from 1 at the
 * top: row 1 is for system lines, and chat lines use the rows from 2 on that the config's posType
 * selects.
 */
#include "chat/KXPlayerBarrageView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

#include "chat/KXChatEnvironment.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/render/Renderer.h"

KXPlayerBarrageView::KXPlayerBarrageView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clear());
    setUserInteractionEnabled(false);
    setClipsToBounds(true);
}

KXPlayerBarrageView::~KXPlayerBarrageView() { destoryTimer(); }

std::shared_ptr<KXPlayerBarrageView> KXPlayerBarrageView::create(const ui::Rect& frame) {
    auto view = std::make_shared<KXPlayerBarrageView>(frame);
    view->startTimer();
    return view;
}

// Asked anew on each call, so changed settings reach the next line placed. A provider that returns
// nothing falls back to the shared config.
KXBarrageConfig KXPlayerBarrageView::config() const {
    if (configProvider_) {
        if (auto c = configProvider_()) return *c;
    }
    return *KXChatEnvironment::barrageConfig();
}

void KXPlayerBarrageView::startTimer() {
    if (pTimer_) return;
    // A strong pointer would let the link keep the view alive, and the destructor that invalidates
    // the link would not run.
    std::weak_ptr<ui::View> weak = weak_from_this();
    pTimer_ = ui::DisplayLink::create([weak](ui::DisplayLink&) {
        if (auto self = std::static_pointer_cast<KXPlayerBarrageView>(weak.lock())) self->updateBarrageView();
    });
    pTimer_->start();
}

void KXPlayerBarrageView::destoryTimer() {
    if (pTimer_) pTimer_->invalidate();
    pTimer_.reset();
}

void KXPlayerBarrageView::destoryBarrages() {
    {
        std::lock_guard<std::recursive_mutex> lock(shownLock_);
        for (auto& label : showedBarrages_) label->removeFromSuperview();
        showedBarrages_.clear();
    }
    std::lock_guard<std::mutex> lock(waitingLock_);
    unShowedBarrages_.clear();
    // Counts the lines at the front of the queue that are already prepared, so it has to return to
    // zero with the queue.
    preparedWaiting_ = 0;
}

void KXPlayerBarrageView::stopBarrageRoll() {
    destoryTimer();
    destoryBarrages();
    speedes_.clear();
}

void KXPlayerBarrageView::startBarrageRoll() {
    // Clears the old speeds as well as the labels; otherwise the loop below would append a second
    // set.
    stopBarrageRoll();
    const ui::Rect screen = ui::Screen::main().bounds();
    double rows = std::min(screen.width(), screen.height()) / kRowHeight;
    if (rows > 0) {
        if (!random_) {
            random_ = [engine = std::mt19937(std::random_device{}())]() mutable { return uint32_t(engine()); };
        }
        size_t count = (size_t)std::ceil(rows);
        for (size_t i = 0; i < count; ++i) {
            // Gives 1.5 to 2.4 in steps of 0.1: a draw of 37 leaves 7, so the speed is 1.5 + 0.7 =
            // 2.2 per tick.
            float step = float(random_() % 10) / 10.0f;
            speedes_.push_back(double(1.5f + step));
        }
    }
    startTimer();
}

void KXPlayerBarrageView::addBarrage(const KXBarrageData& data) {
    std::lock_guard<std::mutex> lock(waitingLock_);
    // A full queue drops the new line and keeps the older ones.
    if (unShowedBarrages_.size() >= kMaxWaiting) return;
    unShowedBarrages_.push_back(data);
}

void KXPlayerBarrageView::updateBarrageView() {
    if (!unShowedBarrages_.empty()) {
        KXBarrageData head = unShowedBarrages_.front();
        bool taken = addBarrageWithData(head);
        // A line that no row can take would hold up everything behind it for good.
        if (taken || !canEverPlace(head, config())) {
            unShowedBarrages_.pop_front();
            // The pop moves each waiting line one place forward, so the prepared count moves with
            // it; zero means the popped line was not prepared.
            if (preparedWaiting_ > 0) --preparedWaiting_;
        }
    }
    prepareWaiting();
    // Loops over a copy, because the body erases from showedBarrages_.
    auto labels = showedBarrages_;
    for (auto& label : labels) {
        label->setCurrentX(label->currentX() - label->speedX);
        if (label->currentX() < -label->frame().width()) {
            label->removeFromSuperview();
            auto it = std::find(showedBarrages_.begin(), showedBarrages_.end(), label);
            if (it != showedBarrages_.end()) showedBarrages_.erase(it);
        }
    }
}

// Rounds down, so a strip at the bottom lower than a full row is not used.
int64_t KXPlayerBarrageView::getFullRowCount() const { return (int64_t)std::floor(bounds().height() / kRowHeight); }

// Gives the first and last chat row, both included. With 7 full rows half is floor(3.5) = 3, so
// posType 0 gives 2 to 3, 1 gives 2 to 7 and 2 gives 4 to 7. Other values give 1 to 0, an empty
// range.
std::pair<int64_t, int64_t> KXPlayerBarrageView::chatRows(const KXBarrageConfig& config) const {
    int64_t m = getFullRowCount();
    int64_t half = (int64_t)std::floor(float(m) * 0.5f);
    switch (config.posType) {
        case 0: return {2, half};
        case 1: return {2, m};
        case 2: return {half + 1, m};
        default: return {1, 0};
    }
}

bool KXPlayerBarrageView::canEverPlace(const KXBarrageData& data, const KXBarrageConfig& config) const {
    if (data.type == KXBarrageData::TypeSystem) return getFullRowCount() >= 1;
    if (data.type != KXBarrageData::TypeChat) return false;
    auto [first, last] = chatRows(config);
    // With one full row posType 2 gives 1 to 1; raising the first row to 2 keeps chat out of row 1
    // and makes the range empty.
    return std::max<int64_t>(first, 2) <= last;
}

// Returns the topmost free row, or -1 if there is none now. A row is free when its labels, plus
// kRowGap, have cleared the right edge where the new one enters. Labels in a row share its speed,
// so that gap lasts.
int64_t KXPlayerBarrageView::getInsertRowWithData(const KXBarrageData& data) {
    std::lock_guard<std::recursive_mutex> lock(shownLock_);
    const double width = bounds().width();
    auto rightEnd = [](const KXBarrageLabel& label) { return label.presentationFrame().maxX() + kRowGap; };

    if (data.type == KXBarrageData::TypeSystem) {
        double end = 0;
        for (auto& label : showedBarrages_)
            if (label->row == 1) end = std::max(end, rightEnd(*label));
        return end < width ? 1 : -1;
    }
    if (data.type != KXBarrageData::TypeChat) return -1;

    auto [first, last] = chatRows(config());
    for (int64_t row = std::max<int64_t>(first, 2); row <= last; ++row) {
        bool busy = false;
        for (auto& label : showedBarrages_) {
            if (label->row == row && rightEnd(*label) > width) {
                busy = true;
                break;
            }
        }
        if (!busy) return row;
    }
    return -1;
}

bool KXPlayerBarrageView::addBarrageWithData(const KXBarrageData& data) {
    // getInsertRowWithData() takes this lock again on the same thread, which is why the mutex is
    // recursive.
    std::lock_guard<std::recursive_mutex> lock(shownLock_);
    const KXBarrageConfig settings = config();
    int64_t row = getInsertRowWithData(data);
    if (row == -1) return false;

    auto label = makeLabel(data, row, settings);
    // Rows beyond the speed list use kDefaultSpeed, as do all rows before startBarrageRoll() has
    // filled it.
    label->speedX = (size_t)row < speedes_.size() ? speedes_[(size_t)row] : kDefaultSpeed;
    addSubview(label);
    showedBarrages_.push_back(label);
    return true;
}

std::shared_ptr<KXBarrageLabel> KXPlayerBarrageView::makeLabel(const KXBarrageData& data, int64_t row,
                                                              const KXBarrageConfig& settings) const {
    auto label = KXBarrageLabel::create();
    label->setFont(settings.getFont());
    label->setTextAlignment(ui::TextAlignment::Left);
    label->setAutoresizingMask(ui::FlexibleLeftMargin);
    label->setBarrage(data);
    label->row = row;
    ui::Size size = ui::TextMeasure::size(data.text, label->font(), {FLT_MAX, kRowHeight});
    const double x = bounds().width();
    // Row 1 lies at y = 0 and row 3 at twice kRowHeight; x starts at the right edge, just out of
    // view.
    label->setFrame({x, kRowHeight * double(row) - kRowHeight, size.width, size.height});
    label->setCurrentX(x);
    return label;
}

void KXPlayerBarrageView::prepareWaiting() {
    if (preparedWaiting_ >= std::min(kPreparedAhead, unShowedBarrages_.size()) || !window()) return;
    // Rows lie whole row heights apart, so any row's place within a pixel is the first one's.
    const View* root = this;
    while (root->superviewRaw()) root = root->superviewRaw();
    const KXBarrageConfig settings = config();
    const int64_t chatRow = std::max<int64_t>(chatRows(settings).first, 2);
    for (; preparedWaiting_ < std::min(kPreparedAhead, unShowedBarrages_.size()); ++preparedWaiting_) {
        const KXBarrageData& data = unShowedBarrages_[preparedWaiting_];
        // A type that no row takes is skipped but still counted, which keeps preparedWaiting_ in
        // step with queue positions.
        if (data.type != KXBarrageData::TypeChat && data.type != KXBarrageData::TypeSystem) continue;
        // This label is discarded after the call; placing the line later makes another through the
        // same makeLabel().
        auto label = makeLabel(data, data.type == KXBarrageData::TypeSystem ? 1 : chatRow, settings);
        ui::Point origin = convertPointTo(label->frame().origin, nullptr);
        const ui::Point rootOrigin = root->presentationBounds().origin;
        ui::render::prepareOutlinedLabel(*label, {origin.x - rootOrigin.x, origin.y - rootOrigin.y});
    }
}
