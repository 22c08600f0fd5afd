/*
 * Reads and marks the dictionaries the message centre shows: classes with their last post,
 * attendance notices and private-message entries. The post-count mark and the checking flag are
 * written into the records themselves. makePrivateMsgEntry builds a fresh entry from a chat
 * message, and decides who wrote it with writtenBySignedInUser against the session's UserID from
 * signedInUserID.
 */
#include "messages/MessageRecords.h"

#include <array>
#include <optional>

#include "chat/Message.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"

namespace messages {

using platform::Value;

bool userGroupHasPost(const Value& group) {
    // A zero PostCount hides the post even when a Post dictionary is present.
    if (app::unsignedLongLongForKey(group, "PostCount") == 0) return false;
    Value post = group.get("Post");
    return post.isDictionary() && post.count() > 0;
}

Value userGroupLastPost(const Value& group) { return userGroupHasPost(group) ? group.get("Post") : Value(); }

void markMaxPostCount(const Value& groups) {
    // Strict > keeps the first class of a tie, and with every count at 0 bestIndex stays empty so
    // no class is marked; counts [3, 5, 5] mark only index 1.
    std::uint64_t best = 0;
    std::optional<std::size_t> bestIndex;
    for (std::size_t i = 0; i < groups.count(); ++i) {
        std::uint64_t count = app::unsignedLongLongForKey(groups.at(i), "PostCount");
        if (count > best) {
            best = count;
            bestIndex = i;
        }
    }
    for (std::size_t i = 0; i < groups.count(); ++i) groups.at(i).set("HasMaxPostCount", Value(bestIndex == i));
}

bool checkingKindEntersLatestList(std::uint64_t kind) { return kind >= 1 && kind <= 3; }

Value latestCheckings(const Value& checkings) {
    Value shown = Value::array();
    // Indexed by kind 1 to 3 with slot 0 unused; other kinds are skipped before indexing. Kinds
    // [2, 1, 2, 3, 0] keep the first 2, then the 1 and the 3.
    std::array<bool, 4> seen{};
    for (std::size_t i = 0; i < checkings.count(); ++i) {
        Value notice = checkings.at(i);
        std::uint64_t kind = app::unsignedLongLongForKey(notice, "UserCheckTypeID");
        if (!checkingKindEntersLatestList(kind) || seen[kind]) continue;
        seen[kind] = true;
        notice.set("IsCheckingMessage", Value(true));
        shown.append(notice);
    }
    return shown;
}

bool writtenBySignedInUser(const chat::Message& message, std::uint64_t me) {
    // With me = 42, a message whose userID is 42 is own whatever its from says; with me = 0, only
    // from == 0 counts as own.
    return me != 0 ? message.userID() == me : message.from() == 0;
}

std::uint64_t privatePartnerID(const chat::Message& message, std::uint64_t me) {
    return writtenBySignedInUser(message, me) ? message.targetID() : message.userID();
}

std::uint64_t signedInUserID() { return app::unsignedLongLongForKey(app::SharedManager::manager().values(), "UserID"); }

Value makePrivateMsgEntry(const chat::Message& message, std::uint64_t me) {
    const bool own = writtenBySignedInUser(message, me);
    Value entry = Value::dictionary();
    entry.set("MessageID", Value(message.messageID()));
    entry.set("IsPrivateMessage", Value(true));
    entry.set("Title", Value(message.content()));
    entry.set("CreationDate", Value(message.timeString()));
    entry.set("DisplayName", Value(std::string()));
    entry.set("HeadURL", Value(std::string()));
    // From mirrors the authorship test, 0 for own and 1 otherwise, so a row reads it the same way
    // as the test decided.
    entry.set("From", Value(std::uint64_t(own ? 0 : 1)));
    entry.set("UserID", Value(message.userID()));
    entry.set("TargetID", Value(message.targetID()));
    entry.set("Type", Value(std::uint64_t(message.type())));
    entry.set("DisplayUserID", Value(privatePartnerID(message, me)));
    // An own message counts as read.
    entry.set("IsReaded", Value(own));
    return entry;
}

bool isPrivateMsgEntry(const Value& entry) { return app::boolForKey(entry, "IsPrivateMessage"); }
bool isCheckingMessage(const Value& entry) { return app::boolForKey(entry, "IsCheckingMessage"); }

}  // namespace messages
