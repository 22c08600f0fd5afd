/*
 * Works out where an inline emoji picture sits relative to the text baseline, and wraps the
 * picture with those bounds as a text attachment.
 */
#include "ui/EmojiAttachment.h"

namespace ui {

using platform::Rect;

Rect EmojiAttachment::attachmentBoundsForTextContainer(const Rect& proposedLineFragment, platform::Point,
                                                       std::size_t) const {
    double h = emojiHeight_;
    // With the default h of 20, y is -6. With h = 30, y is -12.25, and on a 24-high line it is
    // raised by 3 to -9.25.
    double y = (20 - h) * 5 / 8 - 6;
    double lineHeight = proposedLineFragment.height();
    if (lineHeight < h) y += (h - lineHeight) / 2;
    return {0, y, h, h};
}

platform::ui::TextAttachment EmojiAttachment::textAttachment(const Rect& proposedLineFragment) const {
    return {image_, attachmentBoundsForTextContainer(proposedLineFragment, {}, 0)};
}

}  // namespace ui
