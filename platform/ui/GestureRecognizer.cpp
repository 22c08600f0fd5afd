/*
 * Implements the recognizer's own bookkeeping, attaching and detaching recognizers on views, and
 * the arena that routes touches and arbitrates transitions. For each event, route gathers
 * recognizers for new touches from the hit view upward and delivers phased touch sets to them with
 * dispatching_ set, so Began and Ended requests made meanwhile are queued; resolveQueued then
 * arbitrates them in precedence order. After delivery it drops lifted touches, fails or cancels
 * recognizers left with none, and resets finished ones. A recognizer leaving Possible goes through
 * tryRecognize, which may park it as pending until releaseWaiters or failWaiters settles it. live_
 * keeps recognizers in play alive until maybeReset or withdraw drops them, and taken_ collects the
 * touches that route hands back for the views to have cancelled.
 */
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>

#include "platform/dispatch/SequenceChecker.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureArena.h"
#include "platform/ui/KeyInput.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform::ui {

using State = GestureRecognizerState;

namespace {

// maybeReset resets a recognizer that has left Possible only once it reaches one of these states.
bool isTerminal(State s) { return s == State::Ended || s == State::Cancelled || s == State::Failed; }
bool isUnderWay(State s) { return s == State::Began || s == State::Changed; }
// Ended counts as recognized as well, so a finished discrete recognizer still counts as the winner
// when companions and waiters are checked.
bool isRecognized(State s) { return isUnderWay(s) || s == State::Ended; }

// Touches are compared by reference identity, with a linear search.
bool contains(const TouchSet& set, const TouchRef& t) { return std::find(set.begin(), set.end(), t) != set.end(); }

}  // namespace

// ---- GestureRecognizer ----------------------------------------------------------

GestureRecognizer::GestureRecognizer(Action action) { addTarget(nullptr, std::move(action)); }

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addTarget(const void* target, Action action) {
    // An empty action is dropped, so actionCount counts only callable actions.
    if (action) actions_.push_back({target, std::move(action)});
}

void GestureRecognizer::removeTarget(const void* target) {
    // A null target removes every action, including those added with a null target and the one
    // from the single-action constructor.
    std::erase_if(actions_, [&](const Target& t) { return target == nullptr || t.target == target; });
}

void GestureRecognizer::setEnabled(bool e) {
    // Repeating the current value does nothing. Disabling withdraws the recognizer at once
    // (cancelled if under way, failed if Possible, then reset). Enabling only clears the flag; it
    // joins again from the next new touch.
    if (enabled_ == e) return;
    enabled_ = e;
    if (!e) GestureArena::shared().withdraw(*this);
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
    // Null and self are ignored, duplicates are not checked. The requirement is held weakly, so a
    // required recognizer that has been destroyed is skipped later.
    if (!other || other.get() == this) return;
    requiredToFail_.push_back(other);
}

Point GestureRecognizer::centroidInWindow() const {
    // With no touches down this answers the centroid route recorded before dropping the lifted
    // touches, so an Ended action still sees where the fingers left.
    if (touches_.empty()) return lastCentroid_;
    Point sum;
    for (auto& t : touches_) sum = sum + t->locationInWindow;
    // The mean of the window locations: touches at (0,0) and (10,20) give (5,10).
    return sum * (1.0 / double(touches_.size()));
}

Point GestureRecognizer::locationInView(const View* v) const {
    Point p = centroidInWindow();
    // A null view answers window coordinates; otherwise the point is converted from the window.
    return v ? v->convertPointFrom(p, nullptr) : p;
}

Point GestureRecognizer::locationOfTouch(std::size_t index, const View* v) const {
    // After the touches lift, the index runs over every touch the sequence saw; an index out of
    // range falls back to the centroid.
    const TouchSet& set = touches_.empty() ? seen_ : touches_;
    if (index >= set.size()) return locationInView(v);
    return set[index]->locationInView(v);
}

std::size_t GestureRecognizer::numberOfTouches() const { return touches_.size(); }

void GestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
    // Goes through the arena like any request, which also clears any queued recognition of this
    // recognizer.
    setState(isUnderWay(state_) ? State::Cancelled : State::Failed);
}

// Actions, failure requirements, the delegate and the flags survive a reset; only per-sequence
// state is cleared.
void GestureRecognizer::reset() {
    state_ = State::Possible;
    touches_.clear();
    seen_.clear();
    inPlay_ = false;
    pending_ = false;
    pendingState_ = State::Possible;
    tookTouches_ = false;
}

bool GestureRecognizer::shouldBegin() {
    auto d = delegate();
    // With no delegate the recognizer may begin.
    return !d || d->gestureRecognizerShouldBegin(*this);
}

bool GestureRecognizer::shouldRecognizeSimultaneouslyWith(GestureRecognizer& other) {
    auto d = delegate();
    // With no delegate no simultaneous recognition is allowed.
    return d && d->gestureRecognizerShouldRecognizeSimultaneously(*this, other);
}

// Every transition passes through the arena; state_ is never written here.
void GestureRecognizer::setState(State s) { GestureArena::shared().request(*this, s); }

// The touch stays in seen_, so companions still see the recognizer sharing it and locationOfTouch
// can still answer after lifting.
void GestureRecognizer::ignoreTouch(const TouchRef& t) { std::erase(touches_, t); }

double GestureRecognizer::eventTime(const Event& event) {
    // A timestamp of zero or below counts as none.
    return event.timestamp > 0 ? event.timestamp : Clock::monotonicNow();
}

void GestureRecognizer::sendActions() {
    // The strong reference and the copied list let an action detach the recognizer or change its
    // targets without destroying it or breaking this loop.
    auto keep = shared_from_this();
    auto actions = actions_;
    for (auto& a : actions) a.action(*this);
}

// ---- View's side -------------------------------------------------------------------

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> g) {
    if (!g) return;
    // Moving from another view detaches it there first, which also withdraws it from the arena.
    if (auto old = g->view(); old && old.get() != this) old->removeGestureRecognizer(g.get());
    // Already attached to this view: nothing changes.
    if (std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), g) != gestureRecognizers_.end()) return;
    // Creating the arena registers its route with Window, so touches reach recognizers from here
    // on.
    GestureArena::shared();  // installs the router
    // A view still under construction has no owner yet; the router fills the back
    // reference when it first routes a touch through the view.
    g->view_ = std::static_pointer_cast<View>(weak_from_this().lock());
    gestureRecognizers_.push_back(std::move(g));
}

void View::removeGestureRecognizer(const GestureRecognizer* g) {
    auto it = std::find_if(gestureRecognizers_.begin(), gestureRecognizers_.end(),
                           [&](const std::shared_ptr<GestureRecognizer>& p) { return p.get() == g; });
    if (it == gestureRecognizers_.end()) return;
    // Keeps the recognizer alive across the erase so withdraw and the back-reference reset act on
    // a live object.
    auto keep = *it;
    gestureRecognizers_.erase(it);
    GestureArena::shared().withdraw(*keep);
    keep->view_.reset();
}

// ---- The arena ------------------------------------------------------------------------

GestureArena& GestureArena::shared() {
    // Allocated once and never deleted, so the router registered with Window stays valid for the
    // program's life.
    static GestureArena* arena = new GestureArena();
    return *arena;
}

GestureArena::GestureArena() {
    // The router calls back through shared() rather than capturing the instance.
    Window::setGestureRouter([](Window& w, const Event& e) { return GestureArena::shared().route(w, e); });
}

void GestureArena::enlist(const std::shared_ptr<GestureRecognizer>& g) {
    // No duplicates; live_ owns the recognizer until maybeReset or withdraw removes it.
    if (std::find(live_.begin(), live_.end(), g) == live_.end()) live_.push_back(g);
}

bool GestureArena::simultaneous(GestureRecognizer& a, GestureRecognizer& b) {
    // Either side's answer is enough.
    return a.shouldRecognizeSimultaneouslyWith(b) || b.shouldRecognizeSimultaneouslyWith(a);
}

bool GestureArena::prevents(const GestureRecognizer& a, const GestureRecognizer& b) {
    // Both sides must agree: a can prevent b, and b accepts being prevented by a.
    return a.canPreventGestureRecognizer(b) && b.canBePreventedByGestureRecognizer(a);
}

// A one-finger single tap recognizer above a control lets the control have the tap
// (the control's own action wins over its superviews' taps), as does one above a
// text input that can take the focus (a tap there is the input's own: focus and
// caret), and a pan above a slider lets the slider have the drag.
bool GestureArena::yieldsToControl(GestureRecognizer& g) {
    // Each seen touch is walked from its hit view up to, not including, the recognizer's view, so
    // a touch that hit the owner itself never yields. A tap recognizer on a container whose touch
    // hit an enabled button inside yields, and the tap fails.
    auto owner = g.view();
    if (dynamic_cast<PanGestureRecognizer*>(&g)) {
        for (auto& t : g.seen_)
            for (auto v = t->view.lock(); v && v != owner; v = v->superview())
                if (auto* s = dynamic_cast<Slider*>(v.get()); s && s->isEnabled()) return true;
        return false;
    }
    auto* tap = dynamic_cast<TapGestureRecognizer*>(&g);
    // Double taps and multi-finger taps never yield.
    if (!tap || tap->numberOfTapsRequired() != 1 || tap->numberOfTouchesRequired() != 1) return false;
    for (auto& t : g.seen_) {
        for (auto v = t->view.lock(); v && v != owner; v = v->superview()) {
            if (auto* c = dynamic_cast<Control*>(v.get()); c && c->isEnabled()) return true;
            if (dynamic_cast<KeyInput*>(v.get()) && v->canBecomeFirstResponder()) return true;
        }
    }
    return false;
}

// Every other live recognizer sharing any touch of the sequence, each once; expired ones are
// skipped.
std::vector<std::shared_ptr<GestureRecognizer>> GestureArena::companions(GestureRecognizer& g) const {
    std::vector<std::shared_ptr<GestureRecognizer>> out;
    for (auto& t : g.seen_) {
        for (auto& w : t->gestureRecognizers) {
            auto o = w.lock();
            if (!o || o.get() == &g) continue;
            if (std::find(out.begin(), out.end(), o) == out.end()) out.push_back(o);
        }
    }
    return out;
}

void GestureArena::request(GestureRecognizer& g, State s) {
    SF_DCHECK_ON_MAIN_THREAD();
    // Possible cannot be requested; only a reset returns there.
    if (s == State::Possible) return;
    // Under way there is no arbitration: Began is reported as Changed and Failed as Cancelled, and
    // actions run on each request. A continuous recognizer in Changed asking for Began reports
    // Changed again.
    if (isUnderWay(g.state_)) {
        g.state_ = s == State::Began ? State::Changed : s;
        if (g.state_ == State::Failed) g.state_ = State::Cancelled;
        g.sendActions();
        if (!dispatching_) maybeReset(g);
        return;
    }
    // Requests from an end state are ignored until reset.
    if (g.state_ != State::Possible) return;
    switch (s) {
        case State::Failed:
        case State::Cancelled:
            // Dropping its queued request keeps resolveQueued from recognizing a recognizer that
            // has already failed.
            std::erase_if(queued_, [&](const Queued& q) { return q.g.get() == &g; });
            fail(g);
            break;
        case State::Changed:
            break;  // not begun
        case State::Began:
        case State::Ended:
            // During delivery the latest request replaces an earlier one and waits until every
            // recognizer has seen the event.
            if (dispatching_) {
                std::erase_if(queued_, [&](const Queued& q) { return q.g.get() == &g; });
                queued_.push_back({g.shared_from_this(), s});
            } else {
                tryRecognize(g, s);
            }
            break;
        case State::Possible:
            break;
    }
    // Outside delivery nothing else would reset a recognizer that just ended, so it is tried here.
    if (!dispatching_) maybeReset(g);
}

void GestureArena::tryRecognize(GestureRecognizer& g, State s) {
    // It may have been failed by another's win while its request waited in the queue.
    if (g.state_ != State::Possible) return;
    // fail and sendActions run actions that may release the recognizer.
    auto keep = g.shared_from_this();
    if (!g.enabled_) {
        fail(g);
        return;
    }
    for (auto& w : g.requiredToFail_) {
        auto r = w.lock();
        if (!r) continue;
        // A required recognizer still undecided (itself parked, or Possible with touches this
        // sequence) parks this one with the state it asked for; one that never saw a touch does
        // not hold it back.
        if (r->pending_ || (r->state_ == State::Possible && r->inPlay_)) {
            g.pending_ = true;
            g.pendingState_ = s;
            return;
        }
        // A required recognizer already recognized makes this one fail.
        if (isRecognized(r->state_)) {
            g.pending_ = false;
            fail(g);
            return;
        }
    }
    g.pending_ = false;
    // A control's claim is checked first, so the delegate is not asked when the control takes the
    // touch.
    if (yieldsToControl(g) || !g.shouldBegin()) {
        fail(g);
        return;
    }
    auto others = companions(g);
    for (auto& o : others) {
        // An already recognized companion blocks this one unless simultaneous recognition is
        // allowed or the two do not agree on prevention.
        if (isRecognized(o->state_) && !simultaneous(g, *o) && prevents(*o, g)) {
            fail(g);
            return;
        }
    }
    g.state_ = s;
    // These touches are collected for route to hand back, so the views get them cancelled.
    if (g.cancelsTouchesInView_) takeTouches(g);
    g.sendActions();
    // Having won, it fails each companion still Possible that it may prevent and drops their
    // queued requests so resolveQueued cannot recognize them later.
    for (auto& o : others) {
        if (o->state_ == State::Possible && !simultaneous(g, *o) && prevents(g, *o)) {
            std::erase_if(queued_, [&](const Queued& q) { return q.g == o; });
            fail(*o);
            if (!dispatching_) maybeReset(*o);
        }
    }
    // Recognizers that required this one to fail now fail themselves.
    failWaiters(g);
}

// A continuous recognizer under way is cancelled and told through its actions; a Possible one
// fails without actions being run; an end state is left unchanged. Waiters are released in every
// case.
void GestureArena::fail(GestureRecognizer& g) {
    auto keep = g.shared_from_this();
    g.pending_ = false;
    if (isUnderWay(g.state_)) {
        g.state_ = State::Cancelled;
        g.sendActions();
    } else if (g.state_ == State::Possible) {
        g.state_ = State::Failed;
    }
    releaseWaiters(g);
}

void GestureArena::releaseWaiters(GestureRecognizer& failed) {
    // Iterates a copy because tryRecognize and maybeReset erase from live_.
    auto live = live_;
    for (auto& w : live) {
        if (!w->pending_) continue;
        bool waits = std::any_of(w->requiredToFail_.begin(), w->requiredToFail_.end(),
                                 [&](const std::weak_ptr<GestureRecognizer>& r) { return r.lock().get() == &failed; });
        if (!waits) continue;
        w->pending_ = false;
        // Resumes with the state it originally asked for; it parks again if another required
        // recognizer is still undecided.
        tryRecognize(*w, w->pendingState_);
        if (!dispatching_) maybeReset(*w);
    }
}

void GestureArena::failWaiters(GestureRecognizer& recognized) {
    // A copy for the same reason as in releaseWaiters.
    auto live = live_;
    for (auto& w : live) {
        if (!w->pending_) continue;
        bool waits =
            std::any_of(w->requiredToFail_.begin(), w->requiredToFail_.end(),
                        [&](const std::weak_ptr<GestureRecognizer>& r) { return r.lock().get() == &recognized; });
        if (!waits) continue;
        w->pending_ = false;
        fail(*w);
        if (!dispatching_) maybeReset(*w);
    }
}

// Only touches down now and not already cancelled are taken, each once across recognizers; they
// are held weakly.
void GestureArena::takeTouches(GestureRecognizer& g) {
    g.tookTouches_ = true;
    for (auto& t : g.touches_) {
        if (t->phase == TouchPhase::Cancelled) continue;
        bool known = std::any_of(taken_.begin(), taken_.end(), [&](auto& w) { return w.lock() == t; });
        if (!known) taken_.push_back(t);
    }
}

void GestureArena::maybeReset(GestureRecognizer& g) {
    // Never reset while touches are down or while parked.
    if (!g.touches_.empty() || g.pending_) return;
    if (g.state_ == State::Possible) {
        // Possible with touches seen but none down means it may still wait for more; route fails
        // it if it is not waiting, and it resets then.
        if (g.inPlay_ || !g.seen_.empty()) return;  // still waiting for its next touches
    } else if (!isTerminal(g.state_)) {
        return;
    }
    auto keep = g.shared_from_this();
    g.reset();
    std::erase(live_, keep);
}

void GestureArena::withdraw(GestureRecognizer& g) {
    auto keep = g.shared_from_this();
    std::erase_if(queued_, [&](const Queued& q) { return q.g.get() == &g; });
    // fail cancels or fails it and releases its waiters before the reset below.
    if (isUnderWay(g.state_) || g.state_ == State::Possible) fail(g);
    g.touches_.clear();
    if (g.state_ == State::Possible) g.state_ = State::Failed;
    // Unlike maybeReset, this resets even with touches down.
    g.reset();
    std::erase(live_, keep);
}

void GestureArena::resolveQueued() {
    // Rescanned on each pass, since tryRecognize can fail or drop other queued entries. Ties go to
    // the earliest entry, which follows route's nearest-view-first order; if every entry is
    // dominated, the first is taken.
    while (!queued_.empty()) {
        // A recognizer that may stop another, and not the other way round, goes
        // first (a double tap decides before the single tap sharing its touch).
        std::size_t pick = 0;
        for (std::size_t i = 0; i < queued_.size(); ++i) {
            bool dominated = false;
            for (std::size_t j = 0; j < queued_.size() && !dominated; ++j) {
                if (i == j) continue;
                auto& a = *queued_[j].g;
                auto& b = *queued_[i].g;
                dominated = prevents(a, b) && !prevents(b, a);
            }
            if (!dominated) {
                pick = i;
                break;
            }
        }
        // Copied before erasing because tryRecognize may change queued_.
        Queued q = queued_[pick];
        queued_.erase(queued_.begin() + std::ptrdiff_t(pick));
        tryRecognize(*q.g, q.state);
    }
}

TouchSet GestureArena::route(Window&, const Event& event) {
    SF_DCHECK_ON_MAIN_THREAD();
    // New touches: the recognizers of the hit view and its ancestors, nearest first.
    for (auto& t : event.touches) {
        if (t->phase != TouchPhase::Began) continue;
        // A new touch rebuilds its recognizer list from scratch.
        t->gestureRecognizers.clear();
        for (auto v = t->view.lock(); v; v = v->superview()) {
            auto list = v->gestureRecognizers();
            for (auto& g : list) {
                // Fills the back reference for recognizers attached while their view was being
                // constructed.
                if (g->view_.expired()) g->view_ = v;
                // Disabled, parked or ended-but-not-reset recognizers take no new touches.
                if (!g->enabled_ || g->pending_ || isTerminal(g->state_)) continue;
                // A delegate refusal skips only this touch for this recognizer.
                if (auto d = g->delegate(); d && !d->gestureRecognizerShouldReceiveTouch(*g, *t)) continue;
                t->gestureRecognizers.push_back(g);
                g->touches_.push_back(t);
                g->seen_.push_back(t);
                g->inPlay_ = true;
                enlist(g);
            }
        }
    }

    // The recognizers concerned, in the order their touches list them.
    std::vector<std::shared_ptr<GestureRecognizer>> order;
    // Only recognizers still tracking the touch are included, so an ignored touch stops being
    // delivered.
    for (auto& t : event.touches) {
        for (auto& w : t->gestureRecognizers) {
            auto g = w.lock();
            if (!g || !contains(g->touches_, t)) continue;
            if (std::find(order.begin(), order.end(), g) == order.end()) order.push_back(g);
        }
    }

    // While set, Began and Ended requests are queued and resets are deferred until after delivery.
    dispatching_ = true;
    for (auto& g : order) {
        TouchSet began, moved, ended, cancelled;
        for (auto& t : event.touches) {
            if (!contains(g->touches_, t)) continue;
            switch (t->phase) {
                case TouchPhase::Began:
                    began.push_back(t);
                    break;
                case TouchPhase::Moved:
                // Stationary touches are delivered with the moved ones.
                case TouchPhase::Stationary:
                    moved.push_back(t);
                    break;
                case TouchPhase::Ended:
                    ended.push_back(t);
                    break;
                case TouchPhase::Cancelled:
                    cancelled.push_back(t);
                    break;
            }
        }
        // Recorded before handlers can ignore touches.
        g->lastCentroid_ = g->centroidInWindow();
        bool active = g->state_ == State::Possible || isUnderWay(g->state_);
        // Parked recognizers get no events until released.
        if (!active || g->pending_) continue;
        if (!began.empty()) g->touchesBegan(began, event);
        // The state is checked again because an earlier handler call may already have failed or
        // ended it during this event.
        if (!moved.empty() && (g->state_ == State::Possible || isUnderWay(g->state_))) g->touchesMoved(moved, event);
        if (!ended.empty() && (g->state_ == State::Possible || isUnderWay(g->state_))) g->touchesEnded(ended, event);
        if (!cancelled.empty() && (g->state_ == State::Possible || isUnderWay(g->state_)))
            g->touchesCancelled(cancelled, event);
    }
    dispatching_ = false;
    resolveQueued();

    for (auto& g : order) {
        // Recorded again while lifted touches are still counted, so locationInView after lifting
        // reports where they were.
        g->lastCentroid_ = g->centroidInWindow();
        std::erase_if(g->touches_, [](const TouchRef& t) {
            return t->phase == TouchPhase::Ended || t->phase == TouchPhase::Cancelled;
        });
    }
    for (auto& g : order) {
        if (g->touches_.empty()) {
            // Possible with no touch down fails unless parked or waiting (a tap between its taps),
            // which also releases its waiters.
            if (g->state_ == State::Possible && !g->pending_ && !g->isWaitingForMoreTouches()) {
                fail(*g);
            } else if (isUnderWay(g->state_)) {
                g->state_ = State::Cancelled;
                g->sendActions();
            }
        }
        maybeReset(*g);
    }

    // Touches already cancelled are left out, and taken_ is emptied for the next event.
    TouchSet out;
    for (auto& w : taken_)
        if (auto t = w.lock(); t && t->phase != TouchPhase::Cancelled) out.push_back(t);
    taken_.clear();
    return out;
}

}  // namespace platform::ui
