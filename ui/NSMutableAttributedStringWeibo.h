#pragma once
// Chat, post and comment texts made into styled strings: "/name" becomes an inline
// emoji from the bundle's "Face" list, short links and #topics# are marked with
// custom attributes, and the whole text gets colour, font and line spacing.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Color.h"

namespace ui {

inline constexpr std::string_view kCustomGlyphAttributeType = "CustomGlyphAttributeType";
inline constexpr std::string_view kCustomGlyphAttributeRange = "CustomGlyphAttributeRange";
// Values of kCustomGlyphAttributeType.
inline constexpr int kCustomGlyphShortLink = 0;
inline constexpr int kCustomGlyphTopic = 2;

// The styled text, or nothing for a nil text. A nil colour is black. Ranges stored
// under kCustomGlyphAttributeRange are {"location", "length"} dictionaries in
// UTF-16 units of the returned string.
std::optional<platform::ui::AttributedString> chatAttributedStringWithString(std::optional<std::string_view> text,
                                                                             std::optional<platform::ui::Color> color,
                                                                             double fontSize, double emojiHeight);

// The emoji table ({"Name", "Image", "Index"} dictionaries sorted by Index),
// read from the bundle on first use, once per process whatever the threads.
platform::Value chatEmojiArray();

// Reads a table file as chatEmojiArray does: a changeable list sorted by Index;
// an empty list when the file is missing or is not a list.
platform::Value loadEmojiTable(const std::string& path);

}  // namespace ui
