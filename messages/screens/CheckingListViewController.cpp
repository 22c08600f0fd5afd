/*
 * Builds the attendance notice list screen. viewDidLoad creates a table that holds the controller
 * only weakly as its data source and delegate, and registers the cell factory under the cell's
 * identifier. Each row then copies one record of checkingList_ into a fixed-layout cell. The list
 * comes only from setCheckingList, and nothing in this file reloads the table when the list
 * changes.
 */
#include "messages/screens/CheckingListViewController.h"

#include "core/DateUtils.h"
#include "core/NSDictionaryHelper.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "ui/HeadImage.h"
#include "ui/ViewCategories.h"

namespace messages {

using platform::Value;
namespace pui = platform::ui;

// The layout is worked out from the full screen width w. For example, with w 375 the title runs
// from x 66 and is 269 wide. The two bottom labels are each 154.5 wide, and the date label starts
// at x 220.5 and ends 12 points before the edge.
CheckingListTableViewCell::CheckingListTableViewCell()
    : pui::TableViewCell(pui::TableViewCellStyle::Default, kIdentifier) {
    const auto content = contentView();
    const double w = pui::Screen::main().bounds().size.width;
    headImageView_ = pui::ImageView::create({12, 10, 44, 44});
    titleLabel_ = pui::Label::create({66, 10, w - 66 - 40, 22});
    titleLabel_->setFont(pui::Font::systemFont(16));
    titleLabel_->setTextColor(pui::Color::black());
    // The icon sits 14 points in from the right edge, in the 40 points the title leaves free.
    iconImageView_ = pui::ImageView::create({w - 34, 12, 20, 20});
    iconImageView_->setImage(platform::media::Image::named("考勤.png"));
    displayNameLabel_ = pui::Label::create({66, 36, (w - 66) / 2, 18});
    creationDateLabel_ = pui::Label::create({66 + (w - 66) / 2, 36, (w - 66) / 2 - 12, 18});
    creationDateLabel_->setTextAlignment(pui::TextAlignment::Right);
    for (const auto& l : {displayNameLabel_, creationDateLabel_}) {
        l->setFont(pui::Font::systemFont(13));
        l->setTextColor(pui::Color::fromWhite(0.5));
    }
    // All five views go into the content view rather than onto the cell itself.
    for (const pui::ViewRef& v :
         std::vector<pui::ViewRef>{headImageView_, titleLabel_, iconImageView_, displayNameLabel_, creationDateLabel_})
        content->addSubview(v);
}

// UserCheckTypeID 1 to 3 map to the three notice wordings. Any other number falls back to the
// generic signed-in wording.
std::string CheckingListViewController::getCheckType(std::uint64_t kind) {
    switch (kind) {
        case 1:
            return "到校了";
        case 2:
            return "晨检通过";
        case 3:
            return "已离校";
    }
    return "已签到";
}

void CheckingListViewController::viewDidLoad() {
    setTitle("考勤通知");
    setEdgesForExtendedLayout(pui::RectEdgeNone);
    const auto v = view();
    // The table receives only weak references, so it does not keep the controller alive.
    std::weak_ptr<CheckingListViewController> weak = weakSelf<CheckingListViewController>();
    tableView_ = pui::TableView::create({0, 0, v->bounds().size.width, v->bounds().size.height});
    tableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    tableView_->setDataSource(weak);
    tableView_->setDelegate(weak);
    // This factory is what dequeueReusableCellWithIdentifier uses to build new cells under
    // kIdentifier.
    tableView_->registerClass([] { return std::make_shared<CheckingListTableViewCell>(); },
                              CheckingListTableViewCell::kIdentifier);
    ::ui::setExtraCellLineHidden(*tableView_, true);
    tableView_->setScrollEnabled(true);
    v->addSubview(tableView_);
}

std::shared_ptr<pui::TableViewCell> CheckingListViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                                      pui::IndexPath ip) {
    auto cell = std::dynamic_pointer_cast<CheckingListTableViewCell>(
        table.dequeueReusableCellWithIdentifier(CheckingListTableViewCell::kIdentifier, ip));
    // The fallback covers a dequeue that yields no cell or a cell of another type, since
    // dynamic_pointer_cast gives null in both cases.
    if (!cell) cell = std::make_shared<CheckingListTableViewCell>();
    // The row count comes from this same list, so the index is in range as long as the list is not
    // replaced without a reload.
    const Value record = checkingList_.at(std::size_t(ip.row));
    const Value teacher = app::dictionaryForKey(record, "Teacher");
    ::ui::setHeadWithURL(*cell->headImageView(), teacher.get("HeadURL"));
    ::ui::setCircle(*cell->headImageView());
    // The pupil's name is followed directly by the check wording, with no separator between them.
    cell->titleLabel()->setText(app::stringForKey(record, "StudentName") +
                                getCheckType(app::unsignedIntegerForKey(record, "UserCheckTypeID")));
    cell->displayNameLabel()->setText(app::stringForKey(teacher, "DisplayName"));
    cell->creationDateLabel()->setText(
        app::DateUtils::dateDisplayWithDateTimeStringForList(record.get("CreationDate"), true));
    return cell;
}

void CheckingListViewController::didSelectRowAtIndexPath(pui::TableView& table, pui::IndexPath ip) {
    // Rows open nothing; the selection is only cleared, with animation.
    table.deselectRowAtIndexPath(ip, true);
}

}  // namespace messages
