#pragma once
// The room page's gift panel over the barrage column: a grid of the room's gifts, seven
// preset counts and "赠送". A send plays the fly-and-count animation and hands the chosen
// gift and count to the delegate; the panel checks neither sign-in nor balances.
//
// The chosen gift is remembered as the gift itself (not the grid cell that showed it), so a
// reloaded or scrolled grid never sends a different gift than the one picked.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gifts/KXGiftModel.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

class KXNewGiftView;
class KXNewGiftCell;

class KXNewGiftViewDelegate {
public:
    virtual ~KXNewGiftViewDelegate() = default;
    // The viewer pressed "赠送" with a gift chosen.
    virtual void newGiftViewSendGiftWithModel(const KXGiftModelPtr& model, int64_t num) {
        (void)model;
        (void)num;
    }
    // The (hidden) recharge button.
    virtual void naviToRecharge(KXNewGiftView& view) { (void)view; }
};

class KXNewGiftView : public ui::View, public ui::TextFieldDelegate {
public:
    enum Tag { kRechargeTag = 1001, kSendTag = 1002, kChooseCountTag = 1003, kRetypeCountTag = 2002 };
    static constexpr double kFuncHeight = 284;

    // Built hidden by nobody: the owner hides it and un-hides it before showViewWithAnimation.
    static std::shared_ptr<KXNewGiftView> create(const ui::Rect& frame);
    explicit KXNewGiftView(const ui::Rect& frame);  // use create()
    ~KXNewGiftView() override;
    std::string className() const override { return "KXNewGiftView"; }

    void setDelegate(std::weak_ptr<KXNewGiftViewDelegate> delegate) { delegate_ = std::move(delegate); }
    // Keeps the list and reloads the grid. The chosen gift stays chosen while a gift with its
    // id is in the new list; otherwise nothing is chosen.
    void setDataArr(std::vector<KXGiftModelPtr> gifts);
    const std::vector<KXGiftModelPtr>& dataArr() const { return dataArr_; }

    void showViewWithAnimation();
    void hideWithAnimation();
    // Dispatch by the sender's tag: 1003 count list, 1002 send, 1001 recharge.
    void btnClicked(const ui::View& sender);
    void sendGift(const ui::View* sender);
    // "柯维币不足" for 1, "金币不足" otherwise, over the container.
    void sendGiftFailed(int64_t type);
    void changeCountListState();
    void hideList() {}
    void clickMaskView() { hideWithAnimation(); }

    // Passes touches on, then closes an open count list: a touch outside the list closes it.
    void touchesBegan(const std::vector<ui::Touch*>& touches) override;
    // A typed count keeps at most four characters; a fifth turns it into "9999".
    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range, const std::string& replacement) override;

    // The chosen gift (none at start) and the visible tile that shows it, if any.
    const KXGiftModelPtr& selectedGift() const { return selectedGift_; }
    std::shared_ptr<KXNewGiftCell> lastCell() const;
    // The count that a send uses, as its label reads.
    int64_t currentCount() const;

    const std::vector<std::string>& giftCountArr() const { return giftCountArr_; }
    const std::vector<std::string>& giftCountsArr() const { return giftCountsArr_; }

    std::shared_ptr<ui::View> containerView() const { return containerView_.lock(); }
    std::shared_ptr<ui::CollectionView> collectionView() const { return collectionView_.lock(); }
    std::shared_ptr<ui::View> funcView() const { return funcView_.lock(); }
    std::shared_ptr<ui::View> listMask() const { return listMask_.lock(); }
    std::shared_ptr<ui::Label> countLabel() const { return countLabel_.lock(); }
    std::shared_ptr<ui::Control> chooseCountBtn() const { return chooseCountBtn_.lock(); }
    std::shared_ptr<ui::ImageView> arrIcon() const { return arrIcon_.lock(); }
    std::shared_ptr<ui::Button> maskBtn() const { return maskBtn_.lock(); }
    std::shared_ptr<ui::TableView> giftCountListView() const { return giftCountListView_.lock(); }
    std::shared_ptr<ui::Button> sendButton() const { return sendButton_.lock(); }
    std::shared_ptr<ui::Button> rechargeButton() const { return rechargeButton_.lock(); }

private:
    class Grid;
    class CountList;
    friend class Grid;
    friend class CountList;

    void build();
    ui::Rect funcHomeFrame() const;
    void selectGiftAt(int index);
    void chooseCountAt(int row);
    void sendGiftNewAnimationEffert(int64_t num);
    void giftNewFlyAnimation(const std::shared_ptr<ui::ImageView>& gift, const std::shared_ptr<ui::View>& giftCountView,
                             ui::Point target);

    std::weak_ptr<KXNewGiftViewDelegate> delegate_;
    std::vector<KXGiftModelPtr> dataArr_;
    KXGiftModelPtr selectedGift_;
    int selectedIndex_ = -1;
    std::vector<std::string> giftCountArr_;
    std::vector<std::string> giftCountsArr_;

    std::shared_ptr<Grid> grid_;
    std::shared_ptr<CountList> countList_;
    std::weak_ptr<ui::View> containerView_;
    std::weak_ptr<ui::CollectionView> collectionView_;
    std::weak_ptr<ui::View> funcView_;
    std::weak_ptr<ui::View> listMask_;
    std::weak_ptr<ui::Label> countLabel_;
    std::weak_ptr<ui::Control> chooseCountBtn_;
    std::weak_ptr<ui::ImageView> arrIcon_;
    std::weak_ptr<ui::Button> maskBtn_;
    std::weak_ptr<ui::TableView> giftCountListView_;
    std::weak_ptr<ui::Button> sendButton_;
    std::weak_ptr<ui::Button> rechargeButton_;
};
