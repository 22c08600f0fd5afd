#pragma once
// A picture as drawing it at another size left it on the target's pixels, kept by
// whoever draws that picture frame after frame (an image view). Filtering a photo
// down to a bubble costs more than the rest of a frame; a still frame (a caret's
// blink) copies these pixels instead. They are kept once a picture is drawn twice
// in the same place (its rectangle, the transform, the clip's extents on the
// target), so a picture that moves every frame (a scroll) is drawn as without a
// cache and never copied; anything changed draws anew.

#include <memory>

namespace platform::ui {

class ScaledImageCache {
public:
    ScaledImageCache();
    ~ScaledImageCache();
    ScaledImageCache(const ScaledImageCache&) = delete;
    ScaledImageCache& operator=(const ScaledImageCache&) = delete;

    // Lets the kept pixels (and the picture they came from) go.
    void clear();

private:
    friend class Canvas;
    struct Entry;
    std::unique_ptr<Entry> entry_;
};

}  // namespace platform::ui
