/*
 * Drives a window from tests: it finds visible views by text, tag or accessibility strings, reads
 * their text, color and font, synthesizes touches through the window's sendEvent, and writes a
 * picture or a text dump of the tree. Most entry points settle first, so queries see the results
 * of earlier actions. Time moves by advancing a manual clock or by running the dispatch loop for
 * real seconds. Text readers from addTextReader are shared by every driver and tried after the
 * Label and Button cases.
 */
#include "platform/ui/TestDriver.h"

#include <sstream>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Clock.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"

namespace platform::ui {

namespace {

// A function-local static shared by all drivers; nothing here removes readers.
std::vector<TestDriver::TextReader>& readers() {
    static std::vector<TestDriver::TextReader> r;
    return r;
}

// Alpha below 0.01 counts as hidden.
bool shownSelf(const View& v) { return !v.isHidden() && v.alpha() >= 0.01; }

// A hidden view prunes its whole subtree.
void collect(const ViewRef& v, std::vector<ViewRef>& out) {
    if (!shownSelf(*v)) return;
    out.push_back(v);
    for (auto& s : v->subviews()) collect(s, out);
}

}  // namespace

TestDriver::TestDriver(std::shared_ptr<Window> window) : window_(std::move(window)) {}

double TestDriver::now() { return Clock::monotonicNow(); }

void TestDriver::settle() {
    // Stops when a round runs no work, or after 100 rounds, so work that keeps requeueing cannot
    // hang a test.
    for (int i = 0; i < 100 && dispatch::drainMain() > 0; ++i) {
    }
    window_->layoutIfNeeded();
}

void TestDriver::advance(double seconds) {
    // A manual clock jumps at once without running the loop; a real clock runs the loop for the
    // full time, since the stop condition never holds. Zero or negative seconds on a real clock
    // only settle.
    if (auto* manual = dynamic_cast<ManualClock*>(&Clock::current())) {
        manual->advance(seconds);
    } else if (seconds > 0) {
        dispatch::runUntil([] { return false; }, seconds);
    }
    settle();
}

// ---- Finding -----------------------------------------------------------------------

std::vector<ViewRef> TestDriver::allVisibleViews() const {
    // settle changes state, hence the cast.
    const_cast<TestDriver*>(this)->settle();
    std::vector<ViewRef> all, out;
    // Starts from the window's subviews, so the window itself is never returned.
    for (auto& s : window_->subviews()) collect(s, all);
    for (auto& v : all)
        if (isVisible(*v)) out.push_back(v);
    return out;
}

bool TestDriver::isVisible(const View& v) const {
    // Excludes detached views and views in another window.
    if (v.window() != window_) return false;
    Rect visible = v.convertRect(v.bounds(), nullptr);
    // Any hidden ancestor hides the view, and each clipping ancestor cuts the visible rect down to
    // its own.
    for (const View* cur = &v; cur; cur = cur->superviewPtr()) {
        if (!shownSelf(*cur)) return false;
        if (cur != &v && cur->clipsToBounds()) visible = visible.intersection(cur->convertRect(cur->bounds(), nullptr));
    }
    visible = visible.intersection(window_->bounds());
    // A view of no size still counts when its place is on screen (an empty label).
    return !visible.isNull();
}

std::optional<std::string> TestDriver::textOf(const View& v) const {
    // Label, then Button, then readers in the order added; the first reader with a value wins.
    if (auto* l = dynamic_cast<const Label*>(&v)) return l->text();
    if (auto* b = dynamic_cast<const Button*>(&v)) return b->currentTitle();
    for (auto& r : readers())
        if (auto t = r(v)) return t;
    return std::nullopt;
}

void TestDriver::addTextReader(TextReader reader) { readers().push_back(std::move(reader)); }

std::vector<ViewRef> TestDriver::findAllByText(std::string_view text) const {
    std::vector<ViewRef> out;
    for (auto& v : allVisibleViews())
        if (auto t = textOf(*v); t && *t == text) out.push_back(v);
    return out;
}

ViewRef TestDriver::findByText(std::string_view text) const {
    auto all = findAllByText(text);
    // The first match in depth-first, parent-before-child order.
    return all.empty() ? nullptr : all.front();
}

ViewRef TestDriver::findByTextContaining(std::string_view fragment) const {
    for (auto& v : allVisibleViews())
        if (auto t = textOf(*v); t && t->find(fragment) != std::string::npos) return v;
    return nullptr;
}

ViewRef TestDriver::findByTag(int tag) const {
    for (auto& v : allVisibleViews())
        if (v->tag() == tag) return v;
    return nullptr;
}

ViewRef TestDriver::findByAccessibilityLabel(std::string_view label) const {
    for (auto& v : allVisibleViews())
        if (v->accessibilityLabel() == label) return v;
    return nullptr;
}

ViewRef TestDriver::findByAccessibilityIdentifier(std::string_view id) const {
    for (auto& v : allVisibleViews())
        if (v->accessibilityIdentifier() == id) return v;
    return nullptr;
}

// ---- Reading -------------------------------------------------------------------------

Rect TestDriver::frameInWindow(const View& v) const { return v.convertRect(v.bounds(), nullptr); }

std::optional<Color> TestDriver::textColorOf(const View& v) const {
    if (auto* l = dynamic_cast<const Label*>(&v)) return l->textColor();
    if (auto* b = dynamic_cast<const Button*>(&v)) return b->currentTitleColor();
    return std::nullopt;
}

std::optional<Font> TestDriver::fontOf(const View& v) const {
    if (auto* l = dynamic_cast<const Label*>(&v)) return l->font();
    if (auto* b = dynamic_cast<const Button*>(&v)) return b->font();
    return std::nullopt;
}

// ---- Touching ------------------------------------------------------------------------

void TestDriver::send(const TouchSet& touches, TouchPhase phase) {
    // Every touch in one event shares the same timestamp and phase.
    double t = now();
    for (auto& touch : touches) {
        touch->phase = phase;
        touch->timestamp = t;
    }
    Event e;
    e.timestamp = t;
    e.touches = touches;
    window_->sendEvent(e);
}

TouchRef TestDriver::touchDown(Point p, int tapCount) {
    settle();
    auto t = std::make_shared<Touch>();
    // Previous equals current at touch-down, so the first move measures from the down point.
    t->locationInWindow = t->previousLocationInWindow = p;
    t->tapCount = tapCount;
    send({t}, TouchPhase::Began);
    return t;
}

void TestDriver::touchesDown(const TouchSet& touches) {
    settle();
    send(touches, TouchPhase::Began);
}

void TestDriver::touchMove(const TouchRef& t, Point p) { touchesMove({{t, p}}); }

void TestDriver::touchesMove(const std::vector<std::pair<TouchRef, Point>>& moves) {
    TouchSet set;
    for (auto& [t, p] : moves) {
        t->previousLocationInWindow = t->locationInWindow;
        t->locationInWindow = p;
        set.push_back(t);
    }
    send(set, TouchPhase::Moved);
}

void TestDriver::touchUp(const TouchRef& t) { touchesUp({t}); }

void TestDriver::touchesUp(const TouchSet& touches) {
    // Lifting reports no movement.
    for (auto& t : touches) t->previousLocationInWindow = t->locationInWindow;
    send(touches, TouchPhase::Ended);
    settle();
}

void TestDriver::touchCancel(const TouchRef& t) {
    send({t}, TouchPhase::Cancelled);
    settle();
}

ViewRef TestDriver::tap(Point p, int tapCount) {
    // Holds 0.05 seconds between down and up; the result is the view the window bound to the
    // touch, or null if it is gone.
    auto t = touchDown(p, tapCount);
    advance(0.05);
    touchUp(t);
    return t->view.lock();
}

ViewRef TestDriver::tap(const View& v) {
    settle();
    if (!isVisible(v)) return nullptr;
    // Taps the centre of the on-screen part, so a partly off-screen view is still hit inside the
    // window.
    Rect f = frameInWindow(v).intersection(window_->bounds());
    return tap(f.center());
}

ViewRef TestDriver::tapText(std::string_view text) {
    auto v = findByText(text);
    return v ? tap(*v) : nullptr;
}

ViewRef TestDriver::longPress(Point p, double seconds) {
    auto t = touchDown(p);
    advance(seconds);
    touchUp(t);
    return t->view.lock();
}

ViewRef TestDriver::swipe(Point a, Point b, double seconds, int steps) {
    // Each step advances seconds / steps and moves along the straight line, ending exactly on b:
    // from (0,0) to (100,0) in 4 steps gives x = 25, 50, 75, 100.
    steps = std::max(1, steps);
    auto t = touchDown(a);
    for (int i = 1; i <= steps; ++i) {
        advance(seconds / steps);
        double k = double(i) / steps;
        touchMove(t, {a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k});
    }
    touchUp(t);
    return t->view.lock();
}

ViewRef TestDriver::pan(Point a, Point b, double seconds, int steps) { return swipe(a, b, seconds, steps); }

// ---- Pictures ------------------------------------------------------------------------

bool TestDriver::writePicture(const std::string& path) const {
    const_cast<TestDriver*>(this)->settle();
    return writePNG(*window_, path);
}

std::string TestDriver::dump() const {
    std::ostringstream os;
    // A std::function so the lambda can call itself; unlike the finders, it lists hidden views
    // too, marked hidden, two spaces per depth.
    std::function<void(const View&, int)> walk = [&](const View& v, int depth) {
        os << std::string(std::size_t(depth) * 2, ' ') << v.className() << " " << frameInWindow(v);
        if (v.isHidden()) os << " hidden";
        if (v.tag()) os << " tag=" << v.tag();
        if (auto t = textOf(v); t && !t->empty()) os << " \"" << *t << "\"";
        if (!v.accessibilityLabel().empty()) os << " [" << v.accessibilityLabel() << "]";
        os << "\n";
        for (auto& s : v.subviews()) walk(*s, depth + 1);
    };
    walk(*window_, 0);
    return os.str();
}

}  // namespace platform::ui
