/*
 * Reads the forum's view of the signed-in session and keeps the board's post dictionaries in step
 * with server replies. Ids are compared as 64-bit numbers whether they arrive as numbers or as
 * text, so a row is the account's own only when both sides yield an id. mergePost and
 * copyNewestPost write into the dictionaries they are given. forumRowTime turns a post's creation
 * time into the board row's short label.
 */
#include "posts/ForumRecords.h"

#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "platform/foundation/Clock.h"

namespace posts {

using platform::Value;

namespace {

// A present id: a number, or a text that reads as one.
std::optional<std::int64_t> presentId(const Value& v) {
    // Text ids go through longLongForKey by wrapping the value in a one-key dictionary, so they
    // are parsed the same way as other dictionary reads. Empty text and any other kind of value
    // yield no id.
    if (v.isNumber()) return v.int64Value();
    if (v.isString() && !v.string().empty()) return app::longLongForKey(Value::dictionary({{"ID", v}}), "ID");
    return std::nullopt;
}

// Uses the same wrapping: any value becomes text the way stringForKey renders it, so mergePost
// sees a number and its text form as equal.
std::string text(const Value& v) { return app::stringForKey(Value::dictionary({{"V", v}}), "V"); }

}  // namespace

std::string ForumSession::accountName(const Value& session) { return app::stringForKey(session, "ValidationUsername"); }

std::string ForumSession::accountPassword(const Value& session) {
    return app::stringForKey(session, "ValidationPassword");
}

std::optional<std::int64_t> ForumSession::accountID(const Value& session) {
    // AccountID wins; UserID is consulted only when AccountID gives no id.
    if (auto id = presentId(session.get("AccountID"))) return id;
    return presentId(session.get("UserID"));
}

std::int64_t ForumSession::accountType(const Value& session) { return app::integerForKey(session, "AccountType"); }

std::string ForumSession::schoolID(const Value& session) { return app::stringForKey(session, "SchoolID"); }

std::string ForumSession::nickName(const Value& session) {
    auto own = app::stringForKey(session, "NickName");
    return own.empty() ? app::stringForKey(app::dictionaryForKey(session, "Profile"), "DisplayName") : own;
}

std::string ForumSession::headPath(const Value& session) {
    auto own = app::stringForKey(session, "HeadPath");
    return own.empty() ? app::stringForKey(app::dictionaryForKey(session, "Profile"), "HeadURL") : own;
}

std::string ForumSession::currentClassID(const Value& session) {
    return app::stringForKey(app::dictionaryForKey(session, "CurClassItem"), "ClassID");
}

bool ForumSession::isOwn(const Value& session, const Value& authorID) {
    auto mine = accountID(session);
    auto author = presentId(authorID);
    // Both ids must be present, so a session without an account id never owns a row, even one
    // whose author id is also missing.
    return mine && author && *mine == *author;
}

void ForumRecords::copyNewestPost(const Value& catalog, const Value& firstRow) {
    for (const char* key : {"PostID", "PostTitle", "HeadID", "HeadPath", "NickName", "OwnerAccountID", "CreateTime"}) {
        Value v = firstRow.get(key);
        // Removing absent keys keeps the catalog from mixing the new first row with fields left
        // over from an older newest post.
        if (v.isAbsent())
            catalog.remove(key);
        else
            catalog.set(key, v);
    }
}

bool ForumRecords::mergePost(const Value& post, const Value& reply) {
    // Anything but two dictionaries is left untouched and reported as unchanged.
    if (!post.isDictionary() || !reply.isDictionary()) return false;
    bool changed = false;
    auto present = [&](const char* key) { return !reply.get(key).isNil(); };
    if (present("PostTitle") && text(reply.get("PostTitle")) != text(post.get("PostTitle"))) {
        post.set("PostTitle", reply.get("PostTitle"));
        changed = true;
    }
    // The content is copied but does not set changed, since the board row does not show it.
    if (present("PostContent") && text(reply.get("PostContent")) != text(post.get("PostContent")))
        post.set("PostContent", reply.get("PostContent"));
    if (present("ReplyCounts") && app::integerForKey(reply, "ReplyCounts") != app::integerForKey(post, "ReplyCounts")) {
        post.set("ReplyCounts", reply.get("ReplyCounts"));
        changed = true;
    }
    // The image list is always taken from the reply. changed is set only when having pictures
    // flips: an empty list replacing two images turns ExistImage off.
    if (present("ImageList")) {
        Value images = reply.get("ImageList");
        post.set("ImageList", images);
        const bool had = app::boolForKey(post, "ExistImage");
        const bool has = images.isArray() && images.count() > 0;
        if (had != has) {
            post.set("ExistImage", Value(has));
            changed = true;
        }
    }
    if (!reply.get("VideoInfo").isAbsent() && text(reply.get("VideoInfo")) != text(post.get("VideoInfo"))) {
        post.set("VideoInfo", reply.get("VideoInfo"));
        changed = true;
    }
    // The head is compared by id against the post's HeadID. When it differs, both the id and the
    // path are copied, so the pair stays consistent.
    if (present("OwnerHeadID") && app::integerForKey(reply, "OwnerHeadID") != app::integerForKey(post, "HeadID")) {
        post.set("HeadID", reply.get("OwnerHeadID"));
        post.set("HeadPath", reply.get("OwnerHeadPath"));
        changed = true;
    }
    if (present("OwnerNickName") && text(reply.get("OwnerNickName")) != text(post.get("NickName"))) {
        post.set("NickName", reply.get("OwnerNickName"));
        changed = true;
    }
    return changed;
}

std::string ForumRecords::idText(const Value& record, std::string_view key) { return app::stringForKey(record, key); }

std::optional<std::size_t> ForumRecords::indexOfId(const Value& list, std::string_view key, const std::string& id) {
    // An empty id never matches, even against records whose id text is also empty.
    if (id.empty()) return std::nullopt;
    // A linear scan in which the first match wins if ids repeat.
    for (std::size_t i = 0; i < list.count(); ++i)
        if (idText(list.at(i), key) == id) return i;
    return std::nullopt;
}

std::string forumRowTime(std::string_view createTime) {
    auto date = app::CommonHelper::dateFromString(createTime);
    // Texts shorter than 16 characters, or that do not parse as dates, are returned unchanged. The
    // substr calls below rely on this length check.
    if (!date || createTime.size() < 16) return std::string(createTime);
    const double ago = platform::Clock::wallNow().seconds - date->seconds;
    // The thresholds are in seconds: a post 45 seconds old gets the first label, 1200 the second
    // and 3000 the third.
    if (ago < 60) return "一分钟内";
    if (ago < 1800) return "半小时内";
    if (ago < 3600) return "1小时内";
    const std::string today = app::CommonHelper::getCurTimeByAddingTimeInterval(0, "yyyy-MM-dd");
    // Characters 0 to 9 are the date and 11 to 15 are HH:mm. A post from another day shows
    // characters 5 to 15, month through minutes.
    if (createTime.substr(0, 10) == today) return "今天 " + std::string(createTime.substr(11, 5));
    return std::string(createTime.substr(5, 11));
}

}  // namespace posts
