#pragma once
// The room's partner-game gift-pack side panel: the viewer's packs as tiles, a claim button for
// the chosen one and the activity's rules. Its owner hands it the game's name and the pack list
// and sets recieveBlk (which opens the account page). Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gifts/KXBaseFuncView.h"
#include "gifts/KXPresentCell.h"
#include "gifts/KXPresentInfo.h"
#include "platform/ui/Button.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"

class KXPresentView : public KXBaseFuncView, public ui::CollectionViewDataSource, public ui::CollectionViewDelegate {
public:
    static constexpr const char* kDefaultGame = "霜河令";
    static constexpr const char* kSucceedNotification = "recievePresentSucceed";
    static constexpr const char* kChooseText = "请选择要领取的礼包";
    static constexpr const char* kReceivedText = "您已经领过该礼包";
    static constexpr int kEmptyTiles = 4;

    static std::shared_ptr<KXPresentView> create(const ui::Rect& frame);
    explicit KXPresentView(const ui::Rect& frame);  // use create()
    ~KXPresentView() override;
    std::string className() const override { return "KXPresentView"; }

    void setGameName(const std::string& name);
    const std::string& gameName() const { return gameName_; }
    // The three lines of rules for a game name.
    static std::string rulesText(const std::string& game);
    // Stores the list and reloads the grid; the chosen pack stays chosen while a pack with its
    // needed time is listed.
    void updateSubviewsWithModels(std::vector<KXPresentInfoPtr> list);
    // The claimed pack (the one with that needed time, else the chosen one) is marked received;
    // nothing when it is no longer listed.
    void refreshUI(const std::string& level = "");
    void recievePresent();
    void back() { hideWithAnimation(); }

    // The chosen pack (null: none, or an empty tile).
    KXPresentInfoPtr selectedPresent() const { return selected_; }

    // --- grid
    int numberOfItems(ui::CollectionView&, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView& grid, const ui::IndexPath& ip) override;
    void didSelectItem(ui::CollectionView&, const ui::IndexPath& ip) override;

    std::function<void(const std::string& needTime)> recieveBlk;
    std::vector<KXPresentInfoPtr> dataArr;
    std::shared_ptr<ui::CollectionView> mainCollectionView;
    std::shared_ptr<ui::Button> recieveBtn;
    std::shared_ptr<ui::Label> bottomContentLabel;

private:
    void setupSubviews();
    std::string gameName_;
    KXPresentInfoPtr selected_;
};
