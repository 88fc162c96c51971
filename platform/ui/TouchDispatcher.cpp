/*
 * Routes each touch event through active_, a table with one entry per finger, keyed by touch id. A
 * Began touch is hit-tested once and stored with its view and the recognizers found from there up
 * to the root; later phases update that entry without hit-testing again. Each event then runs in a
 * set order: arbitrate, feed the recognizers, arbitrate again, tell the hit views, and on Ended or
 * Cancelled erase the entries and reset finished recognizers. Callers must therefore keep a
 * finger's id unchanged from Began to its end.
 */
#include "platform/ui/TouchDispatcher.h"

#include <algorithm>

#include "platform/base/RunLoop.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/View.h"

namespace ui {

TouchDispatcher& TouchDispatcher::shared() {
    static TouchDispatcher d;
    return d;
}

// Drops the entries without calling any view or recognizer; nextId_ keeps counting.
void TouchDispatcher::reset() { active_.clear(); }

// Ended counts as a win, so a recognizer that goes straight to Ended can still fail its rivals and
// take the touch from the view.
static bool recognizedNow(const GestureRecognizer& g) {
    return g.state() == GestureState::Began || g.state() == GestureState::Changed || g.state() == GestureState::Ended;
}

void TouchDispatcher::dispatch(View* root, TouchPhase phase, const std::vector<Point2>& points) {
    if (!root) return;
    int64_t now = base::RunLoop::main().nowMs();
    std::vector<int> ids;
    for (auto& p : points) {
        if (phase == TouchPhase::Began) {
            auto hit = root->hitTest(p.location);
            // A touch that lands on no view gets no entry, so its later moves and its end are
            // skipped by the lookup below.
            if (!hit) continue;
            Active a;
            a.touch.id = p.id;
            a.touch.root = root;
            a.touch.location = a.touch.previousLocation = p.location;
            a.touch.timestampMs = now;
            a.touch.view = hit;
            // Recognizers are collected only here. One added to a view, or enabled, after the
            // touch began does not join it.
            for (View* v = hit.get(); v; v = v->superviewRaw()) {
                for (auto& g : v->gestureRecognizers()) {
                    if (!g->isEnabled()) continue;
                    // A control keeps its own taps: taps on its ancestors do not take them.
                    if (v != hit.get() && hit->blocksAncestorTaps() && dynamic_cast<TapGestureRecognizer*>(g.get()))
                        continue;
                    if (auto d = g->delegate(); d && !d->shouldReceiveTouch(*g, a.touch)) continue;
                    a.gestures.push_back(g);
                }
            }
            active_[p.id] = std::move(a);
        } else {
            auto it = active_.find(p.id);
            if (it == active_.end()) continue;
            Touch& t = it->second.touch;
            t.previousLocation = t.location;
            t.location = p.location;
            t.timestampMs = now;
        }
        // Only ids with an entry are passed on, so the active_[id] lookups below find existing
        // entries.
        if (active_.count(p.id)) {
            active_[p.id].touch.phase = phase;
            ids.push_back(p.id);
        }
    }
    if (ids.empty()) return;

    // Feed each recognizer the touches of this event that it tracks.
    std::vector<std::shared_ptr<GestureRecognizer>> involved;
    for (int id : ids)
        for (auto& g : active_[id].gestures)
            if (std::find(involved.begin(), involved.end(), g) == involved.end()) involved.push_back(g);
    // A recognizer that has won (also from a timer, like a long press) makes the others
    // fail, unless either of them recognises simultaneously.
    auto arbitrate = [&] {
        for (auto& g : involved) {
            if (!recognizedNow(*g)) continue;
            for (auto& o : involved) {
                // Only recognizers still in Possible are failed; one that has already begun is
                // left running.
                if (o == g || o->state() != GestureState::Possible) continue;
                if (g->recognizesSimultaneously() || o->recognizesSimultaneously()) continue;
                if (auto d = g->delegate(); d && d->shouldRecognizeSimultaneously(*g, *o)) continue;
                o->fail();
            }
        }
    };
    arbitrate();
    for (auto& g : involved) {
        // An Ended recognizer still gets touches; one that is over in another state does not.
        if (g->isOver() && g->state() != GestureState::Ended) continue;
        std::vector<Touch*> mine;
        for (int id : ids) {
            auto& a = active_[id];
            if (std::find(a.gestures.begin(), a.gestures.end(), g) != a.gestures.end()) mine.push_back(&a.touch);
        }
        // The entry's shared_ptr can outlast the recognizer's stay on its view; removal sets
        // view() to null, and such a recognizer is skipped.
        if (mine.empty() || !g->view()) continue;
        switch (phase) {
            case TouchPhase::Began: g->touchesBegan(mine); break;
            case TouchPhase::Moved: case TouchPhase::Stationary: g->touchesMoved(mine); break;
            case TouchPhase::Ended: g->touchesEnded(mine); break;
            case TouchPhase::Cancelled: g->touchesCancelled(mine); break;
        }
    }
    arbitrate();

    // Then the hit views.
    std::map<View*, std::vector<Touch*>> byView;
    // Touch holds its view weakly, so this keeps the views alive if a handler removes one before
    // its turn.
    std::map<View*, std::shared_ptr<View>> keep;
    std::vector<std::pair<std::shared_ptr<View>, Touch*>> cancelled;
    for (int id : ids) {
        auto& a = active_[id];
        auto v = a.touch.view.lock();
        if (!v || a.viewCancelled) continue;
        bool taken = std::any_of(a.gestures.begin(), a.gestures.end(), [](const std::shared_ptr<GestureRecognizer>& g) {
            return recognizedNow(*g) && g->cancelsTouchesInView();
        });
        if (taken) {
            // Set once, so later events of this touch skip the view. If the recognizer won during
            // Began itself, viewBegan is false and the view hears nothing, not even a cancel.
            a.viewCancelled = true;
            if (a.viewBegan) cancelled.push_back({v, &a.touch});
            continue;
        }
        if (phase == TouchPhase::Began) a.viewBegan = true;
        byView[v.get()].push_back(&a.touch);
        keep[v.get()] = v;
    }
    for (auto& [v, touch] : cancelled) v->touchesCancelled({touch});
    for (auto& [v, touches] : byView) {
        switch (phase) {
            case TouchPhase::Began: v->touchesBegan(touches); break;
            case TouchPhase::Moved: case TouchPhase::Stationary: v->touchesMoved(touches); break;
            case TouchPhase::Ended: v->touchesEnded(touches); break;
            case TouchPhase::Cancelled: v->touchesCancelled(touches); break;
        }
    }

    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        std::vector<std::shared_ptr<GestureRecognizer>> finishing;
        for (int id : ids) {
            for (auto& g : active_[id].gestures) {
                g->forgetTouch(id);
                finishing.push_back(g);
            }
            active_.erase(id);
        }
        // A recognizer whose touches are all gone and whose gesture is over starts afresh.
        for (auto& g : finishing) {
            // Checked after the erasures above. With fingers 1 and 2 on one recognizer, lifting 1
            // leaves it listed under 2, so it resets only when 2 goes too.
            bool stillUsed = std::any_of(active_.begin(), active_.end(), [&](auto& kv) {
                auto& gs = kv.second.gestures;
                return std::find(gs.begin(), gs.end(), g) != gs.end();
            });
            if (!stillUsed && g->isOver()) g->reset();
        }
    }
}

}  // namespace ui
