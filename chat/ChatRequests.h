#pragma once
// Whole request packets for the chat server (header and body), little-endian.
// Ids travel as i32: wider values keep their low 32 bits. Each request is
// written with its ChatTag write tag and kChatWriteTimeout.

#include <cstdint>
#include <string_view>

#include "platform/foundation/Value.h"

namespace chat {

class Message;

// The login token used when the session's chat server names none.
inline constexpr const char* kDefaultChatToken = "7492";

platform::Bytes chatLoginRequest(std::string_view token, std::int64_t userID);
platform::Bytes chatHeartbeatRequest();
platform::Bytes chatJoinRoomRequest(std::int64_t CRType, std::int64_t roomID, std::int64_t userListVersion,
                                    std::int64_t lastMessageID, std::int32_t userData);
platform::Bytes chatJoinPublicRoomRequest(std::int64_t roomID, std::int64_t lastMessageID, std::int64_t userID,
                                          std::int32_t userData);
// Asks for the 10 messages older than firstMessageID.
platform::Bytes chatOlderMessagesRequest(std::int64_t firstMessageID, std::int32_t userData);
// Text and video messages carry their content as counted text, the others
// their data as counted bytes.
platform::Bytes chatSendMessageRequest(std::int64_t seq, int type, std::string_view content,
                                       const platform::Bytes& data);
platform::Bytes chatSendMessageRequest(const Message& message);
platform::Bytes chatLatestPrivateMessagesRequest();
// The two times as raw text, one after the other.
platform::Bytes chatRecordsByTimeRequest(std::string_view beginTime, std::string_view endTime);
platform::Bytes chatFullSizePictureRequest(std::string_view token, std::int64_t CRType, std::int64_t CRID,
                                           std::int64_t messageID, std::int64_t userID);

// What the server accepts as a text message: 1 to 300 characters (UTF-16
// units). Other types carry a path or a VideoInfo text in their content and
// are not held to it.
inline constexpr std::size_t kMaxTextMessageLength = 300;
bool chatMessageFitsSendLimit(const Message& message);

}  // namespace chat
