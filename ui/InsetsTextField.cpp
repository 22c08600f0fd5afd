/*
 * Insets the text, editing and placeholder areas by 10 points on the left and 20 on the right, and
 * stretches the background with 4-point caps.
 */
#include "ui/InsetsTextField.h"

namespace ui {

using platform::Rect;

Rect InsetsTextField::textRectForBounds(const Rect& bounds) const {
    // Bounds 0,0,200,44 give 10,0,170,44, which ends at 180.
    return {bounds.x() + 10, bounds.y(), bounds.width() - 30, bounds.height()};
}

Rect InsetsTextField::editingRectForBounds(const Rect& bounds) const { return textRectForBounds(bounds); }
Rect InsetsTextField::placeholderRectForBounds(const Rect& bounds) const { return textRectForBounds(bounds); }

void InsetsTextField::awakeFromNib() { resizableBackgroupImage(); }

void InsetsTextField::resizableBackgroupImage() { resizableBackgroupWithImage(background()); }

void InsetsTextField::resizableBackgroupWithImage(const platform::media::Image& image) {
    // A null background is set back unchanged.
    setBackground(image ? image.resizable(platform::EdgeInsets::all(4)) : image);
}

}  // namespace ui
