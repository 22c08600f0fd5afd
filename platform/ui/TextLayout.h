#pragma once
// Text layout terms shared by labels, buttons and the canvas, and the measuring of
// plain text. Pango lays the text out; sizes are in points.

#include <string_view>

#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

enum class TextAlignment { Left, Center, Right, Justified, Natural };

enum class LineBreakMode {
    WordWrap,
    CharWrap,
    Clip,
    TruncateHead,
    TruncateTail,
    TruncateMiddle,
};

// Text larger than this in an axis is unconstrained in that axis.
constexpr double kUnboundedTextExtent = 1e6;

// The size of the text laid out in lines no wider than constraint.width (0 or
// less: unbounded). At most numberOfLines lines (0: any); lines past
// constraint.height are dropped (0 or less: unbounded), and a truncating mode cuts
// the last kept line with an ellipsis. Width is the widest line, height the lines'
// total; neither is rounded.
Size measureText(std::string_view text, const Font& font, Size constraint, int numberOfLines = 0,
                 LineBreakMode mode = LineBreakMode::WordWrap, double lineSpacing = 0);

// The count of lines the text takes under the same rules.
int countTextLines(std::string_view text, const Font& font, double width, LineBreakMode mode = LineBreakMode::WordWrap);

}  // namespace platform::ui
