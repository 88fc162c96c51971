#pragma once
// The landscape gift panel's preset count list: "1" … "1314" and "自定义" sliding up from the
// bottom edge of the player, over a clear backdrop that dismisses it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gifts/KXPlayerGiftProtocal.h"
#include "platform/ui/TableView.h"
#include "platform/ui/View.h"

class KXPlayerGiftUserDefView : public ui::View {
public:
    static constexpr double kListWidth = 80;
    static std::shared_ptr<KXPlayerGiftUserDefView> create(const ui::Rect& frame);
    explicit KXPlayerGiftUserDefView(const ui::Rect& frame);  // use create()
    ~KXPlayerGiftUserDefView() override;
    std::string className() const override { return "KXPlayerGiftUserDefView"; }

    void setDelegate(std::weak_ptr<KXPlayerGiftProtocal> d) { delegate_ = std::move(d); }
    // Both take 0.2 s when animated; the block runs at the end.
    void showWithAnimation(bool animated, std::function<void()> completion = {});
    // Ends by telling the delegate playerGiftBgClick with this picker.
    void hideWithAnimation(bool animated, std::function<void()> completion = {});
    void bgClick() { hideWithAnimation(true); }
    void rowTapped(int row);

    const std::vector<std::string>& numDatas() const { return numDatas_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::View>& bg() const { return bg_; }
    double bottomH = 0;

private:
    class Rows;
    void build();
    double listHeight() const;

    std::weak_ptr<KXPlayerGiftProtocal> delegate_;
    std::vector<std::string> numDatas_{"1", "10", "25", "233", "520", "1314", "自定义"};
    std::shared_ptr<Rows> rows_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::View> bg_;
};
