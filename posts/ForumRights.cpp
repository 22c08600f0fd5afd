/*
 * Decides the forum's buttons from rights codes. Each catalog type maps to a line of codes, the
 * row's kind and authorship pick one code in that line, and the session's permissions decide
 * whether that code is granted. Every check reads the session afresh, so a change to the session
 * shows on the next call.
 */
#include "posts/ForumRights.h"

#include "core/Helper.h"
#include "core/NSDictionaryHelper.h"
#include "posts/ForumRecords.h"

namespace posts {

using platform::Value;

namespace {

constexpr ForumCodeLine kSchool{{"2", "3"}, {"4", "5"}, {"7", "8"}, {"9", "10"}, "6"};
constexpr ForumCodeLine kClassOwn{{"22", "23"}, {"24", "25"}, {"32", "33"}, {"34", "35"}, "31"};
constexpr ForumCodeLine kClassOther{{"27", "28"}, {"29", "30"}, {"37", "38"}, {"39", "40"}, "36"};
// The open catalog's line has no post or reply codes, so those rights are always off there and
// only comment rights can be granted.
constexpr ForumCodeLine kOpen{{nullptr, nullptr}, {nullptr, nullptr}, {"62", "63"}, {"64", "65"}, nullptr};
constexpr ForumCodeLine k100{{"67", "68"}, {"69", "70"}, {"72", "73"}, {"74", "75"}, "71"};
constexpr ForumCodeLine kOther{{"12", "13"}, {"14", "15"}, {"17", "18"}, {"19", "20"}, "16"};

// A null code counts as not granted without consulting the session.
bool granted(const Value& session, const char* code) { return code && app::Helper::isEnable(session, code); }

}  // namespace

const ForumCodeLine& ForumRights::lineFor(std::int64_t typeID, bool ownClass) {
    switch (typeID) {
        case kSchoolCatalog:
            return kSchool;
        case kClassCatalog:
            return ownClass ? kClassOwn : kClassOther;
        case kOpenCatalog:
            return kOpen;
        case kCatalog100:
            return k100;
        default:
            // Any type not listed, including 0 and 6, falls back to this line.
            return kOther;
    }
}

bool ForumRights::isOwnClassLine(const Value& session) {
    if (ForumSession::accountType(session) == kAccountAllClasses) return true;
    return app::Helper::isMyClass(session, app::dictionaryForKey(session, "CurClassItem").get("ClassID"));
}

RowRights ForumRights::rowRights(const Value& session, std::int64_t typeID, const Value& authorID, std::int64_t floor) {
    if (ForumSession::accountType(session) == kAccountNoRights) return {};
    // Only type 3 tells the own class from another, so the class lookup is skipped for every other
    // type.
    const auto& line = lineFor(typeID, typeID == kClassCatalog && isOwnClassLine(session));
    // Index 0 is the own code and 1 the other. For example, type 3 in the user's own class with a
    // comment by someone else gives delete code 33 and edit code 35.
    const int who = ForumSession::isOwn(session, authorID) ? 0 : 1;
    const bool post = floor == 1;
    return {granted(session, post ? line.postDelete[who] : line.commentDelete[who]),
            granted(session, post ? line.postEdit[who] : line.commentEdit[who]), granted(session, line.reply)};
}

bool ForumRights::canSwipeDelete(const Value& session, std::int64_t typeID, const Value& post) {
    if (app::boolForKey(post, "bSendingPost")) return false;
    if (ForumSession::accountType(session) == kAccountNoRights) return false;
    // Types 0, 5 and 6 never allow swipe delete, whatever the codes say.
    if (typeID == 0 || typeID == kOpenCatalog || typeID == 6) return false;
    const auto& line = lineFor(typeID, typeID == kClassCatalog && isOwnClassLine(session));
    // Authorship comes from the row's OwnerAccountID.
    return granted(session, line.postDelete[ForumSession::isOwn(session, post.get("OwnerAccountID")) ? 0 : 1]);
}

bool ForumRights::addEnabled(const Value& session, std::int64_t typeID) {
    if (ForumSession::accountType(session) == kAccountNoRights || typeID == kOpenCatalog) return false;
    if (typeID == kClassCatalog) return granted(session, "41");
    if (typeID == kSchoolCatalog) return granted(session, "66");
    // Types other than 1, 3 and 5 need no code to add a post.
    return true;
}

}  // namespace posts
