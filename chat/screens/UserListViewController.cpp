/*
 * Shows the members of one chat room, read from the local database, as a table of nickname and
 * head image. refreshList() fills the list, leaving out the given user, and reloads the table. A
 * tapped row is remembered and an action sheet is shown; only its send button hands the remembered
 * member to the delegate.
 */
#include "chat/screens/UserListViewController.h"

#include <algorithm>

#include "chat/ChatTables.h"
#include "chat/User.h"
#include "core/CommonHelper.h"
#include "platform/foundation/Database.h"
#include "platform/media/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace chat {

namespace pui = platform::ui;

UserCell::UserCell(std::string reuseIdentifier)
    : TableViewCell(pui::TableViewCellStyle::Subtitle, std::move(reuseIdentifier)) {}

// The base layout runs first; the head image is then fixed at 40×40 near the left edge and both
// labels start at x 52, keeping their right edge.
void UserCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    if (auto image = imageView()) {
        image->setFrame({4, 0, 40, 40});
        image->setContentMode(pui::ContentMode::ScaleAspectFit);
    }
    for (const auto& label : {existingTextLabel(), existingDetailTextLabel()}) {
        if (!label) continue;
        auto f = label->frame();
        const double right = f.maxX();
        // A label whose right edge lies left of 52 gets a width of 0 rather than a negative one.
        label->setFrame({52, f.y(), std::max(0.0, right - 52), f.height()});
    }
}

UserListViewController::UserListViewController(std::string nibName)
    : ViewController(std::move(nibName)), db_(app::CommonHelper::database()) {}

UserListViewController::~UserListViewController() = default;

void UserListViewController::viewDidLoad() {
    tableView_ = pui::TableView::create(view()->bounds());
    tableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    view()->addSubview(tableView_);
    tableView_->setDataSource(weakSelf<UserListViewController>());
    tableView_->setDelegate(weakSelf<UserListViewController>());
}

void UserListViewController::refreshList(std::uint64_t roomID, std::uint64_t userID) {
    // A room id of 0 or no open database leaves the list empty.
    userList_.clear();
    if (roomID != 0 && db_) {
        for (auto& member : ChatTables::getRoomMembers(*db_, roomID))
            if (member->userID() != userID) userList_.push_back(std::move(member));
    }
    // Rows change with the list, so a remembered pick would point at another member.
    selectedIndex_ = -1;
    if (tableView_) tableView_->reloadData();
}

void UserListViewController::actionReturn() {
    if (auto d = delegate_.lock()) d->userListReturnCallback();
}

int UserListViewController::numberOfRowsInSection(pui::TableView&, int) { return int(userList_.size()); }

std::shared_ptr<pui::TableViewCell> UserListViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                                  pui::IndexPath ip) {
    // Cells are set up once when created; a reused cell only gets its text and image.
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
        cell = std::make_shared<UserCell>("Cell");
        cell->setSelectionStyle(pui::TableViewCellSelectionStyle::None);
        cell->setAccessoryType(pui::TableViewCellAccessoryType::DisclosureIndicator);
        cell->textLabel()->setFont(pui::Font::systemFont(14));
        cell->setBackgroundColor(pui::Color::clear());
    }
    // at() throws for a row outside the list, rather than reading past it.
    const auto& member = userList_.at(std::size_t(ip.row));
    cell->textLabel()->setText(member->nickName());
    cell->imageView()->setImage(platform::media::Image::named(User::getUserHeadName(member->headID())));
    return cell;
}

void UserListViewController::didSelectRowAtIndexPath(pui::TableView&, pui::IndexPath ip) {
    // The row is only remembered here; the member is handed out once the sheet's button is chosen.
    selectedIndex_ = ip.row;
    auto sheet = pui::ActionSheet::create(std::nullopt, weakSelf<UserListViewController>(), kCancelTitle, std::nullopt,
                                          {kSendMessageTitle});
    sheet->showInView(view());
}

void UserListViewController::clickedButtonAtIndex(pui::ActionSheet& sheet, long index) {
    if (index == sheet.cancelButtonIndex()) return;
    // Guards against a pick made stale by a refresh while the sheet was open.
    if (selectedIndex_ < 0 || std::size_t(selectedIndex_) >= userList_.size()) return;
    // Buttons are matched by title, so only the send-message button passes.
    if (sheet.buttonTitleAtIndex(index) != kSendMessageTitle) return;
    if (auto d = delegate_.lock()) d->userSelectedCallback(userList_[std::size_t(selectedIndex_)]);
}

}  // namespace chat
