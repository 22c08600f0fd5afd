/*
 * Implements View, whose geometry is kept as bounds, center, anchor point and transform, with the
 * frame derived from them. It also keeps a tree of strong subview pointers and raw superview back
 * pointers. Setters that change geometry or look offer the old and new values to the animation
 * layer, then ask the root window to redraw through notifyNeedsDisplay. Size changes also
 * autoresize subviews and mark the view for layout, which the window schedules and layoutIfNeeded
 * runs top down. Tree changes call the will and did hooks around the detach and insert steps. Hit
 * testing and coordinate conversion both chain each view's transform to its superview.
 */
#include "platform/ui/View.h"

#include <algorithm>

#include "platform/dispatch/SequenceChecker.h"
#include "platform/ui/AnimationInternal.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

// Follows the raw superview pointers to the top; a view with no superview is its own root.
const View* rootOf(const View* v) {
    while (View* s = v->superviewPtr()) v = s;
    return v;
}

// Local to ancestor (exclusive): the product of each step's transform to its superview.
AffineTransform transformUpTo(const View* v, const View* ancestor) {
    // If ancestor is null or not above v, the walk runs past the root and includes the root's own
    // transform. convertPoint relies on this to reach screen coordinates.
    AffineTransform m;
    for (const View* cur = v; cur && cur != ancestor; cur = cur->superviewPtr())
        m = m.concat(cur->transformToSuperview());
    return m;
}

// The result is empty when no shared_ptr owns the view.
std::shared_ptr<View> sharedOf(const View* v) {
    auto r = const_cast<View*>(v)->weak_from_this().lock();
    return std::static_pointer_cast<View>(r);
}

// One axis of the autoresizing rule: the change of the superview's extent is shared
// by the flexible parts in proportion to their current extents.
void resizeAxis(double& pos, double& len, double oldSuper, double newSuper, bool flexLead, bool flexLen,
                bool flexTrail) {
    // Example: a superview grows from 100 to 200, so delta is 100. A view has pos 10, len 50 and
    // trail 40, with flexible width and flexible right margin. The flexible parts sum to 90, so
    // the width gets 100*50/90 ≈ 55.6, giving len ≈ 105.6. pos stays 10, and the trailing share is
    // left implied.
    double delta = newSuper - oldSuper;
    // With no change or nothing flexible, the view is left untouched.
    if (delta == 0 || !(flexLead || flexLen || flexTrail)) return;
    double lead = pos, trail = oldSuper - pos - len;
    double parts[3] = {flexLead ? lead : 0, flexLen ? len : 0, flexTrail ? trail : 0};
    bool flex[3] = {flexLead, flexLen, flexTrail};
    double sum = 0;
    int count = 0;
    for (int i = 0; i < 3; ++i)
        if (flex[i]) {
            // Negative parts, such as a view hanging past its superview's edge, count as zero. If
            // all flexible parts are zero, delta is split equally among them.
            sum += std::max(0.0, parts[i]);
            ++count;
        }
    double share[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if (!flex[i]) continue;
        share[i] = sum > 0 ? delta * std::max(0.0, parts[i]) / sum : delta / count;
    }
    pos += share[0];
    len += share[1];
}

}  // namespace

View::View(Rect frame) {
    // standardized makes negative sizes positive. The bounds origin starts at 0, and center is the
    // frame's midpoint, which matches the default anchor of 0.5, 0.5.
    Rect f = frame.standardized();
    bounds_ = Rect{0, 0, f.size.width, f.size.height};
    center_ = Point{f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
}

View::~View() {
    // Clears the back pointers of subviews that others may still hold, so those subviews do not
    // point at a destroyed view.
    for (auto& s : subviews_) s->superview_ = nullptr;
}

std::shared_ptr<View> View::superview() const { return superview_ ? sharedOf(superview_) : nullptr; }

// ---- Geometry -----------------------------------------------------------------

AffineTransform View::transformToSuperview() const {
    // The anchor point, in bounds coordinates, is moved to the origin, then transformed, then
    // moved to center. With bounds {0,0,100,50}, center (200,100) and identity, the point (0,0)
    // maps to (150,75).
    double ax = bounds_.origin.x + anchorPoint_.x * bounds_.size.width;
    double ay = bounds_.origin.y + anchorPoint_.y * bounds_.size.height;
    return AffineTransform::makeTranslation(-ax, -ay)
        .concat(transform_)
        .concat(AffineTransform::makeTranslation(center_.x, center_.y));
}

Rect View::frameForCenter(Point c) const {
    double ax = bounds_.origin.x + anchorPoint_.x * bounds_.size.width;
    double ay = bounds_.origin.y + anchorPoint_.y * bounds_.size.height;
    AffineTransform m = AffineTransform::makeTranslation(-ax, -ay)
                            .concat(transform_)
                            .concat(AffineTransform::makeTranslation(c.x, c.y));
    // This is the bounding box of the transformed bounds, so under rotation the frame is larger
    // than the bounds.
    return m.apply(bounds_);
}

Rect View::frame() const { return frameForCenter(center_); }

void View::setFrame(const Rect& f) {
    // A null rect is ignored and leaves the view unchanged.
    if (f.isNull()) return;
    Size oldSize = bounds_.size;
    Rect oldBounds = bounds_;
    Point oldCenter = center_;
    Size newSize = f.size;
    if (!transform_.isIdentity()) {
        // The bounds take the frame's size undone by the transform's linear part;
        // the centre moves so that the derived frame is the one asked for.
        AffineTransform linear{transform_.a, transform_.b, transform_.c, transform_.d, 0, 0};
        // Under a uniform scale of 2, a requested frame 200 wide gives bounds 100 wide.
        newSize = linear.inverted().apply(Rect{0, 0, f.size.width, f.size.height}).size;
    }
    bounds_.size = newSize;
    Point c;
    if (transform_.isIdentity()) {
        // Frame {10,20,100,50} with the default anchor gives center (60,45).
        c = {f.origin.x + anchorPoint_.x * f.size.width, f.origin.y + anchorPoint_.y * f.size.height};
    } else {
        // The frame at centre zero gives the offset from center to the frame's origin; subtracting
        // it places the derived frame's origin at f.origin.
        Rect at0 = frameForCenter({0, 0});
        c = {f.origin.x - at0.origin.x, f.origin.y - at0.origin.y};
    }
    center_ = c;
    if (!(oldBounds == bounds_)) recordAnimation("bounds", oldBounds, bounds_);
    if (!(oldCenter == center_)) recordAnimation("center", oldCenter, center_);
    // Only a size change autoresizes and marks layout; a move alone just redraws.
    if (!(oldSize == bounds_.size)) {
        if (autoresizesSubviews_) resizeSubviews(oldSize);
        setNeedsLayout();
        if (contentMode_ == ContentMode::Redraw) setNeedsDisplay();
    }
    if (!(oldBounds == bounds_) || !(oldCenter == center_)) notifyNeedsDisplay();
}

void View::setBounds(const Rect& b) {
    // A change of bounds origin alone scrolls the content and redraws, without layout.
    if (b == bounds_) return;
    Rect old = bounds_;
    bounds_ = b;
    recordAnimation("bounds", old, bounds_);
    if (!(old.size == b.size)) {
        if (autoresizesSubviews_) resizeSubviews(old.size);
        setNeedsLayout();
        if (contentMode_ == ContentMode::Redraw) setNeedsDisplay();
    }
    notifyNeedsDisplay();
}

void View::setCenter(Point c) {
    if (c == center_) return;
    Point old = center_;
    center_ = c;
    recordAnimation("center", old, c);
    notifyNeedsDisplay();
}

void View::setAnchorPoint(Point p) {
    if (p == anchorPoint_) return;
    // The anchor is not animated, and center and bounds are kept, so the frame shifts.
    anchorPoint_ = p;
    notifyNeedsDisplay();
}

void View::setTransform(const AffineTransform& t) {
    if (t == transform_) return;
    AffineTransform old = transform_;
    transform_ = t;
    recordAnimation("transform", old, t);
    notifyNeedsDisplay();
}

// ---- Look ----------------------------------------------------------------------

void View::setAlpha(double a) {
    // Clamped before the comparison, so repeated out-of-range values are no-ops.
    a = std::clamp(a, 0.0, 1.0);
    if (a == alpha_) return;
    double old = alpha_;
    alpha_ = a;
    recordAnimation("alpha", old, a);
    notifyNeedsDisplay();
}

void View::setHidden(bool h) {
    if (h == hidden_) return;
    hidden_ = h;
    notifyNeedsDisplay();
}

void View::setBackgroundColor(std::optional<Color> c) {
    if (c == backgroundColor_) return;
    // A missing colour animates as clear.
    Color from = backgroundColor_.value_or(Color::clear()), to = c.value_or(Color::clear());
    backgroundColor_ = c;
    recordAnimation("backgroundColor", from, to);
    notifyNeedsDisplay();
}

void View::setClipsToBounds(bool c) {
    // These look setters redraw even when the value is unchanged; only the radius, width and
    // opacity values are clamped.
    clipsToBounds_ = c;
    notifyNeedsDisplay();
}
void View::setCornerRadius(double r) {
    cornerRadius_ = std::max(0.0, r);
    notifyNeedsDisplay();
}
void View::setBorderWidth(double w) {
    borderWidth_ = std::max(0.0, w);
    notifyNeedsDisplay();
}
void View::setBorderColor(Color c) {
    borderColor_ = c;
    notifyNeedsDisplay();
}
void View::setShadowColor(std::optional<Color> c) {
    shadowColor_ = c;
    notifyNeedsDisplay();
}
void View::setShadowOffset(Size s) {
    shadowOffset_ = s;
    notifyNeedsDisplay();
}
void View::setShadowRadius(double r) {
    shadowRadius_ = std::max(0.0, r);
    notifyNeedsDisplay();
}
void View::setShadowOpacity(double o) {
    shadowOpacity_ = std::clamp(o, 0.0, 1.0);
    notifyNeedsDisplay();
}
void View::setContentMode(ContentMode m) {
    contentMode_ = m;
    setNeedsDisplay();
}

Color View::tintColor() const {
    // A nullopt tint makes this view inherit again. The first explicit tint found walking up wins.
    if (tintColor_) return *tintColor_;
    if (superview_) return superview_->tintColor();
    return Color::rgb255(0, 122, 255);
}

void View::setTintColor(std::optional<Color> c) {
    tintColor_ = c;
    setNeedsDisplay();
}

// ---- Tree ----------------------------------------------------------------------

std::shared_ptr<Window> View::window() const {
    // Answers null unless the root is a Window owned by a shared_ptr.
    const View* root = rootOf(this);
    auto r = const_cast<View*>(root)->weak_from_this().lock();
    return std::dynamic_pointer_cast<Window>(r);
}

// A view counts as a descendant of itself.
bool View::isDescendantOf(const View* v) const {
    if (!v) return false;
    for (const View* cur = this; cur; cur = cur->superviewPtr())
        if (cur == v) return true;
    return false;
}

void View::moveToWindow(Window* from, Window* to) {
    // When the window is unchanged, the subtree gets no window hooks. The copy keeps hooks that
    // change subviews from disturbing the loop.
    if (from == to) return;
    didMoveToWindow();
    auto subs = subviews_;
    for (auto& s : subs) s->moveToWindow(from, to);
}

namespace {
// Pre-order, so each parent hears about the move before its children.
void willMoveWindowTree(View& v, Window* to) {
    v.willMoveToWindow(to);
    auto subs = v.subviews();
    for (auto& s : subs) willMoveWindowTree(*s, to);
}
}  // namespace

// A raw unlink with no hooks. If the superview held the last reference, the erase would destroy
// this view, so callers hold one first.
void View::detachFromSuperview() {
    View* sup = superview_;
    if (!sup) return;
    auto& list = sup->subviews_;
    auto it = std::find_if(list.begin(), list.end(), [this](const ViewRef& v) { return v.get() == this; });
    if (it != list.end()) list.erase(it);
    superview_ = nullptr;
}

// Views belong to the main thread: the tree's central changes check it (every
// insertion and removal, layout and redraw requests), not each setter.
void View::insertSubview(std::shared_ptr<View> v, std::size_t index) {
    SF_DCHECK_ON_MAIN_THREAD();
    // Rejects null, self and any ancestor of this view, since inserting one would make a cycle.
    if (!v || v.get() == this || isDescendantOf(v.get())) return;
    View* oldSuper = v->superview_;
    if (oldSuper == this) {
        // Only the order changes.
        auto it = std::find(subviews_.begin(), subviews_.end(), v);
        std::size_t cur = std::size_t(it - subviews_.begin());
        subviews_.erase(it);
        if (index > cur) --index;
        subviews_.insert(subviews_.begin() + std::ptrdiff_t(std::min(index, subviews_.size())), v);
        notifyNeedsDisplay();
        return;
    }
    // Both windows are read before the detach, because after it v's root changes.
    auto oldWindowRef = v->window();
    auto newWindowRef = window();
    Window* oldWindow = oldWindowRef.get();
    Window* newWindow = newWindowRef.get();
    if (oldSuper) {
        oldSuper->willRemoveSubview(v.get());
    }
    v->willMoveToSuperview(this);
    // Window hooks run only when the two trees have different windows, and they run before the
    // detach.
    if (oldWindow != newWindow) willMoveWindowTree(*v, newWindow);
    v->detachFromSuperview();
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + std::ptrdiff_t(index), v);
    v->superview_ = this;
    v->moveToWindow(oldWindow, newWindow);
    v->didMoveToSuperview();
    didAddSubview(v.get());
    // Both views are marked, so the new subview is laid out even if it was marked while outside
    // any window.
    v->setNeedsLayout();
    setNeedsLayout();
    notifyNeedsDisplay();
}

void View::addSubview(std::shared_ptr<View> v) {
    if (!v) return;
    std::size_t end = subviews_.size();
    insertSubview(std::move(v), end);
}

void View::insertSubviewBelow(std::shared_ptr<View> v, const View* sibling) {
    auto it =
        std::find_if(subviews_.begin(), subviews_.end(), [sibling](const ViewRef& s) { return s.get() == sibling; });
    // A sibling that is not found puts v at the front, at the end of the list; insertSubviewAbove
    // does the same.
    insertSubview(std::move(v), it == subviews_.end() ? subviews_.size() : std::size_t(it - subviews_.begin()));
}

void View::insertSubviewAbove(std::shared_ptr<View> v, const View* sibling) {
    auto it =
        std::find_if(subviews_.begin(), subviews_.end(), [sibling](const ViewRef& s) { return s.get() == sibling; });
    insertSubview(std::move(v), it == subviews_.end() ? subviews_.size() : std::size_t(it - subviews_.begin()) + 1);
}

void View::removeFromSuperview() {
    SF_DCHECK_ON_MAIN_THREAD();
    View* sup = superview_;
    if (!sup) return;
    auto keep = sharedOf(this);  // the superview may hold the last reference
    // A first responder inside the leaving subtree resigns before any hook runs.
    if (auto fr = std::dynamic_pointer_cast<View>(Responder::currentFirstResponder())) {
        if (fr->isDescendantOf(this)) fr->resignFirstResponder();
    }
    auto oldWindowRef = window();
    Window* oldWindow = oldWindowRef.get();
    sup->willRemoveSubview(this);
    willMoveToSuperview(nullptr);
    if (oldWindow) willMoveWindowTree(*this, nullptr);
    detachFromSuperview();
    moveToWindow(oldWindow, nullptr);
    didMoveToSuperview();
    // Only the old superview is asked to redraw; it is not marked for layout.
    sup->notifyNeedsDisplay();
}

void View::bringSubviewToFront(const View* v) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [v](const ViewRef& s) { return s.get() == v; });
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    // The end of subviews_ is frontmost, because hitTest scans from the back.
    subviews_.push_back(keep);
    notifyNeedsDisplay();
}

void View::sendSubviewToBack(const View* v) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [v](const ViewRef& s) { return s.get() == v; });
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), keep);
    notifyNeedsDisplay();
}

void View::exchangeSubviews(std::size_t i, std::size_t j) {
    // Out-of-range indices are ignored.
    if (i >= subviews_.size() || j >= subviews_.size()) return;
    std::swap(subviews_[i], subviews_[j]);
    notifyNeedsDisplay();
}

std::shared_ptr<View> View::viewWithTag(int tag) {
    // Tags default to 0, so a search for 0 matches the first view whose tag was never set, often
    // this view itself.
    if (tag_ == tag) return sharedOf(this);
    for (auto& s : subviews_)
        if (auto found = s->viewWithTag(tag)) return found;
    return nullptr;
}

// ---- Layout --------------------------------------------------------------------

void View::applyAutoresizing(Size oldSuper, Size newSuper) {
    unsigned m = autoresizingMask_;
    if (m == AutoresizingNone) return;
    // Works on the frame, in superview coordinates, and setFrame turns the result back into bounds
    // and center.
    Rect f = frame();
    resizeAxis(f.origin.x, f.size.width, oldSuper.width, newSuper.width, m & AutoresizingFlexibleLeftMargin,
               m & AutoresizingFlexibleWidth, m & AutoresizingFlexibleRightMargin);
    resizeAxis(f.origin.y, f.size.height, oldSuper.height, newSuper.height, m & AutoresizingFlexibleTopMargin,
               m & AutoresizingFlexibleHeight, m & AutoresizingFlexibleBottomMargin);
    setFrame(f);
}

void View::resizeSubviews(Size oldSize) {
    // Iterates over a copy, so autoresizing that changes subviews does not disturb the loop.
    auto subs = subviews_;
    for (auto& s : subs) s->applyAutoresizing(oldSize, bounds_.size);
}

void View::setNeedsLayout() {
    SF_DCHECK_ON_MAIN_THREAD();
    needsLayout_ = true;
    // A view outside any window only keeps the flag; inserting it into a tree marks it again, and
    // that request reaches the window.
    if (auto w = window()) w->scheduleLayout();
}

void View::layoutIfNeeded() {
    SF_DCHECK_ON_MAIN_THREAD();
    if (needsLayout_) {
        // The flag is cleared before layoutSubviews, so a layoutSubviews that marks this view
        // again is kept for a later pass. Subviews added during layout are included in the walk
        // below.
        needsLayout_ = false;
        layoutSubviews();
    }
    auto subs = subviews_;
    for (auto& s : subs) s->layoutIfNeeded();
}

void View::sizeToFit() {
    // The current size is offered, and the frame origin is kept.
    Size s = sizeThatFits(bounds_.size);
    Rect f = frame();
    setFrame({f.origin, s});
}

void View::setNeedsDisplay() {
    SF_DCHECK_ON_MAIN_THREAD();
    notifyNeedsDisplay();
}

void View::notifyNeedsDisplay() {
    // Only windows with a host listening care; walking up is cheap next to drawing.
    const View* root = rootOf(this);
    // Without a window listening at the root, redraw requests are dropped.
    if (auto* w = dynamic_cast<const Window*>(root); w && w->onNeedsDisplay) w->onNeedsDisplay();
}

// ---- Touches --------------------------------------------------------------------

bool View::canReceiveTouches() const { return !hidden_ && alpha_ >= 0.01 && userInteractionEnabled_; }

bool View::pointInside(Point p, const Event*) const { return bounds_.contains(p); }

std::shared_ptr<View> View::hitTest(Point p, const Event* event) {
    // pointInside is tested first, so subviews lying outside this view's bounds can never be hit.
    if (!canReceiveTouches() || !pointInside(p, event)) return nullptr;
    auto subs = subviews_;
    // Back to front, so the frontmost hit wins. The point is mapped into each subview's bounds
    // through the inverse of its transform.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
        Point q = (*it)->transformToSuperview().inverted().apply(p);
        if (auto hit = (*it)->hitTest(q, event)) return hit;
    }
    return sharedOf(this);
}

// ---- Coordinates ------------------------------------------------------------------

AffineTransform View::transformToRoot() const { return transformUpTo(this, rootOf(this)); }

Point View::convertPoint(Point p, const View* to) const {
    const View* rootA = rootOf(this);
    // A null target answers in the root's coordinates. Within one tree, the point goes up to the
    // root and then down through the inverse to the target.
    if (!to) return transformUpTo(this, rootA).apply(p);
    const View* rootB = rootOf(to);
    if (rootA == rootB) {
        Point r = transformUpTo(this, rootA).apply(p);
        return transformUpTo(to, rootA).inverted().apply(r);
    }
    // Different trees meet in screen coordinates: each root's frame places it.
    Point s = transformUpTo(this, nullptr).apply(p);
    return transformUpTo(to, nullptr).inverted().apply(s);
}

Point View::convertPointFrom(Point p, const View* from) const {
    // A null source means the point is in root coordinates, mapped down into this view's.
    if (!from) return transformUpTo(this, rootOf(this)).inverted().apply(p);
    return from->convertPoint(p, this);
}

Rect View::convertRect(const Rect& r, const View* to) const {
    const View* rootA = rootOf(this);
    AffineTransform m;
    if (!to) {
        m = transformUpTo(this, rootA);
    } else if (rootOf(to) == rootA) {
        m = transformUpTo(this, rootA).concat(transformUpTo(to, rootA).inverted());
    } else {
        m = transformUpTo(this, nullptr).concat(transformUpTo(to, nullptr).inverted());
    }
    return m.apply(r);
}

Rect View::convertRectFrom(const Rect& r, const View* from) const {
    if (!from) return transformUpTo(this, rootOf(this)).inverted().apply(r);
    return from->convertRect(r, this);
}

// ---- Responder chain ------------------------------------------------------------

std::shared_ptr<Responder> View::nextResponder() const {
    // The owning controller comes first while it lives; otherwise the superview is next.
    if (auto c = owningController_.lock()) return c;
    return superview();
}

bool View::endEditing(bool force) {
    // force is ignored. The answer is true when no first responder lies in this subtree; otherwise
    // it is whatever resignation answers.
    auto fr = std::dynamic_pointer_cast<View>(Responder::currentFirstResponder());
    if (!fr || !fr->isDescendantOf(this)) return true;
    return fr->resignFirstResponder();
}

// ---- Animations -------------------------------------------------------------------

void View::recordAnimation(const char* key, AnimatedValue from, AnimatedValue to) {
    // Nothing is stored when the animation layer returns null.
    if (auto a = detail::recordAnimation(*this, key, std::move(from), std::move(to))) {
        // A newer animation of the same key supersedes the older one for drawing.
        std::erase_if(animations_, [&](const std::shared_ptr<PropertyAnimation>& p) { return p->key == a->key; });
        animations_.push_back(std::move(a));
    }
}

void View::removeAllAnimations() {
    // The list is moved out and cleared first, so cancel blocks that look at animations_ see it
    // empty.
    auto list = std::move(animations_);
    animations_.clear();
    for (auto& a : list) detail::cancelBlock(a->block);
}

}  // namespace platform::ui
