/*
 * Records the thumbnail a picture opens from, together with its image as placeholder. Only for a
 * thumbnail that clips to its bounds, it also keeps a snapshot of what that thumbnail shows.
 */
#include "ui/LumoPhoto.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"

namespace ui {

using platform::media::Image;
using platform::ui::ImageView;

void LumoPhoto::setSrcImageView(std::shared_ptr<ImageView> view) {
    srcImageView_ = std::move(view);
    // Clearing the thumbnail also clears the placeholder, but an earlier capture stays.
    placeholder_ = srcImageView_ ? srcImageView_->image() : Image();
    if (srcImageView_ && srcImageView_->clipsToBounds()) capture_ = capture(*srcImageView_);
}

Image LumoPhoto::capture(ImageView& view) {
    const auto size = view.bounds().size;
    // A view with no area gives an empty image and no canvas is made.
    if (size.width <= 0 || size.height <= 0) return {};
    platform::ui::Canvas canvas(size, platform::ui::Screen::main().scale(), true);
    platform::ui::drawViewContents(canvas, view);
    return canvas.makeImage();
}

}  // namespace ui
