/*
 * Maintains the per-partner rows of the private-message list, both as shared chat messages and as
 * message-info dictionaries. It also gives a message's summary text and decides whether a received
 * message is read, combining the chat's saved newest-shown id with the read flag kept by
 * MessageService.
 */
#include "messages/PrivateMsgList.h"

#include <algorithm>

#include "chat/ChatEntry.h"
#include "chat/Message.h"
#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/SharedManager.h"
#include "messages/MessageService.h"

namespace messages {

using platform::Value;

void replaceMaxMsgIDItem(MessageRows& rows, const std::shared_ptr<chat::Message>& message) {
    if (!message) return;
    for (auto& row : rows) {
        if (row->targetID() != message->targetID()) continue;
        // Take a row for target 7 with id 10: a message to 7 with id 12 replaces it, and one with
        // id 8 leaves it; in neither case is a second row for 7 added.
        if (row->messageID() < message->messageID()) row = message;
        return;
    }
    rows.push_back(message);
}

void updateMaxMessage(MessageRows& rows, const std::shared_ptr<chat::Message>& message) {
    if (!message) return;
    auto it =
        std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row->targetID() == message->targetID(); });
    if (it != rows.end()) rows.erase(it);
    rows.insert(rows.begin(), message);
}

void updateMaxMessage(const platform::Value& list, const platform::Value& messageInfo) {
    auto ref = list.arrayRef();
    // A non-array or unchangeable list is left as it is.
    if (!ref || !list.isChangeable()) return;
    auto& v = ref->mutableItems();
    const auto target = app::unsignedLongLongForKey(messageInfo, "TargetID");
    auto it = std::find_if(v.begin(), v.end(), [&](const platform::Value& m) {
        return app::unsignedLongLongForKey(m, "TargetID") == target;
    });
    if (it != v.end()) v.erase(it);
    v.insert(v.begin(), messageInfo);
}

std::string lastPrivateMsgContent(const chat::Message& message) {
    switch (message.type()) {
        case 0:
            return message.content();
        case 1:
            return "图片";
        case 2:
            return "语音";
        // Every type other than 0, 1 and 2 lands here as well.
        default:
            return "视频";
    }
}

std::uint64_t newestShownInPrivateChat(std::uint64_t partnerID) {
    const Value& values = app::SharedManager::manager().values();
    return chat::ChatEntry::newestMessageID(app::CommonHelper::updateDataWithName(
        values.get("UserID"), "MaxMsgID1_" + std::to_string(partnerID) + "_0", Value()));
}

bool receivedPrivateMessageIsReaded(MessageService& service, std::uint64_t messageID, std::uint64_t partnerID) {
    const std::uint64_t shown = newestShownInPrivateChat(partnerID);
    // With a saved id of 50, message 48 is read without touching the database and message 55
    // depends on its read flag; a saved 0 always defers to the flag.
    return (shown != 0 && messageID <= shown) || service.messageIsReaded(MessageService::PrivateMessage, messageID);
}

}  // namespace messages
