#pragma once
// A transparent catcher laid over the chat list while the chat bar's keyboard is up: created
// hidden, it runs its block on a single tap (the chat bar shows and hides it).
#include <functional>
#include <memory>

#include "platform/ui/View.h"

class KXRoomGestureView : public ui::View {
public:
    static std::shared_ptr<KXRoomGestureView> initWithFrame(const ui::Rect& frame, std::function<void()> cilckedHandle);
    explicit KXRoomGestureView(const ui::Rect& frame) : ui::View(frame) {}
    std::string className() const override { return "KXRoomGestureView"; }

    // What a tap does (also for the tests).
    void tapped() const;

private:
    std::function<void()> handle_;
};
