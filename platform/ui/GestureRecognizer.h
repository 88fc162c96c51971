#pragma once
// Base of the gesture recognizers: state machine, target actions, delegate and the touches
// the dispatcher feeds it. Discrete gestures (tap, swipe) go Possible -> Ended (recognized);
// continuous ones (pan, pinch, long press) go Began -> Changed... -> Ended or Cancelled.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Touch.h"

namespace ui {

class View;
class GestureRecognizer;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };
constexpr GestureState kGestureRecognized = GestureState::Ended;

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool shouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
    virtual bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) { return false; }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    using Action = std::function<void(GestureRecognizer&)>;
    explicit GestureRecognizer(Action action = {});
    virtual ~GestureRecognizer() = default;

    void addTarget(Action action);
    void removeAllTargets() { actions_.clear(); }

    GestureState state() const { return state_; }
    View* view() const { return view_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on);
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool on) { cancelsTouchesInView_ = on; }
    // Recognise together with any other recognizer instead of excluding it.
    bool recognizesSimultaneously() const { return simultaneous_; }
    void setRecognizesSimultaneously(bool on) { simultaneous_ = on; }
    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }

    size_t numberOfTouches() const { return touches_.size(); }
    // Centroid of the current (or last) touches in v's coordinates.
    Point locationInView(const View* v) const;

    // Fed by the touch dispatcher.
    virtual void touchesBegan(const std::vector<Touch*>& touches);
    virtual void touchesMoved(const std::vector<Touch*>& touches);
    virtual void touchesEnded(const std::vector<Touch*>& touches);
    virtual void touchesCancelled(const std::vector<Touch*>& touches);
    // Back to Possible once a gesture is over.
    virtual void reset();

    // Kit-internal.
    void setViewRaw(View* v) { view_ = v; }
    bool hasActiveTouches() const { return !touches_.empty(); }
    // A touch that ended while this recognizer was no longer listening.
    void forgetTouch(int id);
    // Forced to fail when another recognizer won.
    void fail();

    bool isOver() const {
        return state_ == GestureState::Ended || state_ == GestureState::Cancelled || state_ == GestureState::Failed;
    }
    bool isActive() const { return state_ == GestureState::Began || state_ == GestureState::Changed; }

protected:
    // Moves the state and runs the actions for Began/Changed/Ended/Cancelled.
    void setState(GestureState s);
    std::vector<Touch> touches_;   // copies of the touches in flight
    Point lastCentroid_;

private:
    void track(const std::vector<Touch*>& touches, bool remove);
    std::vector<Action> actions_;
    GestureState state_ = GestureState::Possible;
    View* view_ = nullptr;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    bool simultaneous_ = false;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
};

}  // namespace ui
