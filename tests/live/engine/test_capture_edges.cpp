// The two capture rigs at the edges: what the push camera and the clip
// recorder do with calls in the wrong state, twice in a row, or outside what
// the camera can do. Each case starts from a rig of its own on the synthetic
// camera (stepped by hand, so nothing is captured unless asked).

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include "../../support/TempSandbox.h"
#include "ClientFixture.h"
#include "live/engine/AVCamera.h"
#include "live/engine/AVFileRecorder.h"
#include "platform/foundation/Settings.h"

using namespace live::engine;
using platform::media::CaptureDevice;
using platform::media::CaptureSession;

namespace {

using Reports = std::vector<std::pair<int, int>>;

struct CameraReports : AVCameraDelegate {
    Reports preview;
    std::vector<std::string> errors;
    void avCameraPreviewStateDidChangeCallback(int n, int o) override { preview.emplace_back(n, o); }
    void avCameraErrorCallback(int, const std::string& message) override { errors.push_back(message); }
};

struct RecorderReports : AVFileRecorderDelegate {
    std::mutex m;
    Reports preview, record;
    std::vector<std::string> errors;
    void avFileRecorderPreviewStateDidChangeCallback(AVFileRecorder&, int n, int o) override {
        std::lock_guard lock(m);
        preview.emplace_back(n, o);
    }
    void avFileRecorderRecordStateDidChangeCallback(AVFileRecorder&, int n, int o) override {
        std::lock_guard lock(m);
        record.emplace_back(n, o);
    }
    void avFileRecorderErrorCallback(AVFileRecorder&, int, const std::string& message) override {
        std::lock_guard lock(m);
        errors.push_back(message);
    }
};

const Reports kStarted{{1, 0}, {2, 1}};

}  // namespace

class CaptureEdges : public enginetest::ManualClockTest {
protected:
    void SetUp() override {
        CaptureSession::setDefaultPacing(CaptureSession::Pacing::Manual);
        ManualClockTest::SetUp();
    }
    void TearDown() override {
        platform::settings::unset("CameraCount");
        ManualClockTest::TearDown();
        CaptureSession::setDefaultPacing(CaptureSession::Pacing::RealTime);
    }
    // What is queued on the rig's queue has run, and its reports have reached the main queue.
    static void drain(CaptureRig& rig) {
        if (rig.captureQueue()) rig.captureQueue()->sync([] {});
        if (rig.captureQueue()) rig.captureQueue()->sync([] {});
        settle();
    }
    static bool startPreview(CaptureRig& rig) {
        rig.startup();
        return pump([&] { return rig.previewState() == CaptureRig::kPreviewRunning; });
    }

    TempSandbox sandbox_;
};

// The push camera's capture session: twice started is one session, a stop
// without a start does nothing, an ISO outside the format's range changes
// nothing, and a flip needs two cameras.
TEST_F(CaptureEdges, ThePushCameraIgnoresWhatItCannotDo) {
    struct Case {
        const char* name;
        int cameras;
        std::function<void(AVCamera&)> act;
        std::function<void(AVCamera&, const CameraReports&)> check;
    };
    const Case cases[] = {
        {"startup twice", 2,
         [](AVCamera& c) {
             c.startup();
             c.startup();
             ASSERT_TRUE(pump([&] { return c.previewState() == AVCamera::kPreviewRunning; }));
         },
         [](AVCamera&, const CameraReports& r) { EXPECT_EQ(r.preview, kStarted); }},
        {"shutdown without startup", 2, [](AVCamera& c) { c.shutdown(); },
         [](AVCamera& c, const CameraReports& r) {
             EXPECT_TRUE(r.preview.empty());
             EXPECT_FALSE(c.session());
         }},
        {"ISO outside the format's range", 2,
         [](AVCamera& c) {
             ASSERT_TRUE(startPreview(c));
             c.setISOWithValue(c.maxISO() + 1);
             c.setISOWithValue(c.minISO() - 1);
         },
         [](AVCamera& c, const CameraReports&) {
             EXPECT_EQ(c.ISO(), 100);
             EXPECT_NE(c.videoCaptureDevice()->exposureMode(), CaptureDevice::ExposureModeCustom);
             // Inside the range it takes.
             c.setISOWithValue(c.minISO());
             drain(c);
             EXPECT_EQ(c.ISO(), c.minISO());
         }},
        {"flip with one camera", 1,
         [](AVCamera& c) {
             ASSERT_TRUE(startPreview(c));
             c.toggleCamera();
         },
         [](AVCamera& c, const CameraReports& r) {
             EXPECT_EQ(c.videoCaptureDevice()->position(), CaptureDevice::PositionBack);
             EXPECT_TRUE(r.errors.empty());
         }},
        {"flip with two cameras", 2,
         [](AVCamera& c) {
             ASSERT_TRUE(startPreview(c));
             c.toggleCamera();
         },
         [](AVCamera& c, const CameraReports&) {
             EXPECT_EQ(c.videoCaptureDevice()->position(), CaptureDevice::PositionFront);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::settings::set("CameraCount", platform::Value(c.cameras));
        auto reports = std::make_shared<CameraReports>();
        auto camera = AVCamera::create();
        camera->setDelegate(reports);
        c.act(*camera);
        drain(*camera);
        c.check(*camera, *reports);
        camera->shutdown();
    }
}

// The clip recorder: twice started is one session, a stop before any start
// does nothing, a second start of a recording is ignored, and a stop while no
// recording runs reports nothing.
TEST_F(CaptureEdges, TheClipRecorderIgnoresWhatItCannotDo) {
    struct Case {
        const char* name;
        std::function<void(AVFileRecorder&)> act;
        Reports preview, record;
    };
    const Case cases[] = {
        {"startup twice",
         [](AVFileRecorder& r) {
             r.startup();
             r.startup();
             ASSERT_TRUE(pump([&] { return r.previewState() == CaptureRig::kPreviewRunning; }));
         },
         kStarted,
         {}},
        {"shutdown without startup", [](AVFileRecorder& r) { r.shutdown(); }, {}, {}},
        {"startRecord twice",
         [](AVFileRecorder& r) {
             ASSERT_TRUE(startPreview(r));
             r.startRecord();
             r.startRecord();
         },
         kStarted,
         {{1, 0}, {2, 1}}},
        {"stopRecord while idle",
         [](AVFileRecorder& r) {
             ASSERT_TRUE(startPreview(r));
             r.stopRecord();
         },
         kStarted,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reports = std::make_shared<RecorderReports>();
        auto recorder = AVFileRecorder::create();
        recorder->setDelegate(reports);
        c.act(*recorder);
        drain(*recorder);
        {
            std::lock_guard lock(reports->m);
            EXPECT_EQ(reports->preview, c.preview);
            EXPECT_EQ(reports->record, c.record);
            EXPECT_TRUE(reports->errors.empty());
        }
        // Shut down as its screen would: a recording under way ends here.
        recorder->setDelegate({});
        recorder->shutdown();
        settle();
    }
}
