#pragma once
// The gift panel of the live player's control overlay: a dimmed backdrop and a bottom bar
// with the room's gifts, the count button and "赠送". A send is checked here (signed in, a
// gift list, a count, the stored balance of the gift's currency), flies a small item with
// the count from the send button to the middle and goes to the delegate. The count comes
// from outside through setSelectNum.
//
// The gift sent is the gift chosen (the last one after each show, or the one tapped since),
// never whatever gift a reused tile shows by then.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gifts/KXGiftModel.h"
#include "gifts/KXPlayerGiftProtocal.h"
#include "gifts/KXPlayerGiftUserDefBtn.h"
#include "gifts/KXPlayerSendGiftItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/LayerAnimation.h"
#include "platform/ui/View.h"

class KXPlayerGiftCell;

class KXPlayerGiftView : public ui::View, public ui::AnimationDelegate {
public:
    static constexpr double kBarHeight = 80;
    static constexpr const char* kFlightKey = "position and transform";

    static std::shared_ptr<KXPlayerGiftView> create(const ui::Rect& frame);
    explicit KXPlayerGiftView(const ui::Rect& frame);  // use create()
    ~KXPlayerGiftView() override;
    std::string className() const override { return "KXPlayerGiftView"; }

    void setDelegate(std::weak_ptr<KXPlayerGiftProtocal> delegate) { delegate_ = std::move(delegate); }
    void setDataes(std::vector<KXGiftModelPtr> gifts);
    const std::vector<KXGiftModelPtr>& dataes() const { return dataes_; }
    // A new count writes the count button's title; the same count changes nothing.
    void setSelectNum(int64_t num);
    int64_t selectNum() const { return selectNum_; }

    void showWithAnimation(bool animated, std::function<void()> completion = {});
    void hideWithAnimation(bool animated, std::function<void()> completion = {});

    void bgClick();
    void defBtnClick();
    void sendBtnClick();
    void sendGift();
    void setAnimationWithLayer(const std::shared_ptr<KXPlayerSendGiftItem>& item, ui::Point startPoint);
    void animationDidStop(ui::LayerAnimation& animation, bool finished) override;

    // The gift a send uses: the one chosen, else the last of the list.
    KXGiftModelPtr selectedGift() const;
    std::shared_ptr<KXPlayerGiftCell> selectedCell() const;
    // The flight's curve for an item centred at `position` leaving `start` (in the panel).
    ui::QuadraticPath flightPath(ui::Point position, ui::Point start, double itemHeight) const;

    std::shared_ptr<ui::CollectionView> collectionView() const { return collectionView_.lock(); }
    const std::shared_ptr<KXPlayerGiftUserDefBtn>& defBtn() const { return defBtn_; }
    const std::shared_ptr<ui::View>& bg() const { return bg_; }
    const std::shared_ptr<ui::View>& container() const { return container_; }
    const std::shared_ptr<ui::Button>& sendBtn() const { return sendBtn_; }
    const std::vector<std::shared_ptr<KXPlayerSendGiftItem>>& animateDataes() const { return animateDataes_; }

private:
    class Strip;
    friend class Strip;
    void initData();
    void addGiftSubviews();
    void chooseGift(int index);
    void selectLastGift();
    void sendGiftFailed(const std::string& message);

    std::weak_ptr<KXPlayerGiftProtocal> delegate_;
    int64_t selectNum_ = 0;
    std::vector<KXGiftModelPtr> dataes_;
    KXGiftModelPtr selectedGift_;
    int selectedIndex_ = -1;
    std::shared_ptr<Strip> strip_;
    std::weak_ptr<ui::CollectionView> collectionView_;
    std::shared_ptr<KXPlayerGiftUserDefBtn> defBtn_;
    std::shared_ptr<ui::View> bg_;
    std::shared_ptr<ui::View> container_;
    std::shared_ptr<ui::Button> sendBtn_;
    std::vector<std::shared_ptr<KXPlayerSendGiftItem>> animateDataes_;
};
