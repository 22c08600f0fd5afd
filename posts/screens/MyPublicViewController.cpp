/*
 * Shows the posts or the favourites, as type_ chooses, in two switchable lists: a table of posts
 * and a two-column grid of broadcasts, toggled by the segmented control in the navigation bar.
 * Each list is fetched page by page with the stored credentials. Pull-to-refresh asks for the
 * newest page and loading more asks for older ones, and the replies are merged into messageList_
 * or liveLists_. One flag per request kind keeps a single request of that kind in flight. Every
 * reply handler holds the screen weakly, so a closed screen ignores late replies. Selecting an
 * item fetches its details first, then pushes the detail or play screen.
 */
#include "posts/screens/MyPublicViewController.h"

#include "core/AppServer.h"
#include "core/CommonHelper.h"
#include "core/DateUtils.h"
#include "core/HttpRequestManager.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "live/LiveRecord.h"
#include "live/LiveRequests.h"
#include "live/screens/LiveCollectionViewCell.h"
#include "messages/MessageService.h"
#include "messages/PostPaging.h"
#include "messages/PostRecord.h"
#include "messages/screens/MessageDetailViewController.h"
#include "messages/screens/MessageListCells.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Clock.h"
#include "platform/media/Image.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/RefreshControls.h"
#include "platform/ui/SegmentedControl.h"
#include "ui/CommonHelperViews.h"
#include "ui/HeadImage.h"
#include "ui/ProgressHud.h"
#include "ui/ViewCategories.h"

namespace posts {

namespace pui = platform::ui;
using app::ServerReply;
using messages::PageKind;
using platform::Value;
using platform::media::Image;

namespace {

constexpr const char* kLiveCellIdentifier = live::LiveCollectionViewCell::kNibName;

}  // namespace

// The grid's data source and flow-layout delegate. The screen owns it; the
// grid holds it weakly.
class MyPublicLiveGrid : public pui::CollectionViewDataSource, public pui::CollectionViewDelegateFlowLayout {
public:
    // The owner is held weakly, so every callback first locks it and answers with an empty result
    // once the screen is gone.
    explicit MyPublicLiveGrid(std::weak_ptr<MyPublicViewController> owner) : owner_(std::move(owner)) {}

    int numberOfItemsInSection(pui::CollectionView&, int) override {
        auto o = owner_.lock();
        // The item count comes from liveList(), while the cells index realTimeList and then
        // recordList.
        return o ? int(o->liveLists_.liveList().count()) : 0;
    }

    std::shared_ptr<pui::CollectionViewCell> cellForItemAtIndexPath(pui::CollectionView& grid,
                                                                    pui::IndexPath ip) override {
        auto cell = std::dynamic_pointer_cast<live::LiveCollectionViewCell>(
            grid.dequeueReusableCellWithReuseIdentifier(kLiveCellIdentifier, ip));
        auto o = owner_.lock();
        if (!cell || !o) return cell;
        // Running broadcasts first, then the recordings.
        const auto& lists = o->liveLists_;
        // Running broadcasts take the first indexes. With 3 of them, item 4 shows recordList entry
        // 1, and an index past both lists gets an empty record and an unfilled cell.
        const std::size_t i = std::size_t(ip.item()), running = lists.realTimeList().count();
        Value record = i < running                                ? lists.realTimeList().at(i)
                       : i - running < lists.recordList().count() ? lists.recordList().at(i - running)
                                                                  : Value();
        // With half-width cells and no spacing, even items form the left column; this flag tells
        // the cell which column it is in.
        if (record.isDictionary()) cell->initCellForView1WithItem(record, ip.item() % 2 == 0);
        return cell;
    }

    std::optional<pui::Size> sizeForItemAtIndexPath(pui::CollectionView& grid, pui::CollectionViewLayout&,
                                                    pui::IndexPath) override {
        const double w = grid.bounds().width();
        // Two cells per row at half the grid width; the height is a 16:9 picture on (w - 30) / 2,
        // plus 59. For w = 375, cells are 187.5 wide and 172.5 × 9 / 16 + 59 = 156.03 high.
        return pui::Size{w / 2, (w - 30) / 2 * 9 / 16 + 59};
    }
    std::optional<pui::EdgeInsets> insetForSectionAtIndex(pui::CollectionView&, pui::CollectionViewLayout&,
                                                          int) override {
        // Zero insets and zero spacing let two half-width cells fill each row exactly.
        return pui::EdgeInsets{0, 0, 0, 0};
    }
    std::optional<double> minimumLineSpacingForSectionAtIndex(pui::CollectionView&, pui::CollectionViewLayout&,
                                                              int) override {
        return 0.0;
    }
    std::optional<double> minimumInteritemSpacingForSectionAtIndex(pui::CollectionView&, pui::CollectionViewLayout&,
                                                                   int) override {
        return 0.0;
    }

    bool shouldSelectItemAtIndexPath(pui::CollectionView&, pui::IndexPath) override { return true; }
    void didSelectItemAtIndexPath(pui::CollectionView& grid, pui::IndexPath ip) override {
        auto o = owner_.lock();
        if (!o) return;
        // The details request uses the record held by the visible cell, not one looked up in the
        // lists.
        if (auto cell = std::dynamic_pointer_cast<live::LiveCollectionViewCell>(grid.cellForItemAtIndexPath(ip)))
            o->getLiveDetails(cell->item());
    }

private:
    std::weak_ptr<MyPublicViewController> owner_;
};

MyPublicViewController::MyPublicViewController() = default;
MyPublicViewController::~MyPublicViewController() = default;

Value MyPublicViewController::credentials() const {
    // The credentials are read from the shared values on every request, so each request sends the
    // values current at that moment.
    const Value& s = app::SharedManager::manager().values();
    return Value::dictionary({{"ValidationUsername", Value(app::stringForKey(s, "ValidationUsername"))},
                              {"ValidationPassword", Value(app::stringForKey(s, "ValidationPassword"))}});
}

void MyPublicViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // type_ 0 shows one's own works; any other value shows favourites. The same choice selects the
    // endpoints in loadMessage and loadLive.
    setTitle(type_ != 0 ? "我的收藏" : "我的作品");
    // The lists start below the navigation bar.
    setEdgesForExtendedLayout(pui::RectEdgeNone);
    auto& root = *view();
    root.setBackgroundColor(pui::Color::rgb255(240, 240, 240));
    messageService_ = std::make_unique<messages::MessageService>();
    hud_ = ::ui::ProgressHud::initWithView(view(), {}, false);
    // The list starts as an empty array, so counts and paging anchors work before the first reply.
    messageList_ = Value::array();

    segmentedControl_ = pui::SegmentedControl::create({" 帖子 ", " 直播 "});
    segmentedControl_->setTintColor(kTint);
    segmentedControl_->setSelectedSegmentIndex(0);
    segmentedControl_->sizeToFit();
    // Switching segments swaps the visible list and reloads the one now shown.
    segmentedControl_->addTarget(this, pui::ControlEvent::ValueChanged,
                                 [this](pui::Control&, pui::ControlEvent) { segmentedControlValueChanged(); });
    navigationItem().setTitleView(segmentedControl_);

    const auto b = root.bounds();
    messageTableView_ = ::ui::LoadMoreTableView::create(b);
    messageTableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    messageTableView_->registerClass([] { return std::make_shared<messages::MessageTitleTableViewCell>(); },
                                     messages::MessageTitleTableViewCell::kIdentifier);
    // The table's data source, delegate and pull delegate are this screen, held weakly.
    messageTableView_->setDataSource(weakSelf<MyPublicViewController>());
    messageTableView_->setDelegate(weakSelf<MyPublicViewController>());
    messageTableView_->setPullDelegate(weakSelf<MyPublicViewController>());
    ::ui::setExtraCellLineHidden(*messageTableView_, true);
    root.addSubview(messageTableView_);

    auto layout = std::make_shared<pui::CollectionViewFlowLayout>();
    liveCollectionView_ = pui::CollectionView::create(b, layout);
    liveCollectionView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    liveCollectionView_->setBackgroundColor(pui::Color::white());
    liveCollectionView_->setAlwaysBounceVertical(true);
    // The grid starts hidden, matching segment 0 and the table shown first.
    liveCollectionView_->setHidden(true);
    liveCollectionView_->registerNib(
        [] {
            return live::LiveCollectionViewCell::create({0, 0, 160, 140});
        },
        kLiveCellIdentifier);
    // The screen keeps grid_ alive, and the grid is both the data source and the layout delegate
    // of the collection view.
    grid_ = std::make_shared<MyPublicLiveGrid>(weakSelf<MyPublicViewController>());
    liveCollectionView_->setDataSource(grid_);
    liveCollectionView_->setDelegate(grid_);
    root.addSubview(liveCollectionView_);

    // The refresh callbacks capture the screen weakly, so a pull after the screen is gone does
    // nothing.
    auto weak = weakSelf<MyPublicViewController>();
    messageRefresh_ = pui::RefreshHeader::create(
        [weak] {
            if (auto s = weak.lock()) s->refreshMessage();
        },
        kMessageHeaderKey);
    messageRefresh_->attachTo(*messageTableView_);
    liveRefresh_ = pui::RefreshHeader::create(
        [weak] {
            if (auto s = weak.lock()) s->refreshLive();
        },
        kLiveHeaderKey);
    liveRefresh_->attachTo(*liveCollectionView_);
    liveFooter_ = pui::RefreshFooter::create([weak] {
        if (auto s = weak.lock()) s->loadMoreLive();
    });
    liveFooter_->attachTo(*liveCollectionView_);
    // The HUD was created before the lists were added, so it is raised above them.
    root.bringSubviewToFront(hud_.get());

    // Posts deleted or updated elsewhere adjust the table in place. Becoming active again
    // refreshes the posts only, even while the grid is shown.
    observers_.observe(messages::MessageDeletedNotification,
                       platform::bindWeak(weak, &MyPublicViewController::receiveMessageDeleteNotification));
    observers_.observe(messages::MessageUpdateNotification,
                       platform::bindWeak(weak, &MyPublicViewController::receiveMessageUpdateNotification));
    observers_.observe(
        pui::kApplicationDidBecomeActiveNotification,
        platform::bindWeak(weak, [](MyPublicViewController& self) { self.applicationDidBecomeActive(); }));
}

void MyPublicViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // Reloads the visible list on every appearance, including the return from a detail or play
    // screen.
    switchDisplay();
}

void MyPublicViewController::segmentedControlValueChanged() {
    // Segment 1 hides the table, and the grid's visibility is always set to the opposite of the
    // table's.
    messageTableView_->setHidden(segmentedControl_->selectedSegmentIndex() == 1);
    liveCollectionView_->setHidden(!messageTableView_->isHidden());
    switchDisplay();
}

void MyPublicViewController::switchDisplay() {
    if (segmentedControl_->selectedSegmentIndex() == 1)
        refreshLive();
    else
        refreshMessage();
}

void MyPublicViewController::applicationDidBecomeActive() { refreshMessage(); }

// ---- Posts --------------------------------------------------------------------------

void MyPublicViewController::endMessageAnimation(bool refresh) {
    // A refresh ends the header's animation, while a load-more clears the table's loading-more
    // state.
    if (refresh)
        messageRefresh_->endRefreshing();
    else
        messageTableView_->setPullTableIsLoadingMore(false);
}

void MyPublicViewController::loadMessage(bool refresh) {
    // A second request while one is in flight is dropped, but its spinner is still stopped so the
    // pull does not hang.
    if (isMessageListLoading_) {
        endMessageAnimation(refresh);
        return;
    }
    const PageKind kind = refresh ? PageKind::Refresh : PageKind::LoadMore;
    // postPageAnchor picks the parameter name and the post ID to send from the current list and
    // the page kind.
    const messages::PageAnchor anchor = messages::postPageAnchor(messageList_, kind);
    // The HUD is shown only for an empty list; otherwise the pull animation shows progress.
    if (messageList_.count() == 0) hud_->showIndeterminate(false);
    isMessageListLoading_ = true;
    Value params = credentials();
    params.set("PullCount", Value(kPullCount));
    params.set(anchor.field, Value(anchor.id));
    auto weak = weakSelf<MyPublicViewController>();
    app::HttpRequestManager().POST(
        app::AppServerBase() + "/Api/" + (type_ == 0 ? "PostMyList" : "PostGetFavoriteList"), params, kPostListTimeout,
        [weak, refresh, kind](const Value& reply) {
            // The HUD, the animation and the loading flag are all cleared before the reply is
            // read, so any outcome, sign-out included, unblocks the next load.
            auto self = weak.lock();
            if (!self) return;
            self->hud_->hideMsg();
            self->endMessageAnimation(refresh);
            self->isMessageListLoading_ = false;
            const auto o = ServerReply::handle(reply);
            if (o.kind == ServerReply::Kind::SignedOut) return;
            if (o.kind == ServerReply::Kind::Failure) {
                self->hud_->showMsgThenHide(o.message, kMessageShown);
                return;
            }
            const Value posts = reply.get("Posts");
            // A missing or empty Posts array leaves the list as it was, but the table is still
            // reloaded.
            if (posts.isArray() && posts.count() > 0)
                self->messageList_ = messages::mergePostPage(self->messageList_, posts, kind);
            self->messageTableView_->reloadData();
        },
        [weak, refresh](const app::RequestError& error) {
            auto self = weak.lock();
            if (!self) return;
            self->hud_->hideMsg();
            self->isMessageListLoading_ = false;
            self->endMessageAnimation(refresh);
            // A transport failure keeps the current list and shows the text transportFailureText
            // builds for a data request.
            self->hud_->showMsgThenHide(ServerReply::transportFailureText(ServerReply::Operation::RequestData, error),
                                        kMessageShown);
            self->messageTableView_->reloadData();
        });
}

int MyPublicViewController::numberOfRowsInSection(pui::TableView&, int) { return int(messageList_.count()); }

std::optional<double> MyPublicViewController::heightForRowAtIndexPath(pui::TableView&, pui::IndexPath) {
    return messages::MessageTitleTableViewCell::kHeight;
}

std::shared_ptr<pui::TableViewCell> MyPublicViewController::cellForRowAtIndexPath(pui::TableView& table,
                                                                                  pui::IndexPath ip) {
    auto cell = std::dynamic_pointer_cast<messages::MessageTitleTableViewCell>(
        table.dequeueReusableCellWithIdentifier(messages::MessageTitleTableViewCell::kIdentifier, ip));
    // A row outside the current list gets the dequeued cell unfilled.
    if (!cell || std::size_t(ip.row) >= messageList_.count()) return cell;
    const Value item = messageList_.at(std::size_t(ip.row));
    const std::uint64_t id = messages::postID(item);
    bool read;
    // An IsReaded already on the record is used as is. Otherwise the service is asked, and the
    // answer is set on the item.
    if (!item.get("IsReaded").isNil()) {
        read = app::boolForKey(item, "IsReaded");
    } else {
        read = messageService_->messageIsReaded(messages::MessageService::Post, id);
        item.set("IsReaded", Value(read));
    }
    // Read posts show the first image only when ReviewCount is 5 or more, while unread posts
    // always show the other one.
    if (read) {
        cell->redPointImageView()->setImage(Image::named("火@2x.png"));
        cell->redPointImageView()->setHidden(app::integerForKey(item, "ReviewCount") < 5);
    } else {
        cell->redPointImageView()->setImage(Image::named("红点@2x.png"));
        cell->redPointImageView()->setHidden(false);
    }
    cell->titleLabel()->setText(app::stringForKey(item, "Title"));
    cell->creationDateLabel()->setText(app::DateUtils::dateDisplayWithDateTimeStringForList(item.get("CreationDate")));
    const Value user = app::dictionaryForKey(item, "User");
    cell->displayNameLabel()->setText(app::stringForKey(user, "DisplayName"));
    ::ui::setCircle(*cell->headImageView());
    ::ui::setHeadWithURL(*cell->headImageView(), user.get("HeadURL"));
    switch (messages::postMediaIcon(item)) {
        case messages::PostMediaIcon::Video:
            cell->iconImageView()->setImage(Image::named("视频.png"));
            cell->iconImageView()->setHidden(false);
            break;
        case messages::PostMediaIcon::Pictures:
            cell->iconImageView()->setImage(Image::named("图片.png"));
            cell->iconImageView()->setHidden(false);
            break;
        case messages::PostMediaIcon::None:
            cell->iconImageView()->setHidden(true);
            break;
    }
    const bool praise = app::integerForKey(item, "PraiseCount") != 0;
    cell->favoriteImageView()->setHidden(app::integerForKey(item, "FavoriteCount") == 0);
    cell->praiseImageView()->setHidden(!praise);
    // The favourite icon sits 24 further right when the praise icon is shown before it.
    cell->setFavoriteImageViewLeading(praise ? 28 : 4);
    cell->setNeedsLayout();
    return cell;
}

void MyPublicViewController::didSelectRowAtIndexPath(pui::TableView& table, pui::IndexPath ip) {
    // The row is deselected at once, so no highlight remains while the details load.
    table.deselectRowAtIndexPath(ip, false);
    if (std::size_t(ip.row) >= messageList_.count()) return;
    const Value item = messageList_.at(std::size_t(ip.row));
    // Read at once, before the details arrive.
    item.set("IsReaded", Value(true));
    // The read state is also recorded through the service, which is where cellForRowAtIndexPath
    // looks when a record carries no IsReaded.
    messageService_->setMessageIsReaded(messages::MessageService::Post, messages::postID(item));
    table.reloadData();
    // The row index is passed along so the reply can replace this row if it still holds the same
    // post.
    getMessageDetailsAtIndex(std::size_t(ip.row), item);
}

void MyPublicViewController::loadMoreTableViewDidTriggerLoadMore(::ui::LoadMoreTableView&) { loadMoreMessage(); }

void MyPublicViewController::getMessageDetailsAtIndex(std::size_t index, const Value& item) {
    // Only one details request runs at a time, and taps during it are ignored.
    if (isGetMessageDetails_) return;
    isGetMessageDetails_ = true;
    hud_->showIndeterminate(false);
    const std::uint64_t id = messages::postID(item);
    Value params = credentials();
    params.set("PostID", Value(id));
    auto weak = weakSelf<MyPublicViewController>();
    app::HttpRequestManager().GET(
        app::AppServerBase() + "/Api/PostDetails", params, kRequestTimeout,
        [weak, index, id](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            self->isGetMessageDetails_ = false;
            self->hud_->hideMsg();
            const auto o = ServerReply::handle(reply);
            if (o.kind == ServerReply::Kind::SignedOut) return;
            if (o.kind == ServerReply::Kind::Failure) {
                self->hud_->showMsgThenHide(o.message);
                // Only a 404 removes the post. Other refusals just show their message.
                if (o.code != 404) return;
                // Gone on the server: gone from the list.
                self->removePost(id);
                return;
            }
            Value post = reply.get("Post");
            if (!post.isDictionary()) return;
            // The row is replaced only when it still holds the same post.
            if (index < self->messageList_.count() && messages::postID(self->messageList_.at(index)) == id) {
                // The list's items are replaced in place, so the row shows the fuller record from
                // now on.
                self->messageList_.arrayRef()->mutableItems()[index] = post;
                self->messageTableView_->reloadData();
            }
            auto detail = std::make_shared<messages::MessageDetailViewController>();
            detail->setMessage(post);
            detail->setHidesBottomBarWhenPushed(true);
            // The detail page opens whether or not the row was replaced.
            if (auto nav = self->navigationController()) nav->pushViewController(detail, true);
        },
        [weak](const app::RequestError&) {
            auto self = weak.lock();
            if (!self) return;
            self->isGetMessageDetails_ = false;
            self->hud_->showMsgThenHide("获取帖子详情失败");
        });
}

void MyPublicViewController::receiveMessageDeleteNotification(const platform::Notification& n) {
    // An empty list has nothing to remove, so the notification is ignored.
    if (messageList_.count() == 0) return;
    removePost(messages::postID(n.object));
}

void MyPublicViewController::removePost(std::uint64_t id) {
    // An ID not in the list leaves the list and the table untouched.
    if (auto i = messages::indexOfPost(messageList_, id)) {
        auto& rows = messageList_.arrayRef()->mutableItems();
        rows.erase(rows.begin() + std::ptrdiff_t(*i));
        messageTableView_->reloadData();
    }
}

void MyPublicViewController::receiveMessageUpdateNotification(const platform::Notification& n) {
    if (messageList_.count() == 0) return;
    if (auto i = messages::indexOfPost(messageList_, messages::postID(n.object))) {
        const Value row = messageList_.at(*i);
        // Only Title and ReviewCount are copied from the notification's object.
        row.set("Title", n.object.get("Title"));
        row.set("ReviewCount", n.object.get("ReviewCount"));
        messageTableView_->reloadData();
    }
}

// ---- Broadcasts ---------------------------------------------------------------------

void MyPublicViewController::endLiveAnimations() {
    // Both the header and the footer are ended because either one may have started the load.
    liveRefresh_->endRefreshing();
    liveFooter_->endRefreshing();
}

void MyPublicViewController::loadLive(bool refresh) {
    // The request in flight ends the pull when it answers.
    if (isLiveListLoading_) return;
    // Unlike loadMessage, the caller's animation is not ended here; the reply handlers end both.
    isLiveListLoading_ = true;
    // cursor gives the parameter name and the ID to page from, which depend on refresh.
    const auto [field, id] = liveLists_.cursor(refresh);
    if (liveLists_.liveList().count() == 0) hud_->showIndeterminate(false);
    Value params = credentials();
    params.set(field, Value(id));
    params.set("PullCount", Value(kPullCount));
    auto weak = weakSelf<MyPublicViewController>();
    live::liveGet(
        type_ == 0 ? "LiveApi/Client/GetMyList" : "LiveApi/Client/GetFavoriteList", params, kRequestTimeout,
        [weak, refresh](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            self->isLiveListLoading_ = false;
            self->endLiveAnimations();
            const auto o = ServerReply::handle(reply);
            if (o.kind == ServerReply::Kind::SignedOut) return;
            if (o.kind == ServerReply::Kind::Failure) {
                // On a refusal, showMsgThenHide shows the message in the HUD.
                self->hud_->showMsgThenHide(o.message);
                return;
            }
            self->hud_->hideMsg();
            const Value lives = reply.get("Lives");
            // Only a non-empty page is merged, but showLiveList runs on every successful reply, so
            // the split is redone at the current time.
            if (lives.isArray() && lives.count() > 0) self->liveLists_.mergePage(lives, refresh);
            self->showLiveList();
        },
        [weak](const app::RequestError&) {
            auto self = weak.lock();
            if (!self) return;
            self->isLiveListLoading_ = false;
            self->endLiveAnimations();
            self->hud_->showMsgThenHide("获取列表失败.");
        });
}

void MyPublicViewController::showLiveList() {
    // Divides the entries into the running and the recorded lists the grid reads, judged at the
    // current wall-clock time, then reloads.
    liveLists_.split(platform::Clock::wallNow());
    liveCollectionView_->reloadData();
    // The footer goes under the new content.
    liveCollectionView_->layoutIfNeeded();
    // The footer is placed only after layoutIfNeeded, so it goes under the new content size rather
    // than the old one.
    liveFooter_->placeNow();
}

void MyPublicViewController::getLiveDetails(const Value& item) {
    // Only one details request runs at a time, and taps on the grid during it are ignored.
    if (isLiveDetailsLoading_) return;
    isLiveDetailsLoading_ = true;
    hud_->showIndeterminate(false);
    Value params = credentials();
    // The live ID is sent as a decimal string.
    params.set("LiveID", Value(std::to_string(live::liveID(item))));
    auto weak = weakSelf<MyPublicViewController>();
    live::liveGet(
        "LiveApi/Client/GetDetails", params, kRequestTimeout,
        [weak](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            self->isLiveDetailsLoading_ = false;
            self->hud_->hideMsg();
            const auto o = ServerReply::handle(reply);
            if (o.kind == ServerReply::Kind::SignedOut) return;
            if (o.kind == ServerReply::Kind::Failure) {
                self->hud_->showMsgThenHide(o.message);
                return;
            }
            const Value live = reply.get("Live");
            if (!live.isDictionary()) {
                self->hud_->showMsgThenHide("获取直播详情失败");
                return;
            }
            // Only an entry the list still holds is replaced; the page opens either way.
            if (self->liveLists_.replaceWithDetails(live, platform::Clock::wallNow()))
                self->liveCollectionView_->reloadData();
            // The page receives the fetched details, not the grid's copy of the entry.
            self->showLivePlay(live);
        },
        [weak](const app::RequestError&) {
            auto self = weak.lock();
            if (!self) return;
            self->isLiveDetailsLoading_ = false;
            self->hud_->showMsgThenHide("获取直播详情失败");
        });
}

void MyPublicViewController::showLivePlay(const Value& item) {
    auto page = live::LivePlayViewController::create();
    page->setItem(item);
    // The screen becomes the play page's delegate, held weakly, so the page does not keep this
    // screen alive.
    page->setDelegate(std::weak_ptr<live::LivePlayViewControllerDelegate>(weakSelf<MyPublicViewController>()));
    page->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(page, true);
}

}  // namespace posts
