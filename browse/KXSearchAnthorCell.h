#pragma once
// The cell of the anchor search grid: avatar, the name after a gender mark, the followers and
// whether the anchor is live.
#include <memory>
#include <string>

#include "browse/KXSearchAnchor.h"
#include "platform/ui/CollectionView.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class KXSearchAnthorCell : public ui::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "KXSearchAnthorCell";
    explicit KXSearchAnthorCell(const ui::Rect& frame = {});
    std::string className() const override { return "KXSearchAnthorCell"; }

    const KXSearchAnchorPtr& model() const { return model_; }
    void setModel(KXSearchAnchorPtr result);
    std::shared_ptr<ui::ImageView> icon() const { return icon_.lock(); }
    std::shared_ptr<ui::Label> nameLabel() const { return nameLabel_.lock(); }
    std::shared_ptr<ui::Label> followsLabel() const { return followsLabel_.lock(); }
    std::shared_ptr<ui::Label> stateLabel() const { return stateLabel_.lock(); }
    void layoutSubviews() override;

    // "休息中" for status 0 and -1, else "直播中".
    static std::string stateText(int64_t status);
    // The gender mark: male for "1", female for anything else.
    static std::string genderImage(const std::string& gender);

private:
    KXSearchAnchorPtr model_;
    std::weak_ptr<ui::ImageView> icon_;
    std::weak_ptr<ui::Label> nameLabel_, followsLabel_, stateLabel_;
    std::shared_ptr<std::string> avatarURL_ = std::make_shared<std::string>();
};
