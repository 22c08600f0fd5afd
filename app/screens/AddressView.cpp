/*
 * Keeps one shared contacts tree: instance() creates it on first use and drops it when the logout
 * notification arrives. The tree is fetched from GetContacts with the session's credentials and
 * kept in groupList_. Each group becomes one table row, followed by its users when the group's
 * bExpend flag is set, and findItem maps a row back to its group or user for the cell and
 * selection methods. The view type decides what a tap does: pick a user, open the move screen,
 * show a user's info, or, in MoveClass, move curUser_ to the tapped class on the server and in the
 * local tree.
 */
#include "app/screens/AddressView.h"

#include "app/screens/MoveClassViewController.h"
#include "app/screens/PMUserListTableViewCell.h"
#include "app/screens/PMUserTableViewCell.h"
#include "app/screens/RequestTimeouts.h"
#include "app/screens/UserInfoViewController.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/http/Http.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "ui/ProgressHud.h"
#include "ui/ViewCategories.h"

namespace app {

using namespace platform::ui;
using platform::NotificationCenter;
using platform::Value;

namespace {

// The one shared view lives in this function-local static; resetInstance empties it.
std::shared_ptr<AddressView>& sharedSlot() {
    static std::shared_ptr<AddressView> view;
    return view;
}

// The credentials the contacts endpoints take, escaped by the URL builder.
platform::http::Fields credentials(const Value& session) {
    // Both contacts requests send these two fields from the session as query parameters.
    return {{"ValidationUsername", stringForKey(session, "ValidationUsername")},
            {"ValidationPassword", stringForKey(session, "ValidationPassword")}};
}

}  // namespace

std::shared_ptr<AddressView> AddressView::instance() {
    auto& slot = sharedSlot();
    // A reset leaves the slot empty, so the next call builds a new, unloaded view.
    if (!slot) {
        slot = create({});
        // The next user must not see this user's tree.
        static bool observing = false;
        // The observer outlives the view it resets, so the flag keeps later creations from adding
        // another one.
        if (!observing) {
            observing = true;
            NotificationCenter::defaultCenter().addObserver(LoginViewControllerLogoutNotification,
                                                            [](const platform::Notification&) { resetInstance(); });
        }
    }
    return slot;
}

void AddressView::resetInstance() { sharedSlot().reset(); }

// build runs after make_shared because self() relies on shared_from_this, which cannot work inside
// the constructor.
std::shared_ptr<AddressView> AddressView::create(Rect frame) {
    auto view = std::make_shared<AddressView>(frame);
    view->build();
    return view;
}

void AddressView::registerNibs() {
    InterfaceFiles::registerNib(PMUserListTableViewCell::kNibName, [](Responder*) -> std::vector<ViewRef> {
        return {PMUserListTableViewCell::fromNib()};
    });
    InterfaceFiles::registerNib(PMUserTableViewCell::kNibName,
                                [](Responder*) -> std::vector<ViewRef> { return {PMUserTableViewCell::fromNib()}; });
}

AddressView::AddressView(Rect frame) : View(frame), sm_(SharedManager::manager()) {}

AddressView::~AddressView() = default;

std::shared_ptr<AddressView> AddressView::self() { return std::static_pointer_cast<AddressView>(shared_from_this()); }

void AddressView::build() {
    // Both cell nibs are registered together, so checking one name is enough.
    if (!InterfaceFiles::hasNib(PMUserTableViewCell::kNibName)) registerNibs();
    tableView_ = TableView::create(bounds(), TableViewStyle::Plain);
    tableView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    // The table gets weak references to the view, so it does not keep the view alive.
    auto me = self();
    tableView_->setDataSource(std::weak_ptr<TableViewDataSource>(me));
    tableView_->setDelegate(std::weak_ptr<TableViewDelegate>(me));
    ::ui::setExtraCellLineHidden(*tableView_, true);
    addSubview(tableView_);
    hud_ = ::ui::ProgressHud::initWithView(me, std::weak_ptr<::ui::ProgressHudDelegate>(), true);
}

void AddressView::setFrame(const Rect& frame, int viewType, const std::shared_ptr<NavigationController>& navigation) {
    View::setFrame(frame);
    setHiddenAndLoad(false);
    viewType_ = viewType;
    navigation_ = navigation;
    // The session's contacts when it holds some; otherwise the tree keeps what it
    // loaded, so a view shown again (the move screen over the pick screen) is not emptied.
    const Value contacts = sm_.values().get("Contacts");
    // A contacts array in the session always replaces the tree. Anything else replaces it only
    // before the first load, so a view shown again, such as the move screen over the pick screen,
    // keeps what it loaded.
    if (contacts.isArray() || !bInit_) groupList_ = contacts;
    tableView_->setFrame(bounds());
    // Rows answer by view type, and this table asks its data source at once.
    tableView_->reloadData();
}

void AddressView::setHiddenAndLoad(bool hidden) {
    View::setHidden(hidden);
    if (hidden) return;
    if (bInit_)
        tableView_->reloadData();
    else
        getContacts(hud_);
}

void AddressView::getContacts() { getContacts(hud_); }

void AddressView::getContacts(const std::shared_ptr<::ui::ProgressHud>& given) {
    // Makes a progress display if the view has none. A display passed in is used instead of the
    // view's own.
    if (!hud_) {
        hud_ = ::ui::ProgressHud::create(self());
        addSubview(hud_);
    }
    auto hud = given ? given : hud_;
    hud->showIndeterminate();
    const std::string url = platform::http::appendQuery(AppServerAPIBase() + "/GetContacts", credentials(sm_.values()));
    std::weak_ptr<AddressView> weak = self();
    // Both callbacks are bound weakly, so they do nothing if the view is gone when the reply
    // arrives.
    auto loaded = platform::bindWeak(weak, [hud](AddressView& me, const Value& reply) {
        ServerReply::handle(
            reply,
            [&](const Value&) {
                // On success the view is marked loaded, the tree is replaced, the table reloaded
                // and the delegate told.
                me.bInit_ = true;
                hud->hideMsg();
                me.groupList_ = reply.get("Contacts");
                me.tableView_->reloadData();
                CommonHelper::performSelector(me.delegate_,
                                              [](AddressViewDelegate& d) { d.didInitSucessedCallback(); });
            },
            [&](const std::string& message) { hud->showMsgThenHide(message); });
    });
    auto failed = platform::bindWeak(weak, [hud](AddressView&) { hud->showMsgThenHide("获取用户列表失败."); });
    CommonHelper::getJSON(url, requestTimeout(kRequestTimeout), loaded, failed);
}

void AddressView::resetAddressView() {
    // Collapses every group; only flags that are set get written.
    for (std::size_t i = 0; i < groupList_.count(); ++i) {
        const Value group = groupList_.at(i);
        if (boolForKey(group, "bExpend")) group.set("bExpend", Value(false));
    }
    tableView_->reloadData();
}

bool AddressView::listsGroup(const Value& group) const {
    // The transfer and move types leave out any group whose UserGroupID is 0; the other types list
    // every group.
    if (viewType_ == ClassTransfer || viewType_ == MoveClass) return intForKey(group, "UserGroupID") != 0;
    return true;
}

// Counts one row per listed group, plus its users when expanded. Group A expanded with 3 users and
// group B collapsed with 5 users give 1 + 3 + 1 = 5 rows.
int AddressView::numberOfRowsInSection(TableView&, int) {
    int rows = 0;
    for (std::size_t i = 0; i < groupList_.count(); ++i) {
        const Value group = groupList_.at(i);
        if (!listsGroup(group)) continue;
        rows += 1;
        if (boolForKey(group, "bExpend")) rows += int(arrayForKey(group, "Users").count());
    }
    return rows;
}

// Walks the same order numberOfRowsInSection counts. With the A and B example, row 0 is A, rows 1
// to 3 are A's users, row 4 is B, and row 5 or a negative row gives an absent value.
Value AddressView::findItem(int row) const {
    if (row < 0) return {};
    int at = 0;
    for (std::size_t i = 0; i < groupList_.count(); ++i) {
        const Value group = groupList_.at(i);
        if (!listsGroup(group)) continue;
        // at is the next row's index. For row 2, A takes row 0 and leaves at at 1, and 2 < 1 + 3
        // picks users.at(1).
        if (at++ == row) return group;
        if (!boolForKey(group, "bExpend")) continue;
        const Value users = arrayForKey(group, "Users");
        // Writes the group's UserGroupID and Name onto the user before returning it, so the
        // selection and cell code can read its class.
        if (row < at + int(users.count())) {
            const Value user = users.at(std::size_t(row - at));
            user.set("UserGroupID", group.get("UserGroupID"));
            user.set("Name", group.get("Name"));
            return user;
        }
        at += int(users.count());
    }
    return {};
}

std::shared_ptr<TableViewCell> AddressView::cellForRowAtIndexPath(TableView& table, IndexPath ip) {
    const Value item = findItem(ip.row);
    // Items whose Users entry passes validateNullValue are drawn as group cells, the others as
    // user cells. A cell that fails to load from its nib falls back to a plain cell.
    if (validateNullValue(item.get("Users"))) {
        auto cell = std::dynamic_pointer_cast<PMUserListTableViewCell>(
            ::ui::getCellWithNibName(table, PMUserListTableViewCell::kNibName));
        if (!cell) return TableViewCell::create();
        if (viewType_ == MoveClass) {
            cell->setSelectionStyle(TableViewCellSelectionStyle::Default);
            // In MoveClass the class holding curUser_ gets the checkmark, and tapping it is
            // ignored by updateUserClass.
            const bool current = integerForKey(item, "UserGroupID") == integerForKey(curUser_, "UserGroupID");
            cell->setAccessoryType(current ? TableViewCellAccessoryType::Checkmark : TableViewCellAccessoryType::None);
            if (auto count = cell->lblCount()) count->setHidden(true);
        } else {
            cell->setSelectionStyle(TableViewCellSelectionStyle::None);
            cell->setAccessoryType(TableViewCellAccessoryType::None);
            if (auto count = cell->lblCount()) count->setHidden(false);
        }
        cell->setParams(item);
        return cell;
    }
    auto cell =
        std::dynamic_pointer_cast<PMUserTableViewCell>(::ui::getCellWithNibName(table, PMUserTableViewCell::kNibName));
    if (!cell) return TableViewCell::create();
    cell->setParams(item, &sm_, viewType_);
    return cell;
}

void AddressView::didSelectRowAtIndexPath(TableView&, IndexPath ip) {
    const Value item = findItem(ip.row);
    if (item.isAbsent()) return;
    std::weak_ptr<AddressView> weak = self();
    // A group tap in MoveClass moves the user and clears the selection after 0.5. In any other
    // type it toggles bExpend between 0 and 1, and the reload changes the row count.
    if (validateNullValue(item.get("Users"))) {
        if (viewType_ == MoveClass) {
            platform::dispatch::after(0.5, platform::bindWeak(weak, &AddressView::deselect));
            updateUserClass(integerForKey(item, "UserGroupID"));
        } else {
            item.set("bExpend", Value(boolForKey(item, "bExpend") ? 0 : 1));
            tableView_->reloadData();
        }
        return;
    }
    // The navigation is held weakly; if it is gone, the selection is still stored and posted, but
    // nothing is pushed or popped.
    auto nav = navigation_.lock();
    switch (viewType_) {
        case SelectUser:
            // The picked user goes out in the notification's user info, and the pick screen is
            // popped.
            curUser_ = item;
            NotificationCenter::defaultCenter().post(didSelectedUserCallbackNotification, {}, item, this);
            if (nav) nav->popViewControllerAnimated(true);
            break;
        case ClassTransfer: {
            curUser_ = item;
            auto move = std::make_shared<MoveClassViewController>("MoveClassViewController");
            move->setAddressViewType(MoveClass);
            if (nav) nav->pushViewController(move, true);
            break;
        }
        default:
            if (nav)
                nav->pushViewController(std::make_shared<UserInfoViewController>("UserInfoViewController", item, sm_),
                                        true);
            break;
    }
}

void AddressView::updateUserClass(std::int64_t classID) {
    // No request is made when the tapped class is already the user's own.
    if (integerForKey(curUser_, "UserGroupID") == classID) return;
    hud_->showIndeterminate();
    platform::http::Fields query = credentials(sm_.values());
    query.emplace_back("UpdatingAccountName", stringForKey(curUser_, "AccountName"));
    query.emplace_back("NewClassID", std::to_string(classID));
    const std::string url = platform::http::appendQuery(AppServerAPIBase() + "/StudentCheck", query);
    std::weak_ptr<AddressView> weak = self();
    // The user is captured at request time, so the reply edits the user that was asked about,
    // whatever curUser_ is by then.
    const Value user = curUser_;
    auto moved = platform::bindWeak(weak, [weak, user, classID](AddressView& me, const Value& reply) {
        const ServerReply::Kind kind =
            ServerReply::handle(reply, nullptr, [&](const std::string& message) { me.hud_->showMsgThenHide(message); });
        if (kind != ServerReply::Kind::Success) return;
        me.hud_->showMsgThenHide("调班成功");
        const auto oldGroup = integerForKey(user, "UserGroupID");
        const auto userID = integerForKey(user, "UserID");
        bool removed = false, inserted = false;
        // After a success, the local tree is edited instead of reloaded: the user leaves its old
        // group and joins the new one. The loop stops once both edits are made.
        for (std::size_t i = 0; i < me.groupList_.count() && !(removed && inserted); ++i) {
            const Value group = me.groupList_.at(i);
            const auto groupID = integerForKey(group, "UserGroupID");
            Value users = arrayForKey(group, "Users");
            if (!users.isChangeable()) users = users.mutableCopy();
            auto list = users.arrayRef();
            if (!list) continue;
            auto& items = list->mutableItems();
            // Removal matches on UserID in the old group. removed is set even if no user matched,
            // so later groups with the same id are not searched.
            if (!removed && groupID == oldGroup) {
                for (auto it = items.begin(); it != items.end(); ++it)
                    if (integerForKey(*it, "UserID") == userID) {
                        items.erase(it);
                        break;
                    }
                removed = true;
            }
            if (!inserted && groupID == classID) {
                // The user goes before the first user with a higher UserID. Inserting 8 into 3, 7,
                // 9 gives 3, 7, 8, 9.
                auto it = items.begin();
                while (it != items.end() && integerForKey(*it, "UserID") <= userID) ++it;
                items.insert(it, user);
                inserted = true;
            }
            if (!group.get("Users").isIdentical(users)) group.set("Users", users);
        }
        user.set("ClassID", Value(classID));
        me.tableView_->reloadData();
        // Pops the move screen 1.5 after success, if the view still exists.
        platform::dispatch::after(1.5, platform::bindWeak(weak, &AddressView::popViewControllerAnimated));
    });
    auto failed = platform::bindWeak(weak, [](AddressView& me) { me.hud_->showMsgThenHide("调班失败."); });
    CommonHelper::getJSON(url, requestTimeout(kRequestTimeout), moved, failed);
}

void AddressView::deselect() {
    if (auto ip = tableView_->indexPathForSelectedRow()) tableView_->deselectRowAtIndexPath(*ip, true);
}

void AddressView::popViewControllerAnimated() {
    if (auto nav = navigation_.lock()) nav->popViewControllerAnimated(true);
}

Value AddressView::findUserByUserID(std::int64_t userID) {
    // Both finders search the shared instance, creating an empty one if none exists. They give an
    // absent value when nothing matches, and findUsersByClassID returns the first matching group's
    // users.
    const Value groups = instance()->groupList_;
    for (std::size_t i = 0; i < groups.count(); ++i) {
        const Value users = arrayForKey(groups.at(i), "Users");
        for (std::size_t k = 0; k < users.count(); ++k)
            if (integerForKey(users.at(k), "UserID") == userID) return users.at(k);
    }
    return {};
}

Value AddressView::findUsersByClassID(std::int64_t classID) {
    const Value groups = instance()->groupList_;
    for (std::size_t i = 0; i < groups.count(); ++i)
        if (integerForKey(groups.at(i), "UserGroupID") == classID) return arrayForKey(groups.at(i), "Users");
    return {};
}

}  // namespace app
