#pragma once
// The full-screen gift panel's number keyboard: a "收起" button, then one row of eleven keys
// "1" … "9", "0" and delete. It only reports keys; the panel builds the number.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/View.h"

class KXPlayerFullKeyBoardDelegate {
public:
    virtual ~KXPlayerFullKeyBoardDelegate() = default;
    // A digit key: its text, one digit.
    virtual void fullKeyBoardSelectedWithCount(const std::string& digit) { (void)digit; }
    virtual void fullKeyBoardDeleteOne() {}
    virtual void fullKeyBoardBack() {}
};

class KXPlayerFullKeyBoard : public ui::View {
public:
    static constexpr int kKeyCount = 11;
    static constexpr double kBackWidth = 100;
    static std::shared_ptr<KXPlayerFullKeyBoard> create(const ui::Rect& frame);
    explicit KXPlayerFullKeyBoard(const ui::Rect& frame);  // use create()
    ~KXPlayerFullKeyBoard() override;
    std::string className() const override { return "KXPlayerFullKeyBoard"; }

    void setDelegate(std::weak_ptr<KXPlayerFullKeyBoardDelegate> d) { delegate_ = std::move(d); }
    void backBtnClicked();
    // Key i: 0..9 report numArr[i], 10 reports delete.
    void keyTapped(int index);

    const std::vector<std::string>& numArr() const { return numArr_; }
    std::shared_ptr<ui::CollectionView> collectionView() const { return collectionView_.lock(); }
    std::shared_ptr<ui::Button> backButton() const { return backButton_.lock(); }

private:
    class Keys;
    void build();

    std::weak_ptr<KXPlayerFullKeyBoardDelegate> delegate_;
    std::vector<std::string> numArr_{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    std::shared_ptr<Keys> keys_;
    std::weak_ptr<ui::CollectionView> collectionView_;
    std::weak_ptr<ui::Button> backButton_;
};
