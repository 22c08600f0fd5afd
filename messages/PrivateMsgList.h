#pragma once
// The private-message list's rows: one per conversation partner (keyed by
// targetID), each the partner's message with the highest id, in the order the
// partners first appear; a newly arrived message moves its partner's row to
// the top.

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

}  // namespace messages
