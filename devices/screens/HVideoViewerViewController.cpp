/*
 * Plays one picked period of a channel's cloud recording, with a period picker under the video.
 * setupData or setupDataWithChannelPort stores the device and channel indexes into SharedManager's
 * videoList and may store a period. viewDidLoad builds the two areas and the picker. viewDidAppear
 * creates the player and plays any stored period. The picker then reports each picked period
 * through playbackLocalCallback, which plays it. Leaving the page clears the period and stops the
 * player. Going to the background or becoming active stops or restarts the player, but only while
 * this page is on top.
 */
#include "devices/screens/HVideoViewerViewController.h"

#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "devices/DeviceRequests.h"
#include "platform/foundation/Callbacks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace devices {

using platform::Value;
using platform::ui::Color;

HVideoViewerViewController::HVideoViewerViewController(app::SharedManager& sm) : ViewController(kNibName), sm_(sm) {
    setTitle(kTitle);
}

// The observers are added in viewDidLoad with this object as the observer, so they are removed
// here under that same key.
HVideoViewerViewController::~HVideoViewerViewController() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void HVideoViewerViewController::setupData(std::int64_t device, std::int64_t channel, Value playbackLocalValues) {
    device_ = device;
    channel_ = channel;
    values_ = std::move(playbackLocalValues);
}

// videoList().at(device) expects a valid device index. If no channel has the given port, nothing
// is stored, and the earlier indexes and period remain.
void HVideoViewerViewController::setupDataWithChannelPort(std::int64_t device, std::int64_t channelPort,
                                                          Value playbackLocalValues) {
    const Value channels = sm_.videoList().at(std::size_t(device)).get("Channels");
    for (std::size_t c = 0; c < channels.count(); ++c)
        if (app::integerForKey(channels.at(c), "ChannelPort") == channelPort) {
            setupData(device, std::int64_t(c), std::move(playbackLocalValues));
            return;
        }
}

void HVideoViewerViewController::viewDidLoad() {
    auto v = view();
    v->setBackgroundColor(Color::black());
    const auto b = v->bounds();
    // 9 × 0.0625 is 9/16, which gives a 16:9 area; for example, a width of 375 gives 210.9375,
    // truncated to 210.
    videoHeight_ = std::int64_t(b.size.width * 9 * 0.0625);
    videoArea_ = platform::ui::View::create({0, 0, b.size.width, double(videoHeight_)});
    videoArea_->setBackgroundColor(Color::black());
    v->addSubview(videoArea_);
    // The picker takes the rest of the height, clamped at zero so a view shorter than the video
    // area never gets a negative height.
    pickerArea_ = platform::ui::View::create(
        {0, double(videoHeight_), b.size.width, std::max(0.0, b.size.height - double(videoHeight_))});
    pickerArea_->setAutoresizingMask(platform::ui::AutoresizingFlexibleWidth |
                                     platform::ui::AutoresizingFlexibleHeight);
    v->addSubview(pickerArea_);
    picker_ = PlaybackLocalViewController::create();
    // weakSelf only locks when the controller is owned by a shared_ptr, which is why create() is
    // used. The same locked pointer serves as the picker's delegate and the observer key.
    auto self = weakSelf<HVideoViewerViewController>().lock();
    picker_->setDelegate(std::static_pointer_cast<PlaybackLocalViewControllerDelegate>(self));
    addChildViewController(picker_);
    picker_->view()->setFrame(pickerArea_->bounds());
    picker_->view()->setAutoresizingMask(platform::ui::AutoresizingFlexibleWidth |
                                         platform::ui::AutoresizingFlexibleHeight);
    pickerArea_->addSubview(picker_->view());
    picker_->didMoveToParentViewController(this);
    auto& center = platform::NotificationCenter::defaultCenter();
    // The handlers are bound weakly, so a notification arriving after this controller is gone does
    // not call into it.
    center.addObserver(std::weak_ptr<void>(self), platform::ui::kApplicationDidEnterBackgroundNotification,
                       platform::bindWeak(self, &HVideoViewerViewController::appDidEnterBackground));
    center.addObserver(std::weak_ptr<void>(self), platform::ui::kApplicationDidBecomeActiveNotification,
                       platform::bindWeak(self, &HVideoViewerViewController::appDidBecomeActive));
}

void HVideoViewerViewController::viewDidAppear(bool) {
    // viewWillDisappear clears inited_, so this setup runs once for each appearance and is skipped
    // on repeated viewDidAppear calls in between.
    if (inited_) return;
    inited_ = true;
    // The picker starts at the moment one hour before now.
    picker_->setSelectedDateTime({platform::Clock::wallNow().seconds - 3600});
    const auto o = platform::ui::Application::shared().deviceOrientation();
    // fullScreen also creates the player on its first call, so the player exists before autoPlay.
    // Without it, playLHVideo would return at once.
    fullScreen(o == platform::ui::InterfaceOrientation::LandscapeLeft ||
               o == platform::ui::InterfaceOrientation::LandscapeRight);
    // A non-empty period stored by setupData plays at once; with none, playback waits for the
    // picker.
    if (values_) autoPlay();
}

void HVideoViewerViewController::viewWillDisappear(bool) {
    inited_ = false;
    // Clearing the period means a later appearance only autoplays if setupData is called again.
    values_ = Value();
    if (player_) player_->stop();
}

// Without a navigation controller this is false, so lifecycle notifications then never stop or
// start the player.
bool HVideoViewerViewController::onTop() const {
    auto nav = navigationController();
    return isViewLoaded() && !viewIfLoaded()->isHidden() && nav && nav->topViewController().get() == this;
}

void HVideoViewerViewController::appDidEnterBackground() {
    if (onTop()) stopVideo();
}

void HVideoViewerViewController::appDidBecomeActive() {
    if (onTop()) startVideo();
}

void HVideoViewerViewController::stopVideo() {
    if (player_) player_->stop();
}

void HVideoViewerViewController::startVideo() {
    if (player_) player_->play();
}

void HVideoViewerViewController::playbackLocalCallback(const Value& period) {
    values_ = period.mutableCopy();
    playLHVideo();
}

void HVideoViewerViewController::playLHVideo() {
    const Value list = sm_.videoList();
    // Nothing happens with an empty list, no period, or no player yet.
    if (list.count() == 0 || !values_ || !player_) return;
    // The current video stops before the request is built. If building the request fails, the
    // screen is left stopped, not on the old period.
    stopVideo();
    const Value device = list.at(std::size_t(device_));
    const Value channel = device.get("Channels").at(std::size_t(channel_));
    const std::string begin = app::stringForKey(values_, "BeginTime");
    const std::string end = app::stringForKey(values_, "EndTime");
    const auto request =
        cloudPlaybackRequest(app::intForKey(device, "ID"), app::intForKey(channel, "ChannelPort"),
                             app::stringForKey(device, "Code"), begin, end, app::stringForKey(device, "ACode"));
    if (!request) return;
    // This dictionary goes to the player along with the request, carrying the channel ID, the
    // period and bOpen set to true.
    Value user = Value::dictionary({{"ChannelID", channel.get("ID")},
                                    {"BeginTime", Value(begin)},
                                    {"EndTime", Value(end)},
                                    {"bOpen", Value(true)}});
    // The port is cut to 16 bits, so 70000 would become 4464.
    player_->play(app::stringForKey(device, "RSIP"), std::uint16_t(app::integerForKey(device, "RSPort") & 0xffff),
                  *request, user, DevicePlayType::CloudPlayback);
}

void HVideoViewerViewController::fullScreen(bool full) {
    full_ = full;
    if (!player_) {
        // The player is made once, sized to the video area's bounds as they are at that moment.
        player_ = PlayerViewController::create(videoArea_->bounds());
        player_->setVideoDelegate(
            std::static_pointer_cast<PlayerViewControllerDelegate>(weakSelf<HVideoViewerViewController>().lock()));
        addChildViewController(player_);
        videoArea_->addSubview(player_->view());
        player_->didMoveToParentViewController(this);
    }
    // Using the longer and shorter sides makes the frame independent of how the bounds report
    // orientation; for 375×667, full screen is 667×375 and otherwise 375×videoHeight_.
    const auto screen = view()->window() ? view()->window()->bounds().size : view()->bounds().size;
    const double longer = std::max(screen.width, screen.height), shorter = std::min(screen.width, screen.height);
    pickerArea_->setHidden(full);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(full, false);
    // The flag goes out as the notification's value, so whoever listens for it can hide or show
    // the status bar along with the navigation bar.
    platform::NotificationCenter::defaultCenter().post("SideslipViewControllerHideStatusBarNotification", Value(full));
    if (full)
        videoArea_->setFrame({0, 0, longer, shorter});
    else
        videoArea_->setFrame({0, 0, shorter, double(videoHeight_)});
    player_->view()->setFrame(videoArea_->bounds());
}

}  // namespace devices
