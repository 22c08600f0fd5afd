#pragma once
// The class, notice and private-entry records of the message centre, beside
// the post record (PostRecord.h). Each is a changeable dictionary as the server
// sent it (or as the message tab built it), changed in place.

#include <cstdint>

#include "platform/foundation/Value.h"

namespace chat {
class Message;
}

namespace messages {

// UserGroupRecord: one class of the signed-in user with its last post.

// A class shows its last post only when it has posts and the post has keys.
bool userGroupHasPost(const platform::Value& group);
// The class's last post, or absent when it shows none.
platform::Value userGroupLastPost(const platform::Value& group);
// Sets HasMaxPostCount YES on the first class in list order with the highest
// PostCount when that count is above 0, NO on every other class.
void markMaxPostCount(const platform::Value& groups);

// CheckingRecord: one attendance notice about a pupil.

// Arrived at school, passed the morning check, left school: the kinds the
// latest list shows.
bool checkingKindEntersLatestList(std::uint64_t userCheckTypeID);
// Of each kind the latest list shows, the first notice in the list's order,
// marked IsCheckingMessage YES; returned in the list's order.
platform::Value latestCheckings(const platform::Value& checkings);

// Private messages. Who wrote a message is told by its sender against the
// signed-in user: the message's own `from` cannot be trusted here, since the
// chat counts every message as received while a broadcast room is open.
// Without a signed-in id (0) the message's `from` decides.
bool writtenBySignedInUser(const chat::Message& message, std::uint64_t signedInUserID);
// The other side of the conversation: the receiver of an own message, else
// the sender.
std::uint64_t privatePartnerID(const chat::Message& message, std::uint64_t signedInUserID);
// The session's UserID.
std::uint64_t signedInUserID();

// PrivateMsgEntry: the latest list's entry for the newest private message.
platform::Value makePrivateMsgEntry(const chat::Message& message, std::uint64_t signedInUserID);
bool isPrivateMsgEntry(const platform::Value& entry);
bool isCheckingMessage(const platform::Value& entry);

}  // namespace messages
