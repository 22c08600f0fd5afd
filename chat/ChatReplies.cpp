/*
 * Turns chat reply and push bodies into typed values with ChatBodyReader. Reply readers start with
 * ChatReplyResult::read, and push readers start straight at offset 0. Most readers read their
 * fields one after another and test the reader only once, through unless(), because a failed read
 * leaves the reader failed. Record lists go through the readers in ChatRecords, which answer
 * nothing for a bad count or a bad record.
 */
#include "chat/ChatReplies.h"

namespace chat {
namespace {

template <class T>
std::optional<T> unless(const ChatBodyReader& r, T value) {
    // One test at the end catches a failure in any earlier field.
    if (!r.ok()) return std::nullopt;
    return value;
}

std::optional<ChatJoinReply> parseJoin(ChatBody body, bool withMembers) {
    ChatBodyReader r(body);
    ChatJoinReply reply;
    auto head = ChatReplyResult::read(r);
    if (!head) return std::nullopt;
    reply.head = std::move(*head);
    // A reply that did not succeed is returned with only its head, and nothing after the head is
    // read.
    if (!reply.head.succeeded()) return reply;
    if (withMembers) {
        reply.userListVersion = r.i32();
        // The i32 count is read before the records. A failed count answers 0, which reads as an
        // empty list, and unless() then refuses the reply.
        auto users = readChatUserRecords(r, r.i32());
        if (!users) return std::nullopt;
        reply.users = std::move(*users);
    }
    // The public form reaches here straight after the head, so its message count comes directly
    // after the alert text.
    auto messages = readChatMessageRecords(r, r.i32());
    if (!messages) return std::nullopt;
    reply.messages = std::move(*messages);
    return unless(r, std::move(reply));
}

}  // namespace

std::optional<ChatReplyResult> parseLoginReply(ChatBody body) {
    ChatBodyReader r(body);
    return ChatReplyResult::read(r);
}

std::optional<ChatJoinReply> parseJoinReply(ChatBody body) { return parseJoin(body, true); }

std::optional<ChatJoinReply> parsePublicJoinReply(ChatBody body) { return parseJoin(body, false); }

std::optional<ChatSendReply> parseSendReply(ChatBody body) {
    ChatBodyReader r(body);
    auto head = ChatReplyResult::read(r);
    if (!head) return std::nullopt;
    ChatSendReply reply;
    reply.head = std::move(*head);
    // These two fields are read even when the result is not a success.
    reply.messageID = r.i32();
    reply.seq = r.i32();
    return unless(r, std::move(reply));
}

std::optional<ChatMessageListReply> parseMessageListReply(ChatBody body) {
    ChatBodyReader r(body);
    auto head = ChatReplyResult::read(r);
    if (!head) return std::nullopt;
    // The result code is not checked, so a failed reply still has to carry a valid count and
    // records.
    auto messages = readChatMessageRecords(r, r.i32());
    if (!messages) return std::nullopt;
    return unless(r, ChatMessageListReply{std::move(*head), std::move(*messages)});
}

std::optional<std::vector<ChatMessageRecord>> parseMessagePush(ChatBody body) {
    ChatBodyReader r(body);
    auto messages = readChatMessageRecords(r, r.i32());
    // The ok() check is needed. A body shorter than 4 bytes fails the count read, which answers 0
    // and gives an empty list, so only the reader's state shows the failure.
    if (!messages || !r.ok()) return std::nullopt;
    return messages;
}

std::optional<ChatPrivateMsgReply> parsePrivateMsgReply(ChatBody body) {
    ChatBodyReader r(body);
    auto head = ChatReplyResult::read(r);
    if (!head) return std::nullopt;
    ChatPrivateMsgReply reply;
    reply.head = std::move(*head);
    if (!reply.head.succeeded()) return reply;
    auto items = readPrivateMsgItems(r, r.i32());
    if (!items) return std::nullopt;
    reply.items = std::move(*items);
    return unless(r, std::move(reply));
}

std::optional<ChatNoticePush> parseNoticePush(ChatBody body) {
    ChatBodyReader r(body);
    ChatNoticePush push;
    // The time field is a fixed 19 bytes with no length in front, the same size as a message
    // record's time.
    push.time = r.text(ChatMessageRecord::kTimeSize);
    push.flag = r.u8();
    push.text = r.textWithLength32();
    return unless(r, std::move(push));
}

std::optional<ChatHeadImagePush> parseHeadImagePush(ChatBody body) {
    ChatBodyReader r(body);
    ChatHeadImagePush push;
    push.userListVersion = r.i32();
    push.userID = r.i32();
    push.headID = r.i32();
    return unless(r, push);
}

std::optional<ChatNickNamePush> parseNickNamePush(ChatBody body) {
    ChatBodyReader r(body);
    ChatNickNamePush push;
    push.userListVersion = r.i32();
    push.userID = r.i32();
    push.nick = r.textWithLength32();
    return unless(r, std::move(push));
}

std::optional<ChatRoomCreatedPush> parseRoomCreatedPush(ChatBody body) {
    ChatBodyReader r(body);
    ChatRoomCreatedPush push;
    push.roomID = r.i32();
    push.roomType = r.i32();
    push.serverID = r.i32();
    push.ip = r.textWithLength32();
    push.port = r.i32();
    push.disabled = r.u8() != 0;
    push.unused = r.u8();
    push.name = r.textWithLength32();
    return unless(r, std::move(push));
}

std::optional<ChatFullSizePictureReply> parseFullSizePictureReply(ChatBody body) {
    ChatBodyReader r(body);
    auto head = ChatReplyResult::read(r);
    if (!head) return std::nullopt;
    ChatFullSizePictureReply reply;
    reply.head = std::move(*head);
    if (!reply.head.succeeded()) return reply;
    reply.messageID = r.i32();
    reply.unused = r.u8();
    const std::int32_t length = r.i32();
    // This length is a plain i32, so a negative one is refused here. A length too long for the
    // bytes left fails take(), and unless() then refuses the reply.
    if (length < 0) return std::nullopt;
    auto picture = r.take(std::size_t(length));
    reply.picture.assign(picture.begin(), picture.end());
    return unless(r, std::move(reply));
}

}  // namespace chat
