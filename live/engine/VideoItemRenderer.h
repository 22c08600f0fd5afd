#pragma once
// Where the live and replay clients send each video frame when it is due: the
// video view of their screen decodes and draws it. The clients hold it weakly
// and call it on the main thread only.

#include "live/engine/FramePacer.h"

namespace live::engine {

class VideoItemRenderer {
public:
    virtual ~VideoItemRenderer() = default;
    // Decodes and draws the frame record (pts, then one H.264 access unit).
    virtual void render(const FrameRecord& item) = 0;
    // Black until the next render().
    virtual void clearDisplay() = 0;
};

}  // namespace live::engine
