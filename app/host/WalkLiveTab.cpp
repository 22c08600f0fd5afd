// The walk's live tab: its types, type list and form; a running broadcast's
// page and a replay; the push screen, the clip recorder, the live player and a
// replay seek.

#include "app/host/WalkInternal.h"

namespace host::walk {

// The live engine's own screens, presented over the drawer: the push screen
// pushing with its mini player, the clip recorder recording, the full-screen
// live player with its bar, the replay screen with the seek overlay.
std::optional<live::engine::LiveParams> Walker::liveParams(std::uint64_t id) {
    namespace http = platform::http;
    http::Request r;
    r.url = app::AppServerBase() + "/LiveAPI/Client/GetSS?ClientType=1&LiveID=" + std::to_string(id);
    r.timeout = 10;
    bool done = false;
    std::optional<live::engine::LiveParams> params;
    r.completion = [&](const http::Response& response) {
        if (response.ok() && response.status == 200)
            params = live::engine::LiveParams::fromSchedulingReply(platform::json::parse(response.body), id);
        done = true;
    };
    http::send(std::move(r));
    platform::dispatch::runUntil([&] { return done; }, 15);
    return params;
}

namespace {
// The broadcast the walk pushes (a direct id: no media-server lookup).
constexpr std::int64_t kPushedLive = 160;
}  // namespace

void Walker::engineSteps() {
    auto root = delegate_->window()->rootViewController();
    auto close = [&] {
        root->dismissViewControllerAnimated(false);
        pui::Application::shared().rotateDevice(pui::InterfaceOrientation::Portrait);
        driver_->advance(1);
    };
    // The players turn with the phone: watched held sideways.
    auto sideways = [&] {
        pui::Application::shared().rotateDevice(pui::InterfaceOrientation::LandscapeRight);
        driver_->advance(1);
    };
    namespace engine = live::engine;

    auto push = engine::AVCameraViewController::create();
    push->setLiveParams(liveParams(kPushedLive));
    if (push->liveParams()) {
        root->presentViewController(push, false);
        const bool cameraOn =
            waitRealTime([&] { return push->avCamera()->previewState() == engine::AVCamera::kPreviewRunning; }, 10);
        driver_->tap(*push->startButton());
        const bool pushing =
            waitRealTime([&] { return push->avCamera()->liveState() == engine::AVCamera::kLiveRunning; }, 10);
        // The preview is offered after a while on the screen's own clock: a
        // starved machine takes longer to get there, a fault not at all.
        const auto previewShown = [&] { return driver_->isVisible(*push->serverPreviewButton()); };
        waitRealTime(
            [&] {
                return previewShown() || push->avCamera()->liveState() != engine::AVCamera::kLiveRunning ||
                       push->timingSeconds() > engine::AVCameraViewController::kServerPreviewAfter + 1;
            },
            60);
        const bool previewOffered = previewShown();
        if (previewOffered) driver_->tap(*push->serverPreviewButton());
        auto mini = [&] { return push->player() ? push->player()->videoPlayer() : nullptr; };
        auto miniPictures = [&] { return picturesDrawn(mini()); };
        // From the camera through the encoder and the testbed's media server to
        // the mini player's screen.
        auto camera = push->avCamera();
        std::vector<Stage> stages{
            {"captured", [camera] { return camera->pictureCounts().captured; }},
            {"taken by the encoder", [camera] { return camera->pictureCounts().encoding; }},
            {"read back encoded", [camera] { return camera->pictureCounts().encoded; }},
            {"sent", [camera] { return camera->pictureCounts().sent; }},
            {"received by the media server",
             controlFigure("/control/live/pushes", "pushes", kPushedLive, "videoFrames")},
            {"relayed", controlFigure("/control/live/broadcasts", "broadcasts", kPushedLive, "videoFramesRelayed")}};
        for (auto& stage : playerStages(
                 [&]() -> const engine::FrameClient* {
                     return push->player() ? push->player()->client().get() : nullptr;
                 },
                 [&] { return mini().get(); }))
            stages.push_back(std::move(stage));
        const PictureWait wait = waitForPictures(
            miniPictures, 10, 20, [&] { return push->timingSeconds() >= 4; }, stages);
        // Where the screen stood: the push, its clock, the preview and any failure shown.
        auto pushState = [&] {
            const std::string error = push->avCamera()->lastError();
            std::string text = std::string("; the push ") +
                               (push->avCamera()->liveState() == engine::AVCamera::kLiveRunning ? "live" : "ended") +
                               " at " + std::to_string(push->timingSeconds()) + " s on its clock" +
                               (error.empty() ? std::string() : ", its last error \"" + error + "\"");
            const auto player = push->player() ? push->player()->client() : nullptr;
            if (!previewOffered || !player) return text + ", its preview not offered";
            text += std::string(", its preview ") +
                    (player->playState() == engine::LivePlayClient::kPlaying ? "playing" : "stopped");
            if (const auto& socket = player->socket()) {
                long tag = -1;
                std::uint64_t done = 0, total = 0;
                socket->progressOfReadReturningTag(&tag, &done, &total);
                text += ", its socket " + std::string(socket->isConnected() ? "connected" : "not connected") +
                        ", reading tag " + std::to_string(tag) + " (" + std::to_string(done) + " of " +
                        std::to_string(total) + " bytes)";
            }
            return text;
        };
        step("09f-push-screen", "live engine: the push screen pushing, its mini player playing it back",
             [&] { return miniPictures() >= 10; },
             {videoOf(mini()), [&] {
                  return !cameraOn  ? std::string("opened, its camera did not start")
                         : !pushing ? std::string("opened, parameters received, the push did not start")
                                    : shortfall("parameters received", wait) + pushState();
              }});
        waitRealTime([&] { return push->startButton()->isEnabled(); }, 3);
        driver_->tap(*push->startButton());
        waitRealTime([&] { return push->avCamera()->liveState() == engine::AVCamera::kLiveIdle; }, 5);
        close();
    } else {
        note("09f-push-screen", "push screen", "skipped: no parameters received for the broadcast");
    }
    push.reset();

    auto recorder = engine::AVFileRecorderViewController::create();
    recorder->setVideoMaximumDuration(60);
    root->presentViewController(recorder, false);
    const bool cameraOn = waitRealTime([&] { return recorder->avRecorder()->previewState() == 2; }, 10);
    driver_->tap(*recorder->recordButton());
    // The camera's pictures shown while recording.
    const std::uint64_t shownBefore = recorder->previewView()->picturesShown();
    auto shown = [&] { return recorder->previewView()->picturesShown() - shownBefore; };
    auto rig = recorder->avRecorder();
    const PictureWait recording = waitForPictures(
        shown, 25, 10, [&] { return recorder->recordedSeconds() >= 3; },
        {{"captured", [rig]() -> std::uint64_t { return rig->session() ? rig->session()->picturesCaptured() : 0; }},
         {"shown", shown}});
    step("09g-clip-recorder", "live engine: the HD clip recorder recording",
         [&] { return recorder->isRecording() && shown() >= 25; },
         {recorder->previewView(), [&] {
              return !cameraOn                  ? std::string("opened, its camera did not start")
                     : !recorder->isRecording() ? std::string("opened, camera started, the recording did not start")
                                                : shortfall("camera started", recording);
          }});
    recorder->cancel();
    close();
    recorder.reset();

    auto player = engine::AVLivePlayerViewController::create();
    player->setLiveParams(liveParams(1001));
    root->presentViewController(player, false);
    sideways();
    auto live = [&] { return player->livePlayerWarrper()->videoPlayer(); };
    auto livePictures = [&] { return picturesDrawn(live()); };
    const PictureWait playing = waitForPictures(
        livePictures, 25, 20, nullptr,
        playerStages([&] { return player->livePlayerWarrper()->client().get(); }, [&] { return live().get(); }));
    auto liveWhyNot = [&] {
        return player->liveParams() ? shortfall("parameters received", playing)
                                    : std::string("opened, no parameters received");
    };
    step("09h-live-player", "live engine: the live player playing, its bar shown", [&] { return livePictures() >= 25; },
         {videoOf(live()), liveWhyNot});
    close();
    player.reset();

    auto replay = engine::AVReplayerViewController::create();
    replay->setVideoID(1002);
    replay->setUrlForGetRS(
        engine::ReplayClient::getRSUrl(app::AppServerBase(), options_.account, options_.password, 1002));
    root->presentViewController(replay, false);
    sideways();
    auto replayed = [&] { return replay->replayerWarpper()->videoPlayer(); };
    auto replayPictures = [&] { return picturesDrawn(replayed()); };
    const PictureWait replaying = waitForPictures(
        replayPictures, 50, 20, nullptr,
        playerStages([&] { return replay->replayerWarpper()->client().get(); }, [&] { return replayed().get(); }));
    // A finger moving right over the picture: the overlay shows where the seek goes.
    const auto bounds = delegate_->window()->bounds();
    const pui::Point from{bounds.midX() - 60, bounds.midY() - 20};
    auto finger = driver_->touchDown(from);
    for (int i = 1; i <= 6; ++i) {
        driver_->advance(0.05);
        driver_->touchMove(finger, {from.x + 5.0 * i, from.y});
    }
    auto overlaid = [&] { return driver_->isVisible(*replay->replayerProcess()->view()); };
    step("09i-replay-seek", "live engine: the replay screen, a pan seeking with its overlay",
         [&] { return replayPictures() >= 50 && overlaid(); },
         {videoOf(replayed()), [&] {
              if (!replay->replayerWarpper()->recordParams()) return std::string("opened, no parameters received");
              if (replayPictures() < 50) return shortfall("parameters received", replaying);
              return std::string("opened, parameters received, the seek overlay did not show");
          }});
    driver_->touchUp(finger);
    replay->stop();
    close();
    replay.reset();
}

// The live tab's type grid, the list of its first type and the broadcast form.
void Walker::liveTabSteps() {
    auto live = frontRoot<app::LiveViewController>();
    auto nav = frontNavigation();
    if (!live || !nav) {
        note("04a-live-types", "live tab: the type grid", "skipped: no live tab");
        return;
    }
    live->actionFindAll();
    step("04a-live-types", "live tab: the grid of live types",
         [&] { return !live->collectionViewType()->isHidden() && live->grid()->liveTypeList().count() > 0; });
    if (live->grid()->liveTypeList().count() > 0) {
        live->grid()->openType(live->grid()->liveTypeList().at(0));
        std::shared_ptr<live::LiveViewControllerInternal> list;
        waitTicking([&] {
            list = std::dynamic_pointer_cast<live::LiveViewControllerInternal>(nav->topViewController());
            return list && list->panel() && list->panel()->client()->bInit() && !list->hud()->isShowing();
        });
        step("04b-live-type-list", "live tab: the broadcasts of one type",
             [&] { return list && list->panel()->client()->bInit(); });
        nav->popToRootViewControllerAnimated(false);
        driver_->advance(0.5);
    }
    live->actionFindAll();
    // The form as a teacher opens it: a new broadcast with its title typed
    // and its times picked.
    auto form = live::LiveAddViewController::create();
    form->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(form, false);
    waitFor([&] { return form->liveTypeListUsable().isArray() && !form->hud()->isShowing(); });
    if (auto field = form->tfTitle()) {
        field->setText("期中家长会");
        form->didSelectRowAtIndexPath(*form->tableView(), pui::IndexPath::forRow(1, 0));
        if (form->beginTimeView()) form->beginTimeView()->setHidden(true);
        form->didSelectRowAtIndexPath(*form->tableView(), pui::IndexPath::forRow(2, 0));
        if (form->endTimeView()) form->endTimeView()->setHidden(true);
        if (form->liveTypeListUsable().count() > 1)
            form->pickerViewController(*form->liveTypePicker(),
                                       platform::Value::array({form->liveTypeListUsable().at(1)}));
        driver_->advance(0.5);
    }
    step("04c-live-form", "live tab: the form of a new broadcast", [&] { return nav->topViewController() == form; });
    nav->popToRootViewControllerAnimated(false);
    driver_->advance(0.5);
}

// The live tab's list: a running broadcast's page playing with its chat
// room (a message sent), then an ended one replaying. The pages play from the
// testbed's servers, so their waits keep real time.
void Walker::liveSteps() {
    if (auto nav = frontNavigation()) nav->popToRootViewControllerAnimated(false);
    driver_->advance(1);
    auto buttons = driver_->findAllOfType<pui::TabBarButton>();
    if (buttons.size() < 2) {
        note("09d-live-page", "live page", "skipped: no live tab");
        note("09e-live-replay", "live replay", "skipped: no live tab");
        return;
    }
    driver_->tap(*buttons[1]);
    // The list and the page wait on the testbed's replies: a loaded two-core
    // machine running other tests beside the walk has taken over 15 s for them.
    // The tab asks for newer broadcasts each time it shows, and that reply
    // reloads the list: a reload between the finger's down and up drops the row
    // it went down on, and the tap with it. As a person would, the walk taps a
    // row once the list has its reply.
    auto tab = frontRoot<app::LiveViewController>();
    auto open = [&](const char* title) -> std::shared_ptr<live::LivePlayViewController> {
        waitRealTime(
            [&] { return driver_->findByText(title) != nullptr && (!tab || !tab->listClient()->isGetLiveList()); }, 60);
        auto row = driver_->findByText(title);
        if (!row) return nullptr;
        driver_->tap(*row);
        waitRealTime(
            [&] {
                auto nav = frontNavigation();
                return nav && std::dynamic_pointer_cast<live::LivePlayViewController>(nav->topViewController());
            },
            60);
        auto nav = frontNavigation();
        return nav ? std::dynamic_pointer_cast<live::LivePlayViewController>(nav->topViewController()) : nullptr;
    };
    auto back = [&] {
        if (auto nav = frontNavigation()) nav->popViewControllerAnimated(false);
        driver_->advance(0.5);
    };
    // The testbed makes a broadcast's clip at its first viewer: slow on a busy
    // machine, so the first ten pictures get a minute.
    constexpr std::uint64_t kPictures = 10;
    constexpr double kWait = 60;
    if (auto page = open("一年级二班公开课")) {
        auto video = [&] { return page->player() ? page->player()->videoPlayer() : nullptr; };
        auto pictures = [&] { return picturesDrawn(video()); };
        const PictureWait wait = waitForPictures(
            pictures, kPictures, kWait, nullptr,
            playerStages(
                [&]() -> const live::engine::FrameClient* {
                    return page->player() ? page->player()->livePlayerWarrper()->client().get() : nullptr;
                },
                [&] { return video().get(); }));
        if (auto chatVC = page->chattingVC()->chatVC()) {
            waitRealTime([&] { return chatVC->session()->isLoggedIn() && !chatVC->hud()->isShowing(); }, 15);
            const std::size_t before = chatVC->messageFrameBuffer().size();
            if (auto field = chatVC->tfInput()) {
                driver_->tap(*field);
                if (pui::typeText(*driver_, "老师好，画面很清楚！") && pui::pressReturn(*driver_))
                    waitRealTime([&] { return chatVC->messageFrameBuffer().size() > before; }, 15);
            }
            chatVC->dismissKeyBoard();
        }
        step("09d-live-page", "live tab: a running broadcast's page playing, its chat room below",
             [&] { return pictures() >= kPictures; }, {videoOf(video()), [&] {
                                                           return page->player() && page->player()->liveParams()
                                                                      ? shortfall("parameters received", wait)
                                                                      : std::string("opened, no parameters received");
                                                       }});
        back();
    } else {
        note("09d-live-page", "live page", "skipped: the screen did not open");
    }
    if (auto page = open("秋季运动会开幕式")) {
        auto video = [&] { return page->replayer() ? page->replayer()->videoPlayer() : nullptr; };
        auto pictures = [&] { return picturesDrawn(video()); };
        const PictureWait wait = waitForPictures(
            pictures, kPictures, kWait, nullptr,
            playerStages(
                [&]() -> const live::engine::FrameClient* {
                    return page->replayer() ? page->replayer()->replayerWarpper()->client().get() : nullptr;
                },
                [&] { return video().get(); }));
        step("09e-live-replay", "live tab: an ended broadcast replaying", [&] { return pictures() >= kPictures; },
             {videoOf(video()), [&] {
                  return page->replayer() && page->replayer()->replayerWarpper()->recordParams()
                             ? shortfall("parameters received", wait)
                             : std::string("opened, no parameters received");
              }});
        back();
    } else {
        note("09e-live-replay", "live replay", "skipped: the screen did not open");
    }
    driver_->tap(*buttons[0]);
    driver_->advance(1);
}

}  // namespace host::walk
