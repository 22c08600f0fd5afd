/*
 * Draws each mark as a red bar in a table row. favoritePointBarWidth derives the bar's width from
 * the broadcast duration, the mark's Time and the row width. Deletes and taps go to the delegate.
 * A swipe-to-delete only asks the delegate; the row disappears when the delegate calls
 * deleteRowAtIndexPath. That call removes the record from the list before the table animates, so
 * the row count stays in step with the list.
 */
#include "live/screens/PointViewController.h"

#include "core/NSDictionaryHelper.h"
#include "live/LiveMenu.h"

namespace live {

using platform::Value;
namespace pui = platform::ui;

PointTableViewCell::PointTableViewCell(std::string reuseIdentifier)
    : TableViewCell(pui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    // The bar starts 0 wide at x 10, y 14 and is 16 high; resetUI sets its width once a duration,
    // a seek and the bounds are known.
    point_ = pui::View::create({10, 14, 0, 16});
    point_->setBackgroundColor(pui::Color::rgb255(208, 7, 17));
    contentView()->addSubview(point_);
}

void PointTableViewCell::setDuration(double seconds) {
    // An equal value skips the relayout, so a reused cell given the same numbers keeps its bar as
    // it is.
    if (seconds == duration_) return;
    duration_ = seconds;
    resetUI();
}

void PointTableViewCell::setSeek(double seconds) {
    if (seconds == seek_) return;
    seek_ = seconds;
    resetUI();
}

// The result depends on the current bounds, so layoutSubviews calls this again whenever the row is
// resized.
void PointTableViewCell::resetUI() { resetPointWidth(favoritePointBarWidth(duration_, seek_, bounds().size.width)); }

void PointTableViewCell::resetPointWidth(double width) {
    auto f = point_->frame();
    f.size.width = width;
    point_->setFrame(f);
}

void PointTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    resetUI();
}

void PointViewController::loadView() {
    tableView_ = pui::TableView::create({0, 0, 320, 300}, pui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    setView(tableView_);
}

void PointViewController::viewDidLoad() {
    tableView_->registerNib([] { return PointTableViewCell::create(); }, PointTableViewCell::kReuseIdentifier);
    tableView_->setDataSource(weakSelf<PointViewController>());
    tableView_->setDelegate(weakSelf<PointViewController>());
}

std::shared_ptr<pui::TableViewCell> PointViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                               pui::IndexPath ip) {
    auto cell = table.dequeueReusableCellWithIdentifier(PointTableViewCell::kReuseIdentifier);
    // A dequeued cell of another class is returned without being configured.
    if (auto point = std::dynamic_pointer_cast<PointTableViewCell>(cell)) {
        point->setDuration(duration_);
        // Time is stored in milliseconds and converted to seconds; for example 90500 becomes a
        // seek of 90.5.
        point->setSeek(double(app::unsignedLongLongForKey(favoritePointList_.at(std::size_t(ip.row)), "Time")) / 1000);
    }
    return cell;
}

void PointViewController::commitEditingStyle(pui::TableView&, pui::TableViewCellEditingStyle style, pui::IndexPath ip) {
    if (style != pui::TableViewCellEditingStyle::Delete) return;
    // No row is removed here; the row stays unless the delegate later calls deleteRowAtIndexPath,
    // and with no delegate nothing happens.
    if (auto d = delegate()) d->pointViewControllerDeleteRowCallback(favoritePointList_.at(std::size_t(ip.row)), ip);
}

void PointViewController::deleteRowAtIndexPath(pui::IndexPath ip) {
    auto& items = favoritePointList_.arrayRef()->mutableItems();
    // An out-of-range row is ignored, so the table is never told to delete a row that the list no
    // longer holds.
    if (std::size_t(ip.row) >= items.size()) return;
    // The record is erased first so that, when the table rereads the row count during the delete,
    // it is one less than before.
    items.erase(items.begin() + ip.row);
    if (tableView_) tableView_->deleteRowsAtIndexPaths({ip}, pui::TableViewRowAnimation::Fade);
}

void PointViewController::didSelectRowAtIndexPath(pui::TableView& table, pui::IndexPath ip) {
    // The selection is cleared at once without animation, so the row does not stay highlighted
    // after the tap is passed on.
    table.deselectRowAtIndexPath(ip, false);
    if (auto d = delegate())
        d->pointViewControllerDidSelectedRowCallback(favoritePointList_.at(std::size_t(ip.row)), ip);
}

}  // namespace live
