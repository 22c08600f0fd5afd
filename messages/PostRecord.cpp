/*
 * Reads fields of a post dictionary and applies the changes the screens make after a server reply.
 * Every apply function writes into the given record, so each list that shares the record sees the
 * change.
 */
#include "messages/PostRecord.h"

#include <algorithm>

#include "core/NSDictionaryHelper.h"

namespace messages {

using platform::Value;

std::uint64_t postID(const Value& post) { return app::unsignedLongLongForKey(post, "PostID"); }

std::optional<std::size_t> indexOfPost(const Value& list, std::uint64_t id) {
    // A non-array list finds nothing, the same as an empty one.
    if (!list.isArray()) return std::nullopt;
    for (std::size_t i = 0; i < list.count(); ++i)
        if (postID(list.at(i)) == id) return i;
    return std::nullopt;
}

Value findPost(const Value& list, std::uint64_t id) {
    auto index = indexOfPost(list, id);
    return index ? list.at(*index) : Value();
}

PostMediaIcon postMediaIcon(const Value& post) {
    if (!app::stringForKey(post, "VideoInfo").empty()) return PostMediaIcon::Video;
    if (app::integerForKey(post, "ImageCount") > 0) return PostMediaIcon::Pictures;
    return PostMediaIcon::None;
}

bool postIsHot(const Value& post) { return app::integerForKey(post, "ReviewCount") >= 5; }
bool postShowsPraiseMark(const Value& post) { return app::integerForKey(post, "PraiseCount") != 0; }
bool postShowsFavoriteMark(const Value& post) { return app::integerForKey(post, "FavoriteCount") != 0; }

namespace {

void toggle(const Value& post, const char* flagKey, const char* countKey) {
    bool was = app::boolForKey(post, flagKey);
    std::int64_t count = app::integerForKey(post, countKey);
    // A set flag with count 0 gives NO and 0, not -1; an unset flag with count 4 gives YES and 5.
    count = was ? std::max<std::int64_t>(count - 1, 0) : count + 1;
    post.set(flagKey, Value(!was));
    post.set(countKey, Value(count));
}

}  // namespace

void applyPraiseToggled(const Value& post) { toggle(post, "IsPraise", "PraiseCount"); }
void applyFavoriteToggled(const Value& post) { toggle(post, "IsFavorite", "FavoriteCount"); }

void applyPublicShare(const Value& post) {
    post.set("PublicShareCount", Value(app::integerForKey(post, "PublicShareCount") + 1));
}

void applyEditedPost(const Value& post, const Value& edited) {
    for (const char* key : {"Title", "Content", "UserGroups", "Images", "ImageCount", "ViewCount", "ReviewCount",
                            "FavoriteCount", "PraiseCount"}) {
        Value v = edited.get(key);
        // Containers are deep-copied so that later changes to the record do not reach the edit
        // reply's nested values.
        if (v.isArray() || v.isDictionary()) v = v.deepMutableCopy();
        post.set(key, v);
    }
    // Read as a string, so a reply without VideoInfo clears the record's video to empty text and
    // postMediaIcon stops showing a video.
    post.set("VideoInfo", Value(app::stringForKey(edited, "VideoInfo")));
}

void applyUpdateNotification(const Value& post, const Value& updated) {
    // When the notification carries this very record, there is nothing to copy.
    if (post.isIdentical(updated)) return;
    post.set("Title", updated.get("Title"));
    post.set("ReviewCount", updated.get("ReviewCount"));
}

Value postUser(const Value& post) { return app::dictionaryForKey(post, "User"); }

}  // namespace messages
