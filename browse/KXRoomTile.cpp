/*
 * Builds the views of a room tile inside a given container, then fills them from a room item,
 * again each time the tile is reused. build returns a Views whose view pointers are weak, so the
 * container keeps the views alive and the filling functions skip one that is gone. fill sends the
 * cover through loadCover to loadImage, and the viewer count through viewerText to setCount.
 * Copies of a Views share one coverURL string, which is how a late download learns what the tile
 * wants now.
 */
#include "browse/KXRoomTile.h"

#include "app/net/HttpTool.h"
#include "app/ui/KXString.h"
#include "platform/base/ModelMap.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"

namespace KXRoomTile {

namespace {
// Height of the icon row, and of the title row above it, as a share of the container's height. In
// a container 200 high each row takes 24, which leaves 152 for the cover.
constexpr double kIconRatio = 0.12;
}

Views build(ui::View& container, bool withHighlightTip) {
    Views v;
    auto cover = ui::ImageView::create();
    cover->setIdentifier("roomImgView");
    cover->setImage(ui::Image::named(kPlaceholder));
    cover->setClipsToBounds(true);
    auto title = ui::Label::create();
    title->setIdentifier("roomTitleLabel");
    title->setTextColor(ui::Color::black());
    title->setFont(ui::Font::system(13));
    title->setTextAlignment(ui::TextAlignment::Left);
    auto anchorIcon = ui::ImageView::create();
    anchorIcon->setIdentifier("anchorImgView");
    anchorIcon->setImage(ui::Image::named("icon_room_male"));
    anchorIcon->setContentMode(ui::ContentMode::Center);
    auto audienceIcon = ui::ImageView::create();
    audienceIcon->setIdentifier("audienceNumImgView");
    audienceIcon->setImage(ui::Image::named("room_audience.png"));
    audienceIcon->setContentMode(ui::ContentMode::Center);
    auto count = ui::Label::create();
    count->setIdentifier("audienceNumLabel");
    count->setTextColor(kGreyText);
    count->setFont(ui::Font::system(10));
    count->setTextAlignment(ui::TextAlignment::Right);
    auto name = ui::Label::create();
    name->setIdentifier("anchorNameLabel");
    name->setTextColor(kGreyText);
    name->setFont(ui::Font::system(10));
    name->setTextAlignment(ui::TextAlignment::Left);

    for (const std::shared_ptr<ui::View>& view :
         std::initializer_list<std::shared_ptr<ui::View>>{cover, title, anchorIcon, audienceIcon, count, name}) {
        container.addSubview(view);
    }

    // The layout is stacked from the bottom: the icon fixes the lowest row, the title sits on the
    // icon with the same height, and the cover gets whatever remains above the title.
    ui::make(anchorIcon).left().bottom().equalTo(&container);
    ui::make(anchorIcon).width().height().equalTo(ui::heightOf(&container)).multipliedBy(kIconRatio);
    ui::make(title).left().right().equalTo(&container);
    ui::make(title).bottom().equalTo(ui::topOf(anchorIcon));
    ui::make(title).height().equalTo(ui::heightOf(anchorIcon));
    ui::make(cover).left().right().top().equalTo(&container);
    ui::make(cover).bottom().equalTo(ui::topOf(title));
    ui::make(count).right().equalTo(&container);
    ui::make(count).centerY().height().equalTo(anchorIcon);
    // Only a starting width, which setCount replaces through ui::update. Until then the audience
    // icon, tied to the count's left edge, sits at the container's right edge.
    ui::make(count).width().equalTo(0.0);
    ui::make(audienceIcon).right().equalTo(ui::leftOf(count));
    ui::make(audienceIcon).centerY().width().height().equalTo(anchorIcon);
    ui::make(name).left().equalTo(ui::rightOf(anchorIcon));
    // The name has no width of its own: it gets the space between the two icons, so a longer count
    // shortens it.
    ui::make(name).right().equalTo(ui::leftOf(audienceIcon));
    ui::make(name).centerY().height().equalTo(anchorIcon);

    if (withHighlightTip) {
        // The tip's place is ours to choose: over the cover's top-left corner, as tall as the
        // icon row and three times as wide.
        auto tip = ui::ImageView::create();
        tip->setIdentifier("highlightView");
        tip->setImage(ui::Image::named("icon_hightlight_tip.png"));
        tip->setHidden(true);
        container.addSubview(tip);
        ui::make(tip).left().top().equalTo(&container);
        ui::make(tip).height().equalTo(ui::heightOf(&container)).multipliedBy(kIconRatio);
        ui::make(tip).width().equalTo(ui::heightOf(&container)).multipliedBy(kIconRatio * 3);
        // Stays empty when no tip is asked for, and fill relies on that to decide whether the
        // cover's border is its to set.
        v.highlightView = tip;
    }
    v.roomImgView = cover;
    v.roomTitleLabel = title;
    v.anchorImgView = anchorIcon;
    v.audienceNumImgView = audienceIcon;
    v.audienceNumLabel = count;
    v.anchorNameLabel = name;
    return v;
}

std::string viewerText(const KXRoomItem& item) {
    int64_t online = 0;
    // A value that can't be read as an integer counts as 0, so the label still shows a number.
    if (!base::jsonToInt64(Json::Value(item.online), online)) online = 0;
    return KX::getNumberFormat(online);
}

void loadImage(const std::shared_ptr<ui::ImageView>& view, const std::shared_ptr<std::string>& wanted,
               const std::string& url, std::shared_ptr<ui::Image> placeholder) {
    if (!view || !wanted) return;
    // Weak on both sides, so a running download doesn't keep a discarded view or its wanted string
    // alive.
    std::weak_ptr<ui::ImageView> weakView = view;
    std::weak_ptr<std::string> weakWanted = wanted;
    *wanted = url;
    // wanted is set before the request starts, so each answer is compared with the newest url. If
    // a view asks for A and then for B, the answer for A finds B in wanted and is dropped,
    // whichever arrives first.
    HttpTool::downloadImage(url, std::move(placeholder), [weakView, weakWanted, url](std::shared_ptr<ui::Image> image, bool) {
        auto v = weakView.lock();
        auto w = weakWanted.lock();
        if (v && w && *w == url) v->setImage(image);
    });
}

void loadCover(const Views& views, const std::string& url) {
    loadImage(views.roomImgView.lock(), views.coverURL, url, ui::Image::named(kPlaceholder));
}

void setCount(const Views& views, const std::string& text) {
    auto count = views.audienceNumLabel.lock();
    if (!count) return;
    count->setText(text);
    // The measuring box is far larger than any tile, so the width is that of the unwrapped text.
    double width = ui::TextMeasure::size(count->text(), count->font(), {1e6, 1e6}).width;
    ui::update(count).width().equalTo(width);
    // The new width also moves the audience icon and the end of the name, so the parent has to lay
    // out again.
    if (auto parent = count->superview()) parent->setNeedsLayout();
}

void fill(const Views& views, const KXRoomItem& item) {
    loadCover(views, item.spic);
    if (auto name = views.anchorNameLabel.lock()) name->setText(item.nickname);
    if (auto title = views.roomTitleLabel.lock()) title->setText(item.title);

    bool highlighted = item.highlight == 1;
    if (auto tip = views.highlightView.lock()) tip->setHidden(!highlighted);
    if (auto cover = views.roomImgView.lock()) {
        if (views.highlightView.lock()) {  // the tile view; the base cell keeps its own border
            // Both cases are written out, so a reused tile loses the border left by a highlighted
            // item.
            cover->layer().borderWidth = highlighted ? 1 : 0;
            cover->layer().borderColor = highlighted ? kHighlightBorder : ui::Color::clear();
        }
    }
    setCount(views, viewerText(item));
}

}  // namespace KXRoomTile
