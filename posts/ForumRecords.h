#pragma once
// The forum's records: a catalog (CatalogRecord), a post (InfoRecord), a comment
// (CommentRecord) and a class item, all changeable dictionaries as the server
// sends them, and what the forum reads of the signed-in session.
//
// The forum signs its requests with the session's own credentials
// (ValidationUsername / ValidationPassword): no older account name or password
// is ever stored. The account id is the session's AccountID, else the signed-in
// UserID; a session with neither has no id, and then no row is its own.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace posts {

// The catalog types the forum tells apart.
inline constexpr std::int64_t kSchoolCatalog = 1;
inline constexpr std::int64_t kClassCatalog = 3;
inline constexpr std::int64_t kOpenCatalog = 5;
inline constexpr std::int64_t kCatalog100 = 100;

// Account types with forum meaning.
inline constexpr std::int64_t kAccountAllClasses = 8;  // own-class rights in every class
inline constexpr std::int64_t kAccountOneClass = 10;   // a single class, shown as the title
inline constexpr std::int64_t kAccountNoRights = 11;   // no forum right at all

class ForumSession {
public:
    ForumSession() = delete;

    static std::string accountName(const platform::Value& session);
    static std::string accountPassword(const platform::Value& session);
    static std::optional<std::int64_t> accountID(const platform::Value& session);
    // Missing: 0 (neither 8, 10 nor 11).
    static std::int64_t accountType(const platform::Value& session);
    static std::string schoolID(const platform::Value& session);
    // The session's NickName / HeadPath, else the signed-in profile's.
    static std::string nickName(const platform::Value& session);
    static std::string headPath(const platform::Value& session);
    // CurClassItem's ClassID as text ("" when none).
    static std::string currentClassID(const platform::Value& session);
    // YES when the row's author id is present and equals the account's.
    static bool isOwn(const platform::Value& session, const platform::Value& authorID);
};

class ForumRecords {
public:
    ForumRecords() = delete;

    // The catalog's newest-post keys copied from the first row; keys the row
    // lacks are removed from the catalog.
    static void copyNewestPost(const platform::Value& catalog, const platform::Value& firstRow);
    // Merges a reply's post fields into the kept post; YES when a field that the
    // board's row shows changed (title, reply count, pictures flag, video, head,
    // nick name).
    static bool mergePost(const platform::Value& post, const platform::Value& reply);
    // A post id as the text requests carry (64-bit, never truncated).
    static std::string idText(const platform::Value& record, std::string_view key);
    // The index of the record whose key has the same id text; nullopt when none.
    static std::optional<std::size_t> indexOfId(const platform::Value& list, std::string_view key,
                                                const std::string& id);
};

// The board row's time: "一分钟内", "半小时内", "1小时内", "今天 HH:mm" or
// "MM-dd HH:mm"; a text that is not "yyyy-MM-dd HH:mm:ss" is shown as it is.
std::string forumRowTime(std::string_view createTime);

}  // namespace posts
