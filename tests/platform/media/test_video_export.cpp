// Export to MP4 (H.264 + AAC, index first) judged by ffprobe and the file's boxes,
// and its failure paths: each ends in a final status with an error, never a hang.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/media/AssetExportSession.h"
#include "platform/media/VideoAsset.h"
#include "test_video_support.h"

using namespace platform::media;
using Status = AssetExportSession::Status;

namespace {

// Finished counts how many times the completion ran and notes whether it ran on the thread that
// started the export. Both are atomics because the completion writes them from the export's side
// while the test thread reads them.
struct Finished {
    std::atomic<int> calls{0};
    std::atomic<bool> onCaller{false};
};

// Starts the export and blocks on waitUntilFinished. Callers check finished straight after, so
// they rely on the wait returning only once the completion has run.
void runExport(AssetExportSession& session, Finished& finished) {
    auto caller = std::this_thread::get_id();
    // The session is captured by reference, so the completion can read the status it has just
    // reached.
    session.exportAsynchronously([&finished, caller, &session] {
        // The status is final when the completion runs.
        EXPECT_NE(session.status(), Status::Exporting);
        finished.onCaller = std::this_thread::get_id() == caller;
        ++finished.calls;
    });
    session.waitUntilFinished();
}

}  // namespace

TEST(VideoExport, MediumPresetWritesFaststartH264AacKeepingRotation) {
    videotest::TempDir dir;
    const std::string source = dir / "source.mp4";
    ASSERT_TRUE(videotest::makeClip(source, {.seconds = 2, .width = 640, .height = 360, .rotation = 90}));
    auto asset = VideoAsset::open(source);
    ASSERT_TRUE(asset);

    AssetExportSession session(asset, AVAssetExportPresetMediumQuality);
    // Before any export starts, the status is Unknown.
    EXPECT_EQ(session.status(), Status::Unknown);
    session.outputURL = "file://" + (dir / "out.mp4");
    session.outputFileType = AVFileTypeQuickTimeMovie;
    session.shouldOptimizeForNetworkUse = true;
    Finished finished;
    runExport(session, finished);
    ASSERT_EQ(session.status(), Status::Completed) << (session.error() ? session.error()->text() : "");
    EXPECT_FALSE(session.error());
    EXPECT_FLOAT_EQ(session.progress(), 1.0f);
    EXPECT_EQ(finished.calls, 1);
    // The completion must run on a thread other than the one that called exportAsynchronously.
    EXPECT_FALSE(finished.onCaller);

    const std::string out = dir / "out.mp4";
    auto p = videotest::probe(out);
    EXPECT_EQ(p["stream0.codec_name"], "h264");
    // The 640x360 source comes out at 480x270, keeping 16:9. These are stored sizes: the 90-degree
    // turn is not applied to the pixels.
    EXPECT_EQ(p["stream0.width"], "480");
    EXPECT_EQ(p["stream0.height"], "270");
    EXPECT_EQ(p["stream1.codec_name"], "aac");
    EXPECT_NEAR(std::stod(p["format.duration"]), 2.0, 0.15);
    auto boxes = videotest::topLevelBoxes(videotest::readAll(out));
    auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.end());
    ASSERT_NE(mdat, boxes.end());
    EXPECT_LT(moov, mdat) << "index must come before the media";
    auto m = videotest::firstTrackMatrix(videotest::readAll(out));
    EXPECT_EQ(m, (std::array<int, 4>{0, 65536, -65536, 0}));
    auto back = VideoAsset::open(out);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rotationDegrees(), 90);
}

TEST(VideoExport, PresetSizes) {
    struct Case {
        const char* preset;
        int w, h, outW, outH;
    } cases[] = {
        {AVAssetExportPresetMediumQuality, 1280, 720, 480, 270},
        {AVAssetExportPresetMediumQuality, 720, 1280, 270, 480},  // a tall box for a tall picture
        {AVAssetExportPresetMediumQuality, 320, 240, 320, 240},   // never enlarged
        {AVAssetExportPresetLowQuality, 640, 480, 192, 144},
        {AVAssetExportPreset640x480, 1920, 1080, 640, 360},
        {AVAssetExportPresetHighestQuality, 1279, 719, 1278, 718},  // even sides for 4:2:0
    };
    // Each case feeds an input size through a preset's size rule. Medium turns 1280x720 into
    // 480x270 and turns its box for a tall picture, giving 270x480. It leaves the smaller 320x240
    // as it is. Highest drops 1279x719 to the even 1278x718.
    for (const auto& c : cases) {
        auto preset = exportPresetNamed(c.preset);
        ASSERT_TRUE(preset) << c.preset;
        int w = 0, h = 0;
        exportOutputSize(*preset, c.w, c.h, &w, &h);
        EXPECT_EQ(w, c.outW) << c.preset << " " << c.w << "x" << c.h;
        EXPECT_EQ(h, c.outH) << c.preset << " " << c.w << "x" << c.h;
    }
    // Passthrough is not a named preset, so looking it up yields nothing.
    EXPECT_FALSE(exportPresetNamed("AVAssetExportPresetPassthrough"));
}

TEST(VideoExport, FailuresEndWithStatusAndError) {
    videotest::TempDir dir;
    const std::string source = dir / "source.mp4";
    ASSERT_TRUE(videotest::makeClip(source, {}));
    auto asset = VideoAsset::open(source);
    ASSERT_TRUE(asset);
    // The media zeroed behind a good index: it opens, but no picture decodes.
    const std::string fast = dir / "fast.mp4";
    // The remux with +faststart puts moov before mdat, so zeroing everything after the media's
    // type leaves the index whole.
    ASSERT_EQ(
        videotest::run("ffmpeg -nostdin -v error -y -i '" + source + "' -c copy -movflags +faststart '" + fast + "'"),
        0);
    std::string bytes = videotest::readAll(fast);
    // The loop starts just past the 4 type bytes of the first "mdat", so the box header stays and
    // every media byte after it becomes zero.
    for (std::size_t i = bytes.find("mdat") + 4; i < bytes.size(); ++i) bytes[i] = 0;
    videotest::writeAll(dir / "zeroed.mp4", bytes);
    auto zeroed = VideoAsset::open(dir / "zeroed.mp4");
    ASSERT_TRUE(zeroed);
    videotest::writeAll(dir / "taken.mp4", "someone else's file");

    // Every case must end with status Failed, the given error code and exactly one completion
    // call, whether the problem is the preset, the output, the asset or the media.
    struct Case {
        const char* name;
        std::shared_ptr<VideoAsset> asset;
        std::string preset;
        std::string output;
        long code;
    } cases[] = {
        {"unknown preset", asset, "AVAssetExportPresetNoSuch", dir / "a.mp4", kVideoErrorUnknown},
        {"existing output", asset, AVAssetExportPresetLowQuality, dir / "taken.mp4", kVideoErrorCannotWrite},
        {"no output", asset, AVAssetExportPresetLowQuality, "", kVideoErrorCannotWrite},
        {"missing folder", asset, AVAssetExportPresetLowQuality, dir / "no/such/dir.mp4", kVideoErrorCannotWrite},
        {"no pictures", zeroed, AVAssetExportPresetLowQuality, dir / "b.mp4", kVideoErrorDecodeFailed},
        {"no asset", nullptr, AVAssetExportPresetLowQuality, dir / "c.mp4", kVideoErrorCannotOpen},
    };
    for (auto& c : cases) {
        // A null asset is accepted when the session is built, and the failure shows up as
        // kVideoErrorCannotOpen at export time.
        AssetExportSession session(c.asset, c.preset);
        session.outputURL = c.output;
        Finished finished;
        runExport(session, finished);
        EXPECT_EQ(session.status(), Status::Failed) << c.name;
        ASSERT_TRUE(session.error()) << c.name;
        EXPECT_EQ(session.error()->code, c.code) << c.name << ": " << session.error()->text();
        EXPECT_EQ(finished.calls, 1) << c.name;
        // "existing output" is skipped because its file was there beforehand, and an empty output
        // has no path to check.
        if (c.name != std::string("existing output") && !c.output.empty()) {
            EXPECT_FALSE(std::filesystem::exists(c.output)) << c.name << ": a failed export leaves no file";
        }
    }
    EXPECT_EQ(videotest::readAll(dir / "taken.mp4"), "someone else's file");
}

TEST(VideoExport, CancelRemovesTheFileAndTwoExportsKeepTheirOwnFiles) {
    videotest::TempDir dir;
    const std::string source = dir / "source.mp4";
    ASSERT_TRUE(videotest::makeClip(source, {.seconds = 2, .width = 640, .height = 360}));
    auto asset = VideoAsset::open(source);
    ASSERT_TRUE(asset);

    {
        AssetExportSession session(asset, AVAssetExportPresetHighestQuality);
        session.outputURL = dir / "cancelled.mp4";
        Finished finished;
        // Cancelling straight after the start must still run the completion once, set Cancelled
        // with kVideoErrorCancelled and leave no partial file.
        session.exportAsynchronously([&] { ++finished.calls; });
        session.cancelExport();
        session.waitUntilFinished();
        EXPECT_EQ(session.status(), Status::Cancelled);
        ASSERT_TRUE(session.error());
        EXPECT_EQ(session.error()->code, kVideoErrorCancelled);
        EXPECT_EQ(finished.calls, 1);
        EXPECT_FALSE(std::filesystem::exists(dir / "cancelled.mp4"));
    }

    // These two sessions share one asset and run at the same time, and each must finish its own
    // file.
    AssetExportSession first(asset, AVAssetExportPresetLowQuality);
    AssetExportSession second(asset, AVAssetExportPresetLowQuality);
    first.outputURL = dir / "first.mp4";
    second.outputURL = dir / "second.mp4";
    first.exportAsynchronously({});
    second.exportAsynchronously({});
    // A start on a session that is already exporting is ignored, so this completion must never
    // run.
    first.exportAsynchronously([] { ADD_FAILURE() << "a second start is ignored"; });
    first.waitUntilFinished();
    second.waitUntilFinished();
    EXPECT_EQ(first.status(), Status::Completed);
    EXPECT_EQ(second.status(), Status::Completed);
    EXPECT_EQ(videotest::probe(dir / "first.mp4")["stream0.codec_name"], "h264");
    EXPECT_EQ(videotest::probe(dir / "second.mp4")["stream0.codec_name"], "h264");
}

TEST(VideoExport, SoundAtARateAacLacksIsResampled) {
    videotest::TempDir dir;
    const std::string source = dir / "odd.mkv";
    // PCM stereo at 37800 Hz: AAC has no such rate, the export converts it.
    ASSERT_EQ(videotest::run("ffmpeg -nostdin -v error -y -f lavfi -i color=c=green:s=128x96:r=25:d=1 -f lavfi -i "
                             "\"sine=frequency=300:sample_rate=37800:duration=1\" -ac 2 -c:v libx264 -preset ultrafast "
                             "-pix_fmt yuv420p -c:a pcm_s16le -shortest '" +
                             source + "'"),
              0);
    auto asset = VideoAsset::open(source);
    ASSERT_TRUE(asset);
    AssetExportSession session(asset, AVAssetExportPresetMediumQuality);
    session.outputURL = dir / "out.mp4";
    session.exportAsynchronously({});
    session.waitUntilFinished();
    // The message is built only on failure, when the session has an error to give text from.
    ASSERT_EQ(session.status(), Status::Completed) << session.error()->text();
    auto p = videotest::probe(dir / "out.mp4");
    EXPECT_EQ(p["stream1.codec_name"], "aac");
    // AAC has no 37800 Hz rate, so the 37800 Hz source comes out at 44100 Hz, still stereo and
    // lasting about one second.
    EXPECT_EQ(p["stream1.sample_rate"], "44100");
    EXPECT_EQ(p["stream1.channels"], "2");
    EXPECT_NEAR(std::stod(p["stream1.duration"]), 1.0, 0.1);
}
