/*
 * Plays one firework per view. startFirework stores the model and its effect, then a repeating
 * timer calls addFirework, which launches pictures until the count is reached and calls finish. A
 * set of uids shared by all views keeps one firework from being shown twice at once; the view that
 * entered a uid must take it out again, in finish or in the destructor. Shows that can't start
 * also go through finish, one loop turn later.
 */
#include "gifts/KXFireworkView.h"

#include <random>

#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"

namespace {

// A uniform draw in [0, 1): a 31-bit random integer over 2^31.
double random01() {
    static std::mt19937 engine{std::random_device{}()};
    return static_cast<double>(engine() & 0x7fffffffu) / 2147483648.0;
}

// Fireworks whose show is running: a repeated explosion of one of them plays no second show.
std::set<std::string>& runningUids() {
    // The set has no lock, so every show must be started, ended and destroyed on the same thread.
    static std::set<std::string> uids;
    return uids;
}

double longSide() { return ui::Screen::main().longSide(); }

// The burst's fade in, then its fade out while it grows, then its removal. With requireFinished
// (rockets) an interrupted step stops there.
void playBurst(const std::shared_ptr<ui::ImageView>& burst, bool requireFinished) {
    // The completion steps hold the picture weakly, so if it has gone with its view by then, the
    // chain just stops.
    std::weak_ptr<ui::ImageView> weak = burst;
    ui::Animator::animate(
        0.1, random01() * 0.2, ui::AnimationOptionNone, [burst] { burst->setAlpha(1); },
        [weak, requireFinished](bool finished) {
            auto b = weak.lock();
            // A plain burst goes on even after an interrupted fade in, so that it still reaches
            // the removal at the end.
            if (!b || (requireFinished && !finished)) return;
            ui::Animator::animate(
                0.8, 0.1, ui::AnimationOptionNone,
                [b] {
                    b->setAlpha(0);
                    b->setTransform(ui::AffineTransform::scale(1.5, 1.5));
                },
                [weak, requireFinished](bool done) {
                    auto b2 = weak.lock();
                    if (b2 && (done || !requireFinished)) b2->removeFromSuperview();
                });
        });
}

}  // namespace

std::shared_ptr<KXFireworkView> KXFireworkView::create(const ui::Rect& frame) {
    return std::make_shared<KXFireworkView>(frame);
}

KXFireworkView::KXFireworkView(const ui::Rect& frame) : KXFireworkShow(frame) {
    setBackgroundColor(ui::Color::black());
    // Dims what lies under it, pictures included.
    setAlpha(0.5);
}

// Covers a view dropped in mid-show. Without the release its uid would stay in the shared set and
// block later shows of that firework.
KXFireworkView::~KXFireworkView() {
    if (timer_) timer_->invalidate();
    releaseUid();
}

void KXFireworkView::startFirework(const KXFireworkInfo& firework) { startFirework(KXFireWorkModel::fromInfo(firework)); }

void KXFireworkView::startFirework(const KXFireWorkModelPtr& model) {
    // model_ is never cleared, so a view that has finished ignores a new start as well.
    if (model_ || !model) return;  // one show per view
    fireCount_ = 0;
    model_ = model;
    config_ = getFireWorkConfig();
    if (!config_ || !config_->playable()) {
        base::logf(base::LogLevel::Warning, "firework %s: no effect for tier %lld", model->uid.c_str(),
                   static_cast<long long>(model->pos));
        finishLater(true);
        return;
    }
    // Another view is playing this firework. ownsUid_ stays false here, so ending this view
    // doesn't erase the other one's entry.
    if (runningUids().count(model->uid)) {
        finishLater(false);
        return;
    }
    runningUids().insert(model->uid);
    ownsUid_ = true;
    std::weak_ptr<KXFireworkView> weak = std::static_pointer_cast<KXFireworkView>(shared_from_this());
    // The view owns the timer, so a strong capture would keep both alive for as long as the timer
    // repeats.
    timer_ = base::Timer::scheduled(config_->fireInterval, true, [weak](base::Timer&) {
        if (auto self = weak.lock()) self->addFirework();
    });
    // Fired only after timer_ is set, so a show that ends within its first tick can still stop the
    // timer.
    timer_->fire();
}

std::optional<KXFireWorkConfig> KXFireworkView::getFireWorkConfig() const {
    if (!model_) return std::nullopt;
    return KXFireWorkConfig::forPos(model_->pos);
}

void KXFireworkView::addFirework() {
    if (finished_ || !config_ || !model_) return;
    auto keep = shared_from_this();  // the end removes the view from its only owner
    const bool rocket = KXFireWorkConfig::isRocket(model_->pos);
    for (const std::string& picture : config_->config) {
        if (rocket)
            launchRocket(picture);
        else
            launchBurst(picture);
        // n is the number of pictures launched before this one. With eight pictures per tick and a
        // count of 160, ticks 1 to 20 use n = 0 to 159, and the first picture of tick 21 has n =
        // 160 and ends the show; the rest of that tick is skipped.
        const int64_t n = fireCount_++;
        if (n >= config_->totalCount) {
            finish(true);
            return;
        }
    }
}

void KXFireworkView::launchBurst(const std::string& picture) {
    const double height = bounds().height();
    auto burst = std::make_shared<ui::ImageView>(ui::Image::named(picture));
    // Centres stay 50 points inside the edges: a long side of 812 gives x from 50 to just under
    // 762, and a height of 375 gives y from 50 to just under 325.
    const double x = random01() * (longSide() - 100) + 50;
    const double y = random01() * (height - 100) + 50;
    burst->setCenter({x, y});
    burst->setAlpha(0);
    addSubview(burst);
    playBurst(burst, false);
}

void KXFireworkView::launchRocket(const std::string& picture) {
    const double height = bounds().height();
    auto trail = std::make_shared<ui::ImageView>(ui::Image::named(picture + "_line"));
    const double x = random01() * (longSide() - 100) + 50;
    // Starts a full view height below the bottom edge, so the trail rises into sight.
    trail->setCenter({x, 2 * height});
    addSubview(trail);
    // The rise ends between 100 and the view's height, measured from the top.
    const double top = random01() * (height - 100) + 100;
    std::weak_ptr<ui::ImageView> weakTrail = trail;
    std::weak_ptr<KXFireworkView> weakSelf = std::static_pointer_cast<KXFireworkView>(shared_from_this());
    ui::Animator::animate(
        0.5, random01() * 0.2, ui::AnimationOptionNone,
        [trail, x, top] {
            trail->setCenter({x, top});
            ui::Rect b = trail->bounds();
            // The trail's height shrinks to 0 while it climbs, so nothing of it is left where the
            // burst opens.
            trail->setBounds({b.x(), b.y(), b.width(), 0});
        },
        [weakTrail, weakSelf, picture](bool finished) {
            auto t = weakTrail.lock();
            auto self = weakSelf.lock();
            if (!finished || !t || !self) return;
            auto burst = std::make_shared<ui::ImageView>(ui::Image::named(picture));
            // The trail's centre is by now the end point of the rise, which is where the burst
            // belongs.
            burst->setCenter(t->center());
            burst->setAlpha(0);
            self->addSubview(burst);
            t->removeFromSuperview();
            playBurst(burst, true);
        });
}

void KXFireworkView::finishLater(bool tellDelegate) {
    std::weak_ptr<KXFireworkView> weak = std::static_pointer_cast<KXFireworkView>(shared_from_this());
    base::dispatchMain([weak, tellDelegate] {
        if (auto self = weak.lock()) self->finish(tellDelegate);
    });
}

void KXFireworkView::finish(bool tellDelegate) {
    if (finished_) return;
    // Set before anything else, so a call to finish from within the delegate or a late tick
    // returns at once.
    finished_ = true;
    // The delegate or removeFromSuperview may drop the last outside reference; this one keeps the
    // view alive to the end of the method.
    auto keep = shared_from_this();
    // Done before the delegate is told, so the delegate may start the same firework again straight
    // away in a new view.
    releaseUid();
    if (tellDelegate && model_)
        if (auto d = delegate.lock()) d->didFireworkFinishExplode(model_->toInfo());
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    removeFromSuperview();
}

void KXFireworkView::releaseUid() {
    // Makes the release harmless when repeated: the destructor calls it again after finish.
    if (!ownsUid_) return;
    ownsUid_ = false;
    if (model_) runningUids().erase(model_->uid);
}
