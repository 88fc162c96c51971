#pragma once
// A followed anchor who is not live: the avatar, the name and "<count>人订阅".
#include <memory>
#include <string>

#include "browse/KXRoomItem.h"
#include "platform/ui/CollectionView.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class KXSubscibeAnchorCell : public ui::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "KXSubscibeAnchorCellID";
    static constexpr double kAvatarSide = 76, kLabelHeight = 20;
    explicit KXSubscibeAnchorCell(const ui::Rect& frame = {});
    std::string className() const override { return "KXSubscibeAnchorCell"; }

    std::shared_ptr<ui::ImageView> avatarImg;
    std::shared_ptr<ui::Label> nickName;
    std::shared_ptr<ui::Label> followNum;
    const KXRoomItemPtr& roomItem() const { return roomItem_; }
    void setRoomItem(KXRoomItemPtr item);
    void layoutSubviews() override;
    // "%@人订阅" with the count format of follows read as an integer.
    static std::string followText(const KXRoomItem& item);

private:
    KXRoomItemPtr roomItem_;
    std::shared_ptr<std::string> avatarURL_ = std::make_shared<std::string>();
};
