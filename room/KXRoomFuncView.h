#pragma once
// The room's side-panel menu above the chat list: the lottery entry (with its chance badge and
// the countdown to the next chance), the fans rank and, in the partner game's rooms, the gift
// packs. A tap tells the delegate the item's type. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class KXRoomFuncView;

class KXRoomFuncViewDelegate {
public:
    virtual ~KXRoomFuncViewDelegate() = default;
    virtual void roomFuncViewSelectedItemWithType(KXRoomFuncView& view, int64_t type) = 0;
};

class KXRoomFuncView : public ui::View {
public:
    static constexpr int64_t kLottery = 0;
    static constexpr int64_t kRank = 1;
    static constexpr int64_t kPresent = 6;

    static std::shared_ptr<KXRoomFuncView> create(const ui::Rect& frame);
    explicit KXRoomFuncView(const ui::Rect& frame);  // use create()
    std::string className() const override { return "KXRoomFuncView"; }

    // which = true: the chance badge; false: the countdown line.
    void hideBadgeLabel(bool hidden, bool which);
    // which = true: chances left on the badge; false: seconds to the next chance ("mm:ss").
    void updateRemainTimes(int64_t number, bool which);
    // The packs entry shows only in the partner game's rooms.
    void setPresentItemHidden(bool hidden);
    static std::string countdownText(int64_t seconds);

    std::weak_ptr<KXRoomFuncViewDelegate> delegate;
    std::shared_ptr<ui::Button> lotteryBtn;
    std::shared_ptr<ui::Button> rankBtn;
    std::shared_ptr<ui::Button> presentBtn;
    std::shared_ptr<ui::Label> badgeLabel;
    std::shared_ptr<ui::Label> countdownLabel;

private:
    void setupSubviews();
    void layoutItems();
    std::shared_ptr<ui::Button> makeItem(const char* picture, const char* title, int64_t type);
};
