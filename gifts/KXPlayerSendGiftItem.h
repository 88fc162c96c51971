#pragma once
// The flying item of the landscape gift panel: a round 40-pt gift picture with "  X<count>"
// sliding out beside it, which then rises and fades. Its frame is always 40 × 40 pt; only
// the origin asked for is taken.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class KXPlayerSendGiftItem : public ui::View {
public:
    explicit KXPlayerSendGiftItem(const ui::Rect& frame = {});
    static std::shared_ptr<KXPlayerSendGiftItem> create(const ui::Rect& frame = {});
    std::string className() const override { return "KXPlayerSendGiftItem"; }

    static constexpr double kSide = 40;
    void setFrame(const ui::Rect& frame) override;
    void setBounds(const ui::Rect& bounds) override;

    void setGiftNum(int64_t num);
    int64_t giftNum() const { return giftNum_; }
    // Animated: the count slides in over 0.3 s, then after 1 s picture and count rise 100 pt
    // and fade out over 0.5 s, then the block runs. Not animated: the count is placed and
    // the block runs at once.
    void showNumWithAnimation(bool animated, std::function<void()> completion);

    const std::shared_ptr<ui::ImageView>& giftIcon() const { return giftIcon_; }
    const std::shared_ptr<ui::View>& numView() const { return numView_; }
    const std::shared_ptr<ui::Label>& numLabel() const { return numLabel_; }

private:
    int64_t giftNum_ = 0;
    std::shared_ptr<ui::ImageView> giftIcon_;
    std::shared_ptr<ui::View> numView_;
    std::shared_ptr<ui::Label> numLabel_;
};
