#include "shell/KXADView.h"

#include "platform/base/Timer.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"

KXADView::KXADView(const ui::Rect& frame) : ui::View(frame) {
    auto b = bounds();
    setBackgroundColor(ui::Color::whiteColor());
    image_ = ui::ImageView::create({0, 0, b.width(), b.height()});
    image_->setContentMode(ui::ContentMode::ScaleAspectFill);
    addSubview(image_);
    countLabel_ = ui::Label::create({b.width() - 70, 30, 50, 30});
    countLabel_->setTextAlignment(ui::TextAlignment::Center);
    countLabel_->setIdentifier("adCountDown");
    addSubview(countLabel_);
    addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer&) { tapped(); }));
}

KXADView::~KXADView() {
    if (auto t = timer_.lock()) t->invalidate();
}

void KXADView::loadAD(const KXADModel& ad, std::function<void()> finish,
                      std::function<void(const std::string&)> jump) {
    ad_ = ad;
    finish_ = std::move(finish);
    jump_ = std::move(jump);
    ended_ = false;
    image_->setImageWithURL(ad.img);
}

void KXADView::startCountDown() {
    if (auto t = timer_.lock()) t->invalidate();
    remaining_ = kCountDownFrom;
    countLabel_->setText(std::to_string(remaining_));
    std::weak_ptr<ui::View> weak = shared_from_this();
    timer_ = base::Timer::scheduled(1.0, true, [weak](base::Timer& t) {
        auto self = std::static_pointer_cast<KXADView>(weak.lock());
        if (!self) return t.invalidate();
        --self->remaining_;
        self->countLabel_->setText(std::to_string(self->remaining_));
        if (self->remaining_ <= 0) {
            t.invalidate();
            self->end(false);
        }
    });
}

void KXADView::stopCountDown() {
    if (auto t = timer_.lock()) t->invalidate();
    timer_.reset();
    ui::Application::shared().setStatusBarHidden(false);
}

void KXADView::tapped() { end(!ad_.url.empty()); }

void KXADView::end(bool jump) {
    if (ended_) return;
    ended_ = true;
    if (auto t = timer_.lock()) t->invalidate();
    if (jump) {
        if (jump_) jump_(ad_.url);
    } else if (finish_) {
        finish_();
    }
}
