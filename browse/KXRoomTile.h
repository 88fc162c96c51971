#pragma once
// The room tile's look, shared by the tile view and the older base cell: the views of one
// tile, how they are laid out against the tile's height, and how an item fills them.
#include <memory>
#include <string>

#include "browse/KXRoomItem.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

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
// The picture at url into view (the placeholder until it arrives); wanted holds the url the
// view waits for, so a reused view drops an answer that comes back for an earlier url.
void loadImage(const std::shared_ptr<ui::ImageView>& view, const std::shared_ptr<std::string>& wanted,
               const std::string& url, std::shared_ptr<ui::Image> placeholder);
// The cover from url (the placeholder until it arrives; a late answer for another url is dropped).
void loadCover(const Views& views, const std::string& url);
// The count label's text, the label sized to it.
void setCount(const Views& views, const std::string& text);
// The viewer count as shown: online read as an integer, then the app's count format.
std::string viewerText(const KXRoomItem& item);

}  // namespace KXRoomTile
