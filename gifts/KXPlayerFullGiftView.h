#pragma once
// The gift panel of the full-screen player: a row of the room's gifts, the viewer's balances,
// the chosen gift with its price, eight count presets ("自定义" opens a number keyboard for
// 1 to 9999) and "赠送". A send flies the gift's picture to the middle of the father view
// with a combo counter, then hands gift and count to the room page through sendGiftHandle;
// the room page checks the balance and sends.
//
// It lies 210 pt high just below the screen: openPanel() lifts its upper 150 pt into view,
// "自定义" lifts it 60 pt more so the keyboard shows, and handleTapOutside() (the player's tap
// outside the panel) closes the keyboard first, the panel next.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gifts/KXGiftModel.h"
#include "gifts/KXPlayerFullKeyBoard.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class KXFullGiftCell;

class KXPlayerFullGiftView : public ui::View, public KXPlayerFullKeyBoardDelegate {
public:
    using SendGiftHandle = std::function<void(const KXGiftModelPtr& gift, int64_t count)>;
    static constexpr double kHeight = 210;
    static constexpr double kVisibleHeight = 150;
    static constexpr double kKeyboardHeight = 60;
    static constexpr int64_t kMaxCount = 9999;
    static constexpr const char* kCustomCount = "自定义";
    static constexpr const char* kCustomPrompt = "  请点击下方键盘输入个数";

    // Where the host keeps it while closed: just below the screen, as wide as its long side.
    static ui::Rect restingFrame();
    // Builds the panel hidden; fatherView (the player view) takes the flying picture and the
    // combo counter. A signed-in viewer's stored balances fill the balance line.
    static std::shared_ptr<KXPlayerFullGiftView> create(const ui::Rect& frame, const std::shared_ptr<ui::View>& fatherView);
    KXPlayerFullGiftView(const ui::Rect& frame, const std::shared_ptr<ui::View>& fatherView);  // use create()
    ~KXPlayerFullGiftView() override;
    std::string className() const override { return "KXPlayerFullGiftView"; }

    // Keeps the list and reloads the row. The chosen gift stays chosen while a gift with its
    // id is listed.
    void setGiftArr(std::vector<KXGiftModelPtr> gifts);
    const std::vector<KXGiftModelPtr>& giftArr() const { return giftArr_; }
    void updateGiftInfo(const KXGiftModelPtr& gift);
    void updateAccountInfo(int64_t gold, int64_t coin);
    SendGiftHandle sendGiftHandle;

    // --- what the host calls
    void openPanel();
    void closePanel();
    void handleTapOutside();
    bool isCustomKbShow() const { return isCustomKbShow_; }

    // --- the send button and the count controls
    void sendFullGift();
    void selectGiftAt(int index);
    void selectCountAt(int index);
    void fullKeyBoardSelectedWithCount(const std::string& digit) override;
    void fullKeyBoardDeleteOne() override;
    void fullKeyBoardBack() override;

    static ui::AttributedString getAccountInfoAttrString(const std::string& gold, const std::string& coin);
    static ui::AttributedString getGiftInfoAttrString(const std::string& name, const std::string& price);
    static ui::AttributedString getCustomCountAttrString(const std::string& digits);

    const KXGiftModelPtr& currentGiftModel() const { return currentGiftModel_; }
    const std::string& currentCount() const { return currentCount_; }
    const std::string& btnCurrentCount() const { return btnCurrentCount_; }
    const std::vector<std::string>& countArr() const { return countArr_; }
    // The visible tile of the chosen gift, if any.
    std::shared_ptr<KXFullGiftCell> selectedGiftCell() const;

    std::shared_ptr<ui::Label> accountInfoLabel() const { return accountInfoLabel_.lock(); }
    std::shared_ptr<ui::Label> giftInfoLabel() const { return giftInfoLabel_.lock(); }
    std::shared_ptr<ui::Label> customCountLabel() const { return customCountLabel_.lock(); }
    std::shared_ptr<ui::CollectionView> giftCollectionView() const { return giftCollectionView_.lock(); }
    std::shared_ptr<ui::CollectionView> giftCountCollectionView() const { return giftCountCollectionView_.lock(); }
    std::shared_ptr<ui::Button> sendButton() const { return sendButton_.lock(); }
    std::shared_ptr<KXPlayerFullKeyBoard> keyBoard() const { return keyBoard_.lock(); }

    // Leading decimal digits of a count text; 0 for none ("自定义", "").
    static int64_t integerValue(const std::string& text);

private:
    class Gifts;
    class Counts;
    friend class Gifts;

    void build();
    void showCustomCount();
    void moveBy(double dy, std::function<void()> done);
    void sendGiftAnimation(int64_t count);
    void loadPicture(KXFullGiftCell& cell, const KXGiftModelPtr& gift);

    std::weak_ptr<ui::View> fatherView_;
    std::vector<KXGiftModelPtr> giftArr_;
    KXGiftModelPtr currentGiftModel_;
    int selectedIndex_ = -1;
    bool isCustomKbShow_ = false;
    std::string currentCount_;
    std::string btnCurrentCount_ = "1";
    std::vector<std::string> countArr_{"1314", "520", "233", "66", "25", "10", "1", kCustomCount};
    // The picture each tile waits for: a late answer for a gift the tile no longer shows is dropped.
    std::unordered_map<const KXFullGiftCell*, std::shared_ptr<std::string>> wantedPictures_;

    std::shared_ptr<Gifts> gifts_;
    std::shared_ptr<Counts> counts_;
    std::weak_ptr<ui::Label> accountInfoLabel_;
    std::weak_ptr<ui::Label> giftInfoLabel_;
    std::weak_ptr<ui::Label> customCountLabel_;
    std::weak_ptr<ui::CollectionView> giftCollectionView_;
    std::weak_ptr<ui::CollectionView> giftCountCollectionView_;
    std::weak_ptr<ui::Button> sendButton_;
    std::weak_ptr<KXPlayerFullKeyBoard> keyBoard_;
};
