#pragma once
// The test driver's typing, scrolling and gesture verbs, beside the core verbs of
// TestDriver. Each works through the window's touch delivery (or, for typing, the
// first responder's key input) with the clock advanced between steps, as a user's
// fingers and keyboard would.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/TestDriver.h"

namespace platform::ui {

class ScrollView;
class TableView;
class TableViewCell;
class PickerView;

// ---- Typing into the first responder (a text field or text view). Each answers
// false when no text input has the focus.
// One character at a time, as keys are pressed (each goes through the input's
// should-change check and editing-changed).
bool typeText(TestDriver& d, std::string_view text);
// The whole text as one insertion (a paste or an input method's commit).
bool pasteText(TestDriver& d, std::string_view text);
bool pressReturn(TestDriver& d);
bool pressBackspace(TestDriver& d, int times = 1);
// The keyboard's "select all" (Ctrl+A in the desktop window).
bool selectAll(TestDriver& d);
// The clear button of the focused text field.
bool clearText(TestDriver& d);

// ---- Scrolling. Drags start at the centre of the scroll view's visible part and
// rest before lifting, so the view stops where the finger left it (no glide).
// Long distances are covered in several drags.
void scrollBy(TestDriver& d, ScrollView& v, Point delta);
void scrollTo(TestDriver& d, ScrollView& v, Point offset);
// A quick drag released while moving: the view glides (or pages) on.
void flick(TestDriver& d, ScrollView& v, Point delta, double seconds = 0.1);

// ---- Gestures (window coordinates).
// Lifts while moving, after `seconds` over the path's points.
void panPath(TestDriver& d, const std::vector<Point>& path, double seconds = 0.5);
// A stroke of `distance` points from the view's centre in the direction (the
// SwipeGestureRecognizer bits).
void swipeView(TestDriver& d, const View& v, unsigned direction, double distance = 120);
ViewRef doubleTap(TestDriver& d, Point p, double gap = 0.1);
// Two fingers on a horizontal line through the centre, from one distance apart to the other.
void pinch(TestDriver& d, Point center, double fromDistance, double toDistance, double seconds = 0.4, int steps = 8);
// Two fingers turning about the centre by the angle (clockwise on screen positive).
void rotate(TestDriver& d, Point center, double radius, double radians, double seconds = 0.4, int steps = 8);

// ---- Tables.
// Scrolls the row into view if needed and taps it; false when it cannot be shown.
bool selectRow(TestDriver& d, TableView& table, IndexPath ip);
// The cell showing the text (its labels or any label inside it), scrolling through
// the table when it is not on screen.
std::shared_ptr<TableViewCell> findCellByText(TestDriver& d, TableView& table, std::string_view text);
// Swipes the row to the left; answers the delete button shown, if any.
ViewRef swipeToDelete(TestDriver& d, TableView& table, IndexPath ip);

// ---- Pickers: drags the wheel until the row sits in the middle.
bool spinPicker(TestDriver& d, PickerView& picker, int row, int component);

}  // namespace platform::ui
