// The capture session in real time, as a person's camera runs it: its own thread
// makes the pictures at the camera's frame duration, each stamped with the
// capture clock, and stopping ends that thread. (The screens' tests step the
// session by hand.)

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Settings.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/CaptureStamp.h"

using namespace platform::media;

namespace {

// Keeps what the video output hands over, in order.
class Pictures : public CaptureOutputSampleBufferDelegate {
public:
    void captureOutputDidOutputSampleBuffer(CaptureOutput&, const SampleBufferRef& sample) override {
        std::lock_guard lock(m_);
        got_.push_back(sample);
        cv_.notify_all();
    }
    // Waits until there are `n`, or the time is up; answers what came.
    std::vector<SampleBufferRef> waitFor(std::size_t n, std::chrono::milliseconds limit) {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, limit, [&] { return got_.size() >= n; });
        return got_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<SampleBufferRef> got_;
};

// The stamped camera without an end, whatever the environment says.
struct StampedCamera {
    StampedCamera() {
        platform::settings::set("VideoCaptureSource", platform::Value("stamped"));
        platform::settings::set("CameraFrameLimit", platform::Value(0));
    }
    ~StampedCamera() {
        platform::settings::unset("VideoCaptureSource");
        platform::settings::unset("CameraFrameLimit");
    }
};

TEST(CaptureSessionRealTime, MakesStampedPicturesAtTheFrameDurationUntilStopped) {
    constexpr double kFrame = 0.04;
    constexpr std::size_t kCount = 50;
    StampedCamera stamped;
    CaptureSession::setDefaultPacing(CaptureSession::Pacing::RealTime);

    auto session = CaptureSession::create();
    auto camera = CaptureDevice::defaultDevice(CaptureDevice::MediaType::Video);
    ASSERT_TRUE(camera);
    ASSERT_TRUE(camera->lockForConfiguration());
    camera->setActiveMinFrameDuration(kFrame);
    camera->unlockForConfiguration();
    session->addInput(CaptureDeviceInput::create(camera));
    auto output = std::make_shared<CaptureOutput>(CaptureOutput::Kind::VideoData);
    auto pictures = std::make_shared<Pictures>();
    output->setSampleBufferDelegate(pictures, platform::dispatch::SerialQueue("capture-test"));
    session->addOutput(output);

    // The capture clock is the monotonic one.
    const double started = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    session->startRunning();
    // A loaded machine may be slow to deliver, never fast: two seconds of
    // pictures get twenty.
    const auto got = pictures->waitFor(kCount, std::chrono::seconds(20));
    ASSERT_GE(got.size(), kCount);

    // Each picture in turn, its stamp the number and the capture time it carries.
    // Paced from the start: none made before its time, whatever the load (a late
    // wake-up delays a picture and those after it catch up); a loop without
    // pacing, or at the default 33 ms, runs ahead.
    double earliest = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
        const SampleBuffer& p = *got[i];
        ASSERT_TRUE(p.isWholePicture()) << i;
        EXPECT_EQ(p.frameNumber, i);
        EXPECT_EQ(stamp::read(p.data.data(), p.width, p.width, p.height, 0), std::optional<std::uint32_t>(i));
        EXPECT_EQ(stamp::read(p.data.data(), p.width, p.width, p.height, 1),
                  std::optional<std::uint32_t>(std::uint32_t(std::llround(p.pts.seconds() * 1000.0))))
            << i;
        earliest = std::min(earliest, p.pts.seconds() - started - double(i) * kFrame);
    }
    EXPECT_GE(earliest, -0.001) << "a picture came before its time";

    // Stopping ends the camera's thread: stopRunning() comes back, and no picture
    // follows, however long a frame waits.
    std::promise<void> stop;
    auto stopped = stop.get_future();
    // Left behind, not waited for, if it hangs.
    std::thread([session, stop = std::move(stop)]() mutable {
        session->stopRunning();
        stop.set_value();
    }).detach();
    ASSERT_TRUE(stopped.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
        << "the camera's thread never ends";
    EXPECT_FALSE(session->isRunning());
    const std::uint32_t captured = session->picturesCaptured();
    const std::size_t delivered = pictures->waitFor(captured, std::chrono::seconds(10)).size();
    EXPECT_EQ(delivered, captured);
    EXPECT_EQ(pictures->waitFor(captured + 1, std::chrono::milliseconds(std::lround(5 * kFrame * 1000))).size(),
              captured);
    EXPECT_EQ(session->picturesCaptured(), captured);
}

}  // namespace
