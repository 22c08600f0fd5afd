#pragma once
// Shows an image under the view's content mode (scale-to-fill by default); a
// resizable image is drawn in 9 slices. Takes no touches unless enabled.

#include <memory>

#include "platform/media/Image.h"
#include "platform/ui/ScaledImageCache.h"
#include "platform/ui/View.h"

namespace platform::ui {

class ImageView : public View {
public:
    explicit ImageView(Rect frame = {});
    explicit ImageView(media::Image image);  // sized to the image
    static std::shared_ptr<ImageView> create(Rect frame = {}) { return std::make_shared<ImageView>(frame); }
    static std::shared_ptr<ImageView> create(media::Image image) {
        return std::make_shared<ImageView>(std::move(image));
    }

    const media::Image& image() const { return image_; }
    void setImage(media::Image i);
    const media::Image& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(media::Image i);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);
    // What is shown now: the highlighted image while highlighted, if any.
    const media::Image& displayedImage() const;
    // Drawn darkened (a highlighted button's image).
    bool isDimmed() const { return dimmed_; }
    void setDimmed(bool d);

    Size sizeThatFits(Size size) const override;
    void drawRect(Canvas& canvas, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    const char* className() const override { return "ImageView"; }
    void didMoveToWindow() override;

private:
    media::Image image_;
    // The picture as drawn at another size; let go with the picture shown.
    ScaledImageCache kept_;
    media::Image highlightedImage_;
    bool highlighted_ = false;
    bool dimmed_ = false;
};

}  // namespace platform::ui
