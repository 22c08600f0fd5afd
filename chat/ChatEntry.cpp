/*
 * Reads and writes the chat-entry keys on the shared session Value through the app's typed
 * getters. Stamps come from one process-wide counter: open() writes the next one into the session,
 * and close() and leaveLiveRoom() act only while the session still holds the stamp they were
 * given.
 */
#include "chat/ChatEntry.h"

#include <cstdlib>

#include "core/NSDictionaryHelper.h"
#include "platform/dispatch/SequenceChecker.h"
#include "platform/foundation/Format.h"

namespace chat {

using platform::Value;

namespace {

constexpr const char* kCRType = "CRType";
constexpr const char* kCRID = "CRID";
constexpr const char* kCRName = "CRName";
constexpr const char* kUserData = "UserData";
constexpr const char* kLiveChat = "bLiveChat";
// Which open() wrote the keys now in the session; dropped with them on restore.
constexpr const char* kStamp = "CREntryStamp";

// Main thread only, with no atomics; the first open() answers 1, so 0 is left for keys not written
// by open().
std::uint64_t lastStamp = 0;

}  // namespace

ChatEntry ChatEntry::current(const Value& session) {
    ChatEntry e;
    e.crType = app::integerForKey(session, kCRType);
    e.crid = app::unsignedIntegerForKey(session, kCRID);
    // Absent keys leave the optional empty, so a missing name or UserData stays distinct from an
    // empty string or 0.
    if (const Value name = session.get(kCRName); !name.isNil()) e.crName = app::stringForKey(session, kCRName);
    if (const Value data = session.get(kUserData); !data.isNil()) e.userData = app::integerForKey(session, kUserData);
    e.liveChat = app::boolForKey(session, kLiveChat);
    return e;
}

bool ChatEntry::isLiveChat(const Value& session) { return app::boolForKey(session, kLiveChat); }

std::uint64_t ChatEntry::open(const Value& session, const ChatEntry& entry) {
    SF_DCHECK_ON_MAIN_THREAD();
    session.set(kCRType, Value(entry.crType));
    session.set(kCRID, Value(entry.crid));
    if (entry.crName)
        session.set(kCRName, Value(*entry.crName));
    else
        session.remove(kCRName);
    // Unlike CRName, an absent UserData does not remove the key, so an earlier chat's value stays.
    if (entry.userData) session.set(kUserData, Value(*entry.userData));
    session.set(kLiveChat, Value(entry.liveChat));
    const std::uint64_t stamp = ++lastStamp;
    session.set(kStamp, Value(stamp));
    return stamp;
}

std::uint64_t ChatEntry::stamp(const Value& session) { return app::unsignedIntegerForKey(session, kStamp); }

void ChatEntry::close(const Value& session, std::uint64_t opened) {
    SF_DCHECK_ON_MAIN_THREAD();
    // Room A opened with stamp 3 and room B with stamp 4: A's late close(3) reads 4 and changes
    // nothing.
    if (stamp(session) != opened) return;
    // Only CRType is reset; CRID, CRName and UserData keep the closed chat's values.
    session.set(kCRType, Value(0));
    // A broadcast's room is gone with it: left on, every later message would
    // count as another's (the private list's own messages among them).
    session.set(kLiveChat, Value(false));
}

void ChatEntry::leaveLiveRoom(const Value& session, std::uint64_t opened) {
    SF_DCHECK_ON_MAIN_THREAD();
    if (stamp(session) != opened) return;
    session.set(kLiveChat, Value(false));
}

std::string ChatEntry::newestMessageKey(const Value& session) {
    return platform::stringWithFormat("MaxMsgID%@_%@_%@",
                                      {session.get(kCRType), session.get(kCRID), session.get(kUserData)});
}

std::uint64_t ChatEntry::newestMessageID(const Value& saved) {
    // Message ids are 64-bit numbers: reading them narrower would call old
    // messages new.
    return saved.isString() ? std::strtoull(saved.string().c_str(), nullptr, 10) : saved.uint64Value();
}

std::int32_t ChatEntry::userDataField(const Value& session) {
    const std::int64_t userData = app::integerForKey(session, kUserData);
    // Any value below 1, including an absent key read as a number, is sent as -1.
    return userData >= 1 ? std::int32_t(userData) : -1;
}

}  // namespace chat
