#pragma once
// Internal to the headless walk (app/host/Walk*.cpp): the Walker, whose step
// groups live one file per tab (WalkMessagesTab, WalkLiveTab, WalkDiscoverTab)
// and one for what the drawer opens (WalkDrawer); Walk.cpp keeps the run, the
// waits, the step records and the sign-in, restart and sign-out steps.

#include <sched.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "app/host/ChatSamples.h"
#include "app/host/Walk.h"
#include "app/screens/AddressView.h"
#include "app/screens/AppDelegate.h"
#include "app/screens/FindViewController.h"
#include "app/screens/GuysViewController.h"
#include "app/screens/LiveViewController.h"
#include "app/screens/MainMessageViewController.h"
#include "app/screens/SideslipViewController.h"
#include "app/screens/SmsCodeFormViewController.h"
#include "app/screens/UserInfoViewController.h"
#include "chat/screens/ChattingViewController.h"
#include "core/AppServer.h"
#include "core/CommonHelper.h"
#include "core/HttpRequestManager.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "devices/screens/DeviceListViewController.h"
#include "devices/screens/HVideoViewerViewController.h"
#include "devices/screens/ListViewController.h"
#include "live/engine/AVCamera.h"
#include "live/engine/ReplayClient.h"
#include "live/engine/screens/AVCameraPreviewView.h"
#include "live/engine/screens/AVCameraViewController.h"
#include "live/engine/screens/AVFileRecorderViewController.h"
#include "live/engine/screens/AVLivePlayerViewController.h"
#include "live/engine/screens/AVLivePlayerWarpperViewController.h"
#include "live/engine/screens/AVReplayerProcessViewController.h"
#include "live/engine/screens/AVReplayerViewController.h"
#include "live/engine/screens/AVReplayerWarpperViewController.h"
#include "live/engine/screens/AVVideoPlayerViewController.h"
#include "live/screens/LiveAddViewController.h"
#include "live/screens/LivePlayViewController.h"
#include "live/screens/LiveViewControllerInternal.h"
#include "messages/screens/CheckViewController.h"
#include "messages/screens/CheckingListViewController.h"
#include "messages/screens/ClassMessageViewController.h"
#include "messages/screens/MainMenuViewController.h"
#include "messages/screens/MessageDetailViewController.h"
#include "messages/screens/MessagesView.h"
#include "messages/screens/ReplyViewController.h"
#include "net/TidalSocket.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ManualTimers.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/http/Http.h"
#include "platform/media/Image.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/GLView.h"
#include "platform/ui/InterfaceFiles.h"
#include "platform/ui/LaunchScreen.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TabBarButton.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TestDriverInput.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "posts/screens/BBSViewController.h"
#include "posts/screens/ContentViewController.h"
#include "posts/screens/MyPublicViewController.h"
#include "ui/ProgressHud.h"
#include "ui/TimeView.h"
#include "ui/WebImageCache.h"

namespace host::walk {

namespace pui = platform::ui;

class Walker {
public:
    explicit Walker(const WalkOptions& o) : options_(o) {}

    int run();

private:
    // What a step's line says beyond the picture: where its video shows (in the
    // picture's pixels), and why the screen is not there when it is not.
    struct Shot {
        std::shared_ptr<pui::View> video = nullptr;
        std::function<std::string()> whyNot = nullptr;
    };
    // A real-time screen's pictures over a wait: how many of the goal came, and
    // how many in its last seconds (a slow machine still delivers them, a broken
    // stream has stopped).
    struct PictureWait {
        static constexpr double kLately = 5;
        std::uint64_t pictures = 0, goal = 0, lately = 0;
        double seconds = 0;
        // Where the pictures stood at the end of the wait, stage by stage: each
        // stage's count and how many of them came in the last kLately seconds.
        struct Reached {
            std::string stage;
            std::uint64_t count = 0, lately = 0;
        };
        std::vector<Reached> pipeline;
    };
    // A stage the pictures of a real-time screen pass through, in order, with
    // the count of pictures that have passed it.
    struct Stage {
        std::string name;
        std::function<std::uint64_t()> count;
    };

    // ---- Walk.cpp: launch, sign-in, the tabs in turn, restart and sign-out; the
    // shared helpers (step records, waits, screens, the testbed)
    std::string picturePath(const std::string& name) const;
    void launchPicture();
    void launch();
    bool signIn();
    void signedInSteps();
    bool restartStep();
    void signedOutSteps();

    // Takes the picture when the screen is there; lists the step either way.
    bool step(const std::string& name, const std::string& what, const std::function<bool()>& ready);
    bool step(const std::string& name, const std::string& what, const std::function<bool()>& ready, const Shot& shot);
    bool note(const std::string& name, const std::string& what, const std::string& outcome);

    void waitForPictureLoads();
    bool waitFor(const std::function<bool()>& condition, double seconds = 15);
    bool waitTicking(const std::function<bool()>& condition, double seconds = 15);
    bool waitRealTime(const std::function<bool()>& condition, double seconds);
    static constexpr double kTurn = 0.004, kLongestTurn = 1.0;
    PictureWait waitForPictures(const std::function<std::uint64_t()>& count, std::uint64_t goal, double seconds,
                                const std::function<bool()>& also = nullptr, const std::vector<Stage>& stages = {});
    // The stages of a player's pictures from its socket to the screen.
    static std::vector<Stage> playerStages(const std::function<const live::engine::FrameClient*()>& client,
                                           const std::function<live::engine::AVVideoPlayerViewController*()>& player);
    // A broadcast's figure from a list the testbed's control port gives (`key`
    // summed over the list's entries for `liveId`). Asked in the background: the
    // main thread never waits on the testbed, as its players need every turn; the
    // figure is the last answer, asked again once it came.
    std::function<std::uint64_t()> controlFigure(const std::string& path, const std::string& list, std::int64_t liveId,
                                                 const std::string& key) const;
    static std::string shortfall(const std::string& got, const PictureWait& w);
    static std::string machineLoad();

    std::shared_ptr<app::SideslipViewController> drawer() const;
    std::shared_ptr<pui::TabBarController> tabs() const;
    std::shared_ptr<pui::NavigationController> frontNavigation() const;
    template <class T>
    std::shared_ptr<T> frontRoot() const {
        auto nav = frontNavigation();
        return nav && !nav->viewControllers().empty() ? std::dynamic_pointer_cast<T>(nav->viewControllers().front())
                                                      : nullptr;
    }
    bool typeInto(const std::shared_ptr<pui::TextField>& field, const std::string& text);
    static std::shared_ptr<pui::View> videoOf(const std::shared_ptr<live::engine::AVVideoPlayerViewController>& p);
    static std::shared_ptr<pui::View> videoOf(const std::shared_ptr<devices::PlayerViewController>& p);
    static std::uint64_t picturesDrawn(const std::shared_ptr<live::engine::AVVideoPlayerViewController>& p);
    platform::media::Image fetchImage(const std::string& url);
    platform::Value askServer(const std::string& address, platform::Value params);
    bool deliver(std::int64_t from, std::int64_t to, int type, const std::string& content, bool binary);

    // ---- WalkMessagesTab.cpp
    std::shared_ptr<app::MainMessageViewController> messageTab() const;
    void messageTabSteps();
    void postSteps();
    void cameraSteps();

    // ---- WalkLiveTab.cpp
    void liveTabSteps();
    void liveSteps();
    void engineSteps();
    std::optional<live::engine::LiveParams> liveParams(std::uint64_t id);

    // ---- WalkDiscoverTab.cpp
    void discoverTabSteps();
    void forumSteps();

    // ---- WalkDrawer.cpp: what the drawer and the contacts open
    void contactsSteps();
    void chatSteps();
    void favouritesSteps();

    WalkOptions options_;
    std::ofstream log_;
    std::set<std::string> noted_;
    std::shared_ptr<app::AppDelegate> delegate_;
    std::unique_ptr<pui::TestDriver> driver_;
};

}  // namespace host::walk
