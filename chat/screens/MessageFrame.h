#pragma once
// Where the parts of one chat row go: time row, head image, name, bubble, the
// content inside the bubble and the row height. Computed once on demand and kept
// until the message, the time flag or the status changes; the status also when
// the chat session changes it on the message itself. Main thread only.

#include <memory>

#include "chat/Message.h"
#include "platform/foundation/Geometry.h"

namespace chat {

class MessageFrame {
public:
    MessageFrame() = default;

    const std::shared_ptr<Message>& message() const { return message_; }
    // Same as setMessage(message, false).
    void setMessage(std::shared_ptr<Message> message);
    // Another message (by identity) or another flag makes the frames stale.
    void setMessage(std::shared_ptr<Message> message, bool showTime);

    bool showTime() const { return showTime_; }
    void setShowTime(bool showTime);

    // The message's status; a change makes the frames stale. Without a message
    // the status is 0 and setting it does nothing.
    int status() const;
    void setStatus(int status);

    bool isCellHeightReady() const;
    // Lays the row out first when the frames are stale.
    double cellHeight();
    // Lays the row out now, reading the live-room flag and the screen width.
    void resetCellHeight();

    // Stored values; ask cellHeight() first.
    const platform::Rect& timeF() const { return timeF_; }
    const platform::Rect& iconF() const { return iconF_; }
    const platform::Rect& nameF() const { return nameF_; }
    const platform::Rect& contentF() const { return contentF_; }
    const platform::Size& contentS() const { return contentS_; }

private:
    std::shared_ptr<Message> message_;
    bool showTime_ = false;
    bool isCellHeightReady_ = false;
    double cellHeight_ = 0;
    int laidOutStatus_ = 0;
    platform::Rect timeF_;
    platform::Rect iconF_;
    platform::Rect nameF_;
    platform::Rect contentF_;
    platform::Size contentS_;
};

}  // namespace chat
