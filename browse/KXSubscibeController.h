#pragma once
// The anchors the signed-in user follows: the live ones as room tiles under "正在直播", then
// the others as avatar tiles under "未开播"; a tap opens the room. The first child of the
// mine page. The kind of tile follows the section's place, not its title.
#include <memory>
#include <vector>

#include "browse/KXRoomSectionBaseModel.h"
#include "browse/KXUserListController.h"

class KXSubscibeController : public KXUserListController {
public:
    static constexpr const char* kRoomLabel = "订阅主播";

    explicit KXSubscibeController(double height) : KXUserListController(height, "me_nosubscribe") {}
    static std::shared_ptr<KXSubscibeController> initWithHeight(double height) {
        return std::make_shared<KXSubscibeController>(height);
    }

    // Live rooms (status 4) first, then the others, each in list order and only when not empty.
    static std::vector<KXRoomSectionBaseModel> sortFollowList(const std::vector<KXRoomItemPtr>* list);

    const std::vector<KXRoomSectionBaseModel>& dataes() const { return dataes_; }

    int numberOfSections(ui::CollectionView&) override;
    int numberOfItems(ui::CollectionView&, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItem(ui::CollectionView&, const ui::IndexPath&) override;
    std::shared_ptr<ui::CollectionReusableView> viewForSupplementaryElement(ui::CollectionView&,
                                                                            const std::string& kind,
                                                                            const ui::IndexPath&) override;
    ui::Size sizeForItem(ui::CollectionView&, const ui::IndexPath&) override;
    double minimumInteritemSpacingForSection(ui::CollectionView&, int section) override;
    void didSelectItem(ui::CollectionView&, const ui::IndexPath&) override;

protected:
    void requestList(KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure) override;
    void showStoredList(const KXUser& user) override;
    bool takeReply(const Json::Value& reply, KXUser* user) override;
    void clearSections() override { dataes_.clear(); }
    bool hasSections() const override { return !dataes_.empty(); }
    void setupGrid(ui::CollectionView& grid) override;

private:
    const KXRoomItemPtr* itemAt(const ui::IndexPath& ip) const;
    std::vector<KXRoomSectionBaseModel> dataes_;
};
