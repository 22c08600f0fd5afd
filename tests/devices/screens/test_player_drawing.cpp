// The device player's pieces put together as the player puts them, against the
// testbed's camera servers: a live play of the 720p camera drawn through the
// shader into the GL video view with every frame number read back in order from
// the drawn pictures, the tenth-picture screenshot kept as the channel's
// thumbnail, the sound reaching OpenAL's wave device as the camera's tone, the
// shader's picture against swscale's, and blanking.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "devices/ALPlayer.h"
#include "devices/ALawCodec.h"
#include "devices/ChannelThumbnail.h"
#include "devices/VideoDecoderQueue.h"
#include "devices/screens/PlayerGLState.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/GLContext.h"
#include "platform/media/WavFile.h"
#include "platform/ui/GLView.h"
#include "testbed/ALaw.h"
#include "testbed/FrameStamp.h"
#include "testbed/MediaClips.h"
#include "tests/devices/DeviceFixtures.h"
#include "tests/devices/DeviceTestbed.h"
#include "tests/support/OpenALChild.h"
#include "tests/support/TempSandbox.h"

using namespace devices;
using platform::ui::GLView;

namespace {

// The grey level of each pixel of a view's picture (premultiplied ARGB, opaque).
std::vector<std::uint8_t> greyOf(std::span<const std::uint32_t> pixels) {
    std::vector<std::uint8_t> g(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t p = pixels[i];
        g[i] = std::uint8_t((((p >> 16) & 0xff) * 299 + ((p >> 8) & 0xff) * 587 + (p & 0xff) * 114) / 1000);
    }
    return g;
}

long stampOfView(const GLView& view) {
    const auto grey = greyOf(view.picturePixels());
    const auto n = testbed::stamp::read(grey.data(), view.pictureWidth(), view.pictureWidth(), view.pictureHeight());
    return n ? long(*n) : -1;
}

// A camera play as the device player runs one: the connection's frames go to
// the decoder queue and the sound player, each video frame is released at once,
// and each decoded picture is converted, drawn and counted; at the tenth a
// screenshot is asked for and kept as the channel's thumbnail.
struct MiniPlayer : devtest::PlayRecorder {
    std::shared_ptr<VideoDecoderQueue> decoding = VideoDecoderQueue::create();
    std::shared_ptr<GLView> view;
    PlayerGLState gl;
    std::unique_ptr<ALPlayer> sound;
    std::vector<long> drawn;  // the frame number read back from each drawn picture
    bool screenshotPending = false;
    bool screenshotAsked = false;
    long screenshotAt = -1;  // pictures drawn before the screenshot's
    std::uint64_t channelID = 0;
    std::vector<devices::DevicePayload> soundHeld;  // a little reserve before sound starts

    explicit MiniPlayer(double widthPoints, double heightPoints)
        : view(GLView::create({0, 0, widthPoints, heightPoints})) {
        gl.setupGL(view);
        decoding->on_picture = [this](const DecodedPicture& p) {
            if (!gl.updateTextures(decoding->decoder().convertFrameToYUV(p))) return;
            drawn.push_back(stampOfView(*view));
            if (screenshotPending) {
                screenshotAt = long(drawn.size()) - 1;
                writeChannelThumbnail(decoding->decoder().decodeFrameToImage(p), channelID);
                screenshotPending = false;
            }
        };
        onReply = [this](DevicePlayConnection&, const DeviceStreamReply& r) {
            decoding->setup(std::uint64_t(std::max<int>(0, r.width)), r.height);
            if (r.hasAudio()) sound = std::make_unique<ALPlayer>();
        };
        onVideo = [this](DevicePlayConnection&) {
            decoding->enqueue(video.back().payload, video.back().key);
            if (automaticScreenshotDue(DevicePlayType::Live, std::int64_t(drawn.size()), screenshotAsked)) {
                screenshotPending = true;
                screenshotAsked = true;
            }
            decoding->render();
        };
        onAudio = [this](DevicePlayConnection&) {
            if (!sound) return;
            if (!sound->isCanOutput()) {
                soundHeld.push_back(audio.back());
                if (soundHeld.size() < 4) return;
                sound->play();
                for (const auto& a : soundHeld) sound->playFrameData(*a);
                soundHeld.clear();
                return;
            }
            sound->playFrameData(*audio.back());
        };
    }
};

class DevicePlayerDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(platform::media::GLContext::shared(), nullptr) << platform::media::GLContext::failureReason();
        ASSERT_TRUE(servers.ok());
    }
    TempSandbox sandbox;
    devtest::CameraServers servers;
};

TEST_F(DevicePlayerDrawing, ALivePlayOfThe720pCameraDrawsEveryFrameInOrder) {
    auto player = std::make_shared<MiniPlayer>(640, 360);  // 1280 x 720 pixels at 2x
    player->channelID = 3011;
    ASSERT_TRUE(player->gl.isSetUp()) << player->gl.shaderLog();
    auto c = DevicePlayConnection::create(player);
    ASSERT_TRUE(c->start("127.0.0.1", std::uint16_t(servers.ports().device), servers.liveRequest(301, 1),
                         DevicePlayType::Live));
    ASSERT_TRUE(devtest::pump([&] { return player->drawn.size() >= 60 || player->finished(); }, 20));
    c->close();
    player->decoding->stop();
    ASSERT_TRUE(player->reply);
    EXPECT_EQ(player->reply->width, 1280);
    EXPECT_EQ(player->reply->height, 720);
    EXPECT_EQ(player->view->pictureWidth(), 1280);
    EXPECT_EQ(player->view->pictureHeight(), 720);

    std::vector<long> expected;
    for (long i = 0; i < long(player->drawn.size()); ++i) expected.push_back(i);
    EXPECT_EQ(player->drawn, expected);
    EXPECT_EQ(player->decoding->droppedCount(), 0u);
    EXPECT_GE(player->audio.size(), 40u);

    // The picture the view hands the view tree is the last one drawn.
    const auto snapshot = player->view->snapshot();
    ASSERT_FALSE(snapshot.isNull());
    EXPECT_EQ(snapshot.pixelWidth(), 1280);

    // The tenth-picture screenshot, kept as the channel's thumbnail: JPEG data
    // under a ".png" name, holding the picture drawn then.
    ASSERT_GE(player->screenshotAt, 10);
    std::string file;
    ASSERT_TRUE(platform::sandbox::readFile(channelThumbnailPath(3011), file));
    ASSERT_GT(file.size(), 3u);
    EXPECT_EQ(file.substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_TRUE(channelThumbnailPath(3011).ends_with("/AppFiles/Video-3011.png"));
    const auto thumb = loadChannelThumbnail(3011);
    ASSERT_EQ(thumb.pixelWidth(), 1280);
    ASSERT_EQ(thumb.pixelHeight(), 720);
    std::vector<std::uint32_t> px(1280 * 720);
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x) px[std::size_t(y) * 1280 + std::size_t(x)] = thumb.pixel(x, y);
    const auto grey = greyOf(px);
    EXPECT_EQ(testbed::stamp::read(grey.data(), 1280, 1280, 720),
              std::optional<std::uint32_t>(std::uint32_t(player->screenshotAt)));
}

// ---- Sound into the wave device ---------------------------------------------------------

// The wave device can only be chosen before OpenAL starts: a child process (this
// program, running the next test alone) plays the camera's sound into it.
TEST_F(DevicePlayerDrawing, TheCamerasSoundReachesTheWaveDeviceAsItsTone) {
    const std::string wav = sandbox / "out.wav", conf = sandbox / "alsoft.conf";
    // No dither: silence stays 0 and the samples come out as played.
    ASSERT_TRUE(testsupport::runSelfWithOpenALConf("DevicePlayerSoundChild.PlaysALiveCamerasSound", conf,
                                                   testsupport::waveDeviceConf(wav), "SF_DEVICE_WAVE_CHILD"));

    platform::media::WavAudio out;
    std::string error;
    ASSERT_TRUE(platform::media::readWavFile(wav, out, &error)) << error;
    // The camera's tone: 40 ms of A-law, decoded by the player's own table (ALawCodec).
    const std::string toneAlaw = testbed::alaw::tone(1000, 8000, 320);
    std::vector<int> tone;
    for (unsigned char b : toneAlaw) tone.push_back(ALawCodec::decode(b));
    const std::set<int> levels(tone.begin(), tone.end());
    std::size_t sounding = 0, foreign = 0;
    for (int s : out.samples) {
        if (s == 0) continue;
        ++sounding;
        const bool known = std::any_of(levels.begin(), levels.end(), [&](int l) { return std::abs(l - s) <= 2; });
        foreign += known ? 0 : 1;
    }
    EXPECT_GE(sounding, std::size_t(8000 * 1.5) * 7 / 8);  // 1.5 s of sound, the tone's zero crossings aside
    EXPECT_EQ(foreign, 0u);
    // Somewhere the samples run as the tone runs, period after period.
    std::size_t longest = 0;
    for (std::size_t at = 0; at + tone.size() <= out.samples.size(); ++at) {
        std::size_t n = 0;
        while (at + n < out.samples.size() && std::abs(out.samples[at + n] - tone[n % 8]) <= 2) ++n;
        longest = std::max(longest, n);
        at += n;
    }
    EXPECT_GE(longest, tone.size() * 5);
    const std::string stat = devfix::run("sox '" + wav + "' -n stat 2>&1");
    const auto at = stat.find("Rough   frequency:");
    ASSERT_NE(at, std::string::npos) << stat;
    EXPECT_NEAR(std::atof(stat.c_str() + at + 18), 1000, 60) << stat;
}

TEST(DevicePlayerSoundChild, PlaysALiveCamerasSound) {
    if (!std::getenv("SF_DEVICE_WAVE_CHILD")) GTEST_SKIP() << "runs as the wave-device test's child";
    TempSandbox sandbox;
    devtest::CameraServers servers;
    ASSERT_TRUE(servers.ok());
    auto player = std::make_shared<MiniPlayer>(320, 180);
    auto c = DevicePlayConnection::create(player);
    ASSERT_TRUE(c->start("127.0.0.1", std::uint16_t(servers.ports().device), servers.liveRequest(301, 1),
                         DevicePlayType::Live));
    ASSERT_TRUE(devtest::pump([&] { return player->audio.size() >= 50 || player->finished(); }, 10));
    c->close();
    ASSERT_TRUE(player->sound);
    ASSERT_TRUE(player->sound->hasDevice());
    // What is queued plays out; the last player closes the device, which completes the file.
    devtest::pump(
        [&] {
            player->sound->playFrameData();
            return player->sound->queuedCount() == 0;
        },
        5);
    player->decoding->stop();
    player->sound.reset();
}

// ---- The shader against swscale, and blanking -----------------------------------------

TEST_F(DevicePlayerDrawing, TheShadersPictureMatchesSwscalesConversionOfTheSameFrame) {
    testbed::media::ClipCache cache(TESTBED_MEDIA_CACHE);
    auto clip = cache.h264({640, 360, 25, 100, 25});
    ASSERT_TRUE(clip);
    VideoDecoder decoder;
    decoder.setupDecoder(640, 360);
    DecodedPicture picture;
    for (int i = 0; i <= 7; ++i)
        ASSERT_TRUE(
            decoder.decodeDataToFrame({reinterpret_cast<const std::uint8_t*>(clip->frames[std::size_t(i)].bytes.data()),
                                       clip->frames[std::size_t(i)].bytes.size()},
                                      picture));
    const VideoFrame frame = decoder.convertFrameToYUV(picture);

    auto view = GLView::create({0, 0, 320, 180});  // the frame's own size at 2x
    PlayerGLState gl;
    ASSERT_TRUE(gl.setupGL(view));
    ASSERT_TRUE(gl.updateTextures(frame));
    ASSERT_EQ(view->pictureWidth(), 640);
    const auto pixels = view->picturePixels();

    // swscale, full-range BT.601 (the shader's formula), bilinear.
    const int w = 640, h = 360;
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_RGBA,
                                     SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    ASSERT_GE(sws_setColorspaceDetails(sws, bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16), 0);
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
    const std::uint8_t* src[3] = {frame.luma.data(), frame.chromaB.data(), frame.chromaR.data()};
    const int srcStride[3] = {w, w / 2, w / 2};
    std::uint8_t* dst[1] = {rgba.data()};
    const int dstStride[1] = {w * 4};
    ASSERT_EQ(sws_scale(sws, src, srcStride, 0, h, dst, dstStride), h);
    sws_freeContext(sws);

    // They differ only where each puts the chroma samples (swscale left-sited, GL
    // centred), which shows at the sharp colour edges of the picture.
    std::vector<int> d(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t p = pixels[i];
        ASSERT_EQ(p >> 24, 0xffu);
        const std::uint8_t* s = &rgba[i * 4];
        d[i] = std::max({std::abs(int((p >> 16) & 0xff) - s[0]), std::abs(int((p >> 8) & 0xff) - s[1]),
                         std::abs(int(p & 0xff) - s[2])});
    }
    double mean = 0;
    for (int x : d) mean += x;
    mean /= double(d.size());
    std::sort(d.begin(), d.end());
    EXPECT_LE(mean, 1.5);
    EXPECT_LE(d[d.size() * 99 / 100], 4);
}

TEST_F(DevicePlayerDrawing, BlankingAndDrawingWithoutAPictureShowBlack) {
    auto view = GLView::create({0, 0, 40, 30});
    PlayerGLState gl;
    ASSERT_TRUE(gl.setupGL(view));
    EXPECT_FALSE(gl.hasTextures());
    // Drawing before any picture only clears to black.
    view->display();
    for (std::uint32_t px : view->picturePixels()) ASSERT_EQ(px, 0xff000000u);
    // Blanking before any picture: black textures, shown at once.
    gl.clearDisplay();
    EXPECT_TRUE(gl.hasTextures());
    EXPECT_TRUE(view->backgroundColor() == platform::ui::Color::black());
    view->display();
    for (std::uint32_t px : view->picturePixels()) ASSERT_LE(px & 0xffffff, 0x030303u) << std::hex << px;

    // After a picture, blanking shows black again.
    VideoFrame white;
    white.width = 16;
    white.height = 8;
    white.luma.assign(128, 235);
    white.chromaB.assign(32, 128);
    white.chromaR.assign(32, 128);
    ASSERT_TRUE(gl.updateTextures(white));
    EXPECT_GT(view->picturePixels()[0] & 0xff, 200u);
    gl.clearDisplay();
    view->display();
    for (std::uint32_t px : view->picturePixels()) ASSERT_LE(px & 0xffffff, 0x030303u) << std::hex << px;
    // A frame that does not hold its planes is not loaded: the picture stays.
    VideoFrame broken = white;
    broken.luma.resize(10);
    EXPECT_FALSE(gl.updateTextures(broken));

    gl.tearDownGL();
    EXPECT_FALSE(gl.isSetUp());
    EXPECT_FALSE(gl.hasTextures());
}

}  // namespace
