/*
 * Lays out one waiting firework as a picture, a thin divider and two lines of text, then refills
 * them from a model. The subviews are built in the constructor, so setModel can use them at any
 * time afterwards. The countdown text is redrawn when a model is set; no timer runs here, so the
 * caller has to set the model again to show a new number of seconds.
 */
#include "gifts/KXWaitFireworkCell.h"

#include "platform/ui/Screen.h"

namespace {
ui::Color lineColor() { return ui::Color::rgb(232, 232, 232); }
ui::Color secondsColor() { return ui::Color::rgb(0, 147, 246); }
}  // namespace

std::shared_ptr<KXWaitFireworkCell> KXWaitFireworkCell::create(const ui::Rect& frame) {
    return std::make_shared<KXWaitFireworkCell>(frame);
}

KXWaitFireworkCell::KXWaitFireworkCell(const ui::Rect& frame) : ui::View(frame) { addAllSubViews(); }

void KXWaitFireworkCell::addAllSubViews() {
    setBackgroundColor(ui::Color::black());
    layer().borderWidth = 0.5;
    layer().borderColor = lineColor();

    firework_ = ui::ImageView::create({20, 10, 37, 43});
    firework_->setImage(ui::Image::named("firework_2.png"));
    addSubview(firework_);

    // Positions follow from the picture's right edge: it ends at 57, the divider stands at 77 and
    // the text starts at 97.5.
    const double lineX = firework_->frame().maxX() + 20;
    auto line = ui::View::create({lineX, 10, 0.5, 44});
    line->setBackgroundColor(lineColor());
    addSubview(line);

    const double textX = line->frame().maxX() + 20;
    nameLabel_ = ui::Label::create({textX, 10, 200, 20});
    nameLabel_->setTextColor(ui::Color::whiteColor());
    nameLabel_->setFont(ui::Font::system(14));
    nameLabel_->setBackgroundColor(ui::Color::clear());
    addSubview(nameLabel_);

    timeLabel_ = ui::Label::create({textX, nameLabel_->frame().maxY() + 5, 200, 20});
    timeLabel_->setBackgroundColor(ui::Color::clear());
    timeLabel_->setPreferredMaxLayoutWidth(ui::Screen::main().longSide());
    // Stands in until the first model arrives, with the same fonts and colours for the number and
    // the closing words as timeText.
    ui::AttributedString placeholder;
    placeholder.append(" 300 ", ui::Font::system(18), secondsColor());
    placeholder.append("秒后点燃", ui::Font::system(14), ui::Color::lightGray());
    timeLabel_->setAttributedText(placeholder);
    addSubview(timeLabel_);
}

// Joins three runs so that the number alone is larger and blue. For 45 the middle run is " 45 ",
// its spaces setting it off from the words.
ui::AttributedString KXWaitFireworkCell::timeText(const std::string& tierName, int64_t lefttime) {
    ui::AttributedString text;
    text.append(tierName + "烟花将在", ui::Font::system(14), ui::Color::lightGray());
    text.append(" " + std::to_string(lefttime) + " ", ui::Font::system(18), secondsColor());
    text.append("秒后点燃", ui::Font::system(14), ui::Color::lightGray());
    return text;
}

void KXWaitFireworkCell::setModel(const KXFireWorkModelPtr& model) {
    model_ = model;
    // A null model clears model_ but leaves the last texts and picture on screen.
    if (!model) return;
    nameLabel_->setText(model->name + "的");
    // The position picks the picture as well as the tier name: 3 loads "firework_3.png".
    firework_->setImage(ui::Image::named("firework_" + std::to_string(model->pos) + ".png"));
    timeLabel_->setAttributedText(timeText(KXFireWorkModel::getFireworkName(model->pos), model->lefttime));
}
