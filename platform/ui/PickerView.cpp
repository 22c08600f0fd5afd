/*
 * Shows wheels of rows side by side. Their counts come from a weakly held data source, and their
 * sizes, views and titles come from a delegate. load rebuilds the wheels when they are marked
 * stale and keeps earlier selections by index. Each wheel's column holds views only for rows near
 * its shown row and recycles the others through a small spare list. Layout centres the columns
 * horizontally and the shown row vertically, with the indicator kept on top. A touch on a column
 * turns it with a vertical drag or steps it towards a tapped row. finishTurn then commits the
 * shown row as selected and tells the delegate.
 */
#include "platform/ui/PickerView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Canvas.h"
#include "platform/ui/Label.h"

namespace platform::ui {

namespace {

constexpr Color kIndicatorLine = Color::rgb255(200, 199, 204);

// The two lines around the middle row.
class PickerIndicatorView : public View {
public:
    PickerIndicatorView() {
        setBackgroundColor(std::nullopt);
        setOpaque(false);
        setUserInteractionEnabled(false);
    }
    double band = PickerView::kDefaultRowHeight;
    void drawRect(Canvas& canvas, const Rect& r) override {
        // The band is centred on the view's midline and rounded to whole points. The top line sits
        // half a point above the band and the bottom line at its lower edge.
        double top = std::round(r.midY() - band / 2), bottom = top + band;
        canvas.fillRect({r.minX(), top - 0.5, r.width(), 0.5}, kIndicatorLine);
        canvas.fillRect({r.minX(), bottom, r.width(), 0.5}, kIndicatorLine);
    }
    bool drawsContent() const override { return true; }
    const char* className() const override { return "PickerSelectionIndicator"; }
};

// A row shown by its title.
class PickerRowLabel : public Label {
public:
    const char* className() const override { return "PickerRowLabel"; }
};

// Rows fade with their distance from the middle, as on a turning drum.
double fadeFor(int distance) {
    // Distance 0 is fully opaque; two rows away gives 0.35, and five or more gives 0.05.
    static const double fades[] = {1.0, 0.55, 0.35, 0.2, 0.1};
    distance = std::abs(distance);
    return distance < 5 ? fades[distance] : 0.05;
}

}  // namespace

// A zero-size frame gets a width of 320 and the default height.
PickerView::PickerView(Rect frame) : View(frame.size.isZero() ? Rect{frame.origin, {320, kDefaultHeight}} : frame) {
    setBackgroundColor(std::nullopt);
    setClipsToBounds(true);
    indicator_ = std::make_shared<PickerIndicatorView>();
    addSubview(indicator_);
}

PickerView::~PickerView() = default;

void PickerView::setDataSource(std::weak_ptr<PickerViewDataSource> d) {
    dataSource_ = std::move(d);
    // Marks the wheels stale; they are rebuilt on the next query or layout.
    loaded_ = false;
    setNeedsLayout();
}

void PickerView::setDelegate(std::weak_ptr<PickerViewDelegate> d) {
    delegate_ = std::move(d);
    loaded_ = false;
    setNeedsLayout();
}

void PickerView::setShowsSelectionIndicator(bool s) {
    showsSelectionIndicator_ = s;
    indicator_->setHidden(!s);
}

void PickerView::load() {
    // The data source may ask about the wheels while they are built (a day wheel's
    // rows follow the month's): answer from what is built so far.
    loaded_ = true;
    auto ds = dataSource();
    // Selections are saved before wheels_ is cleared and reapplied by component index; components
    // without a saved selection start at row 0.
    std::vector<int> keepSelected;
    for (auto& w : wheels_) keepSelected.push_back(w.selected);
    for (auto& w : wheels_)
        if (w.column) w.column->removeFromSuperview();
    wheels_.clear();
    // Negative counts from the data source are treated as zero.
    int n = ds ? std::max(0, ds->numberOfComponentsInPickerView(*this)) : 0;
    for (int c = 0; c < n; ++c) {
        Wheel w;
        w.rows = std::max(0, ds->numberOfRowsInComponent(*this, c));
        int was = std::size_t(c) < keepSelected.size() ? keepSelected[std::size_t(c)] : 0;
        // A wheel with no rows selects -1. Otherwise the old row clamps into range: old row 30
        // with 28 rows becomes 27.
        w.selected = w.rows == 0 ? -1 : std::clamp(was < 0 ? 0 : was, 0, w.rows - 1);
        w.shown = w.selected;
        w.column = View::create();
        w.column->setClipsToBounds(true);
        w.column->setUserInteractionEnabled(false);
        // Columns go below the indicator so its lines stay visible.
        insertSubviewBelow(w.column, indicator_.get());
        wheels_.push_back(std::move(w));
    }
}

void PickerView::ensureLoaded() const {
    // The const_cast lets const queries trigger the rebuild, which changes wheels_ and the
    // subviews.
    if (!loaded_) const_cast<PickerView*>(this)->load();
}

int PickerView::numberOfComponents() const {
    ensureLoaded();
    return int(wheels_.size());
}

int PickerView::numberOfRowsInComponent(int component) const {
    ensureLoaded();
    if (component < 0 || component >= int(wheels_.size())) return 0;
    return wheels_[std::size_t(component)].rows;
}

double PickerView::rowHeight(int component) const {
    auto d = delegate();
    auto h = d ? d->rowHeightForComponent(const_cast<PickerView&>(*this), component) : std::nullopt;
    // Heights below 1 become 1, so the divisions by the row height in layout and turning never
    // divide by zero.
    return std::max(1.0, h.value_or(kDefaultRowHeight));
}

std::vector<double> PickerView::componentWidths() const {
    int n = int(wheels_.size());
    std::vector<double> widths(std::size_t(n), 0);
    if (n == 0) return widths;
    auto d = delegate();
    // The even width leaves a spacing on both outer sides and between wheels: 3 wheels share
    // bounds width minus 4 spacings.
    double even = (bounds().width() - kComponentSpacing * (n + 1)) / n;
    for (int c = 0; c < n; ++c) {
        auto w = d ? d->widthForComponent(const_cast<PickerView&>(*this), c) : std::nullopt;
        widths[std::size_t(c)] = std::max(0.0, w.value_or(even));
    }
    return widths;
}

Rect PickerView::rectForComponent(int component) const {
    ensureLoaded();
    auto widths = componentWidths();
    if (component < 0 || component >= int(widths.size())) return Rect::zero();
    // Only the inner gaps are counted, so the group of columns is centred in bounds; a total wider
    // than bounds gives a negative x.
    double total = kComponentSpacing * double(widths.size() - 1);
    for (double w : widths) total += w;
    double x = std::round((bounds().width() - total) / 2);
    for (int c = 0; c < component; ++c) x += widths[std::size_t(c)] + kComponentSpacing;
    return {x, 0, widths[std::size_t(component)], bounds().height()};
}

Size PickerView::rowSizeForComponent(int component) const {
    Rect r = rectForComponent(component);
    return {r.width(), rowHeight(component)};
}

void PickerView::reloadAllComponents() {
    // Row views are detached, then the wheels are rebuilt and laid out at once rather than at the
    // next layout pass.
    for (auto& w : wheels_) {
        for (auto& [row, v] : w.rowViews) v->removeFromSuperview();
        w.rowViews.clear();
    }
    loaded_ = false;
    load();
    layoutSubviews();
}

void PickerView::reloadComponent(int component) {
    ensureLoaded();
    if (component < 0 || component >= int(wheels_.size())) return;
    auto ds = dataSource();
    Wheel& w = wheels_[std::size_t(component)];
    w.rows = ds ? std::max(0, ds->numberOfRowsInComponent(*this, component)) : 0;
    // The current selection clamps into the new row count. Clearing the spares means the next
    // layout asks for fresh views.
    w.selected = w.rows == 0 ? -1 : std::clamp(w.selected < 0 ? 0 : w.selected, 0, w.rows - 1);
    w.shown = w.selected;
    for (auto& [row, v] : w.rowViews) v->removeFromSuperview();
    w.rowViews.clear();
    w.spare.clear();
    layoutWheel(component);
}

void PickerView::selectRow(int row, int component, bool) {
    ensureLoaded();
    if (component < 0 || component >= int(wheels_.size())) return;
    Wheel& w = wheels_[std::size_t(component)];
    // Only finishTurn notifies the delegate, so this call does not. An empty wheel stays at -1.
    w.selected = w.rows == 0 ? -1 : std::clamp(row, 0, w.rows - 1);
    w.shown = w.selected;
    layoutWheel(component);
}

int PickerView::selectedRowInComponent(int component) const {
    ensureLoaded();
    if (component < 0 || component >= int(wheels_.size())) return -1;
    return wheels_[std::size_t(component)].selected;
}

std::shared_ptr<View> PickerView::viewForRow(int row, int component) const {
    ensureLoaded();
    if (component < 0 || component >= int(wheels_.size())) return nullptr;
    auto& views = wheels_[std::size_t(component)].rowViews;
    // Only rows near the shown row have views; any other row returns nullptr.
    auto it = views.find(row);
    return it == views.end() ? nullptr : it->second;
}

std::shared_ptr<View> PickerView::makeRowView(int row, int component, std::shared_ptr<View> reusing) {
    auto d = delegate();
    if (d) {
        // A view from the delegate wins, and the recycled view is handed over so the delegate may
        // return it.
        if (auto v = d->viewForRow(*this, row, component, std::move(reusing))) return v;
    }
    // Otherwise a centred label in the 20-point system font is used. An attributed title wins over
    // a plain one, and a delegate giving neither shows "?". With no delegate, no text is set.
    auto label = std::make_shared<PickerRowLabel>();
    label->setTextAlignment(TextAlignment::Center);
    label->setFont(Font::systemFont(20));
    if (d) {
        if (auto at = d->attributedTitleForRow(*this, row, component))
            label->setAttributedText(std::move(at));
        else if (auto t = d->titleForRow(*this, row, component))
            label->setText(*t);
        else
            label->setText("?");
    }
    return label;
}

void PickerView::layoutWheel(int component) {
    Wheel& w = wheels_[std::size_t(component)];
    if (!w.column) return;
    Rect col = rectForComponent(component);
    w.column->setFrame(col);
    double rh = rowHeight(component);
    double mid = col.height() / 2;
    // Rows laid out on each side of the shown row. A column 216 high with 32-point rows gives mid
    // 108, ceil(3.375) = 4, so reach is 5.
    int reach = int(std::ceil(mid / rh)) + 1;
    std::map<int, std::shared_ptr<View>> keep;
    // With shown at -1, lo 0 and hi -1 make an empty range, so every existing view goes to spare.
    int lo = w.shown < 0 ? 0 : std::max(0, w.shown - reach);
    int hi = w.shown < 0 ? -1 : std::min(w.rows - 1, w.shown + reach);
    // Views outside lo..hi leave the column and wait in spare for reuse.
    for (auto& [row, v] : w.rowViews) {
        if (row >= lo && row <= hi) {
            keep[row] = v;
        } else {
            v->removeFromSuperview();
            w.spare.push_back(v);
        }
    }
    w.rowViews.clear();
    for (int row = lo; row <= hi; ++row) {
        std::shared_ptr<View> v;
        if (auto it = keep.find(row); it != keep.end()) {
            v = it->second;
        } else {
            std::shared_ptr<View> reusing;
            if (!w.spare.empty()) {
                reusing = w.spare.back();
                w.spare.pop_back();
            }
            v = makeRowView(row, component, reusing);
            w.column->addSubview(v);
        }
        w.rowViews[row] = v;
        // Rows are placed from the column's middle: row 3 with shown row 1 sits two row heights
        // below the centred row.
        double top = mid - rh / 2 + (row - w.shown) * rh;
        Rect rowRect{0, top, col.width(), rh};
        // Built-in labels fill their row. Other views keep their own size, or the row's size if
        // theirs is zero, and are centred in the row on whole points.
        if (dynamic_cast<PickerRowLabel*>(v.get())) {
            v->setFrame(rowRect);
        } else {
            Size s = v->frame().size;
            if (s.isZero()) s = rowRect.size;
            v->setFrame(
                {std::round((col.width() - s.width) / 2), std::round(top + (rh - s.height) / 2), s.width, s.height});
        }
        v->setAlpha(fadeFor(row - w.shown));
    }
    // At most four spare views are kept; the rest are dropped.
    w.spare.resize(std::min<std::size_t>(w.spare.size(), 4));
}

void PickerView::layoutSubviews() {
    ensureLoaded();
    indicator_->setFrame(bounds());
    // The indicator band uses the first wheel's row height for every wheel.
    if (!wheels_.empty()) static_cast<PickerIndicatorView*>(indicator_.get())->band = rowHeight(0);
    for (int c = 0; c < int(wheels_.size()); ++c) layoutWheel(c);
    // Keeps the indicator above the columns after any subviews were added.
    bringSubviewToFront(indicator_.get());
}

// ---- Turning ---------------------------------------------------------------------------------

int PickerView::componentAt(Point p) const {
    for (int c = 0; c < int(wheels_.size()); ++c) {
        // Each column's hit area widens by half a spacing on each side, so taps in the gaps go to
        // a neighbouring wheel. The result is -1 when no column matches.
        Rect r = rectForComponent(c).insetBy(-kComponentSpacing / 2, 0);
        if (!r.isNull() && p.x >= r.minX() && p.x < r.maxX()) return c;
    }
    return -1;
}

void PickerView::touchesBegan(const TouchSet& touches, const Event&) {
    ensureLoaded();
    // One touch turns one wheel at a time; other touches are ignored until it ends.
    if (touches.empty() || touch_) return;
    Point p = touches.front()->locationInView(this);
    int c = componentAt(p);
    // Touches outside the columns or on empty wheels are not tracked.
    if (c < 0 || wheels_[std::size_t(c)].rows == 0) return;
    touch_ = touches.front();
    turning_ = c;
    startY_ = p.y;
    startRow_ = wheels_[std::size_t(c)].selected;
    moved_ = false;
}

void PickerView::touchesMoved(const TouchSet& touches, const Event&) {
    if (!touch_ || std::find(touches.begin(), touches.end(), touch_) == touches.end()) return;
    Wheel& w = wheels_[std::size_t(turning_)];
    double dy = touch_->locationInView(this).y - startY_;
    // More than 4 points of vertical travel marks a drag, and the mark stays set even if the
    // finger comes back, so the lift is not taken as a tap.
    if (std::fabs(dy) > 4) moved_ = true;
    // Dragging down shows earlier rows. From start row 5 with dy = +70 and 32-point rows, 2.19
    // rounds to 2, giving row 3.
    int row = std::clamp(startRow_ - int(std::lround(dy / rowHeight(turning_))), 0, w.rows - 1);
    if (row != w.shown) {
        w.shown = row;
        layoutWheel(turning_);
    }
}

void PickerView::touchesEnded(const TouchSet& touches, const Event&) {
    if (!touch_ || std::find(touches.begin(), touches.end(), touch_) == touches.end()) return;
    Wheel& w = wheels_[std::size_t(turning_)];
    if (!moved_) {
        // A tap on a row above or below the middle turns it into place.
        double mid = bounds().height() / 2;
        double y = touch_->locationInView(this).y;
        // A touch 40 points below the middle with 32-point rows rounds 1.25 to 1, which is the row
        // after the selection.
        int step = int(std::lround((y - mid) / rowHeight(turning_)));
        w.shown = std::clamp(w.selected + step, 0, w.rows - 1);
    }
    finishTurn(true);
}

void PickerView::touchesCancelled(const TouchSet&, const Event&) {
    if (!touch_) return;
    // A cancel returns the wheel to its committed row, and no one is notified.
    wheels_[std::size_t(turning_)].shown = wheels_[std::size_t(turning_)].selected;
    finishTurn(false);
}

void PickerView::finishTurn(bool notify) {
    // Keeps the picker alive while the delegate callback runs.
    auto keep = weak_from_this().lock();
    int c = turning_;
    touch_.reset();
    // Tracking is cleared before layout and the callback; c keeps the wheel's index.
    turning_ = -1;
    Wheel& w = wheels_[std::size_t(c)];
    // The delegate hears only of real changes, and only from touchesEnded.
    bool changed = w.shown != w.selected;
    w.selected = w.shown;
    layoutWheel(c);
    if (notify && changed)
        if (auto d = delegate()) d->didSelectRow(*this, w.selected, c);
}

}  // namespace platform::ui
