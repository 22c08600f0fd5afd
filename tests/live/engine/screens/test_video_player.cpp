// The engine's video view: each frame record handed to it is decoded off the
// main thread and drawn through the YUV shader into its GL view, where the
// frame number is read back from the picture; clearDisplay shows black until
// the next render, even over pictures still being decoded. These need Mesa's
// EGL: without a context they fail, never skip.

#include <gtest/gtest.h>

#include "../EngineTestSupport.h"
#include "PictureReader.h"
#include "live/engine/screens/AVVideoPlayerViewController.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/media/GLContext.h"
#include "platform/ui/GLView.h"

using namespace live::engine;
using platform::Bytes;

namespace {

class VideoPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::ui::GLView::isGLAvailable())
            << "no OpenGL ES context: " << platform::media::GLContext::failureReason();
        clip = enginetest::clip(320, 180, 40, 20);
        ASSERT_TRUE(clip);
        player = std::make_shared<AVVideoPlayerViewController>();
        // 160 x 90 points at 2 pixels a point: the clip's own size, block for block.
        player->view()->setFrame({0, 0, 160, 90});
    }
    FrameRecord item(std::size_t i) {
        return enginetest::record(1000 + i * 40000, enginetest::bytesOf(clip->frames[i].bytes));
    }
    bool waitForPictures(std::uint64_t n) {
        return platform::dispatch::runUntil([&] { return player->picturesDrawn() >= n; }, 10);
    }

    std::shared_ptr<const testbed::media::H264Clip> clip;
    std::shared_ptr<AVVideoPlayerViewController> player;
};

TEST_F(VideoPlayerTest, EveryPictureDrawnShowsItsOwnFrameNumber) {
    auto view = player->glView();
    EXPECT_STREQ(view->className(), "GLView");
    std::vector<std::uint64_t> pts;
    std::vector<std::optional<std::uint32_t>> shown;
    player->on_picture = [&](std::uint64_t p) {
        pts.push_back(p);
        shown.push_back(enginetest::frameNumberShown(*view));
    };
    for (std::size_t i = 0; i < clip->frames.size(); ++i) player->render(item(i));
    ASSERT_TRUE(waitForPictures(clip->frames.size()));
    ASSERT_EQ(shown.size(), clip->frames.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i], std::uint32_t(i)) << i;
        EXPECT_EQ(pts[i], 1000 + i * 40000);
    }
    EXPECT_EQ(view->pictureWidth(), 320);
    EXPECT_EQ(view->pictureHeight(), 180);
}

TEST_F(VideoPlayerTest, ClearDisplayShowsBlackUntilTheNextRender) {
    auto view = player->glView();
    player->clearDisplay();  // before any picture: black, nothing drawn from textures
    EXPECT_TRUE(enginetest::showsBlack(*view));
    for (std::size_t i = 0; i < 5; ++i) player->render(item(i));
    player->clearDisplay();  // while those are still decoding
    ASSERT_TRUE(waitForPictures(5));
    EXPECT_TRUE(player->isClear());
    EXPECT_TRUE(enginetest::showsBlack(*view));
    player->render(item(5));
    ASSERT_TRUE(waitForPictures(6));
    EXPECT_EQ(enginetest::frameNumberShown(*view), 5u);
    player->clearDisplay();
    EXPECT_TRUE(enginetest::showsBlack(*view));
}

TEST_F(VideoPlayerTest, ItemsWithoutPicturesLeaveThePreviousOne) {
    auto view = player->glView();
    player->render(std::make_shared<const Bytes>(8, 0));
    player->render(nullptr);
    platform::dispatch::runUntil([] { return false; }, 0.2);
    EXPECT_EQ(player->picturesDrawn(), 0u);
    player->render(item(0));
    ASSERT_TRUE(waitForPictures(1));
    player->render(enginetest::record(5, Bytes(200, 0x33)));  // does not decode
    platform::dispatch::runUntil([] { return false; }, 0.2);
    EXPECT_EQ(player->picturesDrawn(), 1u);
    EXPECT_EQ(enginetest::frameNumberShown(*view), 0u);
}

TEST_F(VideoPlayerTest, DecodingThatOutlivesTheViewDrawsNothing) {
    auto view = player->glView();
    for (std::size_t i = 0; i < 10; ++i) player->render(item(i));
    // The queued decodes keep their decoder, not the screen: it goes at once,
    // and the pictures they give, which reach the main thread only now, are not
    // drawn into the view someone still holds.
    std::weak_ptr<AVVideoPlayerViewController> gone = player;
    player.reset();
    EXPECT_TRUE(gone.expired());
    platform::dispatch::runUntil([] { return false; }, 0.3);
    EXPECT_EQ(view->pictureWidth(), 0);
    EXPECT_FALSE(enginetest::frameNumberShown(*view));
}

}  // namespace
