// Recordings on a full or failing disk: the device camera's recording (as the
// device player drives it, then saved to the album), the HD clip recorder, and
// the push's encoder with its growing capture files. A disk full from the
// start, one that fills part way and a write refused part way each end the
// recording with its failure, never as a finished or saved one; nothing broken
// is left at the recording's path, no descriptor stays open on it, the
// recordings made before stay whole (judged by ffprobe), and the same recorder
// records again once the disk has room.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "devices/MP4Writer.h"
#include "live/engine/AVFileRecorder.h"
#include "live/engine/HWEncoder.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Settings.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/PhotoLibrary.h"
#include "testbed/MediaClips.h"
#include "tests/live/engine/ClientFixture.h"
#include "tests/live/engine/PushSupport.h"
#include "tests/support/DiskFaults.h"
#include "tests/support/TempSandbox.h"

namespace {

namespace fs = std::filesystem;

// Descriptors of this process open on files whose path contains `pattern`.
int openOn(const std::string& pattern) {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = fs::read_symlink(e.path(), ec);
        n += !ec && target.string().find(pattern) != std::string::npos;
    }
    return n;
}

struct FaultCase {
    const char* name;
    diskfaults::Fault fault;
};

// How a recording meets the disk: full before its first byte, full once
// `partWay` bytes are in, or a write the device refuses from there on.
std::vector<FaultCase> recordingFaults(const std::string& pattern, long long partWay) {
    return {
        {"full from the start", {.pathContains = pattern, .bytesAllowed = 0}},
        {"full part way", {.pathContains = pattern, .bytesAllowed = partWay}},
        {"an I/O error part way", {.pathContains = pattern, .bytesAllowed = partWay, .writeErrno = EIO}},
    };
}

std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// What the device player hears from its writer; like the player, it stops
// recording at the first error.
struct PlayerSide : devices::MP4WriterDelegate {
    bool recording = false;
    std::vector<std::string> events;
    void beginWriteCallback(const std::string& text) override {
        recording = true;
        events.push_back("begin " + text);
    }
    void saveVideoCallback(const std::string& text) override { events.push_back("saved " + text); }
    void errorCallback(std::int64_t code, const std::string& message) override {
        recording = false;
        events.push_back("error " + std::to_string(code) + " " + message);
    }
};

class DeviceRecordingDiskFaults : public ::testing::Test {
protected:
    void SetUp() override {
        static testbed::media::ClipCache cache(TESTBED_MEDIA_CACHE);
        clip_ = cache.h264({640, 360, 25, 100, 25});
        ASSERT_TRUE(clip_);
        writer_.setDelegate(player_);
    }
    void TearDown() override { diskfaults::disarm(); }

    // One recording as the player makes it: begun, the clip's frames while it
    // records, closed; saved when the close wrote a whole file.
    void record() {
        player_->events.clear();
        if (!writer_.beginWrite()) return;
        for (const auto& f : clip_->frames) {
            if (!player_->recording) break;
            writer_.writeFrame(f.key ? 10 : 9, bytesOf(f.bytes));
        }
        if (!player_->recording) return;
        player_->recording = false;
        if (writer_.endWrite()) writer_.saveVideo();
    }
    // The album's videos, by name.
    static std::vector<std::string> album() {
        std::vector<std::string> out;
        std::error_code ec;
        const fs::path dir = fs::path(platform::media::PhotoLibrary::defaultRoot()) / "Saved Photos";
        for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The album's completion comes on the main queue.
    bool settled() {
        return platform::dispatch::runUntil(
            [&] {
                return !player_->events.empty() &&
                       (player_->events.back().starts_with("saved") || player_->events.back().starts_with("error"));
            },
            10);
    }

    TempSandbox sandbox_;
    std::shared_ptr<const testbed::media::H264Clip> clip_;
    std::shared_ptr<PlayerSide> player_ = std::make_shared<PlayerSide>();
    devices::MP4Writer writer_;
};

TEST_F(DeviceRecordingDiskFaults, AFailedWriteIsNoSavedRecordingAndTheAlbumStaysWhole) {
    record();
    ASSERT_TRUE(settled());
    ASSERT_EQ(player_->events.back(), "saved 已经成功将录像保存到相册.");
    const auto saved = album();
    ASSERT_EQ(saved.size(), 1u);
    const std::string earlier = (fs::path(platform::media::PhotoLibrary::defaultRoot()) / "Saved Photos" / saved[0]);
    const std::string earlierBytes = diskfaults::fileBytes(earlier);
    ASSERT_EQ(diskfaults::videoFramesRead(earlier), "100\n");
    const auto whole = (long long)earlierBytes.size();

    auto cases = recordingFaults(devices::MP4Writer::kFileName, whole / 2);
    // The moov box goes last: a disk that fills while the file is closed.
    cases.push_back({"full at the close", {.pathContains = devices::MP4Writer::kFileName, .bytesAllowed = whole - 64}});
    // The recording is whole; its copy into the album meets the full disk.
    cases.push_back({"the album's disk full", {.pathContains = "Saved Photos", .bytesAllowed = whole / 2}});
    cases.push_back(
        {"the album's disk refuses", {.pathContains = "Saved Photos", .bytesAllowed = 0, .writeErrno = EIO}});
    for (const auto& c : cases) {
        {
            diskfaults::Scoped fault(c.fault);
            record();
            ASSERT_TRUE(settled()) << c.name;
            EXPECT_GT(diskfaults::refusals(), 0) << c.name << ": the fault was never met";
        }
        const std::string code = c.fault.pathContains == "Saved Photos" ? "800" : "702";
        EXPECT_EQ(player_->events.back(), "error " + code + " 保存录像文件失败,请再试.") << c.name;
        for (const auto& e : player_->events) EXPECT_FALSE(e.starts_with("saved")) << c.name << ": " << e;
        EXPECT_FALSE(player_->recording) << c.name;
        EXPECT_FALSE(writer_.isReadyToWrite()) << c.name;
        if (code == "702") {
            EXPECT_FALSE(writer_.isReadyToSave()) << c.name;
            EXPECT_FALSE(fs::exists(devices::MP4Writer::filePath())) << c.name << ": a broken recording left";
        }
        EXPECT_EQ(openOn(devices::MP4Writer::kFileName), 0) << c.name << ": the file is still open";
        EXPECT_EQ(album(), saved) << c.name;
        EXPECT_EQ(diskfaults::fileBytes(earlier), earlierBytes) << c.name;
    }
    EXPECT_EQ(diskfaults::videoFramesRead(earlier), "100\n");

    // Room again: the same writer records and saves.
    record();
    ASSERT_TRUE(settled());
    EXPECT_EQ(player_->events.back(), "saved 已经成功将录像保存到相册.");
    EXPECT_EQ(diskfaults::videoFramesRead(devices::MP4Writer::filePath()), "100\n");
    EXPECT_EQ(album().size(), 2u);
}

struct RecorderEvents : live::engine::AVFileRecorderDelegate {
    std::mutex m;
    std::vector<std::pair<int, int>> states;
    std::vector<std::string> errors, finished;
    void avFileRecorderRecordStateDidChangeCallback(live::engine::AVFileRecorder&, int n, int o) override {
        std::lock_guard lock(m);
        states.emplace_back(n, o);
    }
    void avFileRecorderErrorCallback(live::engine::AVFileRecorder&, int, const std::string& message) override {
        std::lock_guard lock(m);
        errors.push_back(message);
    }
    void avFileRecorderFinishedCallback(live::engine::AVFileRecorder&, const std::string& path) override {
        std::lock_guard lock(m);
        finished.push_back(path);
    }
    // A recording has ended, one way or the other, and its last state was told.
    bool ended() {
        std::lock_guard lock(m);
        return errors.size() + finished.size() == 1 && !states.empty() && states.back().first == 0;
    }
    void clear() {
        std::lock_guard lock(m);
        states.clear();
        errors.clear();
        finished.clear();
    }
};

class ClipRecorderDiskFaults : public enginetest::ManualClockTest {
protected:
    using Recorder = live::engine::AVFileRecorder;
    void SetUp() override {
        platform::media::CaptureSession::setDefaultPacing(platform::media::CaptureSession::Pacing::Manual);
        ManualClockTest::SetUp();
        // One encoder thread: each clip of the same pictures has the same bytes,
        // so a fault placed by the first clip's size falls where it is meant to.
        platform::settings::set("VideoEncoderThreads", platform::Value(1));
        recorder_ = Recorder::create();
        recorder_->setDelegate(events_);
        recorder_->startup();
        ASSERT_TRUE(pump([&] { return recorder_->previewState() == 2; }));
    }
    void TearDown() override {
        diskfaults::disarm();
        recorder_->shutdown();
        recorder_.reset();
        ManualClockTest::TearDown();
        platform::media::CaptureSession::setDefaultPacing(platform::media::CaptureSession::Pacing::RealTime);
    }

    // A recording of `pictures` camera pictures, each written before the next,
    // stopped and waited for to end.
    void record(int pictures) {
        events_->clear();
        recorder_->startRecord();
        ASSERT_TRUE(pump([&] { return recorder_->recordState() == 2; }));
        for (int i = 0; i < pictures; ++i) {
            ASSERT_TRUE(recorder_->session()->step());
            ASSERT_TRUE(pump([&] {
                std::size_t waiting = 0;
                recorder_->captureQueue()->sync([&] { waiting = recorder_->samplesAwaitingWriter(); });
                return waiting == 0;
            }));
        }
        recorder_->stopRecord();
        ASSERT_TRUE(pump([&] { return events_->ended(); }, 20));
        // The stop lets go of its writer after it told the error.
        recorder_->captureQueue()->sync([] {});
    }

    TempSandbox sandbox_;
    std::shared_ptr<RecorderEvents> events_ = std::make_shared<RecorderEvents>();
    std::shared_ptr<Recorder> recorder_;
};

TEST_F(ClipRecorderDiskFaults, AFailedWriteIsNoClipAndLeavesNothingBroken) {
    constexpr int kPictures = 50;
    ASSERT_NO_FATAL_FAILURE(record(kPictures));
    ASSERT_EQ(events_->finished.size(), 1u);
    // The screen hands over a copy of each clip: the recordings made before.
    const std::string earlier = sandbox_ / "earlier.mp4";
    fs::copy_file(Recorder::tempFilePath(), earlier);
    const std::string earlierBytes = diskfaults::fileBytes(earlier);
    ASSERT_EQ(diskfaults::videoFramesRead(earlier), std::to_string(kPictures) + "\n");
    const auto whole = (long long)earlierBytes.size();
    const std::vector<std::pair<int, int>> states{{1, 0}, {2, 1}, {3, 2}, {0, 3}};

    auto cases = recordingFaults(Recorder::kTempFileName, whole / 2);
    // The last pictures, the sound and the index go at the finish.
    cases.push_back({"full at the finish", {.pathContains = Recorder::kTempFileName, .bytesAllowed = whole - 64}});
    for (const auto& c : cases) {
        {
            diskfaults::Scoped fault(c.fault);
            ASSERT_NO_FATAL_FAILURE(record(kPictures)) << c.name;
            EXPECT_GT(diskfaults::refusals(), 0) << c.name << ": the fault was never met";
        }
        std::lock_guard lock(events_->m);
        EXPECT_EQ(events_->finished, std::vector<std::string>{}) << c.name << ": a failed clip reported as finished";
        EXPECT_EQ(events_->errors, std::vector<std::string>{Recorder::kRecordFailedText}) << c.name;
        EXPECT_EQ(events_->states, states) << c.name;
        EXPECT_EQ(recorder_->recordState(), 0) << c.name;
        EXPECT_FALSE(fs::exists(Recorder::tempFilePath())) << c.name << ": a broken clip left";
        EXPECT_EQ(openOn(Recorder::kTempFileName), 0) << c.name << ": the file is still open";
        EXPECT_EQ(diskfaults::fileBytes(earlier), earlierBytes) << c.name;
    }
    EXPECT_EQ(diskfaults::videoFramesRead(earlier), std::to_string(kPictures) + "\n");

    // Room again: the same recorder makes a whole clip.
    ASSERT_NO_FATAL_FAILURE(record(kPictures));
    ASSERT_EQ(events_->finished.size(), 1u);
    EXPECT_TRUE(events_->errors.empty());
    EXPECT_EQ(diskfaults::videoFramesRead(Recorder::tempFilePath()), std::to_string(kPictures) + "\n");
}

// The push's encoder: the pictures go into "params.mov" (to learn the
// encoder's parameters), then into "capture1.mov" to "capture3.mov" in turn,
// each read back while it grows. A file the disk refuses ends the encoding
// with one failure (the push then ends the live with its text), and the frames
// delivered before it are every picture up to there, in order; the files go
// with the encoder, and the next one delivers again on a disk with room.
class PushEncoderDiskFaults : public ::testing::Test {
protected:
    // One encoder thread: the same pictures give the same bytes, so a fault
    // placed by byte count falls on the same picture each time.
    void SetUp() override { platform::settings::set("VideoEncoderThreads", platform::Value(1)); }
    void TearDown() override { diskfaults::disarm(); }

    using Encoder = live::engine::HWEncoder;
    std::shared_ptr<Encoder> encoder(const std::shared_ptr<pushtest::KeepFrames>& frames) {
        auto e = Encoder::create(1280, 720, 25, 100, 800000);
        e->setDelegate(frames);
        // Rotations come after a few pictures rather than 40 MiB.
        e->setMaxFileSize(60000);
        e->startup();
        return e;
    }
    // Pictures as a camera gives them, each once the writer has room for it,
    // until `count` or the encoder fails.
    static void feed(Encoder& e, std::uint32_t count) {
        for (std::uint32_t n = 0; n < count && !e.hasFailed(); ++n) {
            const auto p = pushtest::picture(n, 1000.0 + 0.04 * n);
            ASSERT_TRUE(platform::dispatch::runUntil([&] { return e.encodeSampleBuffer(p) || e.hasFailed(); }, 20))
                << "picture " << n;
        }
    }

    TempSandbox sandbox_;
};

TEST_F(PushEncoderDiskFaults, AFileTheDiskRefusesEndsTheEncodingOnceAfterWholeFrames) {
    const FaultCase cases[] = {
        {"the parameters' file full", {.pathContains = Encoder::kParamsFileName, .bytesAllowed = 0}},
        {"the capture file full from the start", {.pathContains = "capture1.mov", .bytesAllowed = 0}},
        {"the capture file full part way", {.pathContains = "capture1.mov", .bytesAllowed = 40000}},
        {"an I/O error in the capture file",
         {.pathContains = "capture1.mov", .bytesAllowed = 40000, .writeErrno = EIO}},
        {"the next capture file full at the rotation", {.pathContains = "capture2.mov", .bytesAllowed = 0}},
    };
    for (const auto& c : cases) {
        auto frames = std::make_shared<pushtest::KeepFrames>();
        auto e = encoder(frames);
        const std::string folder = e->folder();
        {
            diskfaults::Scoped fault(c.fault);
            ASSERT_NO_FATAL_FAILURE(feed(*e, 100)) << c.name;
            ASSERT_TRUE(platform::dispatch::runUntil([&] { return frames->failures.load() > 0; }, 20))
                << c.name << ": no failure told";
            EXPECT_GT(diskfaults::refusals(), 0) << c.name << ": the fault was never met";
        }
        e->shutdown();
        const auto got = frames->copy();
        EXPECT_EQ(frames->failures.load(), 1) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_DOUBLE_EQ(got[i].pts, 1000.0 + 0.04 * double(i)) << c.name << ": frame " << i;
        if (!got.empty()) {
            EXPECT_TRUE(got[0].key) << c.name;
            EXPECT_GE(pushtest::nalUnits(pushtest::payloadOf(got[0].bytes)).size(), 3u) << c.name;
        }
        e.reset();
        EXPECT_FALSE(fs::exists(folder)) << c.name << ": the capture files are left";
    }
    // Room again.
    auto frames = std::make_shared<pushtest::KeepFrames>();
    auto e = encoder(frames);
    ASSERT_NO_FATAL_FAILURE(feed(*e, 30));
    ASSERT_TRUE(platform::dispatch::runUntil([&] { return frames->count() >= 29; }, 20));
    EXPECT_EQ(frames->failures.load(), 0);
    EXPECT_GE(e->rotations(), 1);
    const auto got = frames->copy();
    ASSERT_EQ(got.size(), 29u);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i].pts, 1000.0 + 0.04 * double(i));
    e->shutdown();
}

}  // namespace
