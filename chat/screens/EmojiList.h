#pragma once
// The emoji list "Face" and its text form, shared by the chat's input bar and
// the post composer: an emoji is written "/" followed by its list name.

#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/media/Image.h"

namespace chat {

struct EmojiList {
    // {"Name", "Image"} dictionaries in file order; a damaged entry is left out.
    platform::Value entries = platform::Value::array();
    // The entries' pictures, same order (null where a picture is missing).
    std::vector<platform::media::Image> images;

    // The bundle's "Face.plist"; a missing or damaged list gives an empty one.
    static EmojiList load();
    // The name of entry i ("" outside the list).
    std::string name(std::size_t i) const;
    bool hasName(const std::string& name) const;
};

// What the delete key leaves: a text ending in "/" and a list name (within its
// last four characters) loses the whole token, any other loses its last
// character (a surrogate pair as one); an empty text stays empty.
std::string textByDeletingLastEmoji(const std::string& text, const EmojiList& list);

}  // namespace chat
