#pragma once
// The lottery's row of reels: each reel rolls through full cycles of 0..9 and stops on its
// digit, the right-hand one first. Draws are worked out on a serial queue of the view's own
// that stays suspended while the reels roll, so a draw asked for meanwhile waits its turn;
// every view change and delegate call happens on the main queue.
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/SerialQueue.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class KXSlotsViewDelegate {
public:
    virtual ~KXSlotsViewDelegate() = default;
    virtual void slotsDidStart() {}
    virtual void slotsDidFinish(int64_t number) { (void)number; }
};

// How digits are drawn.
struct KXSlotsTextAttr {
    ui::Font font = ui::Font::system(17);
    ui::Color textColor = ui::Color::black();
    ui::Color backgroundColor = ui::Color::clear();
    ui::TextAlignment alignment = ui::TextAlignment::Center;
};

class KXSlotsView : public ui::View {
public:
    static constexpr const char* kQueueLabel = "com.pelkora.slots";

    // Builds the reels on the next turn of the main queue: set the sizes right after creation.
    static std::shared_ptr<KXSlotsView> create(const ui::Rect& frame);
    explicit KXSlotsView(const ui::Rect& frame);  // use create()
    ~KXSlotsView() override;
    std::string className() const override { return "KXSlotsView"; }

    // Queues a draw of n (negative numbers draw 0); returns at once.
    void setInteger(int64_t n);
    // The strip each reel rolls through for a number: reel 0 is the right-hand one.
    static std::map<int, std::vector<std::string>> stripsFor(int64_t number, int64_t last, double maxNumber);

    double maxNumber = 4;
    ui::Size charSize{40, 60};
    double verticalMargin = 0;
    double horizontalMargin = 0;
    KXSlotsTextAttr textAttr;
    double charAnimationDuration = 0.3;
    bool downRoll = false;
    bool incrementRoll = false;  // stored only
    bool animating = false;      // never set
    std::weak_ptr<KXSlotsViewDelegate> delegate;

    int64_t currentInt = 0;
    int64_t lastInt = std::numeric_limits<int64_t>::min();
    std::vector<std::shared_ptr<ui::Label>> numArray;         // reels, 0 = right-hand
    std::map<int, std::vector<std::string>> waitingDict;       // reel → strip

private:
    // What the queue's blocks share with the view: the queue and whether it is going away
    // (a block must not suspend a queue whose destructor already lifted the suspensions).
    struct Queue {
        std::mutex mutex;
        bool closing = false;
        base::SerialQueue queue{kQueueLabel};
    };
    void buildReels();
    std::shared_ptr<ui::Label> makeReel(int k);
    void startAnimation();
    void styleDigit(ui::Label& label, const std::string& text) const;
    int reelCount() const;

    std::unique_ptr<Queue> fruitQ_;
};
