/*
 * Runs one broadcast's page: a video area over an info bar of counts and buttons, with the chat
 * room below. Each time the page appears, createPlayer chooses from the record. The owner of a
 * running broadcast gets a play button that looks up the device schedule and presents the camera
 * screen; other viewers of a running one get a live player fed by a client schedule lookup;
 * anything else gets a replayer. Requests go through send and getSchedule, whose callbacks hold
 * the page weakly. Favourite, like and mark answers update item_, the counts and the list
 * delegate, and rotation notifications switch full screen.
 */
#include "live/screens/LivePlayViewController.h"

#include <cmath>
#include <functional>

#include "chat/ChatEntry.h"
#include "chat/screens/ChattingViewController.h"
#include "core/DateUtils.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "live/LiveMenu.h"
#include "live/LiveRecord.h"
#include "live/LiveRequests.h"
#include "live/engine/screens/AVLivePlayerViewController.h"
#include "live/engine/screens/AVReplayerViewController.h"
#include "live/screens/ClassShareRequest.h"
#include "live/screens/ShareViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Image.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "ui/HeadImage.h"
#include "ui/PraiseDetailViewController.h"
#include "ui/ProgressHud.h"
#include "ui/Share3rdPartViewController.h"
#include "ui/ViewCategories.h"

namespace live {

using platform::Value;
namespace pui = platform::ui;

namespace {

// This keeps a one-digit count such as "0" from shrinking below 16 points, so the icons after it
// keep their spacing.
constexpr double kMinCountWidth = 16;
// This size is used both for the menu button and to place the menu's top just under it.
constexpr double kMenuButtonSize = 28;
constexpr pui::Color kCountGrey = pui::Color::rgb255(120, 120, 120);

// A null selected name leaves the button with its normal image only.
std::shared_ptr<pui::Button> iconButton(const char* normal, const char* selected, pui::Rect frame) {
    auto b = pui::Button::create(frame);
    b->setImage(platform::media::Image::named(normal));
    if (selected) b->setImage(platform::media::Image::named(selected), pui::ControlState::Selected);
    return b;
}

std::shared_ptr<pui::Label> countLabel(pui::Rect frame) {
    auto l = pui::Label::create(frame);
    l->setFont(pui::Font::systemFont(13));
    l->setTextColor(kCountGrey);
    return l;
}

// Only x changes; the size and y are kept.
void moveX(pui::View& v, double x) {
    auto f = v.frame();
    f.origin.x = x;
    v.setFrame(f);
}

double rightEdge(const pui::View& v) { return v.frame().origin.x + v.frame().size.width; }

}  // namespace

// By default the page uses the app's shared manager. The second constructor takes another manager
// instead.
LivePlayViewController::LivePlayViewController()
    : LivePlayViewController(app::SharedManager::manager().shared_from_this()) {}

LivePlayViewController::LivePlayViewController(std::shared_ptr<app::SharedManager> sm)
    : ViewController("LivePlayViewController"), sm_(std::move(sm)) {}

LivePlayViewController::~LivePlayViewController() = default;

void LivePlayViewController::loadView() {
    auto root = pui::View::create(pui::Screen::main().bounds());
    root->setBackgroundColor(pui::Color::rgb255(240, 240, 240));
    videoView_ = pui::View::create();
    videoView_->setBackgroundColor(pui::Color::black());
    videoView_->setClipsToBounds(true);
    ivVideo_ = pui::ImageView::create();
    ivVideo_->setContentMode(platform::ContentMode::ScaleAspectFill);
    ivVideo_->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    videoView_->addSubview(ivVideo_);
    // The play button is centred in viewDidLoad, and its flexible margins keep it centred when the
    // video area is resized.
    playButton_ = iconButton("播放白.png", nullptr, {0, 0, 60, 60});
    playButton_->setAccessibilityLabel("开始直播");
    playButton_->setAutoresizingMask(pui::AutoresizingFlexibleLeftMargin | pui::AutoresizingFlexibleRightMargin |
                                     pui::AutoresizingFlexibleTopMargin | pui::AutoresizingFlexibleBottomMargin);
    videoView_->addSubview(playButton_);
    // The return button sits on the root rather than the video area, so it stays on top.
    // viewDidLoad moves it below the status bar.
    btnReturn_ = iconButton("直播返回.png", nullptr, {4, 4, 36, 36});
    btnReturn_->setAccessibilityLabel("返回");
    infoView_ = pui::View::create();
    infoView_->setBackgroundColor(pui::Color::white());
    contentView_ = pui::View::create();
    contentView_->setBackgroundColor(pui::Color::white());
    // The video area lies over the others: full screen it covers the info bar,
    // which keeps its place.
    root->addSubview(infoView_);
    root->addSubview(contentView_);
    root->addSubview(videoView_);
    root->addSubview(btnReturn_);
    setView(root);
    buildInfoBar();
}

void LivePlayViewController::buildInfoBar() {
    // The praise, favourite and view items start at x 0 here. updateInfo lines them up after the
    // share count once the texts are known.
    titleLabel_ = pui::Label::create({10, 8, 230, 20});
    titleLabel_->setFont(pui::Font::boldSystemFont(15));
    creationLabel_ = countLabel({10, 30, 230, 16});
    creationLabel_->setFont(pui::Font::systemFont(12));
    shareButton_ = iconButton("直播分享.png", nullptr, {8, 52, 20, 20});
    shareButton_->setAccessibilityLabel("分享");
    shareCountLabel_ = countLabel({30, 54, 16, 16});
    praiseButton_ = iconButton("直播点赞.png", "直播已点赞.png", {0, 52, 20, 20});
    praiseButton_->setAccessibilityLabel("点赞");
    praiseCountLabel_ = countLabel({0, 54, 16, 16});
    favoriteButton_ = iconButton("直播收藏.png", "直播已收藏.png", {0, 52, 20, 20});
    favoriteButton_->setAccessibilityLabel("收藏");
    favoriteCountLabel_ = countLabel({0, 54, 16, 16});
    viewCountImageView_ = pui::ImageView::create({0, 52, 20, 20});
    viewCountImageView_->setImage(platform::media::Image::named("直播浏览.png"));
    viewCountLabel_ = countLabel({0, 54, 16, 16});
    // btnFav_ and reportButton_ get their x from the width in viewDidLoad. The flexible left
    // margin then keeps them at the right edge.
    btnFav_ = iconButton("直播收藏大.png", "直播已收藏大.png", {0, 10, 32, 32});
    btnFav_->setAccessibilityLabel("收藏直播");
    btnFav_->setAutoresizingMask(pui::AutoresizingFlexibleLeftMargin);
    reportButton_ = pui::Button::create({0, 48, 64, 26});
    reportButton_->setTitle(std::string("谁点赞"));
    reportButton_->setTitleColor(pui::Color::rgb255(208, 7, 17));
    reportButton_->titleLabel()->setFont(pui::Font::systemFont(13));
    reportButton_->setAutoresizingMask(pui::AutoresizingFlexibleLeftMargin);
    for (const auto& v : std::initializer_list<std::shared_ptr<pui::View>>{
             titleLabel_, creationLabel_, shareButton_, shareCountLabel_, praiseButton_, praiseCountLabel_,
             favoriteButton_, favoriteCountLabel_, viewCountImageView_, viewCountLabel_, btnFav_, reportButton_})
        infoView_->addSubview(v);
}

void LivePlayViewController::viewDidLoad() {
    const auto weak = weakSelf<LivePlayViewController>();
    // The title and chat room come from item_, so setItem must be called before the view loads.
    setTitle(pageTitle(item_));
    const double width = view()->bounds().size.width;
    // For a width of 375, 375 * 9 / 16 = 210.94 rounds up to 211. For a width of 320 it is exactly
    // 180.
    videoHeight_ = std::ceil(width * 9 / 16);
    videoView_->setFrame({0, kStatusBarHeight, width, videoHeight_});
    ivVideo_->setFrame(videoView_->bounds());
    playButton_->setCenter({width / 2, videoHeight_ / 2});
    btnReturn_->setFrame({4, kStatusBarHeight + 4, 36, 36});
    btnReturn_->addTarget(this, pui::ControlEvent::TouchUpInside,
                          platform::bindWeak(weak, &LivePlayViewController::actionBack));
    btnMenu_ = iconButton("Menu.png", nullptr, {width - kMenuButtonSize - 8, 8, kMenuButtonSize, kMenuButtonSize});
    btnMenu_->setAccessibilityLabel("菜单");
    btnMenu_->setAutoresizingMask(pui::AutoresizingFlexibleLeftMargin);
    btnMenu_->addTarget(this, pui::ControlEvent::TouchUpInside,
                        platform::bindWeak(weak, &LivePlayViewController::actionMenu));
    videoView_->addSubview(btnMenu_);
    playButton_->addTarget(this, pui::ControlEvent::TouchUpInside,
                           platform::bindWeak(weak, &LivePlayViewController::actionPlay));
    shareButton_->addTarget(this, pui::ControlEvent::TouchUpInside,
                            platform::bindWeak(weak, &LivePlayViewController::actionShare));
    praiseButton_->addTarget(this, pui::ControlEvent::TouchUpInside,
                             platform::bindWeak(weak, &LivePlayViewController::actionPraise));
    favoriteButton_->addTarget(this, pui::ControlEvent::TouchUpInside,
                               platform::bindWeak(weak, &LivePlayViewController::actionFavorite));
    btnFav_->addTarget(this, pui::ControlEvent::TouchUpInside,
                       platform::bindWeak(weak, &LivePlayViewController::actionFavorite));
    reportButton_->addTarget(this, pui::ControlEvent::TouchUpInside,
                             platform::bindWeak(weak, &LivePlayViewController::actionReport));

    // The info bar sits under the video. The content view takes the rest of the height: height -
    // videoHeight_ - kStatusBarHeight - kInfoHeight.
    infoView_->setFrame({0, videoHeight_ + kStatusBarHeight, width, kInfoHeight});
    btnFav_->setFrame({width - 44, 10, 32, 32});
    reportButton_->setFrame({width - 72, 48, 64, 26});
    titleLabel_->setFrame({10, 8, width - 64, 20});
    const double height = view()->bounds().size.height;
    contentView_->setFrame({0, videoHeight_ + kStatusBarHeight + kInfoHeight, width,
                            height - videoHeight_ - kStatusBarHeight - kInfoHeight});

    // The live room is opened in the shared values under the broadcast's LiveID and page title
    // before the chatting screen is made.
    chat::ChatEntry entry;
    entry.crType = chat::ChatEntry::kLiveRoom;
    entry.crid = app::unsignedIntegerForKey(item_, "LiveID");
    entry.crName = pageTitle(item_);
    entry.liveChat = true;
    chat::ChatEntry::open(sm_->values(), entry);

    // The hud covers the whole page, video included.
    hud_ = ::ui::ProgressHud::initWithView(view(), {}, true);
    // This is the usual child order: add the child, put its view in place, then tell it that it
    // moved.
    chattingVC_ = chat::ChattingViewController::create(chat::ChattingViewController::kNibName, sm_);
    addChildViewController(chattingVC_);
    chattingVC_->setDelegate(weakSelf<LivePlayViewController>());
    chattingVC_->view()->setFrame(contentView_->bounds());
    chattingVC_->view()->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
    contentView_->addSubview(chattingVC_->view());
    chattingVC_->didMoveToParentViewController(this);
}

void LivePlayViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, animated);
    // This is cleared on every appearance and set only by the duration notification observed in
    // viewDidAppear. Marks wait for it.
    durationAvailable_ = false;
    // The player is chosen again on every appearance, so a broadcast that ended while the page was
    // covered switches to the replayer.
    createPlayer();
    updateInfo();
}

void LivePlayViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    const auto weak = weakSelf<LivePlayViewController>();
    // There is a new observer set for each appearance, and viewWillDisappear drops it, so the page
    // only hears these notifications while it is shown.
    observers_ = std::make_unique<platform::ObserverSet>();
    observers_->observe(kMovieDurationAvailableNotification,
                        platform::bindWeak(weak, [](LivePlayViewController& self) { self.durationAvailable_ = true; }));
    observers_->observe(kWillRotateNotification,
                        platform::bindWeak(weak, [](LivePlayViewController& self, const platform::Notification& n) {
                            self.willRotate(n.object);
                        }));
    // Landscape is allowed while the page is shown and turned off again in viewWillDisappear.
    platform::NotificationCenter::defaultCenter().post(kAllowsLandscapeNotification, Value(true));
    // A live player asks for a fresh schedule on every appearance, while a replayer simply plays
    // again. The owner's running broadcast has neither.
    if (player_)
        getClientLiveAPI(item_);
    else if (replayer_)
        replayer_->play();
}

void LivePlayViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    if (menuVC_) menuVC_->view()->setHidden(true);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(false, animated);
    observers_.reset();
    platform::NotificationCenter::defaultCenter().post(kAllowsLandscapeNotification, Value(false));
    // Playback stops whenever the page is covered, not only when it leaves its stack.
    if (player_) player_->stop();
    if (replayer_) replayer_->stop();
    // Off its stack the room is over, even while the page's last replies keep it
    // alive: left on, the user's own chat messages would count as another's.
    if (isMovingFromParentViewController() && chattingVC_)
        chat::ChatEntry::leaveLiveRoom(sm_->values(), chattingVC_->entryStamp());
}

void LivePlayViewController::createPlayer() {
    // The big favourite button follows the record's IsFavorite on every appearance.
    btnFav_->setSelected(app::boolForKey(item_, "IsFavorite"));
    playButton_->setHidden(true);
    const Value cover(coverAddress(item_));
    const bool running = isLive(item_);
    // For the owner of a running broadcast there is no player, only the cover and the play button,
    // which starts sending from the device.
    if (running && isOwnBroadcast(item_, sm_->values())) {
        playButton_->setHidden(false);
        ::ui::getImageWithURL(*ivVideo_, cover, "sidebar_bg.png");
        return;
    }
    if (running) {
        ::ui::getImageWithURL(*ivVideo_, cover, "sidebar_bg.png");
        // The live player is made once and reused on later appearances.
        if (!player_) {
            player_ = LivePlayerScreen::create();
            addChildViewController(player_);
            player_->view()->setFrame(videoView_->bounds());
            player_->view()->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
            videoView_->insertSubviewAbove(player_->view(), playButton_.get());
            player_->didMoveToParentViewController(this);
            // The menu button stays above the picture.
            videoView_->bringSubviewToFront(btnMenu_.get());
        }
        return;
    }
    ::ui::getImageWithURL(*ivVideo_, cover, "敬请期待.png");
    if (player_) {
        player_->stop();
        player_->view()->removeFromSuperview();
        player_->removeFromParentViewController();
        player_.reset();
    }
    // The replayer is made once, and its video ID and lookup address are set only then.
    if (!replayer_) {
        replayer_ = ReplayerScreen::create();
        addChildViewController(replayer_);
        replayer_->view()->setFrame(videoView_->bounds());
        replayer_->view()->setAutoresizingMask(pui::AutoresizingFlexibleWidth | pui::AutoresizingFlexibleHeight);
        videoView_->insertSubviewAbove(replayer_->view(), ivVideo_.get());
        replayer_->didMoveToParentViewController(this);
        replayer_->setVideoID(liveID(item_));
        replayer_->setUrlForGetRS(replayLookupAddress(replayer_->videoID(), sm_->values()));
    }
}

void LivePlayViewController::updateInfo() {
    titleLabel_->setText(app::stringForKey(item_, "Title"));
    creationLabel_->setText(app::DateUtils::dateDisplayWithDateTimeStringForList(item_.get("BeginTime"), true));
    shareButton_->setEnabled(app::boolForKey(item_, "IsPublicShareEnable"));
    const std::pair<std::shared_ptr<pui::Label>, const char*> counts[] = {{shareCountLabel_, "PublicShareCount"},
                                                                          {praiseCountLabel_, "PraiseCount"},
                                                                          {favoriteCountLabel_, "FavoriteCount"},
                                                                          {viewCountLabel_, "PlayCount"}};
    // A missing count reads as "0". Each label is sized to its text but kept at least
    // kMinCountWidth wide.
    for (const auto& [label, key] : counts) {
        label->setText(app::stringForKey(item_, key, "0"));
        label->sizeToFit();
        auto f = label->frame();
        if (f.size.width < kMinCountWidth) f.size.width = kMinCountWidth;
        label->setFrame(f);
    }
    praiseButton_->setSelected(app::boolForKey(item_, "IsPraise"));
    favoriteButton_->setSelected(app::boolForKey(item_, "IsFavorite"));
    // Each icon goes 6 points after the previous count, and each count 2 points after its icon.
    // With the share count at x 30 and 16 wide, the praise button lands at 52 and its count at 52
    // + 20 + 2 = 74.
    moveX(*praiseButton_, rightEdge(*shareCountLabel_) + 6);
    moveX(*praiseCountLabel_, rightEdge(*praiseButton_) + 2);
    moveX(*favoriteButton_, rightEdge(*praiseCountLabel_) + 6);
    moveX(*favoriteCountLabel_, rightEdge(*favoriteButton_) + 2);
    moveX(*viewCountImageView_, rightEdge(*favoriteCountLabel_) + 6);
    moveX(*viewCountLabel_, rightEdge(*viewCountImageView_) + 2);
}

// Every message disappears after kMessageShown seconds.
void LivePlayViewController::showMessage(const std::string& text) { hud_->showMsgThenHide(text, kMessageShown); }

// ---- Actions ----------------------------------------------------------------------

void LivePlayViewController::actionBack() {
    // Playback stops before the pop, so nothing keeps playing during the animation.
    if (player_) player_->stop();
    if (replayer_) replayer_->stop();
    popViewControllerAnimated();
}

void LivePlayViewController::popViewControllerAnimated() {
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void LivePlayViewController::actionPlay() {
    // Only the owner can start sending. getDeviceLiveAPI refuses while a lookup or the camera
    // screen is already under way.
    if (isOwnBroadcast(item_, sm_->values())) getDeviceLiveAPI(item_);
}

void LivePlayViewController::actionShare() {
    auto share = ::ui::Share3rdPartViewController::create();
    share->setShare3rdPartType(1);
    share->setItem(item_);
    // Sharing to classes is a broadcast's request; the page only picks the classes.
    ClassShareRequest request;
    // The record is captured as it is at the tap, so later changes to item_ do not reach the class
    // share.
    share->setClassShare([request, record = item_](const Value& classList,
                                                   const std::shared_ptr<::ui::ProgressHud>& hud,
                                                   std::function<void()> done) mutable {
        request.send(record, classList, hud, std::move(done));
    });
    // The share uses whatever cover image is showing at that moment.
    share->setImage(ivVideo_->image());
    share->setHidesBottomBarWhenPushed(true);
    if (auto nav = navigationController()) nav->pushViewController(share, true);
}

// Both actions toggle the record's current flag: if IsFavorite is false, the tap adds a favourite.
void LivePlayViewController::actionFavorite() { favorite(!app::boolForKey(item_, "IsFavorite")); }
void LivePlayViewController::actionPraise() { praise(!app::boolForKey(item_, "IsPraise")); }

void LivePlayViewController::actionReport() {
    auto report = ::ui::PraiseDetailViewController::create();
    report->setItem(item_);
    report->setType(1);
    if (auto nav = navigationController()) nav->pushViewController(report, true);
}

void LivePlayViewController::actionMenu() {
    if (!menuVC_) {
        // The user counts as managing classes when ManageUserGroups is not empty.
        const bool managesClasses = app::arrayForKey(sm_->values(), "ManageUserGroups").count() > 0;
        const std::uint64_t options = livePageMenuOptions(isLive(item_), managesClasses);
        menuVC_ = LiveMenuViewController::initWithOptions(options);
        const double width = 130;
        const double height = liveMenuHeight(options);
        // The menu is made on the first press only, so its options are fixed from the state at
        // that time. It sits 8 points in from the right and starts kStatusBarHeight + 8 + 28 down,
        // just under the menu button.
        menuVC_->view()->setFrame(
            {view()->bounds().size.width - width - 8, kStatusBarHeight + 8 + kMenuButtonSize, width, height});
        menuVC_->view()->setAutoresizingMask(pui::AutoresizingFlexibleLeftMargin |
                                             pui::AutoresizingFlexibleBottomMargin);
        menuVC_->setDelegate(weakSelf<LivePlayViewController>());
        menuVC_->view()->setHidden(true);
        view()->addSubview(menuVC_->view());
    }
    // The favourite row's title is refreshed on every press. Each press then toggles the menu's
    // visibility.
    menuVC_->setIsFavorited(app::boolForKey(item_, "IsFavorite"));
    menuVC_->view()->setHidden(!menuVC_->view()->isHidden());
}

void LivePlayViewController::menuViewControllerSelectedCallback(std::uint64_t option) {
    // The menu closes before any option runs.
    if (menuVC_) menuVC_->view()->setHidden(true);
    switch (option) {
        case kMenuAddPoint:
            addPoint();
            loadPoints();
            break;
        case kMenuShowPoints:
            loadPoints();
            break;
        case kMenuShowComments:
            if (pointVC_) pointVC_->view()->setHidden(true);
            break;
        case kMenuFavorite: {
            const bool add = !app::boolForKey(item_, "IsFavorite");
            // favorite() returns false when a favourite request is already under way, and then the
            // menu row is left as it was.
            if (favorite(add) && menuVC_) menuVC_->setIsFavorited(add);
            break;
        }
        case kMenuShare: {
            auto share = ShareViewController::create();
            share->setItem(item_);
            share->setHidesBottomBarWhenPushed(true);
            if (auto nav = navigationController()) nav->pushViewController(share, true);
            break;
        }
        default:
            break;
    }
}

// ---- Requests ---------------------------------------------------------------------

struct LivePlayViewController::Request {
    // The path is passed to liveGet as it is.
    const char* path = "";
    Value fields{};
    // Shown when the request is lost on the way.
    std::string failedText{};
    // First on any answer, before the reply is read.
    std::function<void(LivePlayViewController&)> settled{};
    // This runs only when the server reply is neither a sign-out nor a failure.
    std::function<void(LivePlayViewController&, const Value&)> succeeded{};
};

// Every answer first runs settled. A sign-out reply stops there, a failure reply shows its
// message, and anything else goes to succeeded. A lost request runs settled and then shows
// failedText. Both callbacks hold the page weakly and do nothing once it is gone.
void LivePlayViewController::send(Request request) {
    const auto weak = weakSelf<LivePlayViewController>();
    liveGet(
        request.path, request.fields, kRequestTimeout,
        [weak, settled = request.settled, succeeded = std::move(request.succeeded)](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            if (settled) settled(*self);
            auto outcome = app::ServerReply::handle(reply);
            if (outcome.kind == app::ServerReply::Kind::SignedOut) return;
            if (outcome.kind == app::ServerReply::Kind::Failure) {
                self->showMessage(outcome.message);
                return;
            }
            if (succeeded) succeeded(*self, reply);
        },
        [weak, settled = request.settled, text = std::move(request.failedText)](const app::RequestError&) {
            auto self = weak.lock();
            if (!self) return;
            if (settled) settled(*self);
            self->showMessage(text);
        });
}

// The credentials plus the LiveID as a decimal string, so a LiveID of 42 is sent as "42".
Value LivePlayViewController::liveFields() const {
    Value fields = credentialFields(sm_->values());
    fields.set("LiveID", Value(std::to_string(liveID(item_))));
    return fields;
}

struct LivePlayViewController::ScheduleLookup {
    const char* path = "";
    // DeviceType or ClientType.
    const char* sideField = "";
    // A reply other than 200, and a 200 naming no server a socket could use.
    const char* refusedText = "";
    const char* unusableText = "";
    // After the text of any failure.
    std::function<void(LivePlayViewController&)> failed{};
    std::function<void(LivePlayViewController&, const engine::LiveParams&)> ready{};
};

// Only the side field, set to 1, and the LiveID are sent, with no credentials.
void LivePlayViewController::getSchedule(const Value& record, ScheduleLookup lookup) {
    const auto weak = weakSelf<LivePlayViewController>();
    const std::uint64_t id = liveID(record);
    const Value fields = Value::dictionary({{lookup.sideField, Value(1)}, {"LiveID", Value(std::to_string(id))}});
    liveGet(
        lookup.path, fields, kRequestTimeout,
        [weak, id, lookup](const Value& reply) {
            auto self = weak.lock();
            if (!self) return;
            auto outcome = app::ServerReply::handle(reply);
            if (outcome.kind == app::ServerReply::Kind::SignedOut) return;
            std::optional<engine::LiveParams> params;
            // The hud is hidden only on success. A refused reply shows refusedText, and a 200
            // whose scheduling does not parse into parameters shows unusableText.
            if (outcome.kind == app::ServerReply::Kind::Success) {
                self->hud_->hideMsg();
                params = engine::LiveParams::fromSchedulingReply(reply, id);
            }
            if (!params) {
                self->showMessage(outcome.kind == app::ServerReply::Kind::Success ? lookup.unusableText
                                                                                  : lookup.refusedText);
                if (lookup.failed) lookup.failed(*self);
                return;
            }
            // ready is called with no null check; both callers set it.
            lookup.ready(*self, *params);
        },
        [weak, failed = lookup.failed](const app::RequestError&) {
            auto self = weak.lock();
            if (!self) return;
            // A lost request shows this same text whatever the lookup is.
            self->showMessage("直播尚未开始或系统异常.");
            if (failed) failed(*self);
        });
}

void LivePlayViewController::getDeviceLiveAPI(const Value& record) {
    // This flag blocks a second press while a lookup is pending or the camera screen is up. It is
    // cleared on failure and after the camera screen is dismissed.
    if (isLiving_) return;
    isLiving_ = true;
    getSchedule(record, {.path = "LiveAPI/Device/GetSS",
                         .sideField = "DeviceType",
                         .refusedText = "直播计划正在准备，请稍后再试",
                         .unusableText = "直播计划正在准备，请稍后再试",
                         .failed = [](LivePlayViewController& self) { self.isLiving_ = false; },
                         .ready =
                             [](LivePlayViewController& self, const engine::LiveParams& params) {
                                 // The page holds the camera screen until its cancel callback.
                                 self.pushScreen_ = engine::AVCameraViewController::create();
                                 self.pushScreen_->setDelegate(self.weakSelf<LivePlayViewController>());
                                 self.pushScreen_->setLiveParams(params);
                                 ::ui::showViewController(self, self.pushScreen_);
                             }});
}

void LivePlayViewController::avCameraViewControllerCancelCallback(engine::AVCameraViewController&) {
    const auto weak = weakSelf<LivePlayViewController>();
    // The flag is cleared only once the dismissal has finished, so a press during the animation is
    // still refused.
    dismissViewControllerAnimated(true, platform::bindWeak(weak, [](LivePlayViewController& self) {
                                      self.isLiving_ = false;
                                      self.pushScreen_.reset();
                                  }));
}

void LivePlayViewController::getClientLiveAPI(const Value& record) {
    getSchedule(record, {.path = "LiveAPI/Client/GetSS",
                         .sideField = "ClientType",
                         .refusedText = "直播尚未开始或系统异常.",
                         .unusableText = "直播异常.",
                         .ready = [](LivePlayViewController& self, const engine::LiveParams& params) {
                             // The player can be gone by the time the reply arrives, for example
                             // if the page reappeared with a replayer. In that case the parameters
                             // are dropped.
                             if (!self.player_) return;
                             self.player_->setLiveParams(params);
                             self.player_->play();
                         }});
}

// Returns whether a request was sent.
bool LivePlayViewController::favorite(bool add) {
    return sendReaction(add ? "AddFavorite" : "RemoveFavorite", add, true);
}
bool LivePlayViewController::praise(bool add) { return sendReaction(add ? "AddPraise" : "RemovePraise", add, false); }

bool LivePlayViewController::sendReaction(const char* command, bool add, bool isFavorite) {
    // Each kind has its own flag: a like is not lost to a favourite under way.
    bool& busy = isFavorite ? favoriting_ : praising_;
    // A request of the same kind already under way makes this a no-op that returns false, so
    // callers leave their state as it is.
    if (busy) return false;
    busy = true;
    hud_->showIndeterminate();
    // For example, an added favourite goes to "LiveApi/Client/AddFavorite".
    const std::string path = std::string("LiveApi/Client/") + command;
    std::string failedText = isFavorite ? (add ? "收藏失败." : "取消收藏失败.") : (add ? "点赞失败." : "取消点赞失败.");
    send({.path = path.c_str(),
          .fields = liveFields(),
          .failedText = std::move(failedText),
          .settled =
              [isFavorite](LivePlayViewController& self) { (isFavorite ? self.favoriting_ : self.praising_) = false; },
          .succeeded =
              [add, isFavorite](LivePlayViewController& self, const Value&) {
                  // A like updates item_ and redraws the counts. Nothing is sent to the list
                  // delegate.
                  if (!isFavorite) {
                      self.showMessage(add ? "点赞成功." : "取消点赞成功.");
                      applyPraise(self.item_, add);
                      self.updateInfo();
                      return;
                  }
                  self.showMessage(add ? "收藏成功." : "取消收藏成功.");
                  applyFavorite(self.item_, add);
                  // A favourite also brings the big button and the menu row into line.
                  self.btnFav_->setSelected(add);
                  if (self.menuVC_) self.menuVC_->setIsFavorited(add);
                  self.updateInfo();
                  auto d = self.delegate();
                  // Removing a favourite from a record flagged bFavoriteShow tells the delegate to
                  // drop it, then pops the page after kPopAfterFavoriteRemoved. Every other
                  // favourite change asks the delegate to refresh its list.
                  if (!add && app::boolForKey(self.item_, "bFavoriteShow")) {
                      if (d) d->didDeleteFavoriteCallback(self.item_);
                      platform::dispatch::after(kPopAfterFavoriteRemoved,
                                                platform::bindWeak(self.weakSelf<LivePlayViewController>(),
                                                                   &LivePlayViewController::popViewControllerAnimated));
                  } else if (d) {
                      d->didRefreshListViewCallback();
                  }
              }});
    // This returns once the request is sent, before any answer.
    return true;
}

// ---- Marks ------------------------------------------------------------------------

void LivePlayViewController::setPointVC(std::shared_ptr<PointViewController> points) {
    pointVC_ = std::move(points);
    // A null list is accepted and just left without a delegate.
    if (pointVC_) pointVC_->setDelegate(weakSelf<LivePlayViewController>());
}

void LivePlayViewController::addPoint() {
    if (!durationAvailable_) showMessage("视频加载中，请稍候");
}

void LivePlayViewController::loadPoints() {
    // Marks need the video's duration, which only the duration notification makes known.
    if (!durationAvailable_) {
        showMessage("视频加载中，请稍候");
        return;
    }
    // A list that is already loaded and not empty is simply shown; an empty or missing one is
    // asked for again.
    if (pointVC_ && pointVC_->favoritePointList().count() > 0) {
        pointVC_->view()->setHidden(false);
        return;
    }
    // The page keeps nothing of a 200; only a refusal or a lost request shows.
    send({.path = "LiveApi/Client/GetFavoritePointList", .fields = liveFields(), .failedText = "获取标签列表失败"});
}

void LivePlayViewController::favoritePointAdd(double seconds) {
    hud_->showIndeterminate();
    Value fields = liveFields();
    // The mark's time is sent as the decimal text of favoritePointTime(seconds).
    fields.set("Time", Value(std::to_string(favoritePointTime(seconds))));
    send({.path = "LiveApi/Client/AddFavoritePoint",
          .fields = fields,
          .failedText = "添加标签失败.",
          .succeeded = [](LivePlayViewController& self, const Value& reply) {
              // A reply without a FavoritePoint dictionary only hides the hud. Otherwise the point
              // is inserted into the list and the table reloads.
              self.hud_->hide(false);
              Value point = reply.get("FavoritePoint");
              if (self.pointVC_ && point.isDictionary()) {
                  insertFavoritePoint(self.pointVC_->favoritePointList(), point);
                  if (self.pointVC_->tableView()) self.pointVC_->tableView()->reloadData();
              }
          }});
}

void LivePlayViewController::pointViewControllerDeleteRowCallback(const Value& point, pui::IndexPath ip) {
    hud_->showIndeterminate();
    Value fields = credentialFields(sm_->values());
    // A mark is removed by its own ID and the credentials, without the LiveID.
    fields.set("LiveFavoritePointID", Value(app::stringForKey(point, "LiveFavoritePointID")));
    send({.path = "LiveApi/Client/RemoveFavoritePoint",
          .fields = fields,
          .failedText = "删除标签失败",
          .succeeded = [ip](LivePlayViewController& self, const Value&) {
              // The row is deleted only after the server agrees, using the index path captured
              // when the request was made.
              if (self.pointVC_) self.pointVC_->deleteRowAtIndexPath(ip);
              self.hud_->hide(false);
          }});
}

void LivePlayViewController::pointViewControllerDidSelectedRowCallback(const Value&, pui::IndexPath) {
    if (!durationAvailable_) showMessage("视频加载中，请稍候");
}

// ---- Full screen ------------------------------------------------------------------

void LivePlayViewController::willRotate(const Value& object) {
    // Only "Landscape" turns full screen on; any other or missing mode turns it off.
    fullScreen(app::stringForKey(object, "Mode") == "Landscape");
}

void LivePlayViewController::hideReturnButton(bool hidden) { btnReturn_->setHidden(hidden); }

void LivePlayViewController::fullScreen(bool on) {
    const auto screen = pui::Screen::main().bounds().size;
    // L and S come from the screen whatever the orientation. A 375 by 667 screen gives L = 667 and
    // S = 375, so full screen is 667 by 375.
    const double L = std::max(screen.width, screen.height), S = std::min(screen.width, screen.height);
    fullScreen_ = on;
    ::ui::setPopGestureEnabled(*this, !on);
    contentView_->setHidden(on);
    hideReturnButton(on);
    if (on) {
        videoView_->setFrame({0, 0, L, S});
    } else {
        // Leaving full screen rebuilds the portrait layout, with S as the width and the content
        // filling L - videoHeight_ - kStatusBarHeight - kInfoHeight.
        videoView_->setFrame({0, kStatusBarHeight, S, videoHeight_});
        infoView_->setFrame({0, videoHeight_ + kStatusBarHeight, S, kInfoHeight});
        contentView_->setFrame(
            {0, videoHeight_ + kStatusBarHeight + kInfoHeight, S, L - videoHeight_ - kStatusBarHeight - kInfoHeight});
    }
    // Listeners are told to hide the status bar in full screen and show it again afterwards.
    platform::NotificationCenter::defaultCenter().post(kHideStatusBarNotification, Value(on));
}

}  // namespace live
