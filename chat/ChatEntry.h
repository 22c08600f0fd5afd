#pragma once
// The chat-entry keys of the session: which chat a chat container opens
// (CRType, CRID, CRName, UserData) and whether it is a broadcast's room
// (bLiveChat). An opener sets them with open() right before it makes the
// container; the container, the session, the layout and whoever else asks read
// them through this type. Nothing else reads or writes the raw keys.
//
// Each open() stamps the session: a container keeps the stamp it was made
// under, and its close() clears CRType and bLiveChat only while no newer chat
// has been opened since, so a container that dies late never turns a newer
// room's keys back. Main thread only, like the session.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace chat {

struct ChatEntry {
    static constexpr std::int64_t kPrivateChat = 1;
    static constexpr std::int64_t kLiveRoom = 2;

    std::int64_t crType = 0;  // 0 none, 1 private chat, 2 broadcast room
    // The partner's user id (private chat) or the broadcast's id.
    std::uint64_t crid = 0;
    // None: the chat has no name and the key goes.
    std::optional<std::string> crName;
    // None: open() leaves the session's value as it is; a read of an absent key.
    std::optional<std::int64_t> userData;
    bool liveChat = false;

    // The entry now in the session.
    static ChatEntry current(const platform::Value& session);
    static bool isLiveChat(const platform::Value& session);
    // Writes the entry's keys and answers its stamp.
    static std::uint64_t open(const platform::Value& session, const ChatEntry& entry);
    // The stamp of the entry now in the session (0 for keys set by other means).
    static std::uint64_t stamp(const platform::Value& session);
    // The chat opened under `stamp` is over: CRType 0 and bLiveChat NO, unless
    // another chat was opened since.
    static void close(const platform::Value& session, std::uint64_t stamp);
    // The broadcast opened under `stamp` is left: bLiveChat NO, unless another
    // chat was opened since.
    static void leaveLiveRoom(const platform::Value& session, std::uint64_t stamp);
    // The saved value of the newest message id the user has seen in the chat:
    // "MaxMsgID%@_%@_%@" with the raw CRType, CRID and UserData ("(null)" when absent).
    static std::string newestMessageKey(const platform::Value& session);
    // The id a saved newest-message value holds: a number, or its decimal
    // text; 0 for none.
    static std::uint64_t newestMessageID(const platform::Value& saved);
    // The UserData field of the join and history requests: the value when it
    // is at least 1, else -1.
    static std::int32_t userDataField(const platform::Value& session);
};

}  // namespace chat
