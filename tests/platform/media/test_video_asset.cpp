// Video assets and frames: rotation read from the track matrix in all four
// positions, the frame at a time turned as shown, and bad files ending in an error.

#include <gtest/gtest.h>

#include <cmath>

#include "platform/media/AssetImageGenerator.h"
#include "platform/media/VideoAsset.h"
#include "test_video_support.h"

using namespace platform::media;

namespace {

// Reads red from bits 16-23, green from 8-15 and blue from 0-7, with wide margins so lossy-coded
// colours still match.
bool isRed(std::uint32_t argb) {
    int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return r > 180 && g < 80 && b < 80;
}
bool isBlue(std::uint32_t argb) {
    int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return b > 180 && r < 80 && g < 80;
}

struct RotationCase {
    int degrees;
    // The expected track matrix, which the test checks both in the file bytes and in
    // preferredTransform.
    TrackTransform transform;  // a, b, c, d as the platform reports them
    bool redLeft, redTop;      // where the stored top-left block is shown
};

// Lets gtest print a case as "90 degrees" in failure messages.
void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.degrees << " degrees"; }

class VideoRotation : public ::testing::TestWithParam<RotationCase> {};

}  // namespace

TEST_P(VideoRotation, MatrixGivesDegreesTransformAndTurnedThumbnail) {
    const RotationCase& c = GetParam();
    videotest::TempDir dir;
    const std::string path = dir / "clip.mp4";
    ASSERT_TRUE(videotest::makeClip(path, {.rotation = c.degrees}));
    // The fixture really holds the platform's matrix.
    auto m = videotest::firstTrackMatrix(videotest::readAll(path));
    // The track matrix holds a, b, c and d in 16.16 fixed point, so 1 is stored as 65536 and -1 as
    // -65536.
    EXPECT_EQ(m[0], int(c.transform.a * 65536));
    EXPECT_EQ(m[1], int(c.transform.b * 65536));
    EXPECT_EQ(m[2], int(c.transform.c * 65536));
    EXPECT_EQ(m[3], int(c.transform.d * 65536));

    platform::Error error;
    auto asset = VideoAsset::open(path, &error);
    ASSERT_TRUE(asset) << error.text();
    EXPECT_NEAR(asset->duration(), 2.0, 0.1);
    EXPECT_TRUE(asset->hasVideo());
    EXPECT_TRUE(asset->hasAudio());
    // Width and height stay the stored 160x120 whatever the rotation.
    EXPECT_EQ(asset->width(), 160);
    EXPECT_EQ(asset->height(), 120);
    TrackTransform t = asset->preferredTransform();
    EXPECT_EQ(t.a, c.transform.a);
    EXPECT_EQ(t.b, c.transform.b);
    EXPECT_EQ(t.c, c.transform.c);
    EXPECT_EQ(t.d, c.transform.d);
    EXPECT_EQ(rotationDegreesForTransform(t), c.degrees);
    // The rule applied to the transform and the asset's own rotation must agree.
    EXPECT_EQ(asset->rotationDegrees(), c.degrees);

    // Passing true applies the track transform, so quarter turns swap the sides: 160x120 becomes
    // 120x160.
    auto image = copyImageAtTime(*asset, 1.0, true, &error);
    ASSERT_TRUE(image) << error.text();
    bool quarter = c.degrees == 90 || c.degrees == 270;
    EXPECT_EQ(image->pixelWidth(), quarter ? 120 : 160);
    EXPECT_EQ(image->pixelHeight(), quarter ? 160 : 120);
    int w = image->pixelWidth(), h = image->pixelHeight();
    // Samples five pixels in from the edges where the stored top-left block should appear after
    // turning.
    int x = c.redLeft ? 5 : w - 6, y = c.redTop ? 5 : h - 6;
    EXPECT_TRUE(isRed(image->pixel(x, y))) << std::hex << image->pixel(x, y);
    // The mirror point of the red sample: with w = 160 and x = 5 it is x = 154, the opposite
    // corner.
    EXPECT_TRUE(isBlue(image->pixel(w - 1 - x, h - 1 - y)));

    // Without the transform the stored picture comes back as stored.
    auto stored = copyImageAtTime(*asset, 1.0, false, &error);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->pixelWidth(), 160);
    EXPECT_TRUE(isRed(stored->pixel(5, 5)));
}

// The lambda names each case from its degrees, for example R90.
INSTANTIATE_TEST_SUITE_P(Degrees, VideoRotation,
                         ::testing::Values(RotationCase{0, {1, 0, 0, 1}, true, true},
                                           RotationCase{90, {0, 1, -1, 0}, false, true},
                                           RotationCase{180, {-1, 0, 0, -1}, false, false},
                                           RotationCase{270, {0, -1, 1, 0}, true, false}),
                         [](const auto& c) { return "R" + std::to_string(c.param.degrees); });

TEST(VideoTransformRule, OnlyTheThreeExactMatricesCount) {
    // Each exact quarter-turn matrix maps to its angle.
    EXPECT_EQ(rotationDegreesForTransform({0, 1, -1, 0, 0, 0}), 90);
    EXPECT_EQ(rotationDegreesForTransform({0, -1, 1, 0, 0, 0}), 270);
    EXPECT_EQ(rotationDegreesForTransform({-1, 0, 0, -1, 0, 0}), 180);
    EXPECT_EQ(rotationDegreesForTransform({}), 0);
    // The matrix must match exactly: a scaled or mirrored one counts as no rotation.
    EXPECT_EQ(rotationDegreesForTransform({0, 2, -2, 0, 0, 0}), 0);  // scaled: not one of the rule's
    EXPECT_EQ(rotationDegreesForTransform({-1, 0, 0, 1, 0, 0}), 0);  // mirrored
    // For 90 degrees on a 160x120 picture the x shift is 120; with these values a stored y between
    // 0 and 120 lands at x = 120 - y, inside the turned frame.
    EXPECT_EQ(transformForRotation(90, 160, 120), (TrackTransform{0, 1, -1, 0, 120, 0}));
    // -90 is treated as 270.
    EXPECT_EQ(transformForRotation(-90, 160, 120), transformForRotation(270, 160, 120));
}

TEST(VideoAssetOpen, FileUrlShortClipMaximumSizeAndAudioOnly) {
    videotest::TempDir dir;
    const std::string path = dir / "short clip.mp4";
    ASSERT_TRUE(videotest::makeClip(path, {.seconds = 0.5, .rotation = 90}));
    platform::Error error;
    // The %20 in the file URL decodes to the space in the real file name, as the path check below
    // confirms.
    auto asset = VideoAsset::open("file://" + dir.path() + "/short%20clip.mp4", &error);
    ASSERT_TRUE(asset) << error.text();
    EXPECT_EQ(asset->path(), path);
    EXPECT_NEAR(asset->duration(), 0.5, 0.1);
    // Past the end: the last picture, not a failure.
    auto last = copyImageAtTime(*asset, 1.0, true, &error);
    ASSERT_TRUE(last) << error.text();
    // Fitted as shown: 120x160 within 60x60 is 45x60.
    auto small = copyImageAtTime(*asset, 0.2, true, &error, 60, 60);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixelWidth(), 45);
    EXPECT_EQ(small->pixelHeight(), 60);

    const std::string sound = dir / "sound.m4a";
    // A sine-tone file with audio and no video track.
    ASSERT_EQ(videotest::run("ffmpeg -nostdin -v error -y -f lavfi -i sine=duration=1 -c:a aac '" + sound + "'"), 0);
    auto audioOnly = VideoAsset::open(sound, &error);
    ASSERT_TRUE(audioOnly);
    EXPECT_FALSE(audioOnly->hasVideo());
    EXPECT_EQ(audioOnly->rotationDegrees(), 0);
    platform::Error frameError;
    EXPECT_FALSE(copyImageAtTime(*audioOnly, 1.0, true, &frameError));
    // Opening works, but asking for a picture fails with the no-frame code.
    EXPECT_EQ(frameError.code, kVideoErrorNoFrame);
}

TEST(VideoAssetOpen, UnreadableFilesGiveAnError) {
    videotest::TempDir dir;
    const std::string good = dir / "good.mp4";
    ASSERT_TRUE(videotest::makeClip(good, {}));
    std::string bytes = videotest::readAll(good);
    std::string garbage(4096, '\0');
    // Fills the buffer with a fixed pattern derived from each index, so the file is the same on
    // every run.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919u) >> 3);
    videotest::writeAll(dir / "random.mp4", garbage);
    videotest::writeAll(dir / "text.mp4", "not a movie at all\n");
    videotest::writeAll(dir / "empty.mp4", "");
    // The index comes last in this file, so the first half has none.
    videotest::writeAll(dir / "half.mp4", bytes.substr(0, bytes.size() / 2));
    // A file name that would mean another protocol to FFmpeg is still a file name.
    for (const char* name : {"missing.mp4", "random.mp4", "text.mp4", "empty.mp4", "half.mp4"}) {
        platform::Error error;
        // Missing, random, text, empty and half files all fail to open with the same domain and
        // code.
        EXPECT_FALSE(VideoAsset::open(dir / name, &error)) << name;
        EXPECT_EQ(error.domain, kVideoErrorDomain) << name;
        EXPECT_EQ(error.code, kVideoErrorCannotOpen) << name;
    }
    platform::Error error;
    // A protocol-looking name and an empty path are refused too.
    EXPECT_FALSE(VideoAsset::open("pipe:0", &error));
    EXPECT_FALSE(VideoAsset::open("", &error));
}

TEST(VideoAssetOpen, DamagedPicturesNeverCrash) {
    videotest::TempDir dir;
    const std::string path = dir / "clip.mp4";
    ASSERT_TRUE(videotest::makeClip(path, {}));
    // Index first, then the media: cutting the file or zeroing the media keeps it
    // openable while its pictures are gone.
    const std::string fast = dir / "fast.mp4";
    // Remuxes with the index first, so the media data follows it and can be damaged without losing
    // the index.
    ASSERT_EQ(
        videotest::run("ffmpeg -nostdin -v error -y -i '" + path + "' -c copy -movflags +faststart '" + fast + "'"), 0);
    std::string bytes = videotest::readAll(fast);
    auto mdat = bytes.find("mdat");
    ASSERT_NE(mdat, std::string::npos);
    std::string zeroed = bytes;
    // Starts just past the "mdat" tag, so the box header stays intact while everything after it is
    // zeroed.
    for (std::size_t i = mdat + 4; i < zeroed.size(); ++i) zeroed[i] = 0;
    videotest::writeAll(dir / "zeroed.mp4", zeroed);
    // Keeps only 200 bytes past the tag, so most of the pictures are gone.
    videotest::writeAll(dir / "cut.mp4", bytes.substr(0, mdat + 200));

    for (const char* name : {"zeroed.mp4", "cut.mp4"}) {
        platform::Error error;
        auto asset = VideoAsset::open(dir / name, &error);
        ASSERT_TRUE(asset) << name << " " << error.text();
        platform::Error frameError;
        // The file opens, but asking for a frame must fail with the no-frame code rather than
        // crash.
        auto image = copyImageAtTime(*asset, 1.0, true, &frameError);
        EXPECT_FALSE(image) << name;
        EXPECT_EQ(frameError.code, kVideoErrorNoFrame) << name;
    }
}
