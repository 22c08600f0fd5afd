#pragma once
// An inline emoji picture sized by emojiHeight and set a little below the
// baseline so that it sits centred on a line of CJK text.

#include <cstddef>

#include "platform/media/Image.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Geometry.h"

namespace ui {

class EmojiAttachment {
public:
    double emojiHeight() const { return emojiHeight_; }
    void setEmojiHeight(double h) { emojiHeight_ = h; }
    const platform::media::Image& image() const { return image_; }
    void setImage(platform::media::Image image) { image_ = std::move(image); }

    // (0, y, h, h) with y measured up from the baseline; a line lower than the
    // emoji lifts it by half the difference.
    platform::Rect attachmentBoundsForTextContainer(const platform::Rect& proposedLineFragment,
                                                    platform::Point glyphPosition, std::size_t characterIndex) const;

    // The picture placed for a line of the given fragment, ready for a string.
    platform::ui::TextAttachment textAttachment(const platform::Rect& proposedLineFragment) const;

private:
    double emojiHeight_ = 20;
    platform::media::Image image_;
};

}  // namespace ui
