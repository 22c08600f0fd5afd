/*
 * Shows one contact record as a grouped table. Section 0 holds the head cell and two titled value
 * rows. Section 1 is present only when the record is not the signed-in user's, and is a single
 * green row that opens a private chat. loadView makes the table the view itself, so viewDidLoad
 * can make the controller its data source and delegate through tableView_.
 */
#include "app/screens/UserInfoViewController.h"

#include "app/screens/AddressView.h"
#include "app/screens/MyHeadTableViewCell.h"
#include "chat/ChatEntry.h"
#include "chat/screens/ChattingViewController.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "ui/ProgressHud.h"
#include "ui/ViewCategories.h"

namespace app {

using platform::Value;
namespace pui = platform::ui;

namespace {
// Tag by which createCell finds its value label again in a reused cell.
constexpr int kContentTag = 1001;
constexpr const char* kValueCell = "UserInfoCell";
constexpr pui::Color kSendMessageGreen = pui::Color::rgb255(2, 189, 0);
}  // namespace

UserInfoViewController::UserInfoViewController(std::string nibName, Value user, SharedManager& sm)
    : ViewController(std::move(nibName)), user_(std::move(user)), sm_(sm) {
    setTitle("个人信息");
    // Decided once, at construction; the section count depends on it for the life of the screen.
    isMyself_ = intForKey(sm_.values(), "UserID") == intForKey(user_, "UserID");
}

std::shared_ptr<UserInfoViewController> UserInfoViewController::createWithUserID(std::string nibName,
                                                                                 std::int64_t userID,
                                                                                 SharedManager& sm) {
    return std::make_shared<UserInfoViewController>(std::move(nibName), AddressView::findUserByUserID(userID), sm);
}

UserInfoViewController::~UserInfoViewController() = default;

void UserInfoViewController::loadView() {
    // The fixed 320 by 568 frame is only a starting size; the mask stretches the table with its
    // container.
    tableView_ = pui::TableView::create({0, 0, 320, 568}, pui::TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    setView(tableView_);
}

void UserInfoViewController::viewDidLoad() {
    setEdgesForExtendedLayout(pui::RectEdgeNone);
    // Registered before any cell is asked for, so getCellWithNibName can build the head cell.
    MyHeadTableViewCell::registerNib();
    ::ui::setExtraCellLineHidden(*tableView_, true);
    // The empty delegate means hides of this HUD call nothing back.
    hud_ = ::ui::ProgressHud::initWithView(view(), {}, true);
    tableView_->setDataSource(weakSelf<UserInfoViewController>());
    tableView_->setDelegate(weakSelf<UserInfoViewController>());
}

std::optional<double> UserInfoViewController::heightForRowAtIndexPath(pui::TableView&, pui::IndexPath ip) {
    // The head row takes the cell's own height, the value rows 44, and the send row 40.
    if (ip.section == 0) return ip.row == 0 ? MyHeadTableViewCell::kHeight : 44.0;
    return 40.0;
}

std::shared_ptr<pui::TableViewCell> UserInfoViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                                  pui::IndexPath ip) {
    // Row 0 is the head cell filled from the whole record. Because numberOfRowsInSection gives 3,
    // any other row past 1 becomes the second value row.
    if (ip.section == 0) {
        if (ip.row == 0) {
            auto cell = ::ui::getCellWithNibName(table, MyHeadTableViewCell::kNibName);
            if (auto head = std::dynamic_pointer_cast<MyHeadTableViewCell>(cell)) head->setUserParams(user_);
            return cell;
        }
        if (ip.row == 1)
            return createCell(table, kValueCell, "用户昵称", stringForKey(user_, "DisplayName"),
                              pui::TextAlignment::Left, false);
        return createCell(table, kValueCell, "宝宝姓名", stringForKey(user_, "RosterName"), pui::TextAlignment::Left,
                          false);
    }
    // Section 1 has one row, so ip.row is not checked; a reused cell is restyled every time.
    auto cell = table.dequeueReusableCellWithIdentifier("SearchAllCell");
    if (!cell) {
        cell = pui::TableViewCell::create(pui::TableViewCellStyle::Default, "SearchAllCell");
        cell->setSelectionStyle(pui::TableViewCellSelectionStyle::None);
    }
    cell->textLabel()->setText("发消息");
    cell->textLabel()->setFont(pui::Font::boldSystemFont(17));
    cell->textLabel()->setTextColor(pui::Color::white());
    cell->textLabel()->setTextAlignment(pui::TextAlignment::Center);
    cell->setBackgroundColor(kSendMessageGreen);
    // A button-like row: no separator line across its green.
    cell->setSeparatorInset({0, table.bounds().size.width, 0, 0});
    return cell;
}

// Builds the cell and its subviews only when none can be reused, so the title alignment, label
// width and optional phone button are fixed by the first row that created it. For example, at
// width 320 the value label spans x 90 to 310 and the button spans x 260 to 320.
std::shared_ptr<pui::TableViewCell> UserInfoViewController::createCell(pui::TableView& table,
                                                                       const std::string& identifier,
                                                                       const std::string& text,
                                                                       const std::string& content,
                                                                       pui::TextAlignment textAlignment, bool bAddBtn) {
    auto cell = table.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        cell = pui::TableViewCell::create(pui::TableViewCellStyle::Default, identifier);
        cell->setSelectionStyle(pui::TableViewCellSelectionStyle::None);
        cell->textLabel()->setTextColor(pui::Color::darkGray());
        cell->textLabel()->setFont(pui::Font::systemFont(16));
        cell->textLabel()->setTextAlignment(textAlignment);
        const double width = table.bounds().size.width;
        auto label = pui::Label::create({90, 11, width - 100, 20});
        label->setTag(kContentTag);
        label->setTextColor(pui::Color::black());
        label->setFont(pui::Font::systemFont(15));
        cell->contentView()->addSubview(label);
        if (bAddBtn) {
            auto phone = pui::Button::create({width - 60, 0, 60, 44});
            phone->setImage(platform::media::Image::named("telephone.png"));
            phone->addTarget(
                this, pui::ControlEvent::TouchUpInside,
                platform::bindWeak(weakSelf<UserInfoViewController>(), &UserInfoViewController::actionPhone));
            cell->contentView()->addSubview(phone);
        }
    }
    // Both value rows share the identifier: a reused cell gets this row's texts.
    cell->textLabel()->setText(text);
    if (auto label = std::dynamic_pointer_cast<pui::Label>(cell->contentView()->viewWithTag(kContentTag)))
        label->setText(content);
    return cell;
}

void UserInfoViewController::didSelectRowAtIndexPath(pui::TableView&, pui::IndexPath ip) {
    // Only the send row reacts, and section 1 exists only for other users.
    if (ip.section == 1) openPrivateChat();
}

void UserInfoViewController::openPrivateChat() {
    auto nav = navigationController();
    // A private chat is already open under this page: back to it.
    if (chat::ChatEntry::current(sm_.values()).crType == chat::ChatEntry::kPrivateChat) {
        if (nav) nav->popViewControllerAnimated(true);
        return;
    }
    // Any running chat is told to stop before the new entry becomes current.
    platform::NotificationCenter::defaultCenter().post(chat::StopChatNotification, {}, {}, this);
    chat::ChatEntry entry;
    entry.crType = chat::ChatEntry::kPrivateChat;
    entry.crid = unsignedIntegerForKey(user_, "UserID");
    // The title is RosterName(DisplayName), formatted with %@ from the raw record values.
    entry.crName = platform::stringWithFormat("%@(%@)", {user_.get("RosterName"), user_.get("DisplayName")});
    entry.userData = 0;
    // The entry is made current in the shared values before the chat screen is created on the same
    // SharedManager.
    chat::ChatEntry::open(sm_.values(), entry);
    auto container =
        chat::ChattingViewController::create(chat::ChattingViewController::kNibName, sm_.shared_from_this());
    if (nav) nav->pushViewController(container, true);
}

void UserInfoViewController::actionPhone() {
    const std::string mobile = stringForKey(user_, "Mobile");
    if (mobile.empty()) return;
    // The number comes from the server: escaped, it cannot turn the address into another.
    platform::ui::Application::shared().openURL(
        platform::stringWithFormat("tel://%@", {CommonHelper::encodeToPercentEscapeString(mobile)}));
}

}  // namespace app
