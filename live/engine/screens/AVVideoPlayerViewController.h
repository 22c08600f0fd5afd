#pragma once
// The picture of the live player and the replayer: decodes each frame record it
// is given (pts, then H.264) on its own serial queue "VideoDecoderQueue" and
// draws the picture on the main thread as three luminance textures through the
// YUV shader of a GL view. Pacing is the clients' business: render() decodes
// exactly the item it gets, at once, in the order given.
//
// clearDisplay() shows black until the next render(), even while pictures of
// earlier items are still being decoded. A frame that does not decode is
// dropped and the previous picture stays.
//
// The view is a GLView with a black background, filled by the embedding
// screen. Main thread only (decoding aside). Make it with make_shared.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "live/engine/VideoItemRenderer.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ViewController.h"

namespace platform::media {
class YuvProgram;
}
namespace platform::ui {
class GLView;
}

namespace live::engine {

class FFmpegVideoDecoder;
struct YUVVideoFrame;

class AVVideoPlayerViewController : public platform::ui::ViewController, public VideoItemRenderer {
public:
    static constexpr const char* kDecoderQueueLabel = "VideoDecoderQueue";
    static const char* const kVertexShader;
    static const char* const kFragmentShader;

    AVVideoPlayerViewController();
    ~AVVideoPlayerViewController() override;

    // ---- VideoItemRenderer
    void render(const FrameRecord& item) override;
    void clearDisplay() override;

    // Runs on the main thread after each picture has been drawn, with its pts.
    std::function<void(std::uint64_t pts)> on_picture;
    std::uint64_t picturesDrawn() const { return picturesDrawn_; }
    // Pictures the decoder made of the frames it was handed (any thread).
    std::uint64_t picturesDecoded() const { return decoded_->load(); }
    bool isClear() const { return clear_; }
    // The view as what it is.
    std::shared_ptr<platform::ui::GLView> glView();

    // ---- The GL steps.
    bool setupGL();
    bool loadShaders();
    void updateTextures(const YUVVideoFrame& frame);
    bool prepareRender();
    void drawInRect();
    void tearDownGL();

    void loadView() override;
    void viewDidLoad() override;
    const char* className() const override { return "AVVideoPlayerViewController"; }

private:
    std::shared_ptr<FFmpegVideoDecoder> decoder_;
    platform::dispatch::QueueRef decoderQueue_;
    std::unique_ptr<platform::media::YuvProgram> program_;
    bool clear_ = false;
    std::uint64_t picturesDrawn_ = 0;
    // Counted on the decoder queue, which may outlive the screen.
    std::shared_ptr<std::atomic<std::uint64_t>> decoded_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace live::engine
