#pragma once
// Cutting a text for a title that has a fixed room: the broadcast tiles and
// pages and the share of a post or a broadcast.

#include <cstddef>
#include <string>

namespace app {

// The text cut to at most `maxUnits` characters as the platform counts them
// (UTF-16 units), never between the two halves of a surrogate pair: an emoji
// that would straddle the cut is left out whole.
std::string cutCharacters(const std::string& text, std::size_t maxUnits);

}  // namespace app
