#include "posts/screens/MyPublicViewController.h"

#include "core/AppServer.h"
#include "core/CommonHelper.h"
#include "core/DateUtils.h"
#include "core/HttpRequestManager.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "chat/screens/PullRefreshControl.h"
#include "live/LiveRecord.h"
#include "live/LiveRequests.h"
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

constexpr const char* kLiveCellIdentifier = "LiveCollectionViewCell";
constexpr double kPullHeight = 60;
// How far past the grid's end a drag asks for older broadcasts.
constexpr double kLoadMoreOvershoot = 30;

const pui::Color kRunning = pui::Color::rgb255(207, 33, 45);
const pui::Color kIdle = pui::Color::fromWhite(224.0 / 255);

std::shared_ptr<pui::Label> tileLabel(double size) {
    auto l = pui::Label::create();
    l->setFont(pui::Font::systemFont(size));
    l->setLineBreakMode(pui::LineBreakMode::TruncateTail);
    return l;
}

// The tile of one broadcast in the two-column grid: cover, title, time line,
// the owner's avatar and name, play and favourite counts; red while running.
// Every fill sets every part, so a reused tile keeps nothing of its last record.
class MyPublicLiveCell : public pui::CollectionViewCell {
public:
    MyPublicLiveCell() {
        view1_ = pui::View::create();
        ivSurface_ = pui::ImageView::create();
        ivSurface_->setContentMode(pui::ContentMode::ScaleAspectFill);
        ivSurface_->setClipsToBounds(true);
        lblTitle_ = tileLabel(13);
        lblTime_ = tileLabel(11);
        ivLive_ = pui::ImageView::create();
        ivLive_->setImage(Image::named("直播.png"));
        ivHead_ = pui::ImageView::create();
        lblNickName1_ = tileLabel(11);
        ivPlayCount_ = pui::ImageView::create();
        ivPlayCount_->setImage(Image::named("直播浏览.png"));
        lblPlayCount_ = tileLabel(11);
        ivFavorite_ = pui::ImageView::create();
        ivFavorite_->setImage(Image::named("直播收藏.png"));
        lblFavoriteCount_ = tileLabel(11);
        // The time line and play count lie on the cover's foot, over a shade.
        strip_ = pui::View::create();
        strip_->setBackgroundColor(pui::Color::fromWhite(0, 0.35));
        for (const pui::ViewRef& v : std::initializer_list<pui::ViewRef>{
                 ivSurface_, strip_, ivLive_, lblTitle_, lblTime_, ivHead_, lblNickName1_, ivPlayCount_, lblPlayCount_,
                 ivFavorite_, lblFavoriteCount_})
            view1_->addSubview(v);
        contentView()->addSubview(view1_);
    }

    const Value& item() const { return item_; }

    void initCellForView1WithItem(const Value& r, bool bLeft) {
        item_ = r;
        bLeft_ = bLeft;
        std::string title = app::stringForKey(r, "Title", "历史标题为空");
        // A title that is a date and time of 2015 loses its seconds.
        if (title.size() == 19 && title.starts_with("2015")) title = title.substr(0, 16);
        lblTitle_->setText(title);
        const Value user = app::dictionaryForKey(r, "User");
        lblNickName1_->setText(app::stringForKey(user, "DisplayName", "昵称为空"));
        lblPlayCount_->setText(std::to_string(app::intForKey(r, "PlayCount")));
        lblFavoriteCount_->setText(std::to_string(app::intForKey(r, "FavoriteCount")));

        const std::string coverURL = app::stringForKey(r, "CoverURL");
        ::ui::getImageWithURL(*ivSurface_, coverURL.empty() ? Value() : Value(live::coverAddress(r)), "sidebar_bg.png");
        ::ui::setHeadWithURL(*ivHead_, user.get("HeadURL"));

        running_ = live::isLive(r) && app::boolForKey(r, "bStart");
        ivLive_->setHidden(!running_);
        if (running_) {
            lblTime_->setText("直播中");
            view1_->setBackgroundColor(kRunning);
            for (auto* l : {lblTitle_.get(), lblTime_.get(), lblPlayCount_.get(), lblNickName1_.get(),
                            lblFavoriteCount_.get()})
                l->setTextColor(pui::Color::fromWhite(1, 0.8));
        } else {
            lblTime_->setText(app::DateUtils::dateDisplayWithDateTimeStringForList(r.get("BeginTime")));
            view1_->setBackgroundColor(kIdle);
            lblTitle_->setTextColor(pui::Color::fromWhite(0, 0.8));
            // On the cover's shade the grey of the plain look would not read.
            lblTime_->setTextColor(pui::Color::fromWhite(1, 0.9));
            lblPlayCount_->setTextColor(pui::Color::fromWhite(1, 0.9));
            lblNickName1_->setTextColor(pui::Color::fromWhite(104.0 / 255, 0.8));
            lblFavoriteCount_->setTextColor(pui::Color::fromWhite(104.0 / 255, 0.8));
        }
        view1_->setHidden(false);
        setNeedsLayout();
    }

    // The tile's frames follow the size the grid gives the cell.
    void layoutSubviews() override {
        CollectionViewCell::layoutSubviews();
        const auto cell = bounds();
        const double w = cell.width() - 9, h = cell.height() - 6;
        view1_->setFrame({bLeft_ ? 6.0 : 3.0, 3, w, h});
        const double cover = h - 50;
        if (running_)
            ivSurface_->setFrame({1, 1, w - 2, cover});
        else
            ivSurface_->setFrame({0, 0, w, cover + 1});
        strip_->setFrame({ivSurface_->frame().x(), cover - 19, ivSurface_->frame().width(), 20});
        const double line = cover - 17;
        ivLive_->setFrame({4, line, 16, 16});
        lblTime_->setFrame({running_ ? ivLive_->frame().width() + 7 : 7, line, w / 2, 16});
        lblTitle_->setFrame({7, cover + 5, w - 14, 18});
        ivHead_->setFrame({6, h - 22, 18, 18});
        ::ui::setCircle(*ivHead_);
        lblNickName1_->setFrame({28, h - 21, w / 2 - 24, 16});

        const auto font = pui::Font::systemFont(11);
        const double playWidth = ::ui::CommonHelperViews::getFontSize(font, lblPlayCount_->text(), 200, 16).width;
        lblPlayCount_->setFrame({w - playWidth - 4, line, playWidth, 16});
        ivPlayCount_->setFrame({lblPlayCount_->frame().x() - 2 - 14, line + 1, 14, 14});
        const double favWidth = ::ui::CommonHelperViews::getFontSize(font, lblFavoriteCount_->text(), 200, 16).width;
        lblFavoriteCount_->setFrame({w - favWidth - 4, h - 21, favWidth, 16});
        ivFavorite_->setFrame({w - 14 - favWidth - 10, h - 20, 14, 14});
    }

    const char* className() const override { return "LiveCollectionViewCell"; }

private:
    Value item_;
    bool bLeft_ = true, running_ = false;
    std::shared_ptr<pui::View> view1_, strip_;
    std::shared_ptr<pui::ImageView> ivSurface_, ivLive_, ivHead_, ivPlayCount_, ivFavorite_;
    std::shared_ptr<pui::Label> lblTitle_, lblTime_, lblNickName1_, lblPlayCount_, lblFavoriteCount_;
};

}  // namespace

// The grid's data source and flow-layout delegate. The screen owns it; the
// grid holds it weakly.
class MyPublicLiveGrid : public pui::CollectionViewDataSource, public pui::CollectionViewDelegateFlowLayout {
public:
    explicit MyPublicLiveGrid(std::weak_ptr<MyPublicViewController> owner) : owner_(std::move(owner)) {}

    int numberOfItemsInSection(pui::CollectionView&, int) override {
        auto o = owner_.lock();
        return o ? int(o->liveLists_.liveList().count()) : 0;
    }

    std::shared_ptr<pui::CollectionViewCell> cellForItemAtIndexPath(pui::CollectionView& grid,
                                                                    pui::IndexPath ip) override {
        auto cell = std::dynamic_pointer_cast<MyPublicLiveCell>(
            grid.dequeueReusableCellWithReuseIdentifier(kLiveCellIdentifier, ip));
        auto o = owner_.lock();
        if (!cell || !o) return cell;
        // Running broadcasts first, then the recordings.
        const auto& lists = o->liveLists_;
        const std::size_t i = std::size_t(ip.item()), running = lists.realTimeList().count();
        Value record = i < running ? lists.realTimeList().at(i)
                       : i - running < lists.recordList().count() ? lists.recordList().at(i - running)
                                                                  : Value();
        if (record.isDictionary()) cell->initCellForView1WithItem(record, ip.item() % 2 == 0);
        return cell;
    }

    std::optional<pui::Size> sizeForItemAtIndexPath(pui::CollectionView& grid, pui::CollectionViewLayout&,
                                                    pui::IndexPath) override {
        const double w = grid.bounds().width();
        return pui::Size{w / 2, (w - 30) / 2 * 9 / 16 + 59};
    }
    std::optional<pui::EdgeInsets> insetForSectionAtIndex(pui::CollectionView&, pui::CollectionViewLayout&,
                                                          int) override {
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
        if (auto cell = std::dynamic_pointer_cast<MyPublicLiveCell>(grid.cellForItemAtIndexPath(ip)))
            o->getLiveDetails(cell->item());
    }

    void scrollViewDidScroll(pui::ScrollView& scrollView) override {
        if (auto o = owner_.lock()) o->liveRefresh_->scrollViewDidScroll(scrollView);
    }
    void scrollViewDidEndDragging(pui::ScrollView& scrollView, bool) override {
        auto o = owner_.lock();
        if (!o) return;
        o->liveRefresh_->scrollViewDidScroll(scrollView);
        // The footer: dragged past the end of a full grid asks for older broadcasts.
        const double bottom = scrollView.contentOffset().y + scrollView.bounds().height();
        if (scrollView.contentSize().height > scrollView.bounds().height() &&
            bottom > scrollView.contentSize().height + kLoadMoreOvershoot)
            o->loadMoreLive();
    }

private:
    std::weak_ptr<MyPublicViewController> owner_;
};

MyPublicViewController::MyPublicViewController() = default;
MyPublicViewController::~MyPublicViewController() = default;

Value MyPublicViewController::credentials() const {
    const Value& s = app::SharedManager::manager().values();
    return Value::dictionary({{"ValidationUsername", Value(app::stringForKey(s, "ValidationUsername"))},
                              {"ValidationPassword", Value(app::stringForKey(s, "ValidationPassword"))}});
}

void MyPublicViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle(type_ != 0 ? "我的收藏" : "我的作品");
    // The lists start below the navigation bar.
    setEdgesForExtendedLayout(pui::RectEdgeNone);
    auto& root = *view();
    root.setBackgroundColor(pui::Color::rgb255(240, 240, 240));
    messageService_ = std::make_unique<messages::MessageService>();
    hud_ = ::ui::ProgressHud::initWithView(view(), {}, false);
    messageList_ = Value::array();

    segmentedControl_ = pui::SegmentedControl::create({" 帖子 ", " 直播 "});
    segmentedControl_->setTintColor(kTint);
    segmentedControl_->setSelectedSegmentIndex(0);
    segmentedControl_->sizeToFit();
    segmentedControl_->addTarget(this, pui::ControlEvent::ValueChanged,
                                 [this](pui::Control&, pui::ControlEvent) { segmentedControlValueChanged(); });
    navigationItem().setTitleView(segmentedControl_);

    const auto b = root.bounds();
    messageTableView_ = ::ui::LoadMoreTableView::create(b);
    messageTableView_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    messageTableView_->registerClass([] { return std::make_shared<messages::MessageTitleTableViewCell>(); },
                                     messages::MessageTitleTableViewCell::kIdentifier);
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
    liveCollectionView_->setHidden(true);
    liveCollectionView_->registerNib([] { return std::make_shared<MyPublicLiveCell>(); }, kLiveCellIdentifier);
    grid_ = std::make_shared<MyPublicLiveGrid>(weakSelf<MyPublicViewController>());
    liveCollectionView_->setDataSource(grid_);
    liveCollectionView_->setDelegate(grid_);
    root.addSubview(liveCollectionView_);

    messageRefresh_ = chat::PullRefreshControl::create({0, -kPullHeight, b.width(), kPullHeight});
    messageRefresh_->addTarget(this, pui::ControlEvent::ValueChanged,
                               [this](pui::Control&, pui::ControlEvent) { refreshMessage(); });
    messageTableView_->addSubview(messageRefresh_);
    liveRefresh_ = chat::PullRefreshControl::create({0, -kPullHeight, b.width(), kPullHeight});
    liveRefresh_->addTarget(this, pui::ControlEvent::ValueChanged,
                            [this](pui::Control&, pui::ControlEvent) { refreshLive(); });
    liveCollectionView_->addSubview(liveRefresh_);
    root.bringSubviewToFront(hud_.get());

    auto weak = weakSelf<MyPublicViewController>();
    observers_.observe(messages::MessageDeletedNotification,
                       platform::bindWeak(weak, &MyPublicViewController::receiveMessageDeleteNotification));
    observers_.observe(messages::MessageUpdateNotification,
                       platform::bindWeak(weak, &MyPublicViewController::receiveMessageUpdateNotification));
    observers_.observe(pui::kApplicationDidBecomeActiveNotification,
                       platform::bindWeak(weak, [](MyPublicViewController& self) { self.applicationDidBecomeActive(); }));
}

void MyPublicViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    switchDisplay();
}

void MyPublicViewController::segmentedControlValueChanged() {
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
    if (refresh)
        messageRefresh_->endRefreshing();
    else
        messageTableView_->setPullTableIsLoadingMore(false);
}

void MyPublicViewController::loadMessage(bool refresh) {
    if (isMessageListLoading_) {
        endMessageAnimation(refresh);
        return;
    }
    const PageKind kind = refresh ? PageKind::Refresh : PageKind::LoadMore;
    const messages::PageAnchor anchor = messages::postPageAnchor(messageList_, kind);
    if (messageList_.count() == 0) hud_->showIndeterminate(false);
    isMessageListLoading_ = true;
    Value params = credentials();
    params.set("PullCount", Value(kPullCount));
    params.set(anchor.field, Value(anchor.id));
    auto weak = weakSelf<MyPublicViewController>();
    app::HttpRequestManager().POST(
        app::AppServerBase() + "/Api/" + (type_ == 0 ? "PostMyList" : "PostGetFavoriteList"), params,
        kPostListTimeout,
        [weak, refresh, kind](const Value& reply) {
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
            self->hud_->showMsgThenHide(
                ServerReply::transportFailureText(ServerReply::Operation::RequestData, error), kMessageShown);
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
    if (!cell || std::size_t(ip.row) >= messageList_.count()) return cell;
    const Value item = messageList_.at(std::size_t(ip.row));
    const std::uint64_t id = messages::postID(item);
    bool read;
    if (!item.get("IsReaded").isNil()) {
        read = app::boolForKey(item, "IsReaded");
    } else {
        read = messageService_->messageIsReaded(messages::MessageService::Post, id);
        item.set("IsReaded", Value(read));
    }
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
    case messages::PostMediaIcon::None: cell->iconImageView()->setHidden(true); break;
    }
    const bool praise = app::integerForKey(item, "PraiseCount") != 0;
    cell->favoriteImageView()->setHidden(app::integerForKey(item, "FavoriteCount") == 0);
    cell->praiseImageView()->setHidden(!praise);
    cell->setFavoriteImageViewLeading(praise ? 28 : 4);
    cell->setNeedsLayout();
    return cell;
}

void MyPublicViewController::didSelectRowAtIndexPath(pui::TableView& table, pui::IndexPath ip) {
    table.deselectRowAtIndexPath(ip, false);
    if (std::size_t(ip.row) >= messageList_.count()) return;
    const Value item = messageList_.at(std::size_t(ip.row));
    // Read at once, before the details arrive.
    item.set("IsReaded", Value(true));
    messageService_->setMessageIsReaded(messages::MessageService::Post, messages::postID(item));
    table.reloadData();
    getMessageDetailsAtIndex(std::size_t(ip.row), item);
}

void MyPublicViewController::loadMoreTableViewDidTriggerLoadMore(::ui::LoadMoreTableView&) { loadMoreMessage(); }

void MyPublicViewController::scrollViewDidScroll1(pui::ScrollView& scrollView) {
    messageRefresh_->scrollViewDidScroll(scrollView);
}

void MyPublicViewController::getMessageDetailsAtIndex(std::size_t index, const Value& item) {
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
                if (o.code != 404) return;
                // Gone on the server: gone from the list.
                self->removePost(id);
                return;
            }
            Value post = reply.get("Post");
            if (!post.isDictionary()) return;
            // The row is replaced only when it still holds the same post.
            if (index < self->messageList_.count() && messages::postID(self->messageList_.at(index)) == id) {
                self->messageList_.arrayRef()->mutableItems()[index] = post;
                self->messageTableView_->reloadData();
            }
            auto detail = std::make_shared<messages::MessageDetailViewController>();
            detail->setMessage(post);
            detail->setHidesBottomBarWhenPushed(true);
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
    if (messageList_.count() == 0) return;
    removePost(messages::postID(n.object));
}

void MyPublicViewController::removePost(std::uint64_t id) {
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
        row.set("Title", n.object.get("Title"));
        row.set("ReviewCount", n.object.get("ReviewCount"));
        messageTableView_->reloadData();
    }
}

// ---- Broadcasts ---------------------------------------------------------------------

void MyPublicViewController::endLiveAnimations() { liveRefresh_->endRefreshing(); }

void MyPublicViewController::loadLive(bool refresh) {
    // The request in flight ends the pull when it answers.
    if (isLiveListLoading_) return;
    isLiveListLoading_ = true;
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
                self->hud_->showMsgThenHide(o.message);
                return;
            }
            self->hud_->hideMsg();
            const Value lives = reply.get("Lives");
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
    liveLists_.split(platform::Clock::wallNow());
    liveCollectionView_->reloadData();
}

void MyPublicViewController::getLiveDetails(const Value& item) {
    if (isLiveDetailsLoading_) return;
    isLiveDetailsLoading_ = true;
    hud_->showIndeterminate(false);
    Value params = credentials();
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
    page->setDelegate(std::weak_ptr<live::LivePlayViewControllerDelegate>(weakSelf<MyPublicViewController>()));
    page->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(page, true);
}

}  // namespace posts
