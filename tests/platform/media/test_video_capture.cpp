// The camera stand-in: the test pattern or a file as a picture source, a missing
// camera reported as an error, and recording to an MP4 judged by ffprobe.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/foundation/Settings.h"
#include "platform/media/CaptureSource.h"
#include "platform/media/MovieFileRecorder.h"
#include "platform/media/VideoCaptureSource.h"
#include "test_video_support.h"

using namespace platform::media;

TEST(VideoCapture, SettingChoosesTheSourceAndAMissingCameraIsAnError) {
    videotest::TempDir dir;
    const std::string clip = dir / "camera.mp4";
    // The clip has the ClipOptions defaults of 160x120 at 30 frames per second, so its red block
    // fills the stored top-left 40x30 pixels. With audio set to false, no sound track is made.
    ASSERT_TRUE(videotest::makeClip(clip, {.seconds = 1, .audio = false}));
    // Each case pairs a VideoCaptureSource setting with the description that the opened source
    // must report. The cases are the pattern, an existing file, "none", a file path that does not
    // exist and an unrecognised name.
    struct Case {
        std::string setting;
        std::string description;  // empty: no camera
    } cases[] = {
        {"pattern", "pattern"}, {"file:" + clip, "file:" + clip}, {"none", ""}, {"file:" + (dir / "missing.mp4"), ""},
        {"webcam9", ""},
    };
    for (const auto& c : cases) {
        platform::settings::set("VideoCaptureSource", platform::Value(c.setting));
        platform::Error error;
        auto source = openVideoCaptureSourceFromSettings(&error);
        if (c.description.empty()) {
            EXPECT_FALSE(source) << c.setting;
            EXPECT_EQ(error.code, kVideoErrorNoCamera) << c.setting;
            continue;
        }
        ASSERT_TRUE(source) << c.setting << " " << error.text();
        EXPECT_EQ(source->description(), c.description);
        Image still = captureStillImage(*source, 0.5);
        ASSERT_FALSE(still.isNull()) << c.setting;
        // Tying the still's width to source->width() checks that the captured picture has the size
        // the source reports.
        EXPECT_EQ(still.pixelWidth(), source->width());
    }
    platform::settings::unset("VideoCaptureSource");

    // The file loops: a time past its end still gives a picture, the red corner
    // where it was.
    auto file = makeFileVideoSource(clip);
    ASSERT_TRUE(file);
    // At 3.7 seconds the 1-second clip has looped three times. Pixel (5,5) lies inside the 40x30
    // red block, and bits 16 to 23 are read here as its red byte.
    Image later = captureStillImage(*file, 3.7);
    ASSERT_FALSE(later.isNull());
    EXPECT_GT((later.pixel(5, 5) >> 16) & 0xFF, 180u);
    // The pattern starts with a white bar.
    Image bars = captureStillImage(*makePatternVideoSource(320, 240, 30));
    EXPECT_EQ(bars.pixel(2, 2), 0xFFFFFFFFu);
}

TEST(VideoCapture, RecordsTheGivenLengthToFaststartMp4) {
    videotest::TempDir dir;
    MovieFileRecorder recorder(makePatternVideoSource(320, 240, 30), makeToneCaptureSource());
    MovieRecordingOptions options;
    options.maximumDuration = 1.0;
    options.realTime = false;
    std::string gotPath;
    std::optional<platform::Error> gotError;
    int calls = 0;
    const std::string out = dir / "clip.mp4";
    ASSERT_TRUE(recorder.startRecording(out, options, [&](const std::string& path, const auto& error) {
        gotPath = path;
        gotError = error;
        ++calls;
    }));
    EXPECT_FALSE(recorder.startRecording(dir / "other.mp4", options, {})) << "one recording at a time";
    recorder.waitUntilFinished();
    EXPECT_EQ(calls, 1);
    // The streamed message is evaluated only when the expectation fails, which is when gotError
    // holds a value.
    EXPECT_FALSE(gotError) << gotError->text();
    EXPECT_EQ(gotPath, out);
    EXPECT_NEAR(recorder.recordedDuration(), 1.0, 1e-6);
    auto p = videotest::probe(out);
    EXPECT_EQ(p["stream0.codec_name"], "h264");
    EXPECT_EQ(p["stream0.width"], "320");
    EXPECT_EQ(p["stream1.codec_name"], "aac");
    EXPECT_NEAR(std::stod(p["format.duration"]), 1.0, 0.1);
    auto boxes = videotest::topLevelBoxes(videotest::readAll(out));
    // The moov index must come before the mdat media, which is the faststart layout the test name
    // asks for.
    EXPECT_LT(std::find(boxes.begin(), boxes.end(), "moov"), std::find(boxes.begin(), boxes.end(), "mdat"));
    EXPECT_FALSE(std::filesystem::exists(dir / "other.mp4"));

    // No folder to write in: an error, no path.
    ASSERT_TRUE(
        recorder.startRecording(dir / "no/dir/clip.mp4", options, [&](const std::string& path, const auto& error) {
            gotPath = path;
            gotError = error;
        }));
    // The same recorder is reused after its first recording finished. startRecording accepted the
    // unwritable path, and the failure arrives only through the completion with
    // kVideoErrorCannotWrite.
    recorder.waitUntilFinished();
    // gotPath still held the first recording's path, so an empty value here shows that the second
    // completion ran and passed no path.
    EXPECT_TRUE(gotPath.empty());
    ASSERT_TRUE(gotError);
    EXPECT_EQ(gotError->code, kVideoErrorCannotWrite);
}

TEST(VideoCapture, StopEndsAnOpenEndedRecordingWithAPlayableFile) {
    videotest::TempDir dir;
    platform::Error error;
    const std::string clip = dir / "camera.mp4";
    ASSERT_TRUE(videotest::makeClip(clip, {.seconds = 0.5, .audio = false}));
    auto camera = makeFileVideoSource(clip, &error);
    ASSERT_TRUE(camera) << error.text();
    MovieFileRecorder recorder(camera, nullptr);
    MovieRecordingOptions options;
    options.maximumDuration = 0;  // until stopped
    options.realTime = false;
    std::optional<platform::Error> gotError;
    const std::string out = dir / "stopped.mp4";
    ASSERT_TRUE(recorder.startRecording(out, options, [&](const std::string&, const auto& e) { gotError = e; }));
    // The file source loops, so the recording runs past the file's own length.
    while (recorder.recordedDuration() < 1.0) std::this_thread::yield();
    recorder.stopRecording();
    // Waiting after the stop makes sure the completion has run before gotError is read and the
    // file is probed.
    recorder.waitUntilFinished();
    EXPECT_FALSE(recorder.isRecording());
    ASSERT_FALSE(gotError) << gotError->text();
    auto p = videotest::probe(out);
    EXPECT_EQ(p["stream0.codec_name"], "h264");
    EXPECT_EQ(p.count("stream1.codec_name"), 0u) << "no sound source, no sound track";
    // The stop came only after 1.0 s had been recorded, so the file lasts at least that long.
    EXPECT_GE(std::stod(p["format.duration"]), 1.0);
}
