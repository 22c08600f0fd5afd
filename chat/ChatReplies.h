#pragma once
// Readers of the chat server's reply and push bodies (the bytes after the
// header). Each answers nothing for a body that does not hold what its command
// promises (see ChatRecords.h); the chat client then stops the chat as it does
// for a bad header. Bytes after the last field a reader knows are ignored.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chat/ChatRecords.h"

namespace chat {

using ChatBody = std::span<const std::uint8_t>;

// Login reply: the result alone.
std::optional<ChatReplyResult> parseLoginReply(ChatBody body);

// Join and public join replies. Only a successful reply carries lists; the
// public form has no version and no members.
struct ChatJoinReply {
    ChatReplyResult head;
    std::int32_t userListVersion = 0;
    std::vector<ChatUserRecord> users;
    std::vector<ChatMessageRecord> messages;
};
std::optional<ChatJoinReply> parseJoinReply(ChatBody body);
std::optional<ChatJoinReply> parsePublicJoinReply(ChatBody body);

// Send reply: messageID and seq follow the result whatever it is.
struct ChatSendReply {
    ChatReplyResult head;
    std::int32_t messageID = 0;
    std::int32_t seq = 0;
};
std::optional<ChatSendReply> parseSendReply(ChatBody body);

// Older-messages and records-by-time replies: the result is not looked at; the
// count and the records follow it.
struct ChatMessageListReply {
    ChatReplyResult head;
    std::vector<ChatMessageRecord> messages;
};
std::optional<ChatMessageListReply> parseMessageListReply(ChatBody body);

// Message push: no result; i32 count, then the records.
std::optional<std::vector<ChatMessageRecord>> parseMessagePush(ChatBody body);

// Latest private messages: only a successful reply carries items.
struct ChatPrivateMsgReply {
    ChatReplyResult head;
    std::vector<PrivateMsgItem> items;
};
std::optional<ChatPrivateMsgReply> parsePrivateMsgReply(ChatBody body);

// Notice push (the client drops it): time text, one byte, counted text.
struct ChatNoticePush {
    std::string time;
    std::uint8_t flag = 0;
    std::string text;
};
std::optional<ChatNoticePush> parseNoticePush(ChatBody body);

struct ChatHeadImagePush {
    std::int32_t userListVersion = 0;
    std::int32_t userID = 0;
    std::int32_t headID = 0;
};
std::optional<ChatHeadImagePush> parseHeadImagePush(ChatBody body);

struct ChatNickNamePush {
    std::int32_t userListVersion = 0;
    std::int32_t userID = 0;
    std::string nick;
};
std::optional<ChatNickNamePush> parseNickNamePush(ChatBody body);

struct ChatRoomCreatedPush {
    std::int32_t roomID = 0;
    std::int32_t roomType = 0;
    std::int32_t serverID = 0;
    std::string ip;
    std::int32_t port = 0;
    bool disabled = false;
    std::uint8_t unused = 0;
    std::string name;
};
std::optional<ChatRoomCreatedPush> parseRoomCreatedPush(ChatBody body);

// The image viewer's reply on its own connection; a successful one carries
// the picture.
struct ChatFullSizePictureReply {
    ChatReplyResult head;
    std::int32_t messageID = 0;
    std::uint8_t unused = 0;
    platform::Bytes picture;
};
std::optional<ChatFullSizePictureReply> parseFullSizePictureReply(ChatBody body);

}  // namespace chat
