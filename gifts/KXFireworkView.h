#pragma once
// The show of one exploding firework over the chat list: a dimmed black view on which each
// tick launches the tier's pictures (bursts that fade in and grow out, or rockets that rise
// on a trail and burst). After the tier's picture count the delegate hears the end and the
// view removes itself; it is never reused.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "chat/KXFireworkShow.h"
#include "gifts/KXFireWorkConfig.h"
#include "gifts/KXFireWorkModel.h"
#include "platform/base/Timer.h"

// The chat list answers as the show's delegate.
using KXFireworkViewDelegate = KXFireworkListener;

class KXFireworkView : public KXFireworkShow {
public:
    static std::shared_ptr<KXFireworkView> create(const ui::Rect& frame);
    explicit KXFireworkView(const ui::Rect& frame);  // use create()
    ~KXFireworkView() override;
    std::string className() const override { return "KXFireworkView"; }

    void startFirework(const KXFireworkInfo& firework) override;
    // Starts the tick timer at the tier's interval and runs the first tick now. A tier
    // without an effect, or a second show of a firework whose show still runs, ends on the
    // next loop turn (so a host that adds the view after starting it sees it go); only the
    // first tells the delegate.
    void startFirework(const KXFireWorkModelPtr& model);
    // The effect of the stored firework's tier.
    std::optional<KXFireWorkConfig> getFireWorkConfig() const;
    // One tick: every picture of the configuration in order, ending the show after the
    // picture that reaches the tier's count.
    void addFirework();

    int64_t fireCount() const { return fireCount_; }
    const KXFireWorkModelPtr& model() const { return model_; }
    const std::optional<KXFireWorkConfig>& config() const { return config_; }
    const std::shared_ptr<base::Timer>& timer() const { return timer_; }
    bool isFinished() const { return finished_; }

private:
    void launchBurst(const std::string& picture);
    void launchRocket(const std::string& picture);
    void finish(bool tellDelegate);
    void finishLater(bool tellDelegate);
    void releaseUid();

    int64_t fireCount_ = 0;
    KXFireWorkModelPtr model_;
    std::optional<KXFireWorkConfig> config_;
    std::shared_ptr<base::Timer> timer_;
    bool finished_ = false;
    bool ownsUid_ = false;
};
