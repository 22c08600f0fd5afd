/*
 * Lays out the emoji board as one flat run of key slots, each page holding perPage emoji followed
 * by a delete key; a slot's index gives its page, row and column, and from those its frame, with
 * page p shifted right by p page widths.
 */
#include "chat/screens/EmojiKeyLayout.h"

#include "ui/PebbleAssetPickerController.h"

namespace chat {

namespace {
constexpr double kKeyPitch = 44;
constexpr double kKeySide = 28;
constexpr double kFirstRowY = 12;
}  // namespace

EmojiBoardMeasures EmojiBoardMeasures::forDevice() { return ::ui::deviceIdiomIsPhone() ? phone() : pad(); }

int emojiPageCount(std::size_t entries, const EmojiBoardMeasures& m) {
    if (m.perPage <= 0) return 0;
    // Ceiling division: 45 entries at 20 per page give (45 + 19) / 20 = 3 pages, and zero entries
    // give 0.
    return int((entries + std::size_t(m.perPage) - 1) / std::size_t(m.perPage));
}

std::vector<EmojiKeySlot> emojiKeySlots(std::size_t entries, const EmojiBoardMeasures& m) {
    std::vector<EmojiKeySlot> keys;
    const int pages = emojiPageCount(entries, m);
    if (pages == 0) return keys;
    // A page holds its emoji and its delete key: perPage + 1 slots.
    const std::size_t slotsPerPage = std::size_t(m.perPage) + 1;
    // One delete key per page makes entries + pages slots in all: 45 phone entries on 3 pages run
    // s from 0 to 47, with delete keys at 20, 41 and 47, and slot 21 (page 1, row 0, column 0)
    // gets x = 320 + 14 = 334.
    const std::size_t lastSlot = entries + std::size_t(pages) - 1;
    std::size_t next = 0;
    for (std::size_t s = 0; s <= lastSlot; ++s) {
        EmojiKeySlot key;
        key.page = int(s / slotsPerPage);
        const std::size_t inPage = s % slotsPerPage;
        key.row = int(inPage / std::size_t(m.columns));
        key.column = int(inPage % std::size_t(m.columns));
        const bool deleteKey = (s + 1) % slotsPerPage == 0 || s == lastSlot;
        key.tag = deleteKey ? EmojiKeySlot::kDeleteTag : int(next++);
        key.frame = platform::Rect(key.page * m.pageWidth + m.firstX + kKeyPitch * key.column,
                                   kFirstRowY + kKeyPitch * key.row, kKeySide, kKeySide);
        keys.push_back(key);
    }
    return keys;
}

}  // namespace chat
