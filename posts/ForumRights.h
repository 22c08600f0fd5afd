#pragma once
// Who may add a post, delete or edit a post or a comment, and reply, in the
// forum: numeric rights codes granted when the session's Permissions maps the
// code's text to "Y". The code depends on the catalog's TypeID, on whether the
// current class is the user's own, on whether the row is the post (floor 1) or a
// comment, and on whether the signed-in account wrote it. AccountType 11 has no
// right at all. Rights are read from the session each time they are asked for.
//
// A row is the account's own only when both ids are present and equal: a row
// without an author, or a session without an account, takes the other codes.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/foundation/Value.h"

namespace posts {

// The codes of one catalog line; nullptr marks a right that is off.
struct ForumCodeLine {
    const char* postDelete[2];  // own, other
    const char* postEdit[2];
    const char* commentDelete[2];
    const char* commentEdit[2];
    const char* reply;
};

// What a post or comment row offers.
struct RowRights {
    bool canDelete = false, canEdit = false, canReply = false;
    friend bool operator==(const RowRights&, const RowRights&) = default;
};

class ForumRights {
public:
    ForumRights() = delete;

    // The line for a catalog type; ownClass picks the own-class line of type 3.
    static const ForumCodeLine& lineFor(std::int64_t typeID, bool ownClass);
    // Type 3: own class when the account type is 8 or CurClassItem's class is
    // one of the session's ClassIDs.
    static bool isOwnClassLine(const platform::Value& session);

    // The buttons of a row of the post page: floor 1 the post, others comments.
    static RowRights rowRights(const platform::Value& session, std::int64_t typeID, const platform::Value& authorID,
                               std::int64_t floor);
    // Swipe-to-delete of a board row (an InfoRecord).
    static bool canSwipeDelete(const platform::Value& session, std::int64_t typeID, const platform::Value& post);
    // The board's add button.
    static bool addEnabled(const platform::Value& session, std::int64_t typeID);
};

}  // namespace posts
