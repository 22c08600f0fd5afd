/*
 * Implements offset limits, dragging, release settling and zoom for the scroll view. Two private
 * recognizer subclasses hold a raw owner pointer so they can veto gestures and mark tracking.
 * Their targets call handlePan and handlePinch, which move the offset through setContentOffset;
 * setBounds then sends didScroll to the delegate and then to the observers. On release, endDrag
 * picks a target and hands it to settle. settle, animateOffset and stopDeceleration share
 * settleGeneration_, and a completion acts only if no later call has bumped it.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Callbacks.h"
#include "platform/ui/Animation.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"

namespace platform::ui {

namespace {

// An animated zoom is over: the delegate hears of it once, with the final scale.
void zoomAnimationEnded(ScrollView& v) {
    // The zooming view is asked for again when the animation ends, not captured when it starts.
    auto view = v.zoomingView();
    if (auto d = v.delegate()) d->scrollViewDidEndZooming(v, view.get(), v.zoomScale());
}

}  // namespace

// The view's own drag: refuses to begin across an axis the content cannot move
// along, so an enclosing scroll view (or a swipe) can take that motion.
class ScrollPanRecognizer : public PanGestureRecognizer {
public:
    // The owner is a raw pointer; detach nulls it, and every use checks for that.
    explicit ScrollPanRecognizer(ScrollView* owner) : owner_(owner) {}
    void detach() { owner_ = nullptr; }

    bool shouldBegin() override {
        if (!owner_ || !owner_->scrollEnabled_) return false;
        bool h = owner_->canScrollHorizontally(), v = owner_->canScrollVertically();
        Point t = translationInView(nullptr);
        if (!h && !v) return false;
        // The larger axis of travel decides: with t = (30, 5) and only vertical room, the drag is
        // refused, which leaves it to an enclosing view. An exact diagonal passes both checks.
        if (std::fabs(t.x) > std::fabs(t.y) && !h) return false;
        if (std::fabs(t.y) > std::fabs(t.x) && !v) return false;
        return PanGestureRecognizer::shouldBegin();
    }
    bool shouldRecognizeSimultaneouslyWith(GestureRecognizer& other) override {
        // Pan and pinch run together, so two fingers can zoom and move the content at once.
        if (owner_ && &other == owner_->pinch_.get()) return true;
        return PanGestureRecognizer::shouldRecognizeSimultaneouslyWith(other);
    }
    void touchesBegan(const TouchSet& touches, const Event& event) override {
        if (owner_) {
            // Set on touch-down, before the pan begins. stopDeceleration drops a pending
            // didEndDecelerating when a finger lands during a glide.
            owner_->tracking_ = true;
            owner_->stopDeceleration();
        }
        PanGestureRecognizer::touchesBegan(touches, event);
    }
    void reset() override {
        if (owner_) owner_->tracking_ = false;
        PanGestureRecognizer::reset();
    }
    const char* className() const override { return "ScrollViewPanGestureRecognizer"; }

private:
    ScrollView* owner_;  // cleared by the scroll view's destructor
};

class ScrollPinchRecognizer : public PinchGestureRecognizer {
public:
    explicit ScrollPinchRecognizer(ScrollView* owner) : owner_(owner) {}
    void detach() { owner_ = nullptr; }

    bool shouldBegin() override {
        if (!owner_) return false;
        // With the default limits (both 1), pinching never begins.
        if (owner_->maximumZoomScale_ <= owner_->minimumZoomScale_) return false;
        if (!owner_->zoomingView()) return false;
        return PinchGestureRecognizer::shouldBegin();
    }
    bool shouldRecognizeSimultaneouslyWith(GestureRecognizer& other) override {
        if (owner_ && &other == owner_->pan_.get()) return true;
        return PinchGestureRecognizer::shouldRecognizeSimultaneouslyWith(other);
    }
    const char* className() const override { return "ScrollViewPinchGestureRecognizer"; }

private:
    ScrollView* owner_;
};

ScrollView::ScrollView(Rect frame) : View(frame) {
    setClipsToBounds(true);
    // Created here but added to the view only in attachRecognizers, because weak_from_this is
    // still empty inside the constructor.
    pan_ = std::make_shared<ScrollPanRecognizer>(this);
    pinch_ = std::make_shared<ScrollPinchRecognizer>(this);
    pan_->addTarget(this, [this](GestureRecognizer&) { handlePan(); });
    pinch_->addTarget(this, [this](GestureRecognizer&) { handlePinch(); });
}

ScrollView::~ScrollView() {
    // Recognizers may outlive the view inside a gesture under way; they must not
    // call back into it.
    pan_->removeTarget(this);
    pinch_->removeTarget(this);
    // The casts hold because the constructor created exactly these types.
    static_cast<ScrollPanRecognizer*>(pan_.get())->detach();
    static_cast<ScrollPinchRecognizer*>(pinch_.get())->detach();
}

void ScrollView::attachRecognizers() {
    // The flag makes the additions happen once across both move hooks. An unowned view is skipped
    // until a later move.
    if (recognizersAttached_ || weak_from_this().expired()) return;
    recognizersAttached_ = true;
    addGestureRecognizer(pan_);
    addGestureRecognizer(pinch_);
}

void ScrollView::didMoveToSuperview() { attachRecognizers(); }
void ScrollView::didMoveToWindow() { attachRecognizers(); }

// ---- Offsets ----------------------------------------------------------------------

Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

// Example: content 1000 tall, bounds 568 tall, top inset 20: y runs from -20 to 432. Content
// shorter than the bounds pins the maximum to the minimum.
Point ScrollView::maximumContentOffset() const {
    Point lo = minimumContentOffset();
    Size b = bounds().size;
    return {std::max(lo.x, contentSize_.width + contentInset_.right - b.width),
            std::max(lo.y, contentSize_.height + contentInset_.bottom - b.height)};
}

Point ScrollView::clampedOffset(Point p) const {
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

bool ScrollView::canScrollHorizontally() const {
    if (!scrollEnabled_) return false;
    bool room = contentSize_.width + contentInset_.left + contentInset_.right > bounds().size.width;
    // Short content can still be dragged along an axis when bouncing is on and alwaysBounce is set
    // for it.
    return room || (bounces_ && alwaysBounceHorizontal_);
}

bool ScrollView::canScrollVertically() const {
    if (!scrollEnabled_) return false;
    bool room = contentSize_.height + contentInset_.top + contentInset_.bottom > bounds().size.height;
    return room || (bounces_ && alwaysBounceVertical_);
}

void ScrollView::setBounds(const Rect& b) {
    Point old = bounds().origin;
    View::setBounds(b);
    // Only a change of origin counts as scrolling; resizing in place sends nothing.
    if (!(bounds().origin == old)) didScroll();
}

template <class F>
void ScrollView::notifyObservers(F&& f) {
    // A copy: an observer may add another or go away while it hears.
    auto observers = observers_;
    // Expired observers are pruned from the member, while the loop runs over the copy taken
    // before.
    std::erase_if(observers_, [](const auto& o) { return o.expired(); });
    for (auto& weak : observers)
        if (auto o = weak.lock()) f(*o);
}

void ScrollView::didScroll() {
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
    notifyObservers([this](ScrollViewDelegate& o) { o.scrollViewDidScroll(*this); });
}

void ScrollView::addScrollObserver(std::weak_ptr<ScrollViewDelegate> observer) {
    observers_.push_back(std::move(observer));
}

void ScrollView::setContentOffset(Point p) {
    if (p == bounds().origin) return;
    setBounds({p, bounds().size});
}

void ScrollView::setContentOffset(Point p, bool animated) {
    if (!animated) {
        setContentOffset(p);
        return;
    }
    animateOffset(p, [](ScrollView& v) {
        if (auto d = v.delegate()) d->scrollViewDidEndScrollingAnimation(v);
    });
}

void ScrollView::animateOffset(Point p, std::function<void(ScrollView&)> done) {
    stopDeceleration();
    // When the offset is already there, no animation runs and done is never called.
    if (p == contentOffset()) return;
    // Bumping the counter makes the completion of any earlier animation find a mismatch and skip
    // its done.
    unsigned generation = ++settleGeneration_;
    animate(
        kScrollAnimationDuration, [this, p] { setContentOffset(p); },
        bindWeak<ScrollView>(weak_from_this(), [generation, done = std::move(done)](ScrollView& v) {
            if (v.settleGeneration_ == generation && done) done(v);
        }));
}

void ScrollView::setContentSize(Size s) {
    if (s == contentSize_) return;
    contentSize_ = s;
    // The current offset is not clamped to the new limits here.
    setNeedsLayout();
}

void ScrollView::setContentInset(EdgeInsets e) {
    if (e == contentInset_) return;
    contentInset_ = e;
    setNeedsLayout();
}

void ScrollView::scrollRectToVisible(const Rect& r, bool animated) {
    Rect visible = bounds();
    Point target = visible.origin;
    // Example: visible y 0..568 and r at y 600..650 gives target y 82. When r is taller than the
    // view, the later minY rule wins and shows its top edge.
    if (r.maxX() > visible.maxX()) target.x = r.maxX() - visible.width();
    if (r.minX() < target.x) target.x = r.minX();
    if (r.maxY() > visible.maxY()) target.y = r.maxY() - visible.height();
    if (r.minY() < target.y) target.y = r.minY();
    setContentOffset(clampedOffset(target), animated);
}

void ScrollView::scrollToTop() {
    if (!scrollsToTop_) return;
    auto d = delegate();
    if (d && !d->scrollViewShouldScrollToTop(*this)) return;
    // Keeps x and goes to the minimum y, so the top inset shows.
    Point top{contentOffset().x, minimumContentOffset().y};
    // When already at the top, the delegate hears at once, with no animation.
    if (top == contentOffset()) {
        if (d) d->scrollViewDidScrollToTop(*this);
        return;
    }
    animateOffset(top, [](ScrollView& v) {
        if (auto dd = v.delegate()) dd->scrollViewDidScrollToTop(v);
    });
}

// ---- Dragging -------------------------------------------------------------------------

// Past an edge the content follows the finger at half speed.
Point ScrollView::rubberBanded(Point raw) const {
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    auto axis = [&](double v, double a, double b) {
        // Without bouncing the offset stops hard at the edge. With bouncing, an offset of -40
        // against an edge at 0 becomes -20.
        if (!bounces_) return std::clamp(v, a, b);
        if (v < a) return a - (a - v) / 2;
        if (v > b) return b + (v - b) / 2;
        return v;
    };
    return {axis(raw.x, lo.x, hi.x), axis(raw.y, lo.y, hi.y)};
}

void ScrollView::handlePan() {
    // A strong reference keeps the view alive while delegate callbacks run in this handler.
    auto keep = weak_from_this().lock();
    using S = GestureRecognizerState;
    switch (pan_->state()) {
        case S::Began: {
            stopDeceleration();
            dragging_ = true;
            dragStartOffset_ = contentOffset();
            if (keyboardDismissMode_ != ScrollViewKeyboardDismissMode::None) endEditing(true);
            if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
            notifyObservers([this](ScrollViewDelegate& o) { o.scrollViewWillBeginDragging(*this); });
            // Falls through so the first step moves the content at Began.
            [[fallthrough]];
        }
        case S::Changed: {
            // While pinching, applyZoom owns the offset and the pan does not move it.
            if (zooming_) return;
            Point t = pan_->translationInView(this);
            // The offset moves against the finger: a drag 50 points down lowers the offset by 50.
            Point raw = dragStartOffset_ - t;
            if (!canScrollHorizontally()) raw.x = dragStartOffset_.x;
            if (!canScrollVertically()) raw.y = dragStartOffset_.y;
            setContentOffset(rubberBanded(raw));
            break;
        }
        case S::Ended:
        case S::Cancelled: {
            // Only a drag that began is finished here.
            if (!dragging_) return;
            Point v = pan_->velocityInView(this);
            // Negated because the content moves opposite to the finger.
            endDrag({-v.x, -v.y});
            break;
        }
        default:
            break;
    }
}

void ScrollView::endDrag(Point velocity) {
    if (!canScrollHorizontally()) velocity.x = 0;
    if (!canScrollVertically()) velocity.y = 0;
    Point offset = contentOffset();
    Point target;
    double duration = kScrollAnimationDuration;
    if (pagingEnabled_) {
        Size page = bounds().size;
        auto axis = [&](double off, double start, double v, double pageLen, double lo, double hi) {
            if (pageLen <= 0) return off;
            // The start page caps the move at one page either way per release.
            double startPage = std::round(start / pageLen);
            double p = std::round(off / pageLen);
            // Example: page 320, drag started at 320 and ended at 350. A fast forward flick gives
            // floor(1.09) + 1 = 2, so the target is 640. A slow release rounds to page 1, so it
            // stays at 320.
            if (v > kPagingFlickVelocity) p = std::floor(off / pageLen) + 1;
            if (v < -kPagingFlickVelocity) p = std::ceil(off / pageLen) - 1;
            p = std::clamp(p, startPage - 1, startPage + 1);
            return std::clamp(p * pageLen, lo, hi);
        };
        Point lo = minimumContentOffset(), hi = maximumContentOffset();
        target = {axis(offset.x, dragStartOffset_.x, velocity.x, page.width, lo.x, hi.x),
                  axis(offset.y, dragStartOffset_.y, velocity.y, page.height, lo.y, hi.y)};
    } else {
        // The distance the platform's exponential deceleration covers, in one step.
        double rate = std::clamp(decelerationRate_, 0.5, 0.9999);
        // With the normal rate 0.998, k = 0.499: a 1000 points-per-second release projects 499
        // points further before clamping.
        double k = rate / (1 - rate) / 1000.0;
        target = clampedOffset({offset.x + velocity.x * k, offset.y + velocity.y * k});
        double speed = std::hypot(velocity.x, velocity.y);
        if (speed > 20) {
            // Until the speed falls below 20 points per second.
            double ms = std::log(20.0 / speed) / std::log(rate);
            duration = std::clamp(ms / 1000.0, 0.2, 2.0);
        }
    }
    if (auto d = delegate()) {
        Point perMs{velocity.x / 1000.0, velocity.y / 1000.0};
        // The target is passed by reference, so a delegate's change becomes the settle target.
        d->scrollViewWillEndDragging(*this, perMs, target);
    }
    // Decides from the target after the delegate's change. A release exactly at the target ends
    // with no settle.
    bool willDecelerate = !(target == offset);
    dragging_ = false;
    if (auto d = delegate()) d->scrollViewDidEndDragging(*this, willDecelerate);
    notifyObservers(
        [this, willDecelerate](ScrollViewDelegate& o) { o.scrollViewDidEndDragging(*this, willDecelerate); });
    if (willDecelerate) settle(target, duration);
}

void ScrollView::settle(Point target, double duration) {
    decelerating_ = true;
    if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
    unsigned generation = ++settleGeneration_;
    AnimationOptions options;
    options.curve = AnimationCurve::EaseOut;
    options.allowUserInteraction = true;
    animate(
        duration, 0, options, [this, target] { setContentOffset(target); },
        bindWeak<ScrollView>(weak_from_this(), [generation](ScrollView& v) {
            // A later settle, animateOffset or stopDeceleration has bumped the counter, so this
            // completion stays silent.
            if (v.settleGeneration_ != generation || !v.decelerating_) return;
            v.decelerating_ = false;
            if (auto d = v.delegate()) d->scrollViewDidEndDecelerating(v);
        }));
}

void ScrollView::stopDeceleration() {
    if (!decelerating_) return;
    // Only the flags change; the offset stays where it was last set.
    decelerating_ = false;
    ++settleGeneration_;
}

// ---- Zoom ---------------------------------------------------------------------------------

std::shared_ptr<View> ScrollView::zoomingView() {
    auto d = delegate();
    // Asked on every call; nothing is cached.
    return d ? d->viewForZoomingInScrollView(*this) : nullptr;
}

void ScrollView::applyZoom(double scale, Point focusInBounds) {
    auto zv = zoomingView();
    if (!zv) return;
    Point contentPoint = contentOffset() + focusInBounds;
    // The focus point is taken in the zoomed view's coordinates before scaling, so it can be found
    // again afterward.
    Point inView = zv->convertPointFrom(contentPoint, this);
    zoomScale_ = scale;
    zv->setTransform(AffineTransform::makeScale(scale, scale));
    // The zoomed view sits at the content origin; the content is its frame.
    Rect f = zv->frame();
    // Shifts the view so its frame origin is (0, 0): a scaled frame at (-50, -30) has its centre
    // moved by (50, 30).
    zv->setCenter(zv->center() - f.origin);
    // Assigned directly, without going through setContentSize.
    contentSize_ = zv->frame().size;
    Point after = zv->convertPoint(inView, this);
    // Puts the same content point back under the focus.
    setContentOffset(clampedOffset(after - focusInBounds));
    if (auto d = delegate()) d->scrollViewDidZoom(*this);
}

void ScrollView::setZoomScale(double s) { setZoomScale(s, false); }

void ScrollView::setZoomScale(double s, bool animated) {
    auto zv = zoomingView();
    if (!zv) return;
    // The upper bound uses max(min, max) so std::clamp's lower bound never exceeds its upper one.
    s = std::clamp(s, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
    Point focus{bounds().width() / 2, bounds().height() / 2};
    if (!animated) {
        applyZoom(s, focus);
        return;
    }
    animate(
        kScrollAnimationDuration, [this, s, focus] { applyZoom(s, focus); },
        bindWeak<ScrollView>(weak_from_this(), zoomAnimationEnded));
}

void ScrollView::zoomToRect(const Rect& r, bool animated) {
    auto zv = zoomingView();
    if (!zv || r.isEmpty()) return;
    Size b = bounds().size;
    // Example: bounds 320 x 568 and a 160 x 160 rectangle give min(2, 3.55) = 2.
    double s = std::min(b.width / r.width(), b.height / r.height());
    s = std::clamp(s, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
    auto apply = [this, zv, s, r, b] {
        applyZoom(s, {b.width / 2, b.height / 2});
        // After scaling, centres the rectangle's midpoint, clamped to the edges.
        Point c = zv->convertPoint(r.center(), this);
        setContentOffset(clampedOffset({c.x - b.width / 2, c.y - b.height / 2}));
    };
    if (!animated) {
        apply();
        return;
    }
    animate(kScrollAnimationDuration, apply, bindWeak<ScrollView>(weak_from_this(), zoomAnimationEnded));
}

void ScrollView::handlePinch() {
    auto keep = weak_from_this().lock();
    using S = GestureRecognizerState;
    auto zv = zoomingView();
    switch (pinch_->state()) {
        case S::Began:
            zooming_ = true;
            // The recognizer's scale is relative to the touch-down, so it multiplies the scale
            // held at the start.
            pinchStartScale_ = zoomScale_;
            if (auto d = delegate()) d->scrollViewWillBeginZooming(*this, zv.get());
            [[fallthrough]];
        case S::Changed: {
            double s = std::clamp(pinchStartScale_ * pinch_->scale(), minimumZoomScale_,
                                  std::max(minimumZoomScale_, maximumZoomScale_));
            // The location includes the offset; subtracting it gives the point relative to the
            // visible origin, which applyZoom expects.
            Point focus = pinch_->locationInView(this) - contentOffset();
            applyZoom(s, focus);
            break;
        }
        case S::Ended:
        case S::Cancelled:
            // An end without a begun zoom is ignored, so the delegate hears didEndZooming once.
            if (!zooming_) return;
            zooming_ = false;
            if (auto d = delegate()) d->scrollViewDidEndZooming(*this, zv.get(), zoomScale_);
            break;
        default:
            break;
    }
}

}  // namespace platform::ui
