#pragma once
// What a chat session tells whoever shows it. Every message is optional (the
// defaults do nothing), so a session with no screen simply has no listener.
// The session holds its listener weakly and calls it on the main queue, after
// its own state has changed.

#include <string>

#include "platform/foundation/Value.h"

namespace chat {

class ChatSession;

class ChatSessionListener {
public:
    virtual ~ChatSessionListener() = default;

    // Work the user waits for began: connecting and logging in, a join, the
    // latest private messages.
    virtual void chatSessionWillWait(ChatSession& session) {}
    // That wait is over; animated NO for the join reply, which ends it at once.
    virtual void chatSessionDidStopWaiting(ChatSession& session, bool animated) {}
    // A failure the user is told of briefly (login, join, list, no chat server).
    virtual void chatSessionShowFailure(ChatSession& session, const std::string& text) {}
    // The buffer or a buffered message changed: redraw from messages(), scrolled
    // to the newest when asked.
    virtual void chatSessionRefreshList(ChatSession& session, bool scrollToBottom, bool animated) {}
    // Loading older messages ended; isLoadMoring() still holds during the call
    // and is cleared right after it.
    virtual void chatSessionEndRefresh(ChatSession& session) {}
    // The unchanged body of a records-by-time reply.
    virtual void chatSessionRecordsByTime(ChatSession& session, const platform::Bytes& body) {}
};

}  // namespace chat
