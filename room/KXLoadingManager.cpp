/*
 * Builds the backdrop, three panels and the toast once, then shows at most one panel at a time
 * over the view it is attached to. The show and hide calls queue a state on the main loop, and
 * apply() turns it into visibility, animation and label layout for all the panels together, so
 * none is left over from an earlier state. The toast stands apart: showMessage() changes it
 * directly and a state change doesn't clear it. Attach first, because that sizes the backdrop on
 * which the toast is centred.
 */
#include "room/KXLoadingManager.h"

#include "platform/base/Dispatch.h"
#include "platform/ui/Animation.h"
#include "platform/ui/TextLayout.h"

namespace {

// With all four margins flexible and neither width nor height, a view keeps its size and its
// relative place when the parent is resized.
constexpr unsigned kFlexibleMargins =
    ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin | ui::FlexibleBottomMargin;
const ui::Color kLabelColor = ui::Color::rgb(200, 200, 200);
const ui::Font kPanelFont = ui::Font::boldSystem(16);

std::shared_ptr<ui::Label> makePanelLabel(const std::string& text) {
    auto label = ui::Label::create();
    label->setBackgroundColor(ui::Color::clear());
    label->setFont(kPanelFont);
    label->setTextColor(kLabelColor);
    label->setText(text);
    label->setAutoresizingMask(kFlexibleMargins);
    const ui::Size size = ui::TextMeasure::size(text, kPanelFont, {ui::TextMeasure::kUnbounded, 30});
    label->setFrame({0, 0, size.width, 30});
    return label;
}

// Numbers start at 0, so the prefix indicator_ with a count of 12 loads indicator_0.png to
// indicator_11.png.
std::vector<ui::ImagePtr> frames(const char* prefix, int count) {
    std::vector<ui::ImagePtr> images;
    for (int i = 0; i < count; ++i) images.push_back(ui::Image::named(prefix + std::to_string(i) + ".png"));
    return images;
}

}  // namespace

KXLoadingManager& KXLoadingManager::sharedKXLoadingManager() {
    // Never deleted, so the this pointer in blocks still queued on the main loop stays valid.
    static KXLoadingManager* manager = new KXLoadingManager();  // lives for the whole run
    return *manager;
}

KXLoadingManager::KXLoadingManager() {
    bg_ = ui::View::create();
    bg_->setBackgroundColor(ui::Color::black().withAlpha(0.5));
    bg_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);

    firstLoading_ = ui::View::create({0, 0, 82.5, 87.5});
    firstLoading_->setBackgroundColor(ui::Color::clear());
    firstLoading_->setAutoresizingMask(kFlexibleMargins);
    firstImageView_ = ui::ImageView::create({0, 0, 82.5, 87.5});
    firstImageView_->setAutoresizingMask(kFlexibleMargins);
    firstImageView_->animationImages = frames("indicator_", 12);
    firstImageView_->animationDuration = 1.0;
    firstLoading_->addSubview(firstImageView_);
    firstLabel_ = makePanelLabel(kFirstLoadingText);
    firstLoading_->addSubview(firstLabel_);

    loading_ = ui::View::create({0, 0, 80, 80});
    loading_->setBackgroundColor(ui::Color::clear());
    loading_->setAutoresizingMask(kFlexibleMargins);
    indicator_ = ui::ActivityIndicatorView::create(ui::ActivityIndicatorStyle::WhiteLarge);
    indicator_->setFrame({0, 0, 80, 80});
    indicator_->setHidesWhenStopped(true);
    indicator_->setAutoresizingMask(kFlexibleMargins);
    loading_->addSubview(indicator_);
    loadingLabel_ = makePanelLabel(kLoadingText);
    loadingLabel_->setTextAlignment(ui::TextAlignment::Center);
    loadingLabel_->layer().cornerRadius = 5;
    loadingLabel_->setClipsToBounds(true);
    loading_->addSubview(loadingLabel_);

    loadingError_ = ui::View::create({0, 0, 55, 60});
    loadingError_->setBackgroundColor(ui::Color::clear());
    loadingError_->setAutoresizingMask(kFlexibleMargins);
    errorImageView_ = ui::ImageView::create({0, 0, 55, 60});
    errorImageView_->setAutoresizingMask(kFlexibleMargins);
    errorImageView_->animationImages = frames("fail_anim_", 11);
    errorImageView_->animationDuration = 1.0;
    loadingError_->addSubview(errorImageView_);
    errorLabel_ = makePanelLabel(kDefaultErrorText);
    errorLabel_->setTextAlignment(ui::TextAlignment::Center);
    errorLabel_->layer().cornerRadius = 5;
    errorLabel_->setClipsToBounds(true);
    loadingError_->addSubview(errorLabel_);

    tipsLabel_ = ui::Label::create({0, 0, 130, 40});
    tipsLabel_->setBackgroundColor(ui::Color::black().withAlpha(0.8));
    tipsLabel_->setTextColor(ui::Color::whiteColor());
    tipsLabel_->setFont(ui::Font::system(20));
    tipsLabel_->setTextAlignment(ui::TextAlignment::Center);
    tipsLabel_->layer().cornerRadius = 5;
    tipsLabel_->setClipsToBounds(true);
    tipsLabel_->setAutoresizingMask(kFlexibleMargins);
    // Starts transparent rather than hidden, because showMessage() only works on the alpha.
    tipsLabel_->setAlpha(0);
}

void KXLoadingManager::addWithParentView(const std::shared_ptr<ui::View>& parent) {
    // firstLoading_ stands for the whole set: if it is in the parent, nothing is added or laid out
    // again. removeAll() takes it out, so the next attach runs in full even for the same parent.
    if (parent && !parent->containsSubview(firstLoading_.get())) {
        bg_->setFrame(parent->bounds());
        // The order sets the stacking, with the backdrop at the bottom and the toast on top.
        for (const auto& view : {bg_, firstLoading_, loading_, loadingError_, std::shared_ptr<ui::View>(tipsLabel_)})
            parent->addSubview(view);
        const ui::Rect frame = parent->frame();
        // Lies 11 points above the true middle: a parent of 400 by 222 gives (200, 100).
        const ui::Point middle{frame.width() * 0.5, (frame.height() - 22) * 0.5};
        firstLoading_->setCenter(middle);
        loading_->setCenter(middle);
        loadingError_->setCenter(middle);
        for (ui::Label* label : {firstLabel_.get(), loadingLabel_.get(), errorLabel_.get()}) {
            ui::Rect f = label->frame();
            label->setFrame({0, 0, f.width(), f.height()});
        }
        // In panel coordinates: 41.25 is half of 82.5, and the centre falls 10 points below the
        // 87.5-point picture, at 97.5. The labels reach past the panel's bottom edge, so the
        // panels must not clip.
        firstLabel_->setCenter({41.25, firstImageView_->frame().maxY() + 10});
        loadingLabel_->setCenter({40, indicator_->frame().maxY() + 10});
        errorLabel_->setCenter({27.5, errorImageView_->frame().maxY() + 10});
        tipsLabel_->setFrame({0, 0, 130, 40});
    }
    // Queued like the other states, so a show call made after attaching runs later and wins.
    hideAllLoading();
}

void KXLoadingManager::removeAll() {
    firstLoading_->removeFromSuperview();
    loading_->removeFromSuperview();
    loadingError_->removeFromSuperview();
    tipsLabel_->removeFromSuperview();
}

void KXLoadingManager::showFirstLoading() {
    base::dispatchMain([this] { apply(State::FirstLoading, nullptr); });
}

void KXLoadingManager::showLoading() {
    base::dispatchMain([this] { apply(State::Loading, nullptr); });
}

void KXLoadingManager::showLoadingError(const std::string& text) {
    // The block holds its own copy of the text, as the caller's string may be gone when it runs;
    // apply() uses the pointer only during the call.
    base::dispatchMain([this, text] { apply(State::Error, &text); });
}

void KXLoadingManager::hideAllLoading() {
    base::dispatchMain([this] { apply(State::Hidden, nullptr); });
}

void KXLoadingManager::apply(State state, const std::string* errorText) {
    state_ = state;
    bg_->setHidden(state == State::Hidden);

    const bool first = state == State::FirstLoading;
    firstLoading_->setHidden(!first);
    if (first) {
        firstImageView_->startAnimating();
        layoutLabel(*firstLabel_, *firstLoading_, *firstImageView_);
    } else {
        firstImageView_->stopAnimating();
    }

    const bool buffering = state == State::Loading;
    loading_->setHidden(!buffering);
    if (buffering) {
        indicator_->startAnimating();
        layoutLabel(*loadingLabel_, *loading_, *indicator_);
    } else {
        indicator_->stopAnimating();
    }

    const bool error = state == State::Error;
    loadingError_->setHidden(!error);
    if (error) {
        // Null would leave the label's last text in place.
        if (errorText) errorLabel_->setText(*errorText);
        errorImageView_->startAnimating();
        layoutLabel(*errorLabel_, *loadingError_, *errorImageView_);
    } else {
        errorImageView_->stopAnimating();
    }
}

void KXLoadingManager::layoutLabel(ui::Label& label, const ui::View& panel, const ui::View& above) {
    const ui::Size size = ui::TextMeasure::size(label.text(), kPanelFont, {ui::TextMeasure::kUnbounded, 30});
    // The frame comes first and the centre second, since setting the frame moves the label back to
    // the origin.
    label.setFrame({0, 0, size.width, 30});
    label.setCenter({panel.bounds().width() * 0.5, above.frame().maxY() + 10});
}

void KXLoadingManager::showMessage(const std::string& text) {
    const ui::Size size = ui::TextMeasure::size(text, tipsLabel_->font(), {ui::TextMeasure::kUnbounded, 40});
    // A toast still on screen is replaced outright, so the new text gets its full second.
    tipsLabel_->removeAllAnimations();
    // Leaves 15 points on either side: text 100 wide makes a toast of 130.
    tipsLabel_->setFrame({0, 0, size.width + 30, 40});
    // The backdrop fills the parent and shares its coordinates with the toast, so its centre
    // serves even while it is hidden.
    tipsLabel_->setCenter(bg_->center());
    tipsLabel_->setText(text);
    tipsLabel_->setAlpha(1);
    auto label = tipsLabel_;
    ui::Animator::animate(0.3, 1.0, ui::AnimationOptionNone, [label] { label->setAlpha(0); },
                          [label](bool finished) {
                              // A fade cut short by a newer toast reports false; without the test
                              // its completion would hide the new text.
                              if (finished) label->setAlpha(0);
                          });
}
