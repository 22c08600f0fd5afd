/*
 * Carries out typing, scrolling, gesture, table and picker actions on top of a TestDriver. The
 * typing actions settle the driver, fetch the current first responder again for each step and call
 * its KeyInput methods. The touch actions build paths of points and feed them through
 * touchDown/touchMove/touchUp or the multi-touch calls, advancing the clock between moves so
 * gesture recognizers see time pass. The table and picker helpers check indices and scroll or work
 * out positions before they touch anything. Most actions begin with settle so that queued layout
 * and main-queue work is done before frames are read.
 */
#include "platform/ui/TestDriverInput.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/ui/Button.h"
#include "platform/ui/KeyInput.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/Responder.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/TextField.h"

namespace platform::ui {

namespace {

// Null when there is no first responder or it is not a KeyInput; typeText uses it only as the
// up-front check.
KeyInput* focusedInput() { return dynamic_cast<KeyInput*>(Responder::currentFirstResponder().get()); }

TouchRef makeTouch(Point p) {
    // Current and previous location both start at p, so the first move's delta is measured from
    // the touch-down point; pinch and rotate need these refs before calling touchesDown.
    auto t = std::make_shared<Touch>();
    t->locationInWindow = t->previousLocationInWindow = p;
    return t;
}

// The centre of what shows of the view.
Point visibleCentre(TestDriver& d, const View& v) {
    // Clipped to the window's bounds; when the view lies wholly outside the window the
    // intersection is null and the centre of the unclipped frame is used, which is off-window.
    Rect f = d.frameInWindow(v).intersection(d.window().bounds());
    return f.isNull() ? d.frameInWindow(v).center() : f.center();
}

}  // namespace

// ---- Typing -------------------------------------------------------------------------

bool typeText(TestDriver& d, std::string_view text) {
    // Settling first lets a queued focus change take effect before the check.
    d.settle();
    if (!focusedInput()) return false;
    while (!text.empty()) {
        // Byte length of one UTF-8 code point, so "é!" goes in as a 2-byte insertion and then a
        // 1-byte one.
        std::size_t n = detail::nextCharacterLength(text);
        // The first responder is read again for every character because the previous insertion and
        // settle may have moved focus; keep holds it alive during insertText. If focus leaves
        // partway, the rest of the text is consumed with no insertion and the answer stays true.
        auto keep = Responder::currentFirstResponder();
        if (auto* in = dynamic_cast<KeyInput*>(keep.get())) in->insertText(text.substr(0, n));
        text.remove_prefix(n);
        d.settle();
    }
    return true;
}

bool pasteText(TestDriver& d, std::string_view text) {
    d.settle();
    auto keep = Responder::currentFirstResponder();
    auto* in = dynamic_cast<KeyInput*>(keep.get());
    if (!in) return false;
    // The whole text goes in one insertText call, so the input sees one change rather than one per
    // character.
    in->insertText(text);
    d.settle();
    return true;
}

// Return is delivered as a newline insertion; what "\n" does is up to the focused input.
bool pressReturn(TestDriver& d) { return pasteText(d, "\n"); }

bool pressBackspace(TestDriver& d, int times) {
    d.settle();
    // times of zero or less deletes nothing and answers true; if focus leaves partway, the
    // deletions already made stay and the answer is false.
    for (int i = 0; i < times; ++i) {
        auto keep = Responder::currentFirstResponder();
        auto* in = dynamic_cast<KeyInput*>(keep.get());
        if (!in) return false;
        in->deleteBackward();
        d.settle();
    }
    return true;
}

bool selectAll(TestDriver& d) {
    d.settle();
    auto keep = Responder::currentFirstResponder();
    auto* in = dynamic_cast<KeyInput*>(keep.get());
    if (!in) return false;
    in->selectAll();
    d.settle();
    return true;
}

bool clearText(TestDriver& d) {
    d.settle();
    // Only a TextField that shows its clear button qualifies; the button is tapped through the
    // window so the field's own clear handling runs.
    auto field = std::dynamic_pointer_cast<TextField>(Responder::currentFirstResponder());
    if (!field || !field->isClearButtonShown()) return false;
    Rect r = field->clearButtonRectForBounds(field->bounds());
    // The button's centre is converted from field coordinates into the coordinates that tap takes.
    d.tap(field->convertPoint(r.center(), nullptr));
    return true;
}

// ---- Scrolling ------------------------------------------------------------------------

void scrollBy(TestDriver& d, ScrollView& v, Point delta) {
    d.settle();
    Rect f = d.frameInWindow(v).intersection(d.window().bounds());
    // Nothing is touched when no part of the scroll view is inside the window.
    if (f.isNull()) return;
    Point start = f.center();
    // Each drag covers at most 80% of the visible size (at least 20 points) so the finger stays on
    // the view; e.g. a 300-point-tall view and delta.y of 600 gives maxY 240 and drags of 240, 240
    // and 120.
    double maxX = std::max(20.0, f.width() * 0.8), maxY = std::max(20.0, f.height() * 0.8);
    Point remaining = delta;
    // Repeats until less than a quarter point is left on both axes.
    while (std::fabs(remaining.x) > 0.25 || std::fabs(remaining.y) > 0.25) {
        Point step{std::clamp(remaining.x, -maxX, maxX), std::clamp(remaining.y, -maxY, maxY)};
        remaining = remaining - step;
        // The finger moves against the content.
        Point end = start - step;
        std::vector<Point> path;
        double len = std::hypot(step.x, step.y);
        // Just past the pan recognizer's hysteresis, so a move this long starts a drag.
        double reach = PanGestureRecognizer::kHysteresis + 2;
        if (len < reach) {
            // Too short to start a drag: go past and come back.
            Point over = start - step * (reach / std::max(len, 1e-9));
            path = {over, end};
        } else {
            // A long step is split into six equal moves.
            for (int i = 1; i <= 6; ++i) path.push_back(start - step * (i / 6.0));
        }
        auto t = d.touchDown(start);
        for (auto& p : path) {
            // The 0.02 s between moves gives the recognizer a measurable speed.
            d.advance(0.02);
            d.touchMove(t, p);
        }
        // Resting before lifting leaves no speed to glide with.
        d.advance(PanGestureRecognizer::kRestInterval * 2);
        d.touchUp(t);
        d.settle();
    }
}

// The target offset becomes a delta from the current content offset and is covered by the same
// resting drags.
void scrollTo(TestDriver& d, ScrollView& v, Point offset) { scrollBy(d, v, offset - v.contentOffset()); }

void flick(TestDriver& d, ScrollView& v, Point delta, double seconds) {
    d.settle();
    Point start = visibleCentre(d, v);
    // swipe lifts while still moving, so the view keeps its speed; the finger goes to start -
    // delta because it moves against the content.
    d.swipe(start, start - delta, seconds, 5);
}

// ---- Gestures --------------------------------------------------------------------------

void panPath(TestDriver& d, const std::vector<Point>& path, double seconds) {
    // An empty path does nothing; a single point touches down and lifts with no time passing.
    if (path.empty()) return;
    auto t = d.touchDown(path.front());
    // The time is split evenly between consecutive points, e.g. 5 points over 0.5 s gives 0.125 s
    // per move.
    double step = path.size() > 1 ? seconds / double(path.size() - 1) : seconds;
    for (std::size_t i = 1; i < path.size(); ++i) {
        d.advance(step);
        d.touchMove(t, path[i]);
    }
    d.touchUp(t);
}

void swipeView(TestDriver& d, const View& v, unsigned direction, double distance) {
    Point a = visibleCentre(d, v);
    // The direction bits are summed, so Right|Down gives the diagonal (1, 1) * distance while
    // Right|Left cancel to a stroke of no length.
    Point dir{0, 0};
    if (direction & SwipeDirectionRight) dir.x += 1;
    if (direction & SwipeDirectionLeft) dir.x -= 1;
    if (direction & SwipeDirectionDown) dir.y += 1;
    if (direction & SwipeDirectionUp) dir.y -= 1;
    d.swipe(a, a + dir * distance, 0.15, 5);
}

ViewRef doubleTap(TestDriver& d, Point p, double gap) {
    // A single tap, then after gap a second tap with tapCount 2; the view hit by the second is
    // answered.
    d.tap(p);
    d.advance(gap);
    return d.tap(p, 2);
}

void pinch(TestDriver& d, Point c, double from, double to, double seconds, int steps) {
    // steps is at least 1; the two fingers close or spread linearly, e.g. 100 to 200 in 4 steps
    // puts them 125, 150, 175 and 200 apart.
    steps = std::max(1, steps);
    auto a = makeTouch({c.x - from / 2, c.y});
    auto b = makeTouch({c.x + from / 2, c.y});
    d.touchesDown({a, b});
    for (int i = 1; i <= steps; ++i) {
        d.advance(seconds / steps);
        double dist = from + (to - from) * i / steps;
        d.touchesMove({{a, {c.x - dist / 2, c.y}}, {b, {c.x + dist / 2, c.y}}});
    }
    d.touchesUp({a, b});
}

void rotate(TestDriver& d, Point c, double radius, double radians, double seconds, int steps) {
    // The fingers start at angle 0 and sit at c ± (r cos, r sin) after each step; e.g. π/2 in 2
    // steps puts finger b at 45° and then at c + (0, radius).
    steps = std::max(1, steps);
    auto a = makeTouch({c.x - radius, c.y});
    auto b = makeTouch({c.x + radius, c.y});
    d.touchesDown({a, b});
    for (int i = 1; i <= steps; ++i) {
        d.advance(seconds / steps);
        double angle = radians * i / steps;
        Point r{radius * std::cos(angle), radius * std::sin(angle)};
        d.touchesMove({{a, c - r}, {b, c + r}});
    }
    d.touchesUp({a, b});
}

// ---- Tables ------------------------------------------------------------------------------

bool selectRow(TestDriver& d, TableView& table, IndexPath ip) {
    d.settle();
    // Out-of-range sections or rows are rejected before anything is scrolled.
    if (ip.section < 0 || ip.section >= table.numberOfSections() || ip.row < 0 ||
        ip.row >= table.numberOfRowsInSection(ip.section))
        return false;
    // Scrolled without animation, so after the settle the cell's frame is final.
    table.scrollToRowAtIndexPath(ip, TableViewScrollPosition::None, false);
    d.settle();
    auto cell = table.cellForRowAtIndexPath(ip);
    if (!cell) return false;
    // The tap lands on the centre of the part of the cell shown inside both the table and the
    // window; no shown part answers false.
    Rect shown = d.frameInWindow(*cell).intersection(d.frameInWindow(table)).intersection(d.window().bounds());
    if (shown.isEmpty()) return false;
    d.tap(shown.center());
    return true;
}

std::shared_ptr<TableViewCell> findCellByText(TestDriver& d, TableView& table, std::string_view text) {
    // Searches a view and its subviews for an exact text match; a hidden or nearly transparent
    // view is skipped with its whole subtree.
    std::function<bool(const View&)> shows = [&](const View& v) {
        if (v.isHidden() || v.alpha() < 0.01) return false;
        if (auto t = d.textOf(v); t && *t == text) return true;
        for (auto& s : v.subviews())
            if (shows(*s)) return true;
        return false;
    };
    d.settle();
    // Cells on screen are searched first; then every row is scrolled to in order and the first
    // match wins, so with no match the table is left scrolled to the last row.
    for (auto& cell : table.visibleCells())
        if (shows(*cell)) return cell;
    for (int s = 0; s < table.numberOfSections(); ++s) {
        for (int r = 0; r < table.numberOfRowsInSection(s); ++r) {
            table.scrollToRowAtIndexPath({s, r}, TableViewScrollPosition::None, false);
            auto cell = table.cellForRowAtIndexPath({s, r});
            if (cell && shows(*cell)) {
                d.settle();
                return cell;
            }
        }
    }
    return nullptr;
}

ViewRef swipeToDelete(TestDriver& d, TableView& table, IndexPath ip) {
    d.settle();
    table.scrollToRowAtIndexPath(ip, TableViewScrollPosition::None, false);
    d.settle();
    auto cell = table.cellForRowAtIndexPath(ip);
    if (!cell) return nullptr;
    Rect f = d.frameInWindow(*cell).intersection(d.window().bounds());
    // The swipe starts 30 points inside the cell's right edge and moves 150 points left in 0.15 s.
    Point a{f.maxX() - 30, f.midY()};
    d.swipe(a, {a.x - 150, a.y}, 0.15, 5);
    d.settle();
    // The cell is fetched again after the swipe; its delete confirmation button is answered, or
    // null when no cell comes back.
    auto now = table.cellForRowAtIndexPath(ip);
    return now ? std::static_pointer_cast<View>(now->deleteConfirmationButton()) : nullptr;
}

// ---- Pickers -------------------------------------------------------------------------------

bool spinPicker(TestDriver& d, PickerView& picker, int row, int component) {
    d.settle();
    if (component < 0 || component >= picker.numberOfComponents()) return false;
    if (row < 0 || row >= picker.numberOfRowsInComponent(component)) return false;
    int current = picker.selectedRowInComponent(component);
    // A row that is already selected answers true without a touch.
    if (current == row) return true;
    Rect col = picker.convertRect(picker.rectForComponent(component), nullptr);
    Point start = col.center();
    double rh = picker.rowSizeForComponent(component).height;
    // Dragging up moves to later rows: current 2, target 5 and row height 40 give dy -120 and
    // three moves of -40, each 0.02 s apart.
    double dy = -(row - current) * rh;
    auto t = d.touchDown(start);
    int steps = std::max(2, int(std::ceil(std::fabs(dy) / rh)));
    for (int i = 1; i <= steps; ++i) {
        d.advance(0.02);
        d.touchMove(t, {start.x, start.y + dy * i / steps});
    }
    d.touchUp(t);
    // The selection is read straight after the lift, with no settle.
    return picker.selectedRowInComponent(component) == row;
}

}  // namespace platform::ui
