/*
 * Lays out a picture and a text label side by side, choosing their positions from the label's text
 * alignment each time layoutSubviews runs. The picture keeps the size its own frame already has
 * and is centred vertically.
 */
#include "ui/TBMImageView.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ui {

using namespace platform::ui;

TBMImageView::TBMImageView(Rect frame) : View(frame) {
    imageView_ = ImageView::create();
    label_ = Label::create();
    addSubview(imageView_);
    addSubview(label_);
}

void TBMImageView::layoutSubviews() {
    View::layoutSubviews();
    const Size view = frame().size;
    const Size picture = imageView_->frame().size;
    // The width left for the label after the picture and the gap; e.g. a 200-wide view with a
    // 40-wide picture and space_ 8 leaves 152.
    const double room = view.width - picture.width - space_;
    const double y = (view.height - picture.height) / 2;

    auto layoutLeft = [&] {
        imageView_->setFrame({0, y, picture.width, picture.height});
        label_->setFrame({picture.width + space_, 0, room, view.height});
    };
    const TextAlignment alignment = label_->textAlignment();
    if (alignment == TextAlignment::Left) {
        layoutLeft();
    } else if (alignment == TextAlignment::Right || alignment == TextAlignment::Center) {
        // Right and centred layouts size the label to its text, and text wider than room uses the
        // left layout instead. Alignments other than left, right and centre leave both frames
        // unchanged.
        const double fits = label_->sizeThatFits({room, view.height}).width;
        if (fits <= room) {
            const double x = alignment == TextAlignment::Right ? view.width - fits - picture.width
                                                               : (view.width - fits - picture.width) / 2;
            imageView_->setFrame({x, y, picture.width, picture.height});
            label_->setFrame({x + picture.width + space_, 0, fits, view.height});
        } else {
            layoutLeft();
        }
    }
}

}  // namespace ui
