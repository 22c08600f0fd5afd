#pragma once
// Draws view trees with cairo: background, shadow, border, corner radius, clips,
// alpha and transforms, drawRect content, then subviews. Pictures are at 2x unless
// told otherwise. Hidden views and views with alpha 0 are skipped.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/Image.h"
#include "platform/ui/Color.h"

namespace platform::ui {

class Canvas;
class LayerStore;
class View;

struct RenderOptions {
    double scale = 2;
    // Drawn behind everything (a window shows black where nothing is).
    std::optional<Color> background = Color::white();
    // Draw animated properties at their value now instead of their final value.
    bool interpolateAnimations = false;
};

// Draws frames into memory it keeps: its target, and the layers and shadow masks it
// draws through. While the picture's size stays and the last frame's image has been
// let go, a frame maps and copies nothing full-size; a frame whose image is still
// held elsewhere gets a new target, so an image never changes. A host keeps one per
// window it shows (the window's backing store).
class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The picture renderView draws, in the kept target.
    media::Image render(View& view, const RenderOptions& options = {});

private:
    void* target_ = nullptr;  // cairo_surface_t*
    std::unique_ptr<LayerStore> layers_;
};

// The view's own content and subviews, in its bounds coordinates (its frame,
// transform and alpha in its superview are not applied). Lays the tree out first.
// A new picture each call (a Renderer kept for once).
media::Image renderView(View& view, const RenderOptions& options = {});
std::vector<std::uint8_t> renderPNG(View& view, const RenderOptions& options = {});
bool writePNG(View& view, const std::string& path, const RenderOptions& options = {});

// Draws the view as its superview would: at its centre, with its transform and alpha.
void drawView(Canvas& canvas, const View& view, const RenderOptions& options = {});
// Draws the view in its own bounds coordinates (no frame, transform or alpha).
void drawViewContents(Canvas& canvas, const View& view, const RenderOptions& options = {});

}  // namespace platform::ui
