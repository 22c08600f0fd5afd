#pragma once
// How the message centre's lists fill their rows: a post, an attendance
// notice or the private entry in a MessageTitleTableViewCell, a class in a
// ClassTableViewCell. The read state is cached in the record as IsReaded, so
// a record known to be read no longer asks the database.

#include "platform/foundation/Value.h"

namespace messages {

class ClassTableViewCell;
class MessageService;
class MessageTitleTableViewCell;

// Read state of a latest-list entry (post, notice or private entry); an own
// private message counts as read without asking.
bool entryIsReaded(const platform::Value& entry, MessageService& service);

// A post row. withMarks: the latest list also shows the hot, like and
// favourite marks; the class post list leaves them hidden.
void showPostRow(MessageTitleTableViewCell& cell, const platform::Value& post, bool isReaded, bool withMarks);
void showCheckingRow(MessageTitleTableViewCell& cell, const platform::Value& notice, bool isReaded);
void showPrivateRow(MessageTitleTableViewCell& cell, const platform::Value& entry, bool isReaded);
// Any latest-list entry, by its kind.
void showLatestRow(MessageTitleTableViewCell& cell, const platform::Value& entry, MessageService& service);

// A class with its count and last post (or "暂无新消息").
void showClassRow(ClassTableViewCell& cell, const platform::Value& group, MessageService& service);

}  // namespace messages
