/*
 * Builds a group row in code and fills it from a group record. The subviews are owned by the
 * content view and held here only weakly, so each accessor can return null and setParams checks
 * each one before using it.
 */
#include "app/screens/PMUserListTableViewCell.h"

#include "core/NSDictionaryHelper.h"
#include "platform/media/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace app {

using namespace platform::ui;

PMUserListTableViewCell::PMUserListTableViewCell() : TableViewCell(TableViewCellStyle::Default, kNibName) {}

// The count label keeps to the right edge as the cell widens.
std::shared_ptr<PMUserListTableViewCell> PMUserListTableViewCell::fromNib() {
    auto cell = std::make_shared<PMUserListTableViewCell>();
    cell->setFrame({0, 0, 320, 44});
    auto arrow = ImageView::create({15, 16, 12, 12});
    auto title = Label::create({37, 0, 200, 44});
    title->setFont(Font::systemFont(16));
    auto count = Label::create({240, 0, 65, 44});
    count->setFont(Font::systemFont(14));
    count->setTextColor(Color::fromWhite(0.6));
    count->setTextAlignment(TextAlignment::Right);
    count->setAutoresizingMask(AutoresizingFlexibleLeftMargin);
    for (const ViewRef& v : {ViewRef(arrow), ViewRef(title), ViewRef(count)}) cell->contentView()->addSubview(v);
    cell->ivImage_ = arrow;
    cell->lblTitle_ = title;
    cell->lblCount_ = count;
    return cell;
}

// For example, a group with Users of 12 entries and a true bExpend shows "12" and the down arrow;
// a missing or false bExpend shows the right arrow.
void PMUserListTableViewCell::setParams(const platform::Value& group) {
    if (auto title = lblTitle()) title->setText(stringForKey(group, "Name"));
    if (auto count = lblCount()) count->setText(std::to_string(arrayForKey(group, "Users").count()));
    arrowName_ = boolForKey(group, "bExpend") ? kExpandedArrow : kCollapsedArrow;
    if (auto arrow = ivImage()) arrow->setImage(platform::media::Image::named(arrowName_));
    // Any image view the cell already has is emptied, so only the custom arrow shows.
    if (auto own = existingImageView()) own->setImage({});
    // Moves the separator to 15 points, in line with the arrow.
    EdgeInsets inset = separatorInset();
    inset.left = 15;
    setSeparatorInset(inset);
}

}  // namespace app
