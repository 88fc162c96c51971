/*
 * Shows a number as rolling digit reels and plays the draws one after another. setInteger puts a
 * draw on a serial queue, which prepares a digit strip for each reel and suspends itself; the main
 * queue then animates the strips, and the queue opens again when the reels have stopped. Reels are
 * counted from the right, so index 0 is the units in both numArray and waitingDict. The view must
 * be owned by a shared_ptr, as create() arranges.
 */
#include "gifts/KXSlotsView.h"

#include <algorithm>

#include "platform/base/Dispatch.h"
#include "platform/ui/Animation.h"

namespace {
int digitsOf(int64_t n) { return static_cast<int>(std::to_string(n).size()); }
}  // namespace

std::shared_ptr<KXSlotsView> KXSlotsView::create(const ui::Rect& frame) {
    auto view = std::make_shared<KXSlotsView>(frame);
    std::weak_ptr<KXSlotsView> weak = view;
    // Postponed to the main queue because the reels depend on properties such as maxNumber, which
    // a caller on the main thread can still set after create returns.
    base::dispatchMain([weak] {
        if (auto self = weak.lock()) self->buildReels();
    });
    return view;
}

KXSlotsView::KXSlotsView(const ui::Rect& frame) : ui::View(frame), fruitQ_(std::make_unique<Queue>()) {
    setClipsToBounds(true);
}

KXSlotsView::~KXSlotsView() {
    // Taken under the same lock as the test in setInteger, so a draw that starts after this point
    // returns without suspending the queue.
    std::lock_guard<std::mutex> lock(fruitQ_->mutex);
    fruitQ_->closing = true;
}

// Reel i gets i + 1 full runs of 0 to 9 and then 0 up to its own digit. For 305 the strips have
// 16, 21 and 34 entries and end in 5, 0 and 3. Reels beyond the number's length end in 0, which
// gives leading zeros.
std::map<int, std::vector<std::string>> KXSlotsView::stripsFor(int64_t number, int64_t last, double maxNumber) {
    const std::string text = std::to_string(std::max<int64_t>(number, 0));
    int reels = std::max(digitsOf(number), digitsOf(last));
    reels = std::max(reels, static_cast<int>(maxNumber));
    std::map<int, std::vector<std::string>> strips;
    for (int i = 0; i < reels; ++i) {
        const int pos = static_cast<int>(text.size()) - 1 - i;
        const int d = pos >= 0 ? text[pos] - '0' : 0;
        std::vector<std::string> strip;
        strip.reserve(10 * (i + 1) + d + 1);
        for (int cycle = 0; cycle <= i; ++cycle)
            for (int k = 0; k < 10; ++k) strip.push_back(std::to_string(k));
        for (int k = 0; k <= d; ++k) strip.push_back(std::to_string(k));
        strips[i] = std::move(strip);
    }
    return strips;
}

void KXSlotsView::setInteger(int64_t n) {
    // Negative numbers are drawn as 0; a minus sign has no place on a reel.
    n = std::max<int64_t>(n, 0);
    Queue* q = fruitQ_.get();
    std::weak_ptr<KXSlotsView> weak = std::static_pointer_cast<KXSlotsView>(shared_from_this());
    // Copied here so that the queued task does not have to read the view.
    const double reelsAtLeast = maxNumber;
    q->queue.async([q, weak, n, reelsAtLeast] {
        {
            std::lock_guard<std::mutex> lock(q->mutex);
            if (q->closing) return;
            q->queue.suspend();  // later draws wait for this roll
        }
        // The last number is 0 from the first draw on; only its length counts.
        auto strips = stripsFor(n, 0, reelsAtLeast);
        base::dispatchMain([weak, n, strips = std::move(strips)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            self->lastInt = 0;
            self->currentInt = n;
            self->waitingDict = std::move(strips);
            if (auto d = self->delegate.lock()) d->slotsDidStart();
            self->startAnimation();
        });
    });
}

// Must agree with the count in stripsFor. A 42 with maxNumber 5 still uses five reels.
int KXSlotsView::reelCount() const {
    int reels = std::max(digitsOf(currentInt), digitsOf(lastInt));
    return std::max(reels, static_cast<int>(maxNumber));
}

void KXSlotsView::styleDigit(ui::Label& label, const std::string& text) const {
    label.setFont(textAttr.font);
    label.setTextColor(textAttr.textColor);
    label.setBackgroundColor(textAttr.backgroundColor);
    label.setTextAlignment(textAttr.alignment);
    label.setText(text);
}

std::shared_ptr<ui::Label> KXSlotsView::makeReel(int k) {
    auto label = ui::Label::create({0, 0, charSize.width, charSize.height});
    const double w = bounds().width();
    // k counts from 1 at the right edge. With a width of 100, digits 20 wide and a margin of 2,
    // the centres are at 88 for k = 1 and 66 for k = 2.
    label->setCenter({w - (k - 0.5) * charSize.width - k * horizontalMargin, bounds().height() / 2});
    styleDigit(*label, "0");
    addSubview(label);
    return label;
}

void KXSlotsView::buildReels() {
    // A draw may already have made reels, and building again would double them.
    if (maxNumber <= 0 || !numArray.empty()) return;
    for (int k = 1; k <= static_cast<int>(maxNumber); ++k) numArray.push_back(makeReel(k));
}

void KXSlotsView::startAnimation() {
    Queue* q = fruitQ_.get();
    const int reels = reelCount();
    const double step = verticalMargin + charSize.height;
    const double sign = downRoll ? 1 : -1;
    std::weak_ptr<KXSlotsView> weak = std::static_pointer_cast<KXSlotsView>(shared_from_this());
    for (int i = 0; i < reels; ++i) {
        while (static_cast<int>(numArray.size()) <= i) numArray.push_back(makeReel(static_cast<int>(numArray.size()) + 1));
        auto found = waitingDict.find(i);
        if (found == waitingDict.end() || found->second.empty()) continue;
        const std::vector<std::string> strip = found->second;
        const auto L = static_cast<double>(strip.size());
        // Time grows with the strip, so the reels roll at the same average speed. A reel's strip
        // is at least one entry longer than that of the reel to its right (at most 20 entries
        // against at least 21 for the first two), so the leftmost stops last.
        const double duration = charAnimationDuration * L;
        const double delay = 0.2 * i;
        auto reel = numArray[i];
        const ui::Point home = reel->center();

        for (size_t j = 0; j < strip.size(); ++j) {
            auto digit = ui::Label::create(reel->bounds());
            styleDigit(*digit, strip[j]);
            // Digit j waits j + 1 steps before the home position and travels L steps. Of 16 digits
            // the last, j = 15, starts 16 steps away and so stops exactly at home; the others run
            // past it.
            digit->setCenter({home.x, home.y - sign * step * static_cast<double>(j + 1)});
            digit->setAlpha(0.8);
            addSubview(digit);
            ui::Animator::animate(
                duration, delay, 0,
                [digit, sign, step, L] {
                    ui::Point c = digit->center();
                    c.y += sign * step * L;
                    digit->setCenter(c);
                    digit->setAlpha(1);
                },
                [digit](bool) { digit->removeFromSuperview(); });
        }

        // One suspension for each rolling reel, released in its completion below. With the draw's
        // own, three reels hold the queue four times, and the next draw starts only after the
        // fourth resume.
        q->queue.suspend();
        const bool last = i == reels - 1;
        ui::Animator::animate(
            duration, delay, 0,
            [reel, sign, step, L] {
                ui::Point c = reel->center();
                c.y += sign * step * L;
                reel->setCenter(c);
            },
            [weak, reel, home, last, text = strip.back()](bool) {
                auto self = weak.lock();
                if (!self) return;
                // The reel label rolled away with the strip. It takes over the final digit and
                // jumps back home, replacing the strip's last label, which is removed by its own
                // completion.
                self->styleDigit(*reel, text);
                reel->setCenter(home);
                if (last)
                    if (auto d = self->delegate.lock()) d->slotsDidFinish(self->currentInt);
                self->fruitQ_->queue.resume();
            });
    }
    q->queue.resume();  // balances the draw's own suspension
}
