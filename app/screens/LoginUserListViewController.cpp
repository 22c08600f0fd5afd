/*
 * A drop-down box of remembered sign-in accounts, stored in user defaults under kUserListKey. The
 * list is cached in userList_, read lazily, and dropped by reload and save so the next read goes
 * back to storage. Deleting a row removes its keychain password and its record, writes the list
 * back, and shrinks the box. Picking a row hands the delegate the record with its remembered
 * password filled in.
 */
#include "app/screens/LoginUserListViewController.h"

#include <algorithm>

#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "ui/ViewCategories.h"

namespace app {

using platform::Value;
namespace pui = platform::ui;

namespace {
constexpr const char* kCellIdentifier = "UserListCell";
}

const Value& LoginUserListViewController::userList() {
    // A null userList_ means nothing is cached. Storage that is missing or not an array gives an
    // empty array, so count() and at() stay usable.
    if (!userList_) {
        Value stored = platform::UserDefaults::standard().objectForKey(kUserListKey);
        userList_ = stored.isArray() ? stored.mutableCopy() : Value::array();
    }
    return userList_;
}

void LoginUserListViewController::reload() {
    // Clearing the cache first makes the reloaded table read the list from storage again.
    userList_ = Value();
    if (userListTableView_) userListTableView_->reloadData();
}

void LoginUserListViewController::save() {
    auto& defaults = platform::UserDefaults::standard();
    // The current list is written out, loading it first if the cache is empty, and the cache is
    // then dropped so the next read matches storage.
    defaults.setObject(kUserListKey, userList().copy());
    defaults.synchronize();
    userList_ = Value();
}

Value LoginUserListViewController::recordWithPassword(const Value& record) {
    // The stored records hold no password; each pick looks one up by username through
    // CommonHelper::rememberedPassword. A record that is not a dictionary yields one holding only
    // Password.
    Value filled = record.isDictionary() ? record.mutableCopy() : Value::dictionary();
    filled.set("Password", CommonHelper::rememberedPassword(stringForKey(record, "Username")));
    return filled;
}

void LoginUserListViewController::loadView() {
    // The background picture draws the box; a soft shadow lifts it off what lies below.
    auto v = pui::View::create({0, 0, 280, 140});
    v->setShadowColor(pui::Color::black());
    v->setShadowOpacity(0.18);
    v->setShadowRadius(4);
    v->setShadowOffset({0, 2});
    setView(v);
}

double LoginUserListViewController::fittingHeight(double maxHeight) {
    // The height fits the rows up to maxHeight: three accounts give 3·kRowHeight unless maxHeight
    // is smaller, and no accounts give 0.
    return std::min(maxHeight, double(userList().count()) * kRowHeight);
}

void LoginUserListViewController::viewDidLoad() {
    const auto& v = view();
    // The background and the table both fill the view and resize with it, so changing the view's
    // frame, as after a delete, resizes the whole box.
    const pui::Rect fill{0, 0, v->bounds().size.width, v->bounds().size.height};
    const unsigned flexible = pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight;

    userListViewBG_ = pui::ImageView::create(fill);
    userListViewBG_->setImage(platform::media::Image::named("LoginUserListBG.png").resizable(pui::EdgeInsets::all(2)));
    userListViewBG_->setAutoresizingMask(flexible);
    v->addSubview(userListViewBG_);

    userListTableView_ = pui::TableView::create(fill);
    userListTableView_->setAutoresizingMask(flexible);
    // The rows stay inside the box's rounded frame.
    userListTableView_->setClipsToBounds(true);
    userListTableView_->setCornerRadius(2);
    userListTableView_->setBackgroundColor(pui::Color::clear());
    userListTableView_->setRowHeight(kRowHeight);
    userListTableView_->setDataSource(weakSelf<LoginUserListViewController>());
    userListTableView_->setDelegate(weakSelf<LoginUserListViewController>());
    ::ui::setExtraCellLineHidden(*userListTableView_, true);
    v->addSubview(userListTableView_);
}

int LoginUserListViewController::numberOfRowsInSection(pui::TableView&, int) { return int(userList().count()); }

std::shared_ptr<pui::TableViewCell> LoginUserListViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                                       pui::IndexPath ip) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = pui::TableViewCell::create(pui::TableViewCellStyle::Default, kCellIdentifier);
        cell->setSelectionStyle(pui::TableViewCellSelectionStyle::None);
        // The box's picture shows through: its frame runs round the rows.
        cell->setBackgroundColor(pui::Color::clear());
    }
    // The row index comes from the same list that gives the row count. The text, font and icon are
    // set on every pass.
    cell->textLabel()->setText(stringForKey(userList().at(std::size_t(ip.row)), "Username"));
    cell->textLabel()->setFont(pui::Font::systemFont(14));
    cell->imageView()->setImage(platform::media::Image::named("LoginUserListIcon.png"));
    return cell;
}

void LoginUserListViewController::commitEditingStyle(pui::TableView& table, pui::TableViewCellEditingStyle style,
                                                     pui::IndexPath ip) {
    // Only deletes are handled, and an out-of-range row is ignored.
    if (style != pui::TableViewCellEditingStyle::Delete) return;
    const Value& list = userList();
    if (ip.row < 0 || std::size_t(ip.row) >= list.count()) return;
    // A forgotten account leaves no password behind.
    platform::keychain::removeItem(CommonHelper::kRememberedPasswordService,
                                   stringForKey(list.at(std::size_t(ip.row)), "Username"));
    // The record is erased from the cached array itself, so the row count has already dropped by
    // one when deleteRowsAtIndexPaths runs.
    if (auto items = list.arrayRef()) items->mutableItems().erase(items->mutableItems().begin() + ip.row);
    table.deleteRowsAtIndexPaths({ip}, pui::TableViewRowAnimation::Fade);
    // The shortened list is written at once; unlike save, this keeps the cache.
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(kUserListKey, list.copy());
    defaults.synchronize();
    // One row fewer: the box shrinks to the rows left.
    pui::Rect frame = view()->frame();
    // fittingHeight caps the height at the current one, so the box only shrinks. Going from 3 rows
    // to 2 gives 2·kRowHeight, and deleting the last row gives 0.
    frame.size.height = fittingHeight(frame.size.height);
    view()->setFrame(frame);
}

void LoginUserListViewController::didSelectRowAtIndexPath(pui::TableView&, pui::IndexPath ip) {
    const Value& list = userList();
    // Out-of-range rows are ignored.
    if (ip.row < 0 || std::size_t(ip.row) >= list.count()) return;
    const Value record = recordWithPassword(list.at(std::size_t(ip.row)));
    // The delegate is given this controller and the filled record; this method does not hide or
    // remove the box.
    CommonHelper::performSelector(delegate, [&](auto& d) { d.loginUserListViewController(*this, record); });
}

}  // namespace app
