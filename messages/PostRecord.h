#pragma once
// A post or a review, kept as the server sent it (a changeable dictionary shared
// by every list that shows it): the operations screens apply to it in place.
// Reading goes through the null-safe getters, so a missing key reads as 0, NO
// or an empty text.

#include <cstdint>
#include <optional>

#include "platform/foundation/Value.h"

namespace messages {

std::uint64_t postID(const platform::Value& post);

// The first record of the list with this PostID (lists may hold duplicates).
std::optional<std::size_t> indexOfPost(const platform::Value& list, std::uint64_t postID);
platform::Value findPost(const platform::Value& list, std::uint64_t postID);

// The icon a list row shows: a video wins over pictures.
enum class PostMediaIcon { None, Pictures, Video };
PostMediaIcon postMediaIcon(const platform::Value& post);
// Five reviews or more.
bool postIsHot(const platform::Value& post);
bool postShowsPraiseMark(const platform::Value& post);
bool postShowsFavoriteMark(const platform::Value& post);

// After a like (or favourite) request succeeded: the flag flips, the count
// goes up by one, or down by one but never below 0.
void applyPraiseToggled(const platform::Value& post);
void applyFavoriteToggled(const platform::Value& post);
// After the server confirmed a share to an outside service.
void applyPublicShare(const platform::Value& post);
// After an edit: the returned Title, Content, UserGroups, Images, ImageCount,
// ViewCount, ReviewCount, FavoriteCount, PraiseCount and VideoInfo (empty text
// when none) replace the record's.
void applyEditedPost(const platform::Value& post, const platform::Value& edited);
// What a list copies from the record a "MessageUpdateNotification" carries.
void applyUpdateNotification(const platform::Value& post, const platform::Value& updated);

// The author's UserID, DisplayName and HeadURL.
platform::Value postUser(const platform::Value& post);

}  // namespace messages
