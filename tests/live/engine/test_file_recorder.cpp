// The HD clip recorder with the synthetic camera stepped by hand: the clip is
// read by ffprobe, and a recording stopped before its first sample ends in an
// error with the record state back at 0.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "../../support/TempSandbox.h"
#include "ClientFixture.h"
#include "live/engine/AVFileRecorder.h"
#include "platform/dispatch/Dispatch.h"
#include "tests/support/Tools.h"

using namespace live::engine;
using platform::media::CaptureSession;

namespace {

struct RecorderEvents : AVFileRecorderDelegate {
    std::mutex m;
    std::vector<std::pair<int, int>> record;
    std::vector<std::string> errors, finished;
    void avFileRecorderRecordStateDidChangeCallback(AVFileRecorder&, int n, int o) override {
        std::lock_guard lock(m);
        record.emplace_back(n, o);
    }
    void avFileRecorderErrorCallback(AVFileRecorder&, int, const std::string& message) override {
        std::lock_guard lock(m);
        errors.push_back(message);
    }
    void avFileRecorderFinishedCallback(AVFileRecorder&, const std::string& path) override {
        std::lock_guard lock(m);
        finished.push_back(path);
    }
    std::size_t finishedCount() {
        std::lock_guard lock(m);
        return finished.size();
    }
    std::size_t recordCount() {
        std::lock_guard lock(m);
        return record.size();
    }
};

std::string run(const std::string& command) { return testsupport::commandOutput(command); }

}  // namespace

class FileRecorderTest : public enginetest::ManualClockTest {
protected:
    void SetUp() override {
        CaptureSession::setDefaultPacing(CaptureSession::Pacing::Manual);
        ManualClockTest::SetUp();
        recorder_ = AVFileRecorder::create();
        recorder_->setDelegate(events_);
        recorder_->startup();
        ASSERT_TRUE(pump([&] { return recorder_->previewState() == 2; }));
    }
    void TearDown() override {
        recorder_->shutdown();
        recorder_.reset();
        ManualClockTest::TearDown();
        CaptureSession::setDefaultPacing(CaptureSession::Pacing::RealTime);
    }

    // Camera pictures one at a time, each written before the next: the writer
    // drops what comes while its queue is full.
    void recordPictures(int n) {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(recorder_->session()->step());
            ASSERT_TRUE(pump([&] {
                std::size_t waiting = 0;
                recorder_->captureQueue()->sync([&] { waiting = recorder_->samplesAwaitingWriter(); });
                return waiting == 0;
            }));
        }
    }

    TempSandbox sandbox_;
    std::shared_ptr<RecorderEvents> events_ = std::make_shared<RecorderEvents>();
    std::shared_ptr<AVFileRecorder> recorder_;
};

TEST_F(FileRecorderTest, AClipIsH264At1280x720And25FramesWithMonoAACAt44100Hz) {
    recorder_->startRecord();
    ASSERT_TRUE(pump([&] { return recorder_->recordState() == 2; }));
    ASSERT_NO_FATAL_FAILURE(recordPictures(50));
    recorder_->stopRecord();
    // The last state change is told on its own, after the state itself.
    ASSERT_TRUE(pump([&] { return events_->finishedCount() == 1 && events_->recordCount() == 4; }, 20));
    EXPECT_EQ(recorder_->recordState(), 0);
    EXPECT_TRUE(events_->errors.empty());
    const std::string path = events_->finished[0];
    EXPECT_EQ(path, AVFileRecorder::tempFilePath());
    const std::string video = run(
        "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,r_frame_rate -of csv=p=0 '" +
        path + "'");
    EXPECT_EQ(video, "h264,1280,720,25/1\n");
    const std::string audio =
        run("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" +
            path + "'");
    EXPECT_EQ(audio, "aac,44100,1\n");
    // Every state of the recording was reported, 1 before 2.
    const std::vector<std::pair<int, int>> expected{{1, 0}, {2, 1}, {3, 2}, {0, 3}};
    EXPECT_EQ(events_->record, expected);
}

TEST_F(FileRecorderTest, StoppedBeforeItsFirstSampleTheRecordingEndsInAnErrorAndStateZero) {
    recorder_->startRecord();
    recorder_->startRecord();  // a second start while recording does nothing
    ASSERT_TRUE(pump([&] { return recorder_->recordState() == 2; }));
    recorder_->stopRecord();
    ASSERT_TRUE(pump([&] { return recorder_->recordState() == 0 && !events_->errors.empty(); }));
    EXPECT_EQ(events_->errors, std::vector<std::string>{AVFileRecorder::kRecordFailedText});
    EXPECT_EQ(events_->finishedCount(), 0u);
    recorder_->stopRecord();  // idle: nothing
    settle();
    EXPECT_EQ(events_->errors.size(), 1u);
    // The recorder records again afterwards.
    recorder_->startRecord();
    ASSERT_TRUE(pump([&] { return recorder_->recordState() == 2; }));
}

// The delegate is a screen whose views hold GL objects of the main thread: a
// screen let go while its clip is being reported on the writer's thread ends on
// the main thread all the same.
TEST_F(FileRecorderTest, ADelegateLetGoWhileItsClipIsReportedEndsOnTheMainThread) {
    struct Ending {
        std::mutex m;
        std::condition_variable cv;
        bool reported = false, letGo = false, ended = false, onMain = false;
    };
    struct Screen : AVFileRecorderDelegate {
        explicit Screen(Ending& shared) : e(shared) {}
        ~Screen() override {
            std::lock_guard lock(e.m);
            e.ended = true;
            e.onMain = platform::dispatch::isMainThread();
        }
        void avFileRecorderFinishedCallback(AVFileRecorder&, const std::string&) override {
            std::unique_lock lock(e.m);
            e.reported = true;
            e.cv.notify_all();
            e.cv.wait(lock, [&] { return e.letGo; });  // the main thread has let go meanwhile
        }
        Ending& e;
    };
    Ending ending;
    auto screen = std::make_shared<Screen>(ending);
    recorder_->setDelegate(screen);
    recorder_->startRecord();
    ASSERT_TRUE(pump([&] { return recorder_->recordState() == 2; }));
    ASSERT_NO_FATAL_FAILURE(recordPictures(5));
    recorder_->stopRecord();
    {
        std::unique_lock lock(ending.m);
        ASSERT_TRUE(ending.cv.wait_for(lock, std::chrono::seconds(20), [&] { return ending.reported; }));
    }
    screen.reset();
    {
        std::lock_guard lock(ending.m);
        ending.letGo = true;
        ending.cv.notify_all();
    }
    ASSERT_TRUE(pump(
        [&] {
            std::lock_guard lock(ending.m);
            return ending.ended;
        },
        20));
    EXPECT_TRUE(ending.onMain);
}

// The subject-area observer stays with the camera it was added to: after a
// flip, a change seen by the former camera does not refocus the one in use.
TEST_F(FileRecorderTest, AfterAFlipTheFormerCamerasSubjectChangeLeavesTheNewOneAlone) {
    using platform::media::CaptureDevice;
    auto drain = [&] {
        for (int i = 0; i < 3; ++i) recorder_->captureQueue()->sync([] {});
    };
    auto former = recorder_->videoCaptureDevice();
    ASSERT_TRUE(former);
    recorder_->setFocusWithMode(CaptureDevice::FocusModeAutoFocus, {0.2, 0.2}, false);
    drain();
    former->postSubjectAreaDidChange();
    drain();
    // Before the flip the change refocuses at the centre.
    EXPECT_EQ(former->focusMode(), CaptureDevice::FocusModeContinuousAutoFocus);
    EXPECT_EQ(former->focusPointOfInterest().x, 0.5);

    recorder_->toggleCamera();
    drain();
    auto current = recorder_->videoCaptureDevice();
    ASSERT_NE(current, former);
    recorder_->setFocusWithMode(CaptureDevice::FocusModeAutoFocus, {0.2, 0.2}, false);
    drain();
    former->postSubjectAreaDidChange();
    drain();
    EXPECT_EQ(current->focusMode(), CaptureDevice::FocusModeAutoFocus);
    EXPECT_EQ(current->focusPointOfInterest().x, 0.2);
}
