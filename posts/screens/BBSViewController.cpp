/*
 * Shows one forum catalog as a board of posts. It loads the list for the catalog's type, pulls
 * newer posts in at the top and older ones at the bottom, and lets rows be opened, swiped and
 * deleted. For class catalogs it also keeps a title button with an arrow on the navigation bar
 * that opens a class picker; the chosen class is written to the session's CurClassItem before the
 * list is fetched again. Every list request captures listGeneration_, and getInfoList bumps it, so
 * replies to an earlier list, including pending refreshes and load-mores, are dropped. Replies
 * reach the controller through a weak pointer.
 */
#include "posts/screens/BBSViewController.h"

#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/media/Image.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "posts/ForumRecords.h"
#include "posts/ForumRequests.h"
#include "posts/ForumRights.h"
#include "posts/screens/ForumInterfaceFiles.h"
#include "posts/screens/ForumReply.h"
#include "posts/screens/PostTableViewCell.h"
#include "ui/CommonHelperViews.h"
#include "ui/PullRefreshControl.h"
#include "ui/ViewCategories.h"

namespace posts {

namespace pui = platform::ui;
using app::ServerReply;
using platform::Value;
using platform::media::Image;

BBSViewController::BBSViewController() : sm_(app::SharedManager::manager()) {}

// The title button and arrow sit on the navigation bar, not in this view, so they are removed
// explicitly; otherwise they would stay on the bar.
BBSViewController::~BBSViewController() {
    if (titleBtn_) titleBtn_->removeFromSuperview();
    if (arrow_) arrow_->removeFromSuperview();
}

// Every session read and every CurClassItem write in this screen goes through this accessor.
Value BBSViewController::session() const { return sm_.values(); }

void BBSViewController::viewDidLoad() {
    auto& root = *view();
    root.setFrame(pui::Screen::main().bounds());
    root.setBackgroundColor(pui::Color::white());
    setTitle(app::stringForKey(item_, "CatalogName"));

    // The controller is the table's data source, delegate and pull delegate, each held through a
    // weak pointer.
    tableView_ = ::ui::LoadMoreTableView::create(root.bounds());
    tableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    tableView_->setDataSource(weakSelf<BBSViewController>());
    tableView_->setDelegate(weakSelf<BBSViewController>());
    tableView_->setPullDelegate(weakSelf<BBSViewController>());
    root.addSubview(tableView_);

    addItem_ = pui::BarButtonItem::withImage(Image::named("添加白色.png"), pui::BarButtonItemStyle::Plain,
                                             [this](pui::BarButtonItem&) { actionAdd(); });
    navigationItem().setRightBarButtonItem(addItem_);
    refreshControl_ = ui::PullRefreshControl::create({0, 0, root.bounds().width(), 60});
    refreshControl_->setTintColor(pui::Color::fromWhite(150.0 / 255));
    refreshControl_->addTarget(this, pui::ControlEvent::ValueChanged,
                               [this](pui::Control&, pui::ControlEvent) { refresh(); });
    tableView_->addSubview(refreshControl_);
    // typeID_ is set before addEnabled and the first load, both of which depend on it.
    typeID_ = app::integerForKey(item_, "TypeID");

    addItem_->setEnabled(ForumRights::addEnabled(session(), typeID_));

    ::ui::setExtraCellLineHidden(*tableView_, true);
    hud_ = ::ui::ProgressHud::initWithView(view(), weakSelf<BBSViewController>(), true);

    // Non-class catalogs load at once. A single-class account (type 10) gets CurClassItem built
    // from its own ClassID and ClassName. Any other account starts with the first class of the
    // class list.
    if (typeID_ != kClassCatalog) {
        getInfoList(hud_);
    } else if (ForumSession::accountType(session()) == kAccountOneClass) {
        session().set("CurClassItem", Value::dictionary({{"ClassID", session().get("ClassID")},
                                                         {"ClassName", session().get("ClassName")}}));
        getInfoList(hud_);
    } else {
        GetSchoolClassList();
    }
}

void BBSViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The navigation bar is shared with other screens, so the title button and arrow are shown
    // only while this screen appears.
    if (titleBtn_) titleBtn_->setHidden(false);
    if (arrow_) arrow_->setHidden(false);
}

void BBSViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    if (titleBtn_) titleBtn_->setHidden(true);
    if (arrow_) arrow_->setHidden(true);
}

// ---- The list ---------------------------------------------------------------------

void BBSViewController::GetSchoolClassList() {
    Value groups = forumClassGroups();
    for (std::size_t i = 0; i < groups.count(); ++i)
        if (app::integerForKey(groups.at(i), "ClassID") > 0) classList_.append(groups.at(i));
    if (classList_.count() == 0) return;
    session().set("CurClassItem", classList_.at(0));
    getInfoList(hud_);
}

void BBSViewController::saveMaxPostID(const Value& postID) {
    // The newest post id is stored per account and per catalog type, under MaxPostID_ followed by
    // the type, such as MaxPostID_3.
    app::CommonHelper::updateDataWithName(Value(ForumSession::accountName(session())),
                                          "MaxPostID_" + std::to_string(typeID_), postID);
}

void BBSViewController::getInfoList(const std::shared_ptr<::ui::ProgressHud>& hud) {
    if (hud) hud->showIndeterminate();
    const Value s = session();
    // Types 1 and 5 keep the catalog name as the title. Other types show the class: as a plain
    // title for a single-class account, or as a tappable title button otherwise.
    if (typeID_ != kSchoolCatalog && typeID_ != kOpenCatalog) {
        // A fixed default name is used when CurClassItem has no ClassName.
        const std::string name = app::stringForKey(app::dictionaryForKey(s, "CurClassItem"), "ClassName", "我的班级");
        if (ForumSession::accountType(s) == kAccountOneClass) {
            setTitle(name);
        } else {
            setTitle("");
            createTitleBtn(name);
        }
    }
    listUrl_ = ForumRequests::infoListUrl(s, typeID_);
    // Bumping the generation invalidates every reply still pending for the previous list.
    const std::uint64_t generation = ++listGeneration_;
    auto weak = weakSelf<BBSViewController>();
    app::CommonHelper::getJSON(
        listUrl_, ForumRequests::kTimeout,
        forumReply(weak,
                   [hud, generation](BBSViewController& self, const ServerReply::Outcome& o, const Value& reply) {
                       // A reply for an older list, for instance one sent before the user picked
                       // another class, is ignored entirely.
                       if (generation != self.listGeneration_) return;
                       if (o.kind != ServerReply::Kind::Success) {
                           if (hud) hud->showMsgThenHide(o.message);
                           return;
                       }
                       if (hud) hud->hideMsg();
                       self.firstLoadDone_ = true;
                       Value items = reply.get("Items");
                       // A reply without an Items array leaves an empty list rather than keeping
                       // the old rows.
                       self.infoList_ = items.isArray() ? items.mutableCopy() : Value::array();
                       self.tableView_->reloadData();
                       self.saveMaxPostID(self.item_.get("PostID"));
                   }),
        [weak, hud, generation](const app::RequestError&) {
            auto self = weak.lock();
            // A network failure is reported only for the current list, and only when a hud was
            // given.
            if (self && hud && generation == self->listGeneration_) hud->showMsgThenHide("获取帖子列表失败.");
        });
}

void BBSViewController::createTitleBtn(const std::string& name) {
    auto nav = navigationController();
    // With a 320-wide view and a title 80 wide, the button spans 120 to 200 and the arrow starts
    // at 200, just right of the text.
    const double centre = view()->bounds().width() / 2;
    // The button is created once and added to the bar; later calls only retitle and reposition it.
    if (!titleBtn_) {
        titleBtn_ = pui::Button::create(platform::Rect{});
        titleBtn_->setTitleColor(pui::Color::white());
        titleBtn_->setFont(pui::Font::systemFont(17));
        titleBtn_->addTarget(
            this, pui::ControlEvent::TouchUpInside,
            platform::bindWeak(weakSelf<BBSViewController>(), [](BBSViewController& self, pui::Control&,
                                                                 pui::ControlEvent) { self.showClassList(); }));
        if (nav) nav->navigationBar()->addSubview(titleBtn_);
    }
    titleBtn_->setTitle(name);
    // The title is measured with the same 17-point font the button uses, within a 1000 by 21 box.
    const double width = ::ui::CommonHelperViews::getFontSize(pui::Font::systemFont(17), name, 1000, 21).width;
    titleBtn_->setFrame({centre - width / 2, 0, width, 44});
    if (!arrow_) {
        arrow_ = pui::ImageView::create(platform::Rect{});
        arrow_->setImage(Image::named("下拉.png"));
        if (nav) nav->navigationBar()->addSubview(arrow_);
    }
    arrow_->setFrame({centre + width / 2, 12, 20, 20});
}

void BBSViewController::showClassList() {
    if (!classListView_) {
        // The first tap creates the list, shown, at a quarter of the view's width; later taps
        // toggle it.
        classListView_ = ::ui::ClassListView::initWithFrame(view()->bounds(), classList_, view()->bounds().width() / 4);
        classListView_->setDelegate(weakSelf<BBSViewController>());
        view()->addSubview(classListView_);
        if (arrow_) arrow_->setImage(Image::named("上拉.png"));
        return;
    }
    const bool show = classListView_->isHidden();
    classListView_->setHidden(!show);
    // The arrow image follows the list's state, with one image while it is open and the other
    // while it is closed.
    if (arrow_) arrow_->setImage(Image::named(show ? "上拉.png" : "下拉.png"));
}

void BBSViewController::selClassCallback(const Value& classItem) {
    // The picked class replaces CurClassItem, and the list is fetched again for it.
    session().set("CurClassItem", classItem);
    if (arrow_) arrow_->setImage(Image::named("下拉.png"));
    getInfoList(hud_);
}

void BBSViewController::cancelCallback() {
    if (arrow_) arrow_->setImage(Image::named("下拉.png"));
}

// ---- Newer and older posts ----------------------------------------------------------

void BBSViewController::refresh() {
    // Before the first list arrives there is no bound to ask from, so the pull is just ended.
    if (!firstLoadDone_) {
        refreshControl_->endRefreshing();
        return;
    }
    // The request is deferred by 0.2 seconds after the pull.
    platform::dispatch::after(0.2,
                              platform::bindWeak(weakSelf<BBSViewController>(), &BBSViewController::refreshToTable));
}

void BBSViewController::refreshToTable() {
    // refreshThrottle_ limits how often pulls reach the server; a refused pull only stops the
    // spinner.
    if (!refreshThrottle_.pass()) {
        refreshControl_->endRefreshing();
        return;
    }
    // The newest row's PostID bounds the request, or 0 when the list is empty.
    const std::string bound = infoList_.count() ? ForumRecords::idText(infoList_.at(0), "PostID") : "0";
    // The generation is captured, not bumped. A refresh cancels no other request, but a new list
    // discards this refresh's reply.
    const std::uint64_t generation = listGeneration_;
    auto weak = weakSelf<BBSViewController>();
    app::CommonHelper::getJSON(
        ForumRequests::withBound(listUrl_, "MaxID", bound), ForumRequests::kTimeout,
        forumReply(weak,
                   [generation](BBSViewController& self, const ServerReply::Outcome& o, const Value& reply) {
                       if (o.kind == ServerReply::Kind::Success && generation == self.listGeneration_) {
                           Value items = reply.get("Items");
                           if (items.isArray()) {
                               if (self.infoList_.count() == 0) {
                                   self.infoList_ = items.mutableCopy();
                               } else {
                                   auto& rows = self.infoList_.arrayRef()->mutableItems();
                                   // Newer posts go in front, keeping the reply's own order ahead
                                   // of the existing rows.
                                   rows.insert(rows.begin(), items.arrayRef()->items().begin(),
                                               items.arrayRef()->items().end());
                               }
                               // The catalog's newest-post fields and the stored max id are
                               // updated only when something new arrived.
                               if (items.count() > 0) self.updateLastPost();
                           }
                           self.tableView_->reloadData();
                       }
                       // The spinner stops on every reply, whether current or stale, successful or
                       // not.
                       self.refreshControl_->endRefreshing();
                   }),
        platform::bindWeak(weak, [](BBSViewController& self) { self.refreshControl_->endRefreshing(); }));
}

void BBSViewController::loadMoreTableViewDidTriggerLoadMore(::ui::LoadMoreTableView& table) {
    if (!firstLoadDone_) {
        table.setPullTableIsLoadingMore(false);
        return;
    }
    // Load-more runs on a later turn of the main queue, not inside the table's callback.
    platform::dispatch::mainQueue()->async(
        platform::bindWeak(weakSelf<BBSViewController>(), &BBSViewController::loadMoreDataToTable));
}

void BBSViewController::scrollViewDidScroll1(pui::ScrollView& scrollView) {
    refreshControl_->scrollViewDidScroll(scrollView);
}

void BBSViewController::loadMoreDataToTable() {
    // The oldest row's PostID bounds the request, or 0 when the list is empty.
    const std::string bound =
        infoList_.count() ? ForumRecords::idText(infoList_.at(infoList_.count() - 1), "PostID") : "0";
    const std::uint64_t generation = listGeneration_;
    auto weak = weakSelf<BBSViewController>();
    app::CommonHelper::getJSON(
        ForumRequests::withBound(listUrl_, "MinID", bound), ForumRequests::kTimeout,
        forumReply(weak,
                   [generation](BBSViewController& self, const ServerReply::Outcome& o, const Value& reply) {
                       std::size_t added = 0;
                       if (o.kind == ServerReply::Kind::Success && generation == self.listGeneration_) {
                           Value items = reply.get("Items");
                           if (items.isArray()) {
                               added = items.count();
                               if (self.infoList_.count() == 0)
                                   self.infoList_ = items.mutableCopy();
                               else
                                   for (std::size_t i = 0; i < items.count(); ++i) self.infoList_.append(items.at(i));
                           }
                           self.tableView_->reloadData();
                       }
                       self.tableView_->setPullTableIsLoadingMore(false);
                       if (added > 0)
                           self.tableView_->scrollToRowAtIndexPath({0, int(self.infoList_.count() - added)},
                                                                   pui::TableViewScrollPosition::Top, false);
                   }),
        platform::bindWeak(weak, [](BBSViewController& self) { self.tableView_->setPullTableIsLoadingMore(false); }));
}

void BBSViewController::setInfoList(Value items) {
    // Lets a caller supply the list directly. This counts as a first load, so pulls are allowed
    // from then on.
    infoList_ = items.isArray() ? items.mutableCopy() : Value::array();
    firstLoadDone_ = true;
    if (tableView_) tableView_->reloadData();
}

void BBSViewController::updateLastPost() {
    if (infoList_.count() == 0) return;
    // Copies the first row's newest-post fields into the catalog item and records its PostID.
    ForumRecords::copyNewestPost(item_, infoList_.at(0));
    saveMaxPostID(infoList_.at(0).get("PostID"));
}

// ---- Rows ---------------------------------------------------------------------------

int BBSViewController::numberOfRowsInSection(pui::TableView&, int) { return int(infoList_.count()); }

std::optional<double> BBSViewController::heightForRowAtIndexPath(pui::TableView&, pui::IndexPath) {
    return PostTableViewCell::kRowHeight;
}

std::shared_ptr<pui::TableViewCell> BBSViewController::cellForRowAtIndexPath(pui::TableView& table, pui::IndexPath ip) {
    auto cell =
        std::dynamic_pointer_cast<PostTableViewCell>(::ui::getCellWithNibName(table, PostTableViewCell::kNibName));
    // A row beyond the list gets a cell without an item instead of reading out of range.
    if (std::size_t(ip.row) < infoList_.count()) cell->initWithItem(infoList_.at(std::size_t(ip.row)), session());
    return cell;
}

void BBSViewController::didSelectRowAtIndexPath(pui::TableView&, pui::IndexPath ip) {
    if (std::size_t(ip.row) >= infoList_.count()) return;
    auto page = ContentViewController::initWithNibName(infoList_.at(std::size_t(ip.row)), item_, sm_);
    // This controller becomes the content page's delegate, so the page can call back into it.
    page->setDelegate(weakSelf<BBSViewController>());
    if (auto nav = navigationController()) nav->pushViewController(page, true);
}

bool BBSViewController::canEditRowAtIndexPath(pui::TableView&, pui::IndexPath ip) {
    if (std::size_t(ip.row) >= infoList_.count()) return false;
    return ForumRights::canSwipeDelete(session(), typeID_, infoList_.at(std::size_t(ip.row)));
}

void BBSViewController::commitEditingStyle(pui::TableView&, pui::TableViewCellEditingStyle style, pui::IndexPath ip) {
    if (style != pui::TableViewCellEditingStyle::Delete || std::size_t(ip.row) >= infoList_.count()) return;
    // The row is kept until the sheet answers. The sheet is created once and reused.
    pendingDelete_ = infoList_.at(std::size_t(ip.row));
    if (!sheet_) sheet_ = pui::ActionSheet::create(std::nullopt, weakSelf<BBSViewController>(), "取消", "确认删除");
    sheet_->showInView(view());
}

void BBSViewController::clickedButtonAtIndex(pui::ActionSheet& sheet, long index) {
    // Only the destructive button deletes; cancelling leaves pendingDelete_ set.
    if (index == sheet.destructiveButtonIndex() && pendingDelete_) deletePostCallBack(pendingDelete_);
}

void BBSViewController::updatePostCallback(const Value& post) {
    // An absent post asks only for a reload; a present one is deleted from the server and from the
    // list.
    if (post.isAbsent())
        tableView_->reloadData();
    else
        deletePostCallBack(post);
}

void BBSViewController::deletePostCallBack(const Value& post) {
    hud_->showIndeterminate();
    const std::string postID = ForumRecords::idText(post, "PostID");
    auto weak = weakSelf<BBSViewController>();
    // The row is found by PostID when the reply arrives, not by index, since the list may have
    // been refreshed or extended in the meantime.
    auto remove = [postID](BBSViewController& self) {
        if (auto i = ForumRecords::indexOfId(self.infoList_, "PostID", postID)) {
            auto& rows = self.infoList_.arrayRef()->mutableItems();
            rows.erase(rows.begin() + std::ptrdiff_t(*i));
        }
        self.tableView_->reloadData();
    };
    app::CommonHelper::getJSON(
        ForumRequests::deletePostUrl(session(), postID), ForumRequests::kTimeout,
        forumReply(weak,
                   [remove](BBSViewController& self, const ServerReply::Outcome& o, const Value&) {
                       if (o.kind == ServerReply::Kind::Success) {
                           self.hud_->showMsgThenHide("删除成功.");
                           remove(self);
                           // Removing the first row may change the newest post, so the catalog
                           // item and the stored max id are brought up to date.
                           self.updateLastPost();
                           self.pendingDelete_ = Value();
                       } else if (o.code == 605) {
                           // Already gone on the server: the row goes as well.
                           self.hud_->showMsgThenHide(o.message);
                           // Unlike success, this path leaves the catalog item and pendingDelete_
                           // as they were.
                           remove(self);
                       } else {
                           self.hud_->showMsgThenHide(o.message);
                       }
                   }),
        platform::bindWeak(weak, [](BBSViewController& self) {
            // A network failure keeps the row in the list.
            self.hud_->showMsgThenHide("删除失败.");
            self.pendingDelete_ = Value();
        }));
}

void BBSViewController::actionAdd() {
    // New posts arrive through sendPostCallback from a composer.
}

}  // namespace posts
