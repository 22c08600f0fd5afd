/*
 * Lets a class manager tick pupils of one of their classes and send them an arrival, morning-check
 * or departure notice. The classes come from the session's ManageUserGroups and the first one is
 * shown. Each appearance loads that class's roster, and the header's switch button opens a class
 * list whose choice reloads it. Ticks are stored as bSelected inside the roster records by
 * SelBranchTableViewCell in row or header mode. actionOK sends the ticked RosterIDs with the
 * tapped button's tag as the notice kind.
 */
#include "messages/screens/CheckViewController.h"

#include "core/AppServer.h"
#include "core/HttpRequestManager.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "ui/ProgressHud.h"
#include "ui/ViewCategories.h"

namespace messages {

using platform::Value;
using platform::media::Image;
namespace pui = platform::ui;

namespace {

// A record without bSelected counts as not ticked.
bool selected(const Value& record) { return app::boolForKey(record, "bSelected"); }

// The three notices, by kind.
const std::pair<int, const char*> kSendButtons[] = {{1, "到校"}, {2, "晨检"}, {3, "离校"}};
// Height of the strip under the table: the table ends 60 above the bottom, and the 40-high buttons
// sit 10 into the strip, leaving 10 below them.
constexpr double kButtonBar = 60;

}  // namespace

// ---- The tick cell.

SelBranchTableViewCell::SelBranchTableViewCell() : pui::TableViewCell(pui::TableViewCellStyle::Default, kIdentifier) {
    setSelectionStyle(pui::TableViewCellSelectionStyle::None);
    btnSelect_ = pui::Button::create({8, 4, 36, 36});
    btnSelect_->setImage(Image::named("勾选框.png"));
    // The button's selected state is what actionSwitch flips, and what setParams and setHeadParams
    // set from the records.
    btnSelect_->setImage(Image::named("勾选框(选中).png"), pui::ControlState::Selected);
    btnSelect_->addTarget(this, pui::ControlEvent::TouchUpInside,
                          [this](pui::Control&, pui::ControlEvent) { actionSwitch(); });
    lblTitle_ = pui::Label::create({50, 0, 200, 44});
    lblTitle_->setFont(pui::Font::systemFont(16));
    contentView()->addSubview(btnSelect_);
    contentView()->addSubview(lblTitle_);
}

// In header mode, items_ holds every roster record, so one tap ticks or unticks the whole class.
// The tick shows only when every record is ticked, so an empty roster shows it ticked.
void SelBranchTableViewCell::setHeadParams(const Value& items, const std::string& title,
                                           const std::shared_ptr<pui::TableView>& tableView) {
    items_.clear();
    bool all = true;
    for (std::size_t i = 0; i < items.count(); ++i) {
        items_.push_back(items.at(i));
        all = all && selected(items.at(i));
    }
    tableView_ = tableView;
    lblTitle_->setText(title);
    btnSelect_->setSelected(all);
    // The header is 40 high, so its button and title are placed for that height rather than for
    // the 44-high row layout.
    btnSelect_->setFrame({8, 2, 36, 36});
    lblTitle_->setFrame({50, 0, 200, 40});
}

void SelBranchTableViewCell::setParams(const Value& item, const std::shared_ptr<pui::TableView>& tableView) {
    // In row mode, a tap changes only this pupil's record.
    items_ = {item};
    tableView_ = tableView;
    lblTitle_->setText(app::stringForKey(item, "Name"));
    btnSelect_->setSelected(selected(item));
}

void SelBranchTableViewCell::actionSwitch() {
    const bool on = !btnSelect_->isSelected();
    btnSelect_->setSelected(on);
    for (const auto& item : items_) item.set("bSelected", Value(on));
    // Reloading rebuilds the header and every row from bSelected. Ticking the header with three
    // pupils shows all three rows ticked, and unticking one row then clears the header tick. The
    // table is held weakly, so a cell that outlives it only changes the records.
    if (auto t = tableView_.lock()) t->reloadData();
}

// ---- The screen.

CheckViewController::CheckViewController() = default;
CheckViewController::~CheckViewController() = default;

void CheckViewController::viewDidLoad() {
    setTitle("学生考勤");
    setEdgesForExtendedLayout(pui::RectEdgeNone);
    const auto v = view();
    v->setBackgroundColor(pui::Color::rgb255(240, 240, 240));
    const Value& values = app::SharedManager::manager().values();
    // With no managed class, curClass_ becomes an empty dictionary whose UserGroupID reads 0, and
    // viewDidAppear answers that with kNoRight instead of a request.
    classList_ = app::arrayForKey(values, "ManageUserGroups");
    curClass_ = classList_.count() ? classList_.at(0) : Value::dictionary();
    std::weak_ptr<CheckViewController> weak = weakSelf<CheckViewController>();

    const double w = v->bounds().size.width, h = v->bounds().size.height;
    tableView_ = pui::TableView::create({0, 0, w, h - kButtonBar});
    tableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    // The table is given weak references to the screen, so it does not keep the screen alive.
    tableView_->setDataSource(weak);
    tableView_->setDelegate(weak);
    tableView_->registerClass([] { return std::make_shared<SelBranchTableViewCell>(); },
                              SelBranchTableViewCell::kIdentifier);
    ::ui::setExtraCellLineHidden(*tableView_, true);
    tableView_->setScrollEnabled(true);
    v->addSubview(tableView_);

    // The send buttons: each one's tag is the notice kind it sends.
    const double bw = (w - 40) / 3;
    double x = 10;
    for (const auto& [kind, title] : kSendButtons) {
        auto b = pui::Button::create({x, h - kButtonBar + 10, bw, 40});
        b->setAutoresizingMask(pui::AutoresizingFlexibleTopMargin);
        // actionOK sends this tag as UserCheckTypeID, so the button's kind and the notice kind
        // stay the same number.
        b->setTag(kind);
        b->setTitle(std::string(title));
        b->setTitleColor(pui::Color::white());
        b->setBackgroundColor(pui::Color::rgb255(0x3B, 0x82, 0xF6));
        b->setCornerRadius(6);
        b->addTarget(this, pui::ControlEvent::TouchUpInside,
                     platform::bindWeak(weak, [](CheckViewController& s, pui::Control& sender, pui::ControlEvent) {
                         s.actionOK(static_cast<pui::Button&>(sender));
                     }));
        v->addSubview(b);
        sendButtons_.push_back(b);
        x += bw + 10;
    }
    hud_ = ::ui::ProgressHud::initWithView(v, {}, true);
}

void CheckViewController::viewDidAppear(bool animated) {
    pui::ViewController::viewDidAppear(animated);
    // This runs on every appearance, so returning to the screen fetches the current class's roster
    // again.
    const auto id = app::unsignedIntegerForKey(curClass_, "UserGroupID");
    if (id != 0)
        getStudents(id);
    else
        hud_->showMsg(kNoRight);
}

void CheckViewController::getStudents(std::uint64_t classID) {
    hud_->showIndeterminate();
    const Value& values = app::SharedManager::manager().values();
    const Value params =
        Value::dictionary({{"ValidationUsername", Value(app::stringForKey(values, "ValidationUsername"))},
                           {"ValidationPassword", Value(app::stringForKey(values, "ValidationPassword"))},
                           {"UserGroupID", Value(classID)}});
    std::weak_ptr<CheckViewController> weak = weakSelf<CheckViewController>();
    app::HttpRequestManager().POST(
        app::AppServerAPIBase() + "/GetStudentRosterList", params, kTimeout,
        [weak, classID](const Value& reply) {
            auto s = weak.lock();
            if (!s) return;
            // A late answer for a class no longer shown is dropped: its pupils
            // would stand under the other class's name and get its notices.
            if (!s->showsClass(classID)) return;
            app::ServerReply::handle(
                reply,
                [&](const Value& ok) {
                    s->hud_->hideMsg();
                    // The array is changeable, so the tick cells can write bSelected into its
                    // records; any ticks on the previous list's records go with that list.
                    s->curStudentList_ = app::mutableArrayForKey(ok, "Rosters");
                    s->tableView_->reloadData();
                },
                [&](const std::string& message) { s->hud_->showMsgThenHide1(message); });
        },
        [weak, classID](const app::RequestError&) {
            auto s = weak.lock();
            // The same class check keeps a failure for an earlier class from showing over the
            // current one.
            if (s && s->showsClass(classID)) s->hud_->showMsgThenHide1("获取学生列表失败.");
        });
}

std::shared_ptr<pui::View> CheckViewController::viewForHeaderInSection(pui::TableView& table, int) {
    // A fresh header cell is made on each call rather than dequeued, and it works in header mode
    // over the whole roster.
    auto header = std::make_shared<SelBranchTableViewCell>();
    header->setFrame({0, 0, table.bounds().size.width, 40});
    header->contentView()->setFrame(header->bounds());
    header->setBackgroundColor(pui::Color::rgb255(239, 239, 244));
    header->contentView()->setBackgroundColor(pui::Color::rgb255(239, 239, 244));
    const std::string name = app::stringForKey(curClass_, "Name");
    header->setHeadParams(curStudentList_, (name.empty() ? std::string("无班级名称") : name) + "(班级名称)",
                          tableView_);
    const double w = table.bounds().size.width;
    auto button = pui::Button::create({w - 120, 0, 120, 40});
    button->setTitle(std::string("切换"));
    button->setTitleColor(pui::Color::black().withAlpha(0.5));
    button->titleLabel()->setFont(pui::Font::systemFont(16));
    button->setTitleEdgeInsets({2, 10, 0, 0});
    std::weak_ptr<CheckViewController> weak = weakSelf<CheckViewController>();
    button->addTarget(this, pui::ControlEvent::TouchUpInside,
                      platform::bindWeak(weak, [](CheckViewController& s, pui::Control&, pui::ControlEvent) {
                          s.actionSwitchClass();
                      }));
    // headIV_ always points at the arrow of the last header built, which is the arrow
    // actionSwitchClass and cancelCallback turn. It sits at 85 in the 120-wide button, to the
    // right of the title.
    headIV_ = pui::ImageView::create({120 - 35, 12, 20, 20});
    headIV_->setImage(Image::named("向下细灰.png"));
    button->addSubview(headIV_);
    header->contentView()->addSubview(button);
    return header;
}

std::shared_ptr<pui::TableViewCell> CheckViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                               pui::IndexPath ip) {
    // A dequeued cell of another type, or no cell at all, is replaced by a new tick cell.
    auto cell = std::dynamic_pointer_cast<SelBranchTableViewCell>(
        table.dequeueReusableCellWithIdentifier(SelBranchTableViewCell::kIdentifier, ip));
    if (!cell) cell = std::make_shared<SelBranchTableViewCell>();
    // ip.row must lie within curStudentList_, since it indexes that list directly.
    cell->setParams(curStudentList_.at(std::size_t(ip.row)), tableView_);
    cell->contentView()->setBackgroundColor(pui::Color::white());
    return cell;
}

void CheckViewController::actionSwitchClass() {
    // The class list view is built on the first tap, below the 40-high header, and shown at once.
    // Later taps only toggle its visibility, with the arrow pointing up while it shows.
    const auto v = view();
    if (!clView_) {
        clView_ = ::ui::ClassListView::initWithFrame({0, 40, v->bounds().size.width, v->bounds().size.height},
                                                     classList_, v->bounds().size.width / 2 - 2);
        clView_->setDelegate(weakSelf<CheckViewController>());
        v->addSubview(clView_);
        if (headIV_) headIV_->setImage(Image::named("向上细灰.png"));
        return;
    }
    const bool show = clView_->isHidden();
    clView_->setHidden(!show);
    if (headIV_) headIV_->setImage(Image::named(show ? "向上细灰.png" : "向下细灰.png"));
}

bool CheckViewController::showsClass(std::uint64_t classID) const {
    return app::unsignedIntegerForKey(curClass_, "UserGroupID") == classID;
}

void CheckViewController::selClassCallback(const Value& record) {
    const auto id = app::unsignedIntegerForKey(record, "UserGroupID");
    // curClass_ changes before the request so that its reply passes showsClass. The reload shows
    // the new class name at once, over the old roster until the reply replaces it. A class with id
    // 0 sends no request.
    curClass_ = record;
    if (id != 0) getStudents(id);
    tableView_->reloadData();
}

void CheckViewController::cancelCallback() {
    // Cancelling only turns the arrow back down.
    if (headIV_) headIV_->setImage(Image::named("向下细灰.png"));
}

void CheckViewController::actionOK(pui::Button& sender) {
    std::string ids;
    // The ticked RosterIDs are joined by commas in list order, so pupils 11 and 14 give 11,14.
    // With none ticked, no request goes out.
    for (std::size_t i = 0; i < curStudentList_.count(); ++i) {
        const Value r = curStudentList_.at(i);
        if (!selected(r)) continue;
        if (!ids.empty()) ids += ",";
        ids += app::stringForKey(r, "RosterID");
    }
    if (ids.empty()) {
        hud_->showMsgThenHide1(kNoneSelected);
        return;
    }
    // The button's title names the notice in the success and failure messages.
    const std::string title = sender.titleForState(pui::ControlState::Normal).value_or("");
    hud_->showIndeterminate();
    const Value& values = app::SharedManager::manager().values();
    const Value params =
        Value::dictionary({{"ValidationUsername", Value(app::stringForKey(values, "ValidationUsername"))},
                           {"ValidationPassword", Value(app::stringForKey(values, "ValidationPassword"))},
                           {"UserCheckTypeID", Value(std::int64_t(sender.tag()))},
                           {"RosterIDs", Value(ids)}});
    std::weak_ptr<CheckViewController> weak = weakSelf<CheckViewController>();
    app::HttpRequestManager().POST(
        app::AppServerAPIBase() + "/StudentCheck", params, kTimeout,
        [weak, title](const Value& reply) {
            auto s = weak.lock();
            if (!s) return;
            app::ServerReply::handle(
                reply,
                [&](const Value&) {
                    s->hud_->showMsgThenHide1("学生到校[" + title + "]通知已成功");
                    // The delayed pop locks the weak pointer again, so a screen closed in the
                    // meantime is neither kept alive nor popped.
                    platform::dispatch::after(kPopDelay, [weak] {
                        auto screen = weak.lock();
                        if (!screen) return;
                        auto nav = screen->navigationController();
                        // Only this screen goes, and only while it is on top.
                        if (nav && nav->topViewController() == screen) nav->popViewControllerAnimated(true);
                    });
                },
                [&](const std::string& message) { s->hud_->showMsgThenHide1(message); });
        },
        [weak, title](const app::RequestError&) {
            if (auto s = weak.lock()) s->hud_->showMsgThenHide1("学生到校[" + title + "]通知发送失败");
        });
}

}  // namespace messages
