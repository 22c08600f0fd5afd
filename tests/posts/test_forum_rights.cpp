// The forum's rights table over every account type, catalog type, class,
// ownership and floor it names: each button is granted by exactly one code.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "posts/ForumRights.h"

namespace {

using platform::Value;
using posts::ForumRights;
using posts::RowRights;

// Own carries the session's AccountID, Other a different 64-bit id, and NoAuthor a null value.
enum class Who { Own, Other, NoAuthor };

// The table as the forum's rules state it, written apart from the code:
// {post delete own, other, post edit own, other, comment delete own, other,
//  comment edit own, other, reply}; "" is off.
struct Line {
    // In each pair, index 0 is for the user's own row and index 1 for anyone else's.
    std::string pd[2], pe[2], cd[2], ce[2], reply;
};
// Catalog types 1, 5 and 100 have lines of their own, type 3 splits on whether the class counts as
// the user's, and every other type uses "other". Type 5 allows only comment buttons.
const std::map<std::string, Line> kTable = {
    {"1", {{"2", "3"}, {"4", "5"}, {"7", "8"}, {"9", "10"}, "6"}},
    {"3own", {{"22", "23"}, {"24", "25"}, {"32", "33"}, {"34", "35"}, "31"}},
    {"3other", {{"27", "28"}, {"29", "30"}, {"37", "38"}, {"39", "40"}, "36"}},
    {"5", {{"", ""}, {"", ""}, {"62", "63"}, {"64", "65"}, ""}},
    {"100", {{"67", "68"}, {"69", "70"}, {"72", "73"}, {"74", "75"}, "71"}},
    {"other", {{"12", "13"}, {"14", "15"}, {"17", "18"}, {"19", "20"}, "16"}},
};

// Grants each of codes 1 to 80 except `code`; given "", no number's text matches, so all 80 are
// granted.
Value allCodesBut(const std::string& code) {
    Value p = Value::dictionary();
    for (int i = 1; i <= 80; ++i)
        if (std::to_string(i) != code) p.set(std::to_string(i), Value("Y"));
    return p;
}

// The account belongs to classes 11 and 12, so current class 11 is one of its own and 47 is not.
Value session(std::int64_t accountType, bool classIsOwn, Value permissions) {
    return Value::dictionary({{"AccountType", Value(accountType)},
                              {"AccountID", Value(std::int64_t(5000000123))},
                              {"ClassIDs", Value::array({Value(11), Value(12)})},
                              {"CurClassItem", Value::dictionary({{"ClassID", Value(classIsOwn ? 11 : 47)}})},
                              {"Permissions", permissions}});
}

// The two ids differ only in their last digit and both lie past 32 bits, so ownership must be
// compared on the whole 64-bit value.
Value author(Who who) {
    switch (who) {
        case Who::Own:
            return Value(std::int64_t(5000000123));
        case Who::Other:
            return Value(std::int64_t(5000000124));
        default:
            return Value();
    }
}

// Grants only `code`, then everything but `code`: the right follows it exactly.
template <class F>
void expectFollows(const std::string& code, bool noRights, F decide, const std::string& what) {
    // An off right is asked with no codes at all, since there is no code to grant.
    const bool withOnly = decide(code.empty() ? Value::dictionary() : Value::dictionary({{code, Value("Y")}}));
    const bool withoutIt = decide(allCodesBut(code));
    // Only its code must turn the right on, unless the right is off or the account gets no rights.
    EXPECT_EQ(withOnly, !code.empty() && !noRights) << what << " code " << code;
    // With all 80 codes but this one, the right must stay off, so no other code grants it.
    EXPECT_FALSE(withoutIt && !code.empty()) << what << " code " << code;
    if (code.empty()) {
        EXPECT_FALSE(withoutIt) << what << ": an off right is never granted";
    }
}

}  // namespace

// The test walks every account type, catalog type, class, author and floor in the lists; floor 1
// is the post itself and higher floors are comments.
TEST(ForumRights, RowButtonsFollowTheTableForEveryCombination) {
    int checked = 0;
    for (std::int64_t accountType : {0, 1, 8, 10, 11}) {
        for (std::int64_t typeID : {0, 1, 2, 3, 5, 6, 100}) {
            for (bool classIsOwn : {true, false}) {
                for (Who who : {Who::Own, Who::Other, Who::NoAuthor}) {
                    for (std::int64_t floor : {1, 2, 9}) {
                        // This mirrors the table's key choice and is kept apart from ForumRights
                        // so that the two can disagree.
                        std::string key = typeID == 1 ? "1" : typeID == 5 ? "5" : typeID == 100 ? "100" : "other";
                        // Account type 8 reads catalog 3 as its own class even when the current
                        // class is not one of its own.
                        if (typeID == 3) key = classIsOwn || accountType == 8 ? "3own" : "3other";
                        const Line& line = kTable.at(key);
                        // A row without an author uses the column for other people's rows.
                        const int w = who == Who::Own ? 0 : 1;
                        const bool post = floor == 1;
                        const std::string del = post ? line.pd[w] : line.cd[w];
                        const std::string edit = post ? line.pe[w] : line.ce[w];
                        const std::string what = "type " + std::to_string(accountType) + " catalog " +
                                                 std::to_string(typeID) + (classIsOwn ? " own class" : " other class") +
                                                 " who " + std::to_string(int(who)) + " floor " + std::to_string(floor);
                        auto rights = [&](const Value& permissions) {
                            return ForumRights::rowRights(session(accountType, classIsOwn, permissions), typeID,
                                                          author(who), floor);
                        };
                        // Account type 11 gets no button here, whatever codes it holds.
                        const bool none = accountType == 11;
                        expectFollows(
                            del, none, [&](const Value& p) { return rights(p).canDelete; }, what + " delete");
                        expectFollows(
                            edit, none, [&](const Value& p) { return rights(p).canEdit; }, what + " edit");
                        expectFollows(
                            line.reply, none, [&](const Value& p) { return rights(p).canReply; }, what + " reply");
                        ++checked;
                    }
                }
            }
        }
    }
    // 5 × 7 × 2 × 3 × 3 = 630 combinations, which proves that the loops reached every one.
    EXPECT_EQ(checked, 5 * 7 * 2 * 3 * 3);
}

// Swipe-delete covers only the post itself. A post still being sent, account type 11, and catalog
// types 0, 5 and 6 never allow it; otherwise it follows the post-delete column.
TEST(ForumRights, SwipeDeleteOnTheBoard) {
    for (std::int64_t accountType : {0, 8, 10, 11}) {
        for (std::int64_t typeID : {0, 1, 2, 3, 5, 6, 100}) {
            for (bool classIsOwn : {true, false}) {
                for (Who who : {Who::Own, Who::Other, Who::NoAuthor}) {
                    for (bool sending : {false, true}) {
                        std::string key = typeID == 1 ? "1" : typeID == 100 ? "100" : "other";
                        if (typeID == 3) key = classIsOwn || accountType == 8 ? "3own" : "3other";
                        const bool never = sending || accountType == 11 || typeID == 0 || typeID == 5 || typeID == 6;
                        const std::string code = never ? "" : kTable.at(key).pd[who == Who::Own ? 0 : 1];
                        Value post = Value::dictionary({{"OwnerAccountID", author(who)}});
                        if (sending) post.set("bSendingPost", Value(true));
                        // noRights is false because the cases that are never allowed already carry
                        // an empty code.
                        expectFollows(
                            code, false,
                            [&](const Value& p) {
                                return ForumRights::canSwipeDelete(session(accountType, classIsOwn, p), typeID, post);
                            },
                            "swipe type " + std::to_string(typeID));
                    }
                }
            }
        }
    }
}

// Catalog 3 needs code 41 and catalog 1 needs 66, while catalogs 2 and 100 are enabled with no
// codes at all. Catalog 5 and account type 11 are never enabled; account type 8 still needs 41.
TEST(ForumRights, AddButton) {
    struct Case {
        std::int64_t accountType, typeID;
        std::string code;  // "" with `always`: enabled whatever the codes
        bool always;
    };
    const Case cases[] = {
        {0, 3, "41", false}, {0, 1, "66", false}, {0, 2, "", true},   {0, 100, "", true},
        {0, 5, "", false},   {11, 3, "", false},  {11, 2, "", false}, {8, 3, "41", false},
    };
    for (const auto& c : cases) {
        auto enabled = [&](const Value& p) {
            return ForumRights::addEnabled(session(c.accountType, true, p), c.typeID);
        };
        if (c.always) {
            EXPECT_TRUE(enabled(Value::dictionary())) << c.typeID;
            EXPECT_TRUE(enabled(allCodesBut(""))) << c.typeID;
        } else {
            expectFollows(c.code, false, enabled, "add " + std::to_string(c.typeID));
        }
    }
}

// Without this check, a missing account id and a missing author, both read as 0, would grant the
// own-post codes 2 and 4.
TEST(ForumRights, MissingIdsAreNeverOwn) {
    // Granted only the own-post codes: a session without an account and a row
    // without an author must not meet as "own" through two zeros.
    const Value owns = Value::dictionary({{"2", Value("Y")}, {"4", Value("Y")}});
    const Value noAccount = Value::dictionary({{"Permissions", owns}});
    EXPECT_EQ(ForumRights::rowRights(noAccount, 1, Value(), 1), RowRights{});
    EXPECT_EQ(ForumRights::rowRights(noAccount, 1, Value(0), 1), RowRights{});
    // The signed-in user's id stands for the account id.
    const Value signedIn = Value::dictionary({{"Permissions", owns}, {"UserID", Value(1003)}});
    // With UserID as the account id, codes 2 and 4 turn on delete and edit; reply needs code 6,
    // which is not granted. An author id given as the text "1003" matches the number.
    EXPECT_EQ(ForumRights::rowRights(signedIn, 1, Value(1003), 1), (RowRights{true, true, false}));
    EXPECT_EQ(ForumRights::rowRights(signedIn, 1, Value("1003"), 1), (RowRights{true, true, false}));
    EXPECT_EQ(ForumRights::rowRights(signedIn, 1, Value(), 1), RowRights{});
    // Permissions as the message tab's list of names grant nothing here.
    const Value names = Value::dictionary({{"Permissions", Value::array({Value("2")})}, {"UserID", Value(1003)}});
    // Only a dictionary of codes is read, so an array holding "2" grants nothing.
    EXPECT_EQ(ForumRights::rowRights(names, 1, Value(1003), 1), RowRights{});
}
