// The push client against the testbed's broadcast servers on loopback: the
// synthetic camera stepped by hand (manual pacing), the frames read back by
// the media server and played by the live player on a manual clock; the
// failures' states and texts; congestion; timestamp continuation.

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "ClientFixture.h"
#include "live/engine/AVCamera.h"
#include "live/engine/AudioUnitPlayer.h"
#include "live/engine/LivePlayClient.h"
#include "live/engine/MediaFrame.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/live/engine/PushSupport.h"
#include "testbed/AppServer.h"
#include "testbed/MediaClips.h"
#include "testbed/MediaServer.h"
#include "testbed/SchedulingServer.h"
#include "testbed/School.h"
#include "../../support/TempSandbox.h"

using namespace live::engine;
using platform::media::CaptureSession;

namespace {

struct CameraEvents : AVCameraDelegate, AVCameraDataSource {
    std::mutex m;
    std::optional<LiveParams> params;
    std::vector<std::pair<int, int>> live, network, preview;
    std::vector<std::string> errors;
    std::vector<ServerAddress> servers;
    int focus = 0;
    std::optional<LiveParams> avCameraLiveParams() override { return params; }
    void avCameraErrorCallback(int, const std::string& message) override { errors.push_back(message); }
    void avCameraLiveStateDidChangeCallback(int n, int o) override { live.emplace_back(n, o); }
    void avCameraNetworkStateDidChangeCallback(int n, int o) override { network.emplace_back(n, o); }
    void avCameraPreviewStateDidChangeCallback(int n, int o) override { preview.emplace_back(n, o); }
    void avCameraAdjustingFocusCallback() override { ++focus; }
    void avCameraGetMSCallback(const ServerAddress& s) override {
        std::lock_guard lock(m);
        servers.push_back(s);
    }
};

constexpr std::int64_t kLookupID = 1003;  // found through GetMS
constexpr std::int64_t kDirectID = 160;   // the scheduling server is its media server

}  // namespace

class PushClientTest : public enginetest::ManualClockTest {
protected:
    void SetUp() override {
        testbed::media::quietMediaLogs();
        CaptureSession::setDefaultPacing(CaptureSession::Pacing::Manual);
        testbed::AppServer::Options o;
        o.dataDir = sandbox_ / "bed";
        o.log = false;
        app_ = std::make_unique<testbed::AppServer>(o);
        ASSERT_GT(app_->start(0), 0) << app_->error();
        auto broadcast = [this](std::int64_t id) { return app_->school().broadcast(id); };
        media_ = std::make_unique<testbed::MediaServer>(
            testbed::MediaServer::Options{broadcast, "", sandbox_ / "pushed", false});
        ASSERT_GT(media_->start(0), 0);
        testbed::SchedulingServer::Options s;
        s.broadcast = broadcast;
        s.mediaPort = media_->port();
        scheduling_ = std::make_unique<testbed::SchedulingServer>(s);
        ASSERT_GT(scheduling_->start(0), 0);
        app_->setLiveServers({"127.0.0.1", scheduling_->port(), media_->port(), 0});
        ManualClockTest::SetUp();
        events_ = std::make_shared<CameraEvents>();
        events_->params = params(kLookupID);
        ASSERT_TRUE(events_->params);
        camera_ = AVCamera::create();
        camera_->setDelegate(events_);
        camera_->setDataSource(events_);
    }
    void TearDown() override {
        if (camera_) camera_->shutdown();
        camera_.reset();
        ManualClockTest::TearDown();
        scheduling_.reset();
        media_.reset();
        app_.reset();
        CaptureSession::setDefaultPacing(CaptureSession::Pacing::RealTime);
    }

    std::optional<LiveParams> params(std::int64_t id) {
        httplib::Client c("127.0.0.1", app_->port());
        auto res = c.Get("/LiveAPI/Client/GetSS?ClientType=1&LiveID=" + std::to_string(id));
        if (!res || res->status != 200) return std::nullopt;
        return LiveParams::fromSchedulingReply(platform::json::parse(res->body), std::uint64_t(id));
    }

    void preview() {
        camera_->startup();
        ASSERT_TRUE(pump([&] { return camera_->previewState() == AVCamera::kPreviewRunning; }));
    }
    void goLive() {
        camera_->startLive();
        ASSERT_TRUE(pump([&] { return camera_->liveState() == AVCamera::kLiveRunning; }, 10));
    }
    testbed::MediaServer::PushSession lastPush() {
        auto all = media_->pushSessions();
        return all.empty() ? testbed::MediaServer::PushSession{} : all.back();
    }
    // Steps the camera, each picture once the one before it has reached the
    // server (a frame leaves when the next picture's first unit is read).
    void pushPictures(int count) {
        for (int i = 0; i < count; ++i) {
            const auto before = lastPush().videoFrames;
            ASSERT_TRUE(camera_->session()->step());
            if (pushed_++ == 0) continue;
            ASSERT_TRUE(pump([&] { return lastPush().videoFrames > before || !events_->errors.empty(); }, 10))
                << "picture " << pushed_;
        }
    }

    TempSandbox sandbox_;
    std::unique_ptr<testbed::AppServer> app_;
    std::unique_ptr<testbed::MediaServer> media_;
    std::unique_ptr<testbed::SchedulingServer> scheduling_;
    std::shared_ptr<CameraEvents> events_;
    std::shared_ptr<AVCamera> camera_;
    int pushed_ = 0;
};

TEST_F(PushClientTest, APushIsPlayedByAViewerFrameByFrameWithTheCaptureTimesAsPts) {
    auto audio = std::make_shared<AudioUnitPlayer>(AudioUnitPlayer::Output::Manual);
    auto viewer = LivePlayClient::create(audio);
    auto renderer = std::make_shared<enginetest::RecordingRenderer>();
    viewer->setRenderer(renderer);
    viewer->setLiveParams(params(kLookupID));
    viewer->load();
    ASSERT_TRUE(viewer->play());
    ASSERT_TRUE(pump([&] { return media_->viewerCount(kLookupID) == 1; }));

    preview();
    goLive();
    ASSERT_EQ(events_->servers.size(), 1u);
    EXPECT_EQ(events_->servers[0].port, media_->port());
    constexpr int kPictures = 40;
    pushPictures(kPictures);
    ASSERT_TRUE(pump([&] { return lastPush().videoFrames >= kPictures - 1 && lastPush().audioFrames > 40; }));
    const auto push = lastPush();
    EXPECT_TRUE(push.videoPtsInOrder);
    EXPECT_TRUE(push.audioPtsInOrder);
    EXPECT_EQ(push.width, 1280);
    EXPECT_EQ(push.fps, 25);
    EXPECT_EQ(push.firstVideoPts, 1000000000u);  // the first picture's capture time
    EXPECT_GE(push.firstAudioPts, push.firstVideoPts);

    // The viewer gets every frame, in order, each with its capture time.
    ASSERT_TRUE(pump([&] { return viewer->pacer().videoCount() + renderer->pts.size() >= std::size_t(kPictures - 1); }));
    ASSERT_TRUE(advanceUntil([&] { return renderer->pts.size() >= std::size_t(kPictures - 1); }, 5));
    for (std::size_t i = 0; i < renderer->pts.size(); ++i)
        EXPECT_EQ(renderer->pts[i], 1000000000u + 40000u * i) << "frame " << i;

    // On the wire: the first frame is a key frame with SPS and PPS and no SEI.
    std::ifstream in(push.videoFile, std::ios::binary);
    const platform::Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto units = pushtest::nalUnits(stream);
    ASSERT_GE(units.size(), 3u);
    EXPECT_EQ(units[0][0] & 0x1F, 7);
    EXPECT_EQ(units[1][0] & 0x1F, 8);
    EXPECT_EQ(units[2][0] & 0x1F, 5);
    for (const auto& u : units) EXPECT_NE(u[0] & 0x1F, 6);
    viewer->stop();
}
