#pragma once
// The page of one broadcast: the video area (the owner's running broadcast: the
// cover with a play button that starts the push; anybody else's running one:
// the live player screen; an ended one: the replay screen, each with its bar,
// gestures and its own stop and restart around the background), the info bar
// with the title, begin time and the share, like, favourite and view counts,
// and the broadcast's chat room below, embedded through the chat container,
// whose delegate the page is (answering none of its messages). The record is
// the opener's own: likes and favourites change it in place, so the opener's
// list shows them. Landscape shows the video full screen; turning back to
// portrait brings the page back.
//
// Main thread only. Create with create(); the opener sets the item and itself
// as delegate (held weakly) before pushing it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "chat/screens/ChatViewController.h"
#include "live/engine/LiveParams.h"
#include "live/engine/screens/AVCameraViewController.h"
#include "live/screens/LiveMenuViewController.h"
#include "live/screens/PointViewController.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ViewController.h"

namespace app {
class SharedManager;
}
namespace chat {
class ChattingViewController;
}
namespace live::engine {
class AVLivePlayerViewController;
class AVReplayerViewController;
}  // namespace live::engine
namespace platform {
class ObserverSet;
}
namespace platform::ui {
class Button;
class ImageView;
class Label;
}  // namespace platform::ui
namespace ui {
class ProgressHud;
}

namespace live {

// The player screens the page embeds.
using LivePlayerScreen = engine::AVLivePlayerViewController;
using ReplayerScreen = engine::AVReplayerViewController;

class LivePlayViewControllerDelegate {
public:
    virtual ~LivePlayViewControllerDelegate() = default;
    virtual void didRefreshListViewCallback() {}
    virtual void didDeleteFavoriteCallback(const platform::Value& record) {}
};

class LivePlayViewController : public platform::ui::ViewController,
                               public LiveMenuViewControllerDelegate,
                               public PointViewControllerDelegate,
                               public engine::AVCameraViewControllerDelegate,
                               public chat::ChattingViewControllerDelegate {
public:
    static constexpr double kRequestTimeout = 10;
    static constexpr double kInfoHeight = 80;
    static constexpr double kStatusBarHeight = 20;
    static constexpr double kMessageShown = 1;
    static constexpr double kPopAfterFavoriteRemoved = 1.5;
    static constexpr const char* kMovieDurationAvailableNotification = "MPMovieDurationAvailableNotification";
    static constexpr const char* kWillRotateNotification =
        "SideslipViewControllerWillRotateToInterfaceOrientationNotification";
    static constexpr const char* kAllowsLandscapeNotification = "SideslipViewControllerAllowsLandscapeNotification";
    static constexpr const char* kHideStatusBarNotification = "SideslipViewControllerHideStatusBarNotification";

    LivePlayViewController();
    // A page on another session than the process's (a second user in tests).
    explicit LivePlayViewController(std::shared_ptr<app::SharedManager> sm);
    ~LivePlayViewController() override;
    static std::shared_ptr<LivePlayViewController> create() { return std::make_shared<LivePlayViewController>(); }

    const platform::Value& item() const { return item_; }
    void setItem(platform::Value item) { item_ = std::move(item); }
    std::shared_ptr<LivePlayViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LivePlayViewControllerDelegate> d) { delegate_ = std::move(d); }

    // ---- What the page holds (tests read them).
    double videoHeight() const { return videoHeight_; }
    bool isLiving() const { return isLiving_; }
    bool durationAvailable() const { return durationAvailable_; }
    bool isFullScreen() const { return fullScreen_; }
    const std::shared_ptr<LivePlayerScreen>& player() const { return player_; }
    const std::shared_ptr<ReplayerScreen>& replayer() const { return replayer_; }
    const std::shared_ptr<chat::ChattingViewController>& chattingVC() const { return chattingVC_; }
    const std::shared_ptr<LiveMenuViewController>& menuVC() const { return menuVC_; }
    const std::shared_ptr<PointViewController>& pointVC() const { return pointVC_; }
    // A mark list made by an owner of the page (none is made here); the marks
    // added and removed then show on it.
    void setPointVC(std::shared_ptr<PointViewController> points);
    const std::shared_ptr<engine::AVCameraViewController>& pushScreen() const { return pushScreen_; }
    const std::shared_ptr<::ui::ProgressHud>& hud() const { return hud_; }
    const std::shared_ptr<platform::ui::View>& videoView() const { return videoView_; }
    const std::shared_ptr<platform::ui::View>& infoView() const { return infoView_; }
    const std::shared_ptr<platform::ui::View>& contentView() const { return contentView_; }
    const std::shared_ptr<platform::ui::ImageView>& ivVideo() const { return ivVideo_; }
    const std::shared_ptr<platform::ui::Button>& playButton() const { return playButton_; }
    const std::shared_ptr<platform::ui::Button>& btnReturn() const { return btnReturn_; }
    const std::shared_ptr<platform::ui::Button>& btnFav() const { return btnFav_; }
    const std::shared_ptr<platform::ui::Button>& shareButton() const { return shareButton_; }
    const std::shared_ptr<platform::ui::Button>& praiseButton() const { return praiseButton_; }
    const std::shared_ptr<platform::ui::Button>& favoriteButton() const { return favoriteButton_; }
    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ui::Label>& praiseCountLabel() const { return praiseCountLabel_; }
    const std::shared_ptr<platform::ui::Label>& favoriteCountLabel() const { return favoriteCountLabel_; }
    const std::shared_ptr<platform::ui::Label>& shareCountLabel() const { return shareCountLabel_; }
    const std::shared_ptr<platform::ui::Label>& viewCountLabel() const { return viewCountLabel_; }

    // ---- Actions.
    void actionBack();
    void actionPlay();
    void actionShare();
    void actionFavorite();
    void actionPraise();
    void actionReport();
    void actionMenu();

    // ---- Operations.
    void createPlayer();
    void updateInfo();
    void getDeviceLiveAPI(const platform::Value& record);
    void getClientLiveAPI(const platform::Value& record);
    // False when a request of its kind still runs and nothing was sent.
    bool favorite(bool add);
    bool praise(bool add);
    void fullScreen(bool on);
    void hideReturnButton(bool hidden);
    void popViewControllerAnimated();
    void addPoint();
    void loadPoints();
    void favoritePointAdd(double seconds);

    // ---- AVCameraViewControllerDelegate: the push screen's cancel closes it.
    void avCameraViewControllerCancelCallback(engine::AVCameraViewController&) override;

    // ---- LiveMenuViewControllerDelegate, PointViewControllerDelegate.
    void menuViewControllerSelectedCallback(std::uint64_t option) override;
    void pointViewControllerDeleteRowCallback(const platform::Value& point, platform::ui::IndexPath ip) override;
    void pointViewControllerDidSelectedRowCallback(const platform::Value& point, platform::ui::IndexPath ip) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    const char* className() const override { return "LivePlayViewController"; }

private:
    void buildInfoBar();
    void showMessage(const std::string& text);
    void willRotate(const platform::Value& object);
    // One favourite or like request at a time.
    bool sendReaction(const char* command, bool add, bool isFavorite);
    // A live-API GET read the usual way: a refusal shows its Message.
    struct Request;
    void send(Request request);
    // The credentials with the page's LiveID.
    platform::Value liveFields() const;
    // The scheduling lookup (GetSS) before the push or the play.
    struct ScheduleLookup;
    void getSchedule(const platform::Value& record, ScheduleLookup lookup);

    platform::Value item_;
    std::weak_ptr<LivePlayViewControllerDelegate> delegate_;
    std::shared_ptr<app::SharedManager> sm_;
    double videoHeight_ = 0;
    bool isLiving_ = false;
    bool durationAvailable_ = false;
    bool fullScreen_ = false;
    bool favoriting_ = false, praising_ = false;
    std::shared_ptr<LivePlayerScreen> player_;
    std::shared_ptr<ReplayerScreen> replayer_;
    std::shared_ptr<chat::ChattingViewController> chattingVC_;
    std::shared_ptr<LiveMenuViewController> menuVC_;
    std::shared_ptr<PointViewController> pointVC_;
    std::shared_ptr<engine::AVCameraViewController> pushScreen_;
    std::shared_ptr<::ui::ProgressHud> hud_;
    std::unique_ptr<platform::ObserverSet> observers_;

    std::shared_ptr<platform::ui::View> videoView_, infoView_, contentView_;
    std::shared_ptr<platform::ui::ImageView> ivVideo_, viewCountImageView_;
    std::shared_ptr<platform::ui::Button> playButton_, btnReturn_, btnMenu_, btnFav_, shareButton_, praiseButton_,
        favoriteButton_, reportButton_;
    std::shared_ptr<platform::ui::Label> titleLabel_, creationLabel_, shareCountLabel_, praiseCountLabel_,
        favoriteCountLabel_, viewCountLabel_;
};

}  // namespace live
