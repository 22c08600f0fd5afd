/*
 * Shows a dimmed overlay holding a grouped table of class records, with the view acting as the
 * table's own data source and delegate. Rows come straight from items_, and taps go to the
 * ClassListViewDelegate. initWithFrame creates the view through make_shared before build runs,
 * because build hands weak references to itself to the table. setHidden either drops the table
 * into place or fades the overlay out through fade_. A row tap and a tap beside the table both
 * hide the overlay before the delegate is told.
 */
#include "ui/ClassListView.h"

#include <algorithm>

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "ui/ViewCategories.h"

namespace ui {

using platform::Value;
using namespace platform::ui;

std::shared_ptr<ClassListView> ClassListView::initWithFrame(Rect frame, Value items, double newX) {
    auto view = std::make_shared<ClassListView>(frame);
    // A non-array items value becomes an empty array, so count and at only ever see an array.
    view->items_ = items.isArray() ? std::move(items) : Value::array();
    view->build(newX);
    return view;
}

ClassListView::ClassListView(Rect frame) : View(frame) {}

ClassListView::~ClassListView() = default;

void ClassListView::build(double newX) {
    const int count = static_cast<int>(items_.count());
    // Height shows at most 8 rows of 44 each. For example, 20 records give 8 * 44 + 0.5 - 1 =
    // 351.5, and 3 records give 131.5.
    const int visible = std::min(count, kMaxVisibleRows);
    // With no records the height is -0.5: a table with no visible height.
    tableView_ =
        TableView::create({newX, 1, frame().size.width * 0.5, 44.0 * visible + 0.5 - 1}, TableViewStyle::Grouped);
    // The table gets weak pointers, so it holds no owning reference back to the overlay that owns
    // it.
    auto self = this->self<ClassListView>();
    tableView_->setDataSource(std::weak_ptr<TableViewDataSource>(self));
    tableView_->setDelegate(std::weak_ptr<TableViewDelegate>(self));
    ui::setCornerRadius(*tableView_, 2);
    tableView_->setBackgroundColor(Color::rgb255(240, 244, 243));
    addSubview(tableView_);
    // The overlay itself is black at alpha 50/255, which dims whatever lies behind the table.
    setBackgroundColor(Color::fromWhite(0.0, 50.0 / 255));
}

void ClassListView::setHidden(bool hidden) {
    if (hidden) {
        fade_.hide(self<View>(), kFadeOutDuration);
        return;
    }
    fade_.show(*this);
    const Point c = tableView_->center();
    // The table starts one height above its resting centre and animates back down. For example, a
    // centre y of 100 with height 131.5 starts at -31.5.
    tableView_->setCenter({c.x, c.y - tableView_->frame().size.height});
    AnimationOptions options;
    options.curve = AnimationCurve::EaseOut;
    animate(kDropDuration, 0, options, [&] { tableView_->setCenter(c); });
}

// Only touches outside the table reach the overlay, so any such touch counts as a cancel.
void ClassListView::touchesBegan(const TouchSet&, const Event&) {
    setHidden(true);
    if (auto d = delegate()) d->cancelCallback();
}

// The section is ignored and every record is a row. Rows past the eighth lie below the visible
// height.
int ClassListView::numberOfRowsInSection(TableView&, int) { return static_cast<int>(items_.count()); }

std::optional<double> ClassListView::heightForRowAtIndexPath(TableView&, IndexPath) { return cellHeight_; }

std::optional<double> ClassListView::heightForHeaderInSection(TableView&, int) { return headHeight_; }

std::shared_ptr<View> ClassListView::viewForHeaderInSection(TableView&, int) {
    // One header view is made on first request and reused for every section.
    if (!headerView_) {
        headerView_ = View::create();
        headerView_->setBackgroundColor(Color::rgb255(243, 255, 243));
    }
    return headerView_;
}

std::shared_ptr<TableViewCell> ClassListView::cellForRowAtIndexPath(TableView& table, IndexPath indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = TableViewCell::create(TableViewCellStyle::Subtitle, kCellIdentifier);
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        cell->textLabel()->setFont(Font::systemFont(14));
        cell->setBackgroundColor(Color::clear());
    }
    const Value& record = items_.at(static_cast<std::size_t>(indexPath.row));
    const Value& name = record.get("Name");
    // A record with no Name, or a non-string one, shows an empty title rather than failing.
    cell->textLabel()->setText(name.isString() ? name.string() : std::string());
    return cell;
}

void ClassListView::didSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
    // The overlay hides even when the row is out of range. The bounds check covers records removed
    // since the table last loaded.
    setHidden(true);
    const auto row = static_cast<std::size_t>(indexPath.row);
    if (row >= items_.count()) return;
    // The record, not a copy: the screen compares it with its own list.
    Value record = items_.at(row);
    // The delegate is held weakly, so no callback is made once it is gone.
    if (auto d = delegate()) d->selClassCallback(record);
}

}  // namespace ui
