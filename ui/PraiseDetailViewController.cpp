/*
 * Shows who liked and who keeps as a favourite one post or broadcast, as a plain table that is the
 * controller's whole view. viewDidLoad needs the table made in loadView, since the overlay and the
 * cell registration both use it. Each time the page appears, requestLists posts the signed-in
 * user's validation name and password with the item's ID to one of two server paths. A successful
 * reply fills favoriteUsers_ and praiseUsers_ and sets isLoaded_, which switches the row count
 * from 0 to 4. Each cell and its height come from PraiseDetailTableViewCell, given the item, both
 * lists and the row index.
 */
#include "ui/PraiseDetailViewController.h"

#include "core/AppServer.h"
#include "core/HttpRequestManager.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "platform/http/Http.h"
#include "ui/PraiseDetailTableViewCell.h"
#include "ui/ProgressHud.h"
#include "ui/ViewCategories.h"

namespace ui {

using platform::Value;
namespace pui = platform::ui;

void PraiseDetailViewController::loadView() {
    // The frame is only a starting size; the flexible width and height mask lets the table follow
    // the screen it is placed in.
    praiseDetailTableView_ = pui::TableView::create({0, 0, 320, 568}, pui::TableViewStyle::Plain);
    praiseDetailTableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    setView(praiseDetailTableView_);
}

void PraiseDetailViewController::viewDidLoad() {
    setTitle("谁点赞");
    setEdgesForExtendedLayout(pui::RectEdgeNone);
    // The overlay lives in this view and is reused for every request; false keeps the default
    // panel colour.
    hud_ = ::ui::ProgressHud::initWithView(view(), {}, false);
    ::ui::setExtraCellLineHidden(*praiseDetailTableView_, true);
    praiseDetailTableView_->setEstimatedRowHeight(100);
    praiseDetailTableView_->registerClass([] { return PraiseDetailTableViewCell::create(); },
                                          PraiseDetailTableViewCell::kReuseIdentifier);
    // The controller is held weakly as data source and delegate, so the table never keeps it
    // alive.
    praiseDetailTableView_->setDataSource(weakSelf<PraiseDetailViewController>());
    praiseDetailTableView_->setDelegate(weakSelf<PraiseDetailViewController>());
}

void PraiseDetailViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // With no likes and no favourites there is nothing to wait for, so the four rows show at once
    // with empty lists; the request still runs to refresh them.
    if (app::unsignedLongLongForKey(item_, "PraiseCount") == 0 &&
        app::unsignedLongLongForKey(item_, "FavoriteCount") == 0) {
        isLoaded_ = true;
        praiseDetailTableView_->reloadData();
    }
    requestLists();
}

void PraiseDetailViewController::requestLists() {
    hud_->showIndeterminate(false);
    // The validation name and password come from the shared session values and go with every
    // request.
    const Value& session = app::SharedManager::manager().values();
    Value fields = Value::dictionary({{"ValidationUsername", Value(app::stringForKey(session, "ValidationUsername"))},
                                      {"ValidationPassword", Value(app::stringForKey(session, "ValidationPassword"))}});
    const char* path;
    // Type 0 sends PostID to the post path; any other type sends LiveID to the live path.
    if (type_ == 0) {
        fields.set("PostID", Value(app::stringForKey(item_, "PostID")));
        path = "Api/PostGetFavoritePraiseUserList";
    } else {
        fields.set("LiveID", Value(app::stringForKey(item_, "LiveID")));
        path = "LiveApi/Client/GetFavoritePraiseUserList";
    }
    // The callbacks hold the controller weakly, so a reply that arrives after the page has gone
    // does nothing.
    std::weak_ptr<PraiseDetailViewController> weak = weakSelf<PraiseDetailViewController>();
    app::HttpRequestManager().POST(
        platform::http::joinUrl(app::AppServerBase(), path), fields, kRequestTimeout,
        [weak](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            self->hud_->hideMsg(true);
            // Any refusal, a sign-in that ran out included, only shows its text here.
            if (app::ServerReply::resultCode(reply) != app::ServerReply::kSuccess) {
                self->hud_->showMsgThenHide2(app::stringForKey(reply, "Message"));
                return;
            }
            // Both lists are replaced together before the reload, so the cells never mix old and
            // new data.
            self->favoriteUsers_ = app::arrayForKey(reply, "FavoriteUsers");
            self->praiseUsers_ = app::arrayForKey(reply, "PraiseUsers");
            self->isLoaded_ = true;
            self->praiseDetailTableView_->reloadData();
        },
        [weak](const app::RequestError&) {
            auto self = weak.lock();
            if (!self) return;
            // This message has no timed hide, so it stays until the overlay is next shown or
            // hidden; isLoaded_ is left as it was.
            self->hud_->showMsg("获取信息失败");
            self->praiseDetailTableView_->reloadData();
        });
}

std::shared_ptr<pui::TableViewCell> PraiseDetailViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                                      pui::IndexPath ip) {
    auto cell = std::dynamic_pointer_cast<PraiseDetailTableViewCell>(
        table.dequeueReusableCellWithIdentifier(PraiseDetailTableViewCell::kReuseIdentifier));
    // This covers the case where the dequeue gives nothing or gives a cell of another type.
    if (!cell) cell = PraiseDetailTableViewCell::create();
    cell->setSelectionStyle(pui::TableViewCellSelectionStyle::None);
    cell->setItem(item_, favoriteUsers_, praiseUsers_, ip.row);
    return cell;
}

std::optional<double> PraiseDetailViewController::heightForRowAtIndexPath(pui::TableView&, pui::IndexPath ip) {
    return PraiseDetailTableViewCell::cellHeightForItem(item_, favoriteUsers_, praiseUsers_, ip.row);
}

}  // namespace ui
