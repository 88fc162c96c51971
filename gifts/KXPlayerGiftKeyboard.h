#pragma once
// The landscape gift panel's number pad: one row of keys "1" … "9", "0" and delete above
// the player's bottom bar. It builds the number itself (at most 9999) and reports it after
// every key; a tap outside the keys reports the pad as dismissed.
#include <cstdint>
#include <memory>

#include "gifts/KXPlayerGiftProtocal.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/View.h"

class KXPlayerGiftKeyboard : public ui::View {
public:
    static constexpr int kKeyCount = 11;
    static constexpr int64_t kMaxNum = 9999;
    static std::shared_ptr<KXPlayerGiftKeyboard> create(const ui::Rect& frame);
    explicit KXPlayerGiftKeyboard(const ui::Rect& frame);  // use create()
    ~KXPlayerGiftKeyboard() override;
    std::string className() const override { return "KXPlayerGiftKeyboard"; }

    void setDelegate(std::weak_ptr<KXPlayerGiftProtocal> d) { delegate_ = std::move(d); }
    // Both forget the number typed so far.
    void show();
    void hide();
    void bgClick();
    // Key 0..9 appends the digit (i + 1) mod 10, key 10 drops the last digit.
    void keyTapped(int index);
    int64_t currentNum() const { return currentNum_; }
    std::shared_ptr<ui::CollectionView> collectionView() const { return collectionView_.lock(); }

private:
    class Keys;
    void build();

    std::weak_ptr<KXPlayerGiftProtocal> delegate_;
    int64_t currentNum_ = 0;
    std::shared_ptr<Keys> keys_;
    std::weak_ptr<ui::CollectionView> collectionView_;
};
