#pragma once
// The room tile's look, shared by the tile view and the older base cell: the views of one
// tile, how they are laid out against the tile's height, and how an item fills them.
#include <memory>
#include <string>

#include "browse/KXRoomItem.h"
#include "platform/ui/Color.h"

namespace ui {
class ImageView;
class Label;
class View;
}  // namespace ui

namespace KXRoomTile {

inline const ui::Color kGreyText = ui::Color::rgb(143, 143, 143);
inline const ui::Color kHighlightBorder = ui::Color::rgb(255, 187, 0);
inline const ui::Color kBaseCoverBorder = ui::Color::rgb(217, 217, 217);
inline constexpr const char* kPlaceholder = "load_img_icon";

struct Views {
    std::weak_ptr<ui::ImageView> roomImgView, anchorImgView, audienceNumImgView, highlightView;
    std::weak_ptr<ui::Label> roomTitleLabel, audienceNumLabel, anchorNameLabel;
    // The cover picture wanted now (a reused tile may get an answer for its previous item).
    std::shared_ptr<std::string> coverURL = std::make_shared<std::string>();
};

// Adds the tile's views to container and constrains them to its height; the highlight tip
// only when asked (the base cell has none).
Views build(ui::View& container, bool withHighlightTip);
// Fills the views from item; the cover keeps the placeholder until its picture arrives and
// ignores a picture that comes back for a previous item.
void fill(const Views& views, const KXRoomItem& item);
// The viewer count as shown: online read as an integer, then the app's count format.
std::string viewerText(const KXRoomItem& item);

}  // namespace KXRoomTile
