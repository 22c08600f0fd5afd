/*
 * Builds each request packet the chat client sends. Each function appends its fields to a body
 * with the app's rw_append helpers and wraps the body with chatPacket, which puts the header in
 * front. Callers pass 64-bit ids, and appendI32 narrows them to the 32-bit fields the wire
 * carries. chatMessageFitsSendLimit is a separate check on text length, meant to run before a text
 * message is built.
 */
#include "chat/ChatRequests.h"

#include "chat/ChatPacketHeader.h"
#include "chat/ChatRecords.h"
#include "chat/Message.h"
#include "core/NSDictionaryHelper.h"
#include "core/NSMutableDataSnapAdditions.h"
#include "platform/foundation/Text.h"

namespace chat {
namespace {

using app::rw_appendDataWithLength32;
using app::rw_appendInt32;
using app::rw_appendInt8;
using app::rw_appendString;
using app::rw_appendStringWithLength32;

// The conversion keeps only the low 32 bits, so an id of 0x100000005 goes out as 5.
void appendI32(platform::Bytes& b, std::int64_t v) { rw_appendInt32(b, std::int32_t(v)); }

}  // namespace

platform::Bytes chatLoginRequest(std::string_view token, std::int64_t userID) {
    platform::Bytes body;
    rw_appendStringWithLength32(body, token);
    appendI32(body, userID);
    return chatPacket(ChatCommand::kLogin, body);
}

// The body is empty, so the packet is the header alone with a body length of 0.
platform::Bytes chatHeartbeatRequest() { return chatPacket(ChatCommand::kHeartbeat, {}); }

platform::Bytes chatJoinRoomRequest(std::int64_t CRType, std::int64_t roomID, std::int64_t userListVersion,
                                    std::int64_t lastMessageID, std::int32_t userData) {
    platform::Bytes body;
    appendI32(body, CRType);
    appendI32(body, roomID);
    appendI32(body, userListVersion);
    appendI32(body, lastMessageID);
    rw_appendInt32(body, userData);
    return chatPacket(ChatCommand::kJoinRoom, body);
}

platform::Bytes chatJoinPublicRoomRequest(std::int64_t roomID, std::int64_t lastMessageID, std::int64_t userID,
                                          std::int32_t userData) {
    platform::Bytes body;
    appendI32(body, roomID);
    appendI32(body, lastMessageID);
    appendI32(body, userID);
    rw_appendInt32(body, userData);
    return chatPacket(ChatCommand::kJoinPublicRoom, body);
}

platform::Bytes chatOlderMessagesRequest(std::int64_t firstMessageID, std::int32_t userData) {
    // The count of older messages asked for is fixed, whatever the caller wants.
    constexpr std::int32_t kMessagesWanted = 10;
    platform::Bytes body;
    appendI32(body, firstMessageID);
    rw_appendInt32(body, kMessagesWanted);
    rw_appendInt32(body, userData);
    return chatPacket(ChatCommand::kOlderMessages, body);
}

platform::Bytes chatSendMessageRequest(std::int64_t seq, int type, std::string_view content,
                                       const platform::Bytes& data) {
    platform::Bytes body;
    appendI32(body, seq);
    // The type is narrowed to one byte.
    rw_appendInt8(body, std::int8_t(type));
    // Text and video send their content as counted text; every other type, such as a picture or a
    // voice message, sends the raw data counted instead.
    if (type == kTextMessage || type == kVideoMessage)
        rw_appendStringWithLength32(body, content);
    else
        rw_appendDataWithLength32(body, data);
    // The last field is always -1.
    rw_appendInt32(body, -1);
    return chatPacket(ChatCommand::kSendMessage, body);
}

platform::Bytes chatSendMessageRequest(const Message& message) {
    return chatSendMessageRequest(message.seq(), message.type(), message.content(), message.data());
}

platform::Bytes chatLatestPrivateMessagesRequest() {
    // Fixed values the server expects as they stand.
    platform::Bytes body;
    rw_appendInt32(body, 3);
    rw_appendInt8(body, 1);
    rw_appendInt32(body, -1);
    rw_appendInt8(body, 1);
    rw_appendInt32(body, -1);
    return chatPacket(ChatCommand::kLatestPrivateMessages, body);
}

platform::Bytes chatRecordsByTimeRequest(std::string_view beginTime, std::string_view endTime) {
    platform::Bytes body;
    // The two times go through rw_appendString, not the Length32 form that the token and the
    // message content use.
    rw_appendString(body, beginTime);
    rw_appendString(body, endTime);
    return chatPacket(ChatCommand::kRecordsByTime, body);
}

platform::Bytes chatFullSizePictureRequest(std::string_view token, std::int64_t CRType, std::int64_t CRID,
                                           std::int64_t messageID, std::int64_t userID) {
    platform::Bytes body;
    rw_appendStringWithLength32(body, token);
    appendI32(body, CRType);
    appendI32(body, CRID);
    appendI32(body, messageID);
    appendI32(body, userID);
    return chatPacket(ChatCommand::kFullSizePicture, body);
}

bool chatMessageFitsSendLimit(const Message& message) {
    if (message.type() != kTextMessage) return true;
    // The length is counted in UTF-16 units, not bytes, so a character outside the Basic
    // Multilingual Plane counts as 2. An empty text gives 0 and is refused, while non-text
    // messages are never limited here.
    const std::size_t n = platform::text::utf16Length(message.content());
    return n >= 1 && n <= kMaxTextMessageLength;
}

}  // namespace chat
