#pragma once
// The full-screen launch ad: its picture, a countdown from 4, a tap to follow its link.
#include <functional>
#include <memory>
#include <string>

#include "shell/ADManager.h"
#include "platform/ui/View.h"

namespace base {
class Timer;
}
namespace ui {
class ImageView;
class Label;
}

class KXADView : public ui::View {
public:
    static constexpr int kCountDownFrom = 4;

    explicit KXADView(const ui::Rect& frame);
    ~KXADView() override;
    std::string className() const override { return "KXADView"; }

    // Keeps the ad and the blocks and loads the picture. finish and jump run at most once
    // between them.
    void loadAD(const KXADModel& ad, std::function<void()> finish, std::function<void(const std::string& url)> jump);
    void startCountDown();
    // Stops the timer and shows the status bar again.
    void stopCountDown();

    const KXADModel& ad() const { return ad_; }
    int remainingSeconds() const { return remaining_; }
    const std::shared_ptr<ui::Label>& countDownLabel() const { return countLabel_; }
    const std::shared_ptr<ui::ImageView>& imageView() const { return image_; }

private:
    void tapped();
    void end(bool jump);
    KXADModel ad_;
    std::function<void()> finish_;
    std::function<void(const std::string&)> jump_;
    std::shared_ptr<ui::ImageView> image_;
    std::shared_ptr<ui::Label> countLabel_;
    std::weak_ptr<base::Timer> timer_;
    int remaining_ = kCountDownFrom;
    bool ended_ = false;
};
