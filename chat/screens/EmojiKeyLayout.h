#pragma once
// Where the keys of the emoji board go: pages of rows of key slots, filled
// with the list's emoji in order, with a delete key in the last slot of every
// full page and in the slot right after the last emoji.

#include <cstddef>
#include <vector>

#include "platform/foundation/Geometry.h"

namespace chat {

struct EmojiBoardMeasures {
    int perPage = 20;
    int columns = 7;
    int rows = 3;
    double firstX = 14;
    double pageWidth = 320;

    static EmojiBoardMeasures phone() { return {}; }
    static EmojiBoardMeasures pad() { return {50, 17, 3, 18, 768}; }
    // By the device's interface idiom.
    static EmojiBoardMeasures forDevice();
};

struct EmojiKeySlot {
    static constexpr int kDeleteTag = -1;
    int page = 0;
    int row = 0;
    int column = 0;
    // The emoji's index in the list, or kDeleteTag.
    int tag = kDeleteTag;
    // In the board's content (pages side by side).
    platform::Rect frame;
};

// The number of entries divided by the emoji per page, rounded up.
int emojiPageCount(std::size_t entries, const EmojiBoardMeasures& m);
std::vector<EmojiKeySlot> emojiKeySlots(std::size_t entries, const EmojiBoardMeasures& m);

}  // namespace chat
