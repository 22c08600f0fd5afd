/*
 * Builds a member row of the contacts tree in code: avatar, "roster (display name)" title and a
 * role label. The subviews are weakly held, so setParams checks each accessor before using it.
 */
#include "app/screens/PMUserTableViewCell.h"

#include "core/NSDictionaryHelper.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "ui/HeadImage.h"

namespace app {

using namespace platform::ui;

PMUserTableViewCell::PMUserTableViewCell() : TableViewCell(TableViewCellStyle::Default, kNibName) {}

std::shared_ptr<PMUserTableViewCell> PMUserTableViewCell::fromNib() {
    auto cell = std::make_shared<PMUserTableViewCell>();
    cell->setFrame({0, 0, 320, 44});
    auto head = Button::create({30, 4, 36, 36});
    auto title = Label::create({75, 0, 170, 44});
    title->setFont(Font::systemFont(15));
    auto role = Label::create({250, 0, 55, 44});
    role->setFont(Font::systemFont(13));
    role->setTextColor(Color::fromWhite(0.5));
    role->setTextAlignment(TextAlignment::Right);
    role->setAutoresizingMask(AutoresizingFlexibleLeftMargin);
    for (const ViewRef& v : {ViewRef(head), ViewRef(title), ViewRef(role)}) cell->contentView()->addSubview(v);
    cell->btnHead_ = head;
    cell->lblTitle_ = title;
    cell->roleLabel_ = role;
    return cell;
}

// Type 1 is teacher and 3 is administrator; every other code, 0 included, reads as parent.
std::string PMUserTableViewCell::getRosterTypeName(std::uint64_t rosterTypeID) {
    switch (rosterTypeID) {
        case 1:
            return "教师";
        case 3:
            return "管理员";
        default:
            return "家长";
    }
}

// An empty URL stays empty. Any value starting with "http", https included, is kept as it is, and
// a relative path such as "img/a.png" goes through serverImageURL.
std::string PMUserTableViewCell::headAddress(const std::string& headURL) {
    if (headURL.empty()) return {};
    // Records may already carry a full address; prefixing it would break it.
    if (headURL.rfind("http", 0) == 0) return headURL;
    return ::ui::serverImageURL(headURL);
}

// The manager pointer and the integer are not used. A record with RosterName "Li" and DisplayName
// "Dad" gives the title "Li(Dad)".
void PMUserTableViewCell::setParams(const platform::Value& user, SharedManager*, int) {
    if (auto title = lblTitle())
        title->setText(stringForKey(user, "RosterName") + "(" + stringForKey(user, "DisplayName") + ")");
    const auto roleCode = unsignedIntegerForKey(user, "RosterTypeID");
    if (auto role = roleLabel()) {
        // Role 2 hides the label and leaves its old text untouched; any other code shows the
        // mapped name.
        role->setHidden(roleCode == 2);
        if (roleCode != 2) role->setText(getRosterTypeName(roleCode));
    }
    // headShown_ keeps the address that was last requested for the avatar.
    headShown_ = headAddress(stringForKey(user, "HeadURL"));
    if (auto head = btnHead()) ::ui::getHeadWithURL(*head, platform::Value(headShown_));
    EdgeInsets inset = separatorInset();
    // A 75-point inset lines the separator up with the title label.
    inset.left = 75;
    setSeparatorInset(inset);
}

}  // namespace app
