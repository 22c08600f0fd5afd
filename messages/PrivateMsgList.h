#pragma once
// The private-message list's rows: one per conversation partner (keyed by
// targetID), each the partner's message with the highest id, in the order the
// partners first appear; a newly arrived message moves its partner's row to
// the top.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace chat {
class Message;
}

namespace messages {

using MessageRows = std::vector<std::shared_ptr<chat::Message>>;

// The row of the same partner takes the message only when its id is lower;
// a partner without a row gets one at the end.
void replaceMaxMsgIDItem(MessageRows& rows, const std::shared_ptr<chat::Message>& message);
// The partner's row goes and the message is put at the top.
void updateMaxMessage(MessageRows& rows, const std::shared_ptr<chat::Message>& message);
// The same for a list of message records (the chat's message info: TargetID).
void updateMaxMessage(const platform::Value& list, const platform::Value& messageInfo);

// The summary text of a message: its text, "图片", "语音" or "视频".
std::string lastPrivateMsgContent(const chat::Message& message);

class MessageService;

// The newest message id the private chat with this partner has shown (what
// the chat saved under "MaxMsgID1_<partner>_0" for the signed-in user); 0 when
// it never showed one.
std::uint64_t newestShownInPrivateChat(std::uint64_t partnerID);
// A received private message is read once its row was opened (its read flag)
// or once the chat with its sender showed it: a message that was on the
// screen is never marked unread.
bool receivedPrivateMessageIsReaded(MessageService& service, std::uint64_t messageID, std::uint64_t partnerID);

}  // namespace messages
