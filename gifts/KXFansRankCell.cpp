/*
 * Builds a row's views once in the constructor and refills them each time the table reuses the
 * cell. setBadgeName and setFansInfo only write texts, colours and the medal picture, while
 * setRank may show or hide the place label and so ends in layoutRow. That method places the medal
 * and the nickname from left to right between the place label and the fixed score label.
 */
#include "gifts/KXFansRankCell.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

namespace {
constexpr double kMedalWidth = 42;
constexpr double kMedalHeight = 18;

// Taking the longer side gives the same width in portrait and landscape: a screen of 812 by 375
// yields 0.34 * 812 = 276.08 either way.
double panelWidth() {
    ui::Rect b = ui::Screen::main().bounds();
    return 0.34 * std::max(b.width(), b.height());
}

// strtol reads leading digits and gives 0 for text without any, so "12a" is 12 and "" is 0. The
// clamp turns "-3" into 0 and "150" into 99, which keeps the number in a medal name at two digits.
int32_t levelValue(const std::string& text) {
    long v = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(v, 0, 99));
}
}  // namespace

KXFansRankCell::KXFansRankCell(ui::TableViewCellStyle style, const std::string& reuseId)
    : ui::TableViewCell(style, reuseId) {
    setBackgroundColor(ui::Color::clear());
    const double W = panelWidth();
    const double H = getCellHeight();

    rankLabel = ui::Label::create({10, 0, 25, H});
    rankLabel->setFont(ui::Font::italicSystem(16));
    rankLabel->setTextColor(ui::Color::rgb(255, 128, 0));
    contentView()->addSubview(rankLabel);

    badgeImageView = ui::ImageView::create({10, (H - kMedalHeight) / 2, kMedalWidth, kMedalHeight});
    contentView()->addSubview(badgeImageView);
    badgeLabel = ui::Label::create({0, 0, 35, kMedalHeight});
    badgeLabel->setFont(ui::Font::system(12));
    badgeLabel->setTextColor(ui::Color::whiteColor());
    badgeLabel->setTextAlignment(ui::TextAlignment::Center);
    badgeImageView->addSubview(badgeLabel);

    closeLabel = ui::Label::create({W - 100, 0, 90, H});
    closeLabel->setFont(ui::Font::system(12));
    closeLabel->setTextColor(ui::Color::gray());
    closeLabel->setTextAlignment(ui::TextAlignment::Right);
    contentView()->addSubview(closeLabel);

    nickName = ui::Label::create();
    nickName->setFont(ui::Font::system(14));
    nickName->setTextColor(ui::Color::black());
    nickName->setTextAlignment(ui::TextAlignment::Left);
    contentView()->addSubview(nickName);

    auto line = ui::View::create({10, H - 0.5, W - 20, 0.5});
    line->setBackgroundColor(ui::Color::rgb(236, 236, 236));
    contentView()->addSubview(line);
    // Must come last, because layoutRow reads the frames of rankLabel and closeLabel and moves the
    // medal and nickname views.
    layoutRow();
}

ui::Color KXFansRankCell::getFansTitleColor(int32_t level) {
    return level > 6 ? ui::Color::whiteColor() : ui::Color::white(0.4, 1);
}

std::string KXFansRankCell::medalImageName(int32_t level) {
    char name[32];
    std::snprintf(name, sizeof name, "ic_medal_%02d", static_cast<int>(level));
    return name;
}

void KXFansRankCell::setBadgeName(const std::string& name) {
    badgeName = name;
    badgeLabel->setText(name);
}

void KXFansRankCell::setFansInfo(const std::shared_ptr<KXFansInfo>& info) {
    fansInfo = info;
    const KXFansInfo empty;
    // A null info falls back to a default fan, so a reused row has its former nickname, score and
    // medal overwritten.
    const KXFansInfo& fan = info ? *info : empty;
    const int32_t level = levelValue(fan.level);
    badgeImageView->setImage(ui::Image::named(medalImageName(level)));
    badgeLabel->setText(badgeName);
    badgeLabel->setTextColor(getFansTitleColor(level));
    nickName->setText(fan.nickname);
    closeLabel->setText(fan.score + "亲密度");
}

void KXFansRankCell::setRank(int64_t r) {
    rank = r;
    if (r >= 0 && r < 3) {
        char text[8];
        // r is 0 to 2 here, so the text is "01" to "03" and fits the buffer.
        std::snprintf(text, sizeof text, "%02ld", static_cast<long>(r + 1));
        rankLabel->setText(text);
        rankLabel->setHidden(false);
    } else {
        rankLabel->setHidden(true);
    }
    layoutRow();
}

void KXFansRankCell::layoutRow() {
    const double H = getCellHeight();
    // With the place shown the medal starts at 10 + 25 = 35 and the nickname at 35 + 42 + 5 = 82;
    // with it hidden they start at 10 and 57.
    const double medalX = rankLabel->isHidden() ? 10 : rankLabel->frame().maxX();
    badgeImageView->setFrame({medalX, (H - kMedalHeight) / 2, kMedalWidth, kMedalHeight});
    const double nickX = badgeImageView->frame().maxX() + 5;
    // The nickname ends 10 points before the score label. For a panel width of 276.08 that is
    // 166.08, leaving 84.08 beside a shown place; the max keeps a narrow panel from giving a
    // negative width.
    nickName->setFrame({nickX, 0, std::max(0.0, closeLabel->frame().x() - 10 - nickX), H});
}
