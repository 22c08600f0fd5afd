/*
 * A dimmed overlay that, on its first showing, fetches the permission list using the signed-in
 * user's credentials. It marks each record whose BuesnessPermissionID appears among the earlier
 * choices, then builds a centred panel holding a table and a confirm button. The view is its own
 * table data source and delegate, and it reads and toggles bSelected directly on the records in
 * permissions_, so the list handed to the delegate carries the user's marks. fetched_ becomes true
 * only on a successful reply, so after a failed or signed-out reply the next showing asks again.
 * Hiding fades the view out first and hides it only once the fade ends.
 */
#include "app/screens/CheckItemsView.h"

#include "app/screens/RequestTimeouts.h"
#include "core/AppServer.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "platform/foundation/Callbacks.h"
#include "platform/media/Image.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "ui/ProgressHud.h"
#include "ui/ViewCategories.h"

namespace app {

using platform::Value;
namespace pui = platform::ui;

namespace {
constexpr const char* kFetchFailed = "获取业务权限列表失败.";

// The session keys the request names are never written; the sign-in's own
// credentials stand in for them.
std::string credential(const Value& session, const char* key, const char* fallback) {
    std::string v = stringForKey(session, key);
    return v.empty() ? stringForKey(session, fallback) : v;
}
}  // namespace

CheckItemsView::CheckItemsView(pui::Rect frame, SharedManager& sm, Value selItems)
    : View(frame), sm_(sm), selItems_(std::move(selItems)) {
    // An alpha of 25/255, about 0.1, keeps the screen behind visible under the overlay.
    setBackgroundColor(pui::Color::rgb255(0, 0, 0, 25 / 255.0));
}

CheckItemsView::~CheckItemsView() = default;

// The HUD is created here, after make_shared, because it is handed the view's shared pointer. A
// view built with the constructor alone leaves hud_ null, and both getPermissions and
// permissionsArrived dereference it.
std::shared_ptr<CheckItemsView> CheckItemsView::initWithFrame(pui::Rect frame, SharedManager& sm, Value selItems) {
    auto view = std::make_shared<CheckItemsView>(frame, sm, std::move(selItems));
    view->hud_ = ::ui::ProgressHud::initWithView(view, {}, true);
    return view;
}

void CheckItemsView::setHidden(bool hidden) {
    // Alpha is reset to 1 because an earlier hide faded the view to 0 before hiding it.
    if (!hidden) {
        View::setHidden(false);
        setAlpha(1);
        // Once one reply has succeeded, later showings reuse the panel built from it and send no
        // request.
        if (!fetched_) getPermissions();
        return;
    }
    // Alpha animates to 0 over kFadeDuration, and the weakly bound completion then calls the base
    // setHidden(true). The qualified call keeps it from re-entering this override, which would
    // start another fade.
    std::weak_ptr<View> weak = weakSelf<View>();
    pui::AnimationOptions options;
    options.curve = pui::AnimationCurve::EaseIn;
    pui::animate(
        kFadeDuration, 0, options, [this] { setAlpha(0); },
        platform::bindWeak(weak, [](View& self) { self.View::setHidden(true); }));
}

// A touch handled by the overlay dismisses it without calling the delegate. The marks stay in
// permissions_ and appear again on the next showing.
void CheckItemsView::touchesBegan(const pui::TouchSet&, const pui::Event&) { setHidden(true); }

void CheckItemsView::getPermissions() {
    // The spinner stays up until the reply callback or the failure callback replaces it.
    hud_->showIndeterminate();
    const Value& session = sm_.values();
    // Values escaped as query components, never pasted into the address.
    const Value parameters =
        Value::dictionary({{"VerifyUsername", Value(credential(session, "Username", "ValidationUsername"))},
                           {"VerifyPassword", Value(credential(session, "Password", "ValidationPassword"))}});
    std::weak_ptr<CheckItemsView> weak = weakSelf<CheckItemsView>();
    // The failure callback only shows kFetchFailed. fetched_ stays false, so the next showing
    // requests the list again.
    CommonHelper::getJSON(
        AppServerAPIBase() + "/Api/BuesnessPermissionList", requestTimeout(kRequestTimeout), parameters,
        [weak](const Value& reply) {
            if (auto self = weak.lock())
                self->permissionsArrived(reply);
            else
                ServerReply::handle(reply);  // nobody to show it to, but a 10000 still signs out
        },
        platform::bindWeak(weak, [](CheckItemsView& self) { self.hud_->showMsgThenHide2(kFetchFailed); }));
}

// ServerReply::handle runs the first callback on success and the second with the server's message
// otherwise. On success the records are kept as a mutable array, so the table can toggle bSelected
// on them.
void CheckItemsView::permissionsArrived(const Value& reply) {
    ServerReply::handle(
        reply,
        [&](const Value&) {
            fetched_ = true;
            hud_->hide(true);
            permissions_ = mutableArrayForKey(reply, "BuesnessPermissions");
            // Earlier choices are matched by BuesnessPermissionID, and every record gets an
            // explicit true or false. For example, choices with IDs 3 and 7 mark exactly those two
            // rows. The inner loop stops at the first match. Without a selItems array, records
            // keep whatever bSelected the reply gave.
            if (selItems_.isArray()) {
                for (std::size_t i = 0; i < permissions_.count(); ++i) {
                    const Value record = permissions_.at(i);
                    const std::int64_t id = integerForKey(record, "BuesnessPermissionID");
                    bool chosen = false;
                    for (std::size_t k = 0; k < selItems_.count() && !chosen; ++k)
                        chosen = integerForKey(selItems_.at(k), "BuesnessPermissionID") == id;
                    record.set("bSelected", Value(chosen));
                }
            }
            // The panel's height depends on the row count, so it is built only now that the count
            // is known.
            initCheckItemsView(int(permissions_.count()));
        },
        [&](const std::string& message) { hud_->showMsgThenHide2(message); });
    // On a sign-out reply the HUD is removed at once, without animation.
    if (ServerReply::classify(reply).kind == ServerReply::Kind::SignedOut) hud_->hide(false);
}

void CheckItemsView::initCheckItemsView(int rows) {
    // The extra 40 points hold the button strip. For example, 3 rows give 3·44+40 = 172: the table
    // sits at y 2 with height 134, and the button at y 133 with height 37.
    const double height = rows * kRowHeight + 40;
    const pui::Rect b = bounds();
    // The panel is centred in the overlay's bounds at the fixed width kPanelWidth.
    contentView_ =
        pui::View::create({b.size.width / 2 - kPanelWidth / 2, b.size.height / 2 - height / 2, kPanelWidth, height});
    auto background = pui::ImageView::create({0, 0, kPanelWidth, height});
    background->setImage(
        platform::media::Image::named("chat_bottom_textfield.png").resizable(pui::EdgeInsets::all(10)));
    background->setBackgroundColor(pui::Color::white());
    contentView_->addSubview(background);

    tableView_ = pui::TableView::create({2, 2, kPanelWidth - 4, height - 38});
    tableView_->setRowHeight(kRowHeight);
    // The table is given weak pointers to this view as its data source and delegate.
    tableView_->setDataSource(weakSelf<CheckItemsView>());
    tableView_->setDelegate(weakSelf<CheckItemsView>());
    ::ui::setExtraCellLineHidden(*tableView_, true);
    contentView_->addSubview(tableView_);

    okButton_ = pui::Button::create({2, height - 39, kPanelWidth - 4, 37});
    okButton_->setBackgroundColor(pui::Color::rgb255(99, 96, 96));
    okButton_->setTitle("确定");
    okButton_->setTitleColor(pui::Color::white());
    okButton_->setFont(pui::Font::boldSystemFont(17));
    okButton_->addTarget(this, pui::ControlEvent::TouchUpInside,
                         platform::bindWeak(weakSelf<CheckItemsView>(), &CheckItemsView::actionOK));
    contentView_->addSubview(okButton_);
    // The panel goes below the HUD so the spinner and messages stay on top of it.
    insertSubviewBelow(contentView_, hud_.get());
}

// The row count follows permissions_, which stays empty until a successful reply.
int CheckItemsView::numberOfRowsInSection(pui::TableView&, int) { return int(permissions_.count()); }

std::shared_ptr<pui::TableViewCell> CheckItemsView::cellForRowAtIndexPath(pui::TableView& table, pui::IndexPath ip) {
    auto cell = table.dequeueReusableCellWithIdentifier("PermissionCell");
    // Styling happens only when a cell is first created; reused cells keep it.
    if (!cell) {
        cell = pui::TableViewCell::create(pui::TableViewCellStyle::Default, "PermissionCell");
        cell->setSelectionStyle(pui::TableViewCellSelectionStyle::None);
        cell->setBackgroundColor(pui::Color::white());
        cell->textLabel()->setFont(pui::Font::boldSystemFont(15));
        cell->textLabel()->setTextColor(pui::Color::black());
        cell->textLabel()->setTextAlignment(pui::TextAlignment::Left);
    }
    // Text and checkmark are set on every pass, so a recycled cell never shows another row's mark.
    const Value record = permissions_.at(std::size_t(ip.row));
    cell->textLabel()->setText(stringForKey(record, "Name"));
    cell->setAccessoryType(boolForKey(record, "bSelected") ? pui::TableViewCellAccessoryType::Checkmark
                                                           : pui::TableViewCellAccessoryType::None);
    return cell;
}

void CheckItemsView::didSelectRowAtIndexPath(pui::TableView& table, pui::IndexPath ip) {
    // Out-of-range rows are ignored. Otherwise bSelected is flipped on the record and the table
    // reloads so the checkmark is redrawn; a row at false becomes true and shows a check.
    if (ip.row < 0 || std::size_t(ip.row) >= permissions_.count()) return;
    const Value record = permissions_.at(std::size_t(ip.row));
    record.set("bSelected", Value(!boolForKey(record, "bSelected")));
    table.reloadData();
}

void CheckItemsView::actionOK() {
    // The delegate receives the whole list, marked and unmarked records alike, with bCheck true;
    // the overlay then fades out.
    CommonHelper::performSelector(delegate, [&](auto& d) { d.didCheckItemsCallback(permissions_, true); });
    setHidden(true);
}

}  // namespace app
