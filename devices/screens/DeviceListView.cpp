/*
 * Loads the signed-in user's device list and turns it into the devices a selection can offer.
 * getDeviceList picks by load state whether to answer from the stored list, wait for a pending
 * request or start one. A good reply is stored through storeDeviceList and then passed to
 * initSelectItems. That copies the whole list, filters out selected devices, or fetches one
 * branch's list through getManagetDeviceList. Each request's callbacks hold a strong pointer to
 * the view, and outcomes reach the weak delegate.
 */
#include "devices/screens/DeviceListView.h"

#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "devices/DeviceRecords.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/http/Http.h"
#include "ui/ProgressHud.h"

namespace devices {

using platform::Value;

// Builds no table and no overlay, so table_ and hud_ stay null here and every use of them below
// checks for that.
DeviceListView::DeviceListView(app::SharedManager& sm) : sm_(sm) {}

std::shared_ptr<DeviceListView> DeviceListView::create() {
    return std::make_shared<DeviceListView>(app::SharedManager::manager());
}

std::shared_ptr<DeviceListView> DeviceListView::create(platform::Rect frame, app::SharedManager& sm) {
    auto v = std::make_shared<DeviceListView>(sm);
    v->setFrame(frame);
    v->table_ = platform::ui::TableView::create(v->bounds());
    v->table_->setRowHeight(44);
    v->table_->setDataSource(std::static_pointer_cast<platform::ui::TableViewDataSource>(v));
    v->table_->setDelegate(std::static_pointer_cast<platform::ui::TableViewDelegate>(v));
    v->table_->setTableFooterView(platform::ui::View::create());
    v->addSubview(v->table_);
    v->hud_ = ui::ProgressHud::initWithView(v, {}, true);
    return v;
}

bool DeviceListView::getDeviceList(const std::shared_ptr<ui::ProgressHud>& hud) {
    // Idle and Failed both fall to default, so a failed load is asked for again on the next call.
    // Loading only shows the spinner, which the pending reply hides.
    switch (state_) {
        case Loaded:
            initSelectItems();
            if (table_) table_->reloadData();
            return true;
        case Loading:
            if (hud) hud->showIndeterminate();
            return false;
        default:
            if (hud) hud->showIndeterminate();
            doGetDeviceList(hud);
            return false;
    }
}

void DeviceListView::doGetDeviceList(const std::shared_ptr<ui::ProgressHud>& hud) {
    // Set before the request goes out, so a getDeviceList call while it is pending starts no
    // second request.
    state_ = Loading;
    ++requests_;
    // The request holds the view until it answers.
    auto self = std::static_pointer_cast<DeviceListView>(shared_from_this());
    app::CommonHelper::getJSON(
        deviceListUrl(sm_.values()), kTimeout,
        [self, hud](const Value& reply) {
            const std::int64_t code = app::integerForKey(reply, "ResultCode");
            // Every answer ends the wait, so no spinner is left turning.
            if (hud) hud->hideMsg(false);
            if (self->hud_) self->hud_->hideMsg(false);
            // A ResultCode of 10000 posts the logout notification and reports nothing to the
            // delegate.
            if (code == 10000) {
                platform::NotificationCenter::defaultCenter().post("LoginViewControllerLogoutNotification", Value(1));
                return;
            }
            // Any code other than 200 marks the load failed and passes that code on. A code of 200
            // stores the records in the shared manager before the items are rebuilt.
            if (code != 200) {
                self->state_ = Failed;
                if (auto d = self->delegate_.lock()) d->didGetDeviceListCallback(code);
                return;
            }
            storeDeviceList(self->sm_, reply);
            self->state_ = Loaded;
            self->initSelectItems();
            if (self->table_) self->table_->reloadData();
            if (auto d = self->delegate_.lock()) d->didGetDeviceListCallback(0);
        },
        [self, hud](const app::RequestError&) {
            if (hud) hud->hideMsg(false);
            // Any request error reports 1 to the delegate, whatever the error was.
            self->state_ = Failed;
            if (auto d = self->delegate_.lock()) d->didGetDeviceListCallback(1);
        });
}

void DeviceListView::initSelectItems() {
    const Value list = sm_.videoList();
    // With neither a selection nor a branch item, every device is offered.
    if (!selItems_ && !item_) {
        items_ = list;
        return;
    }
    // With a branch item but no selection, the branch's list is fetched until one fetch succeeds
    // and sets devInit_. Meanwhile items_ is left as it was.
    if (!selItems_) {
        if (!devInit_) getManagetDeviceList();
        return;
    }
    // Rebuilds the items from the list minus each device whose ID matches an entry of selItems_.
    // For example, list IDs 1, 2 and 3 with a selection holding 2 give devices 1 and 3, each with
    // bSelected set to false.
    items_ = Value::array();
    for (std::size_t i = 0; i < list.count(); ++i) {
        const Value device = list.at(i);
        bool selected = false;
        for (std::size_t k = 0; k < selItems_.count() && !selected; ++k)
            selected = app::intForKey(selItems_.at(k), "ID") == app::intForKey(device, "ID");
        if (selected) continue;
        device.set("bSelected", Value(false));
        items_.append(device);
    }
}

void DeviceListView::setHidden(bool hidden, const Value& selItems, const Value& item,
                               std::weak_ptr<platform::ui::NavigationController> navigation) {
    // Only showing the view takes the new selection, branch item and navigation and loads the
    // list; hiding stores none of them.
    View::setHidden(hidden);
    if (hidden) return;
    item_ = item;
    selItems_ = selItems;
    navigation_ = std::move(navigation);
    getDeviceList(hud_);
}

void DeviceListView::getManagetDeviceList() {
    if (hud_) hud_->showIndeterminate();
    const Value& session = sm_.values();
    const std::string url = platform::http::appendQuery(app::AppServerAPIBase() + "/ManagerApi/DeviceList",
                                                        {{"VerifyUsername", app::stringForKey(session, "Username")},
                                                         {"VerifyPassword", app::stringForKey(session, "Password")},
                                                         {"MemberGroupID", app::stringForKey(item_, "MemberGroupID")}});
    auto self = std::static_pointer_cast<DeviceListView>(shared_from_this());
    app::CommonHelper::getJSON(
        url, kTimeout,
        [self](const Value& reply) {
            const std::int64_t code = app::integerForKey(reply, "ResultCode");
            if (code == 10000) {
                platform::NotificationCenter::defaultCenter().post("LoginViewControllerLogoutNotification", Value(1));
                return;
            }
            if (code != 200) {
                if (self->hud_) self->hud_->showMsgThenHide(app::stringForKey(reply, "Message"));
                return;
            }
            if (self->hud_) self->hud_->hideMsg();
            self->devInit_ = true;
            const Value list = self->sm_.videoList();
            // Keeps the order of the reply's Devices and takes each record from the stored list by
            // matching DeviceID to ID. IDs absent from the list are skipped, and only the first
            // match is taken.
            const Value wanted = reply.get("Devices");
            self->items_ = Value::array();
            for (std::size_t i = 0; i < wanted.count(); ++i) {
                const std::int32_t id = app::intForKey(wanted.at(i), "DeviceID");
                for (std::size_t k = 0; k < list.count(); ++k)
                    if (app::intForKey(list.at(k), "ID") == id) {
                        self->items_.append(list.at(k));
                        break;
                    }
            }
            if (self->table_) self->table_->reloadData();
        },
        [self](const app::RequestError&) {
            if (self->hud_) self->hud_->showMsgThenHide("获取分店详情失败.");
        });
}

}  // namespace devices
