/*
 * Shows image_, or highlightedImage_ while highlighted if one is set, scaled into the bounds by
 * the content mode. The scaled copy in kept_ is handed to the canvas on each draw and cleared
 * whenever the shown picture may change or the view leaves its window. A dimmed view adds a 30%
 * black tint over just the rectangle the picture occupies.
 */
#include "platform/ui/ImageView.h"

#include "platform/ui/Canvas.h"

namespace platform::ui {

ImageView::ImageView(Rect frame) : View(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

ImageView::ImageView(media::Image image) : ImageView(Rect{{0, 0}, image.size()}) { image_ = std::move(image); }

void ImageView::setImage(media::Image i) {
    // An equal image returns early, so the cached scaled copy survives and no redraw is requested.
    if (i == image_) return;
    image_ = std::move(i);
    kept_.clear();
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(media::Image i) {
    highlightedImage_ = std::move(i);
    kept_.clear();
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool h) {
    highlighted_ = h;
    kept_.clear();
    setNeedsDisplay();
}

void ImageView::didMoveToWindow() {
    // Off screen, the drawn picture is not kept.
    if (!window()) kept_.clear();
}

void ImageView::setDimmed(bool d) {
    dimmed_ = d;
    setNeedsDisplay();
}

const media::Image& ImageView::displayedImage() const {
    // Highlighted with no highlighted image falls back to image_; a null result makes drawRect
    // draw nothing.
    return highlighted_ && !highlightedImage_.isNull() ? highlightedImage_ : image_;
}

Size ImageView::sizeThatFits(Size) const { return displayedImage().size(); }

void ImageView::drawRect(Canvas& canvas, const Rect&) {
    const media::Image& img = displayedImage();
    if (img.isNull()) return;
    canvas.drawImage(img, bounds(), contentMode(), 1.0, &kept_);
    if (dimmed_) {
        // A highlighted button darkens only where its picture is.
        canvas.drawImageTinted(img, contentRect(contentMode(), img.size(), bounds()), Color(0, 0, 0, 0.3));
    }
}

}  // namespace platform::ui
