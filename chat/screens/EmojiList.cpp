/*
 * Loads the emoji list from the bundle's plist, keeping only dictionary entries with a non-empty
 * string Name, and trims typed text so the delete key removes a whole emoji token when its name is
 * in the list.
 */
#include "chat/screens/EmojiList.h"

#include <algorithm>

#include "core/NSDictionaryHelper.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Text.h"

namespace chat {

using platform::Value;
using platform::media::Image;

EmojiList EmojiList::load() {
    EmojiList out;
    const std::string path = platform::bundle::pathForResource("Face", "plist");
    const Value list = path.empty() ? Value() : platform::plist::readFile(path);
    if (!list.isArray()) return out;
    for (std::size_t i = 0; i < list.count(); ++i) {
        const Value entry = list.at(i);
        // A skipped entry adds no image either, so images stays index-aligned with entries.
        if (!entry.isDictionary() || !entry.get("Name").isString() || entry.get("Name").string().empty()) continue;
        out.entries.append(entry);
        const Value image = entry.get("Image");
        out.images.push_back(image.isString() ? Image::named(image.string()) : Image());
    }
    return out;
}

std::string EmojiList::name(std::size_t i) const {
    return i < entries.count() ? app::stringForKey(entries.at(i), "Name") : std::string();
}

bool EmojiList::hasName(const std::string& n) const {
    for (std::size_t i = 0; i < entries.count(); ++i)
        if (app::stringForKey(entries.at(i), "Name") == n) return true;
    return false;
}

std::string textByDeletingLastEmoji(const std::string& textUtf8, const EmojiList& list) {
    if (textUtf8.empty()) return textUtf8;
    const std::u16string text = platform::text::toUtf16(textUtf8);
    const std::size_t n = text.size();
    const std::size_t tailLength = std::min<std::size_t>(n, 4);
    const std::u16string tail = text.substr(n - tailLength);
    // Compiled once, on first use; it matches "/" plus one to three ASCII letters, digits or CJK
    // ideographs at the very end of the tail.
    static const platform::text::Regex pattern("/([a-zA-Z0-9\\u4e00-\\u9fa5]{1,3})$",
                                               {.caseInsensitive = true, .dotMatchesLineSeparators = true});
    if (auto m = pattern.firstMatch(platform::text::fromUtf16(tail)); m && m->groups.size() > 1) {
        // A token whose name is not in the list falls through, and only its last character is
        // removed.
        if (list.hasName(m->texts[1]))
            return platform::text::fromUtf16(std::u16string_view(text).substr(0, n - m->groups[0].length));
    }
    std::size_t cut = 1;
    // A low surrogate preceded by a high surrogate is one character outside the Basic Multilingual
    // Plane, such as most emoji, so both units are removed and no half pair is left.
    if (n >= 2 && text[n - 1] >= 0xDC00 && text[n - 1] <= 0xDFFF && text[n - 2] >= 0xD800 && text[n - 2] <= 0xDBFF)
        cut = 2;
    return platform::text::fromUtf16(std::u16string_view(text).substr(0, n - cut));
}

}  // namespace chat
