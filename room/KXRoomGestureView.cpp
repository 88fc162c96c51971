/*
 * Wraps a block in a view that starts hidden and runs it when its tap recognizer reports a
 * recognised tap.
 */
#include "room/KXRoomGestureView.h"

#include "platform/ui/TapGestureRecognizer.h"

std::shared_ptr<KXRoomGestureView> KXRoomGestureView::initWithFrame(const ui::Rect& frame,
                                                                     std::function<void()> cilckedHandle) {
    auto view = std::make_shared<KXRoomGestureView>(frame);
    view->handle_ = std::move(cilckedHandle);
    view->setHidden(true);
    // The view holds the recognizer, so the callback keeps only a weak reference to avoid a cycle.
    std::weak_ptr<KXRoomGestureView> weak = view;
    view->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& g) {
        if (g.state() != ui::kGestureRecognized) return;
        if (auto self = weak.lock()) self->tapped();
    }));
    return view;
}

void KXRoomGestureView::tapped() const {
    if (handle_) handle_();
}
