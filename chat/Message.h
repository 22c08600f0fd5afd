#pragma once
// One chat message, as the chat client, the chat screen and the message tab's
// private-message list see it. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace chat {

class Message {
public:
    enum Status : int { kSent = 0, kWaiting = 1, kSending = 2, kFailed = 3 };

    Message() = default;

    bool bUpdate() const { return bUpdate_; }
    void setBUpdate(bool b) { bUpdate_ = b; }
    std::uint64_t messageID() const { return messageID_; }
    void setMessageID(std::uint64_t v) { messageID_ = v; }
    std::uint64_t headID() const { return headID_; }
    void setHeadID(std::uint64_t v) { headID_ = v; }
    const std::string& headURL() const { return headURL_; }
    void setHeadURL(std::string v) { headURL_ = std::move(v); }

    // "yyyy-MM-dd HH:mm:ss". The setter normalises what the server sends:
    // "/" becomes "-", and month, day and the fields of the time of day get two
    // digits ("2015/3/7 8:05:09" becomes "2015-03-07 08:05:09"), so that the
    // display rules can read fixed positions. A text without a date of three
    // pieces and a time after a space changes nothing.
    const std::string& timeString() const { return timeString_; }
    void setTimeString(std::string_view text);
    // The same time as a date; setting it keeps timeString in step.
    std::optional<platform::Date> time() const { return time_; }
    void setTime(platform::Date date);
    // HH:mm today, "昨天 HH:mm", "前天 HH:mm", MM-dd HH:mm this year, yy-MM-dd HH:mm
    // before; from the clock's now on every call.
    std::string timeDisplay() const;
    // The text has 19 characters and lies in the same minute as timeString.
    bool timeIsEqualString(std::string_view text) const;
    bool timeIsEqualDate(platform::Date date) const;

    std::uint64_t userData() const { return userData_; }
    void setUserData(std::uint64_t v) { userData_ = v; }
    std::uint64_t userID() const { return userID_; }
    void setUserID(std::uint64_t v) { userID_ = v; }
    std::uint64_t CRType() const { return CRType_; }
    void setCRType(std::uint64_t v) { CRType_ = v; }
    std::uint64_t targetID() const { return targetID_; }
    void setTargetID(std::uint64_t v) { targetID_ = v; }
    const std::string& toUserName() const { return toUserName_; }
    void setToUserName(std::string v) { toUserName_ = std::move(v); }
    const std::string& name() const { return name_; }
    void setName(std::string v) { name_ = std::move(v); }
    // ChatMessageType: 0 text, 1 picture, 2 voice, 3 video.
    int type() const { return type_; }
    void setType(int v) { type_ = v; }
    // Text, the local picture or voice file's path, or the VideoInfo text.
    const std::string& content() const { return content_; }
    void setContent(std::string v);
    // What a screen made of the content for display (the text with emoji
    // pictures), kept here so that every view of the message shares it; the
    // message drops it when the content changes and never looks inside.
    const std::shared_ptr<const void>& contentDisplayCache() const { return contentDisplayCache_; }
    void setContentDisplayCache(std::shared_ptr<const void> v) const { contentDisplayCache_ = std::move(v); }
    // Picture or video thumbnail bytes; a voice message's i32 duration in
    // milliseconds, followed by the voice file for an own message.
    const platform::Bytes& data() const { return data_; }
    void setData(platform::Bytes v) { data_ = std::move(v); }
    // 0 written by the user, 1 received. In a live-broadcast room (the
    // session's bLiveChat) every message counts as received.
    int from() const { return from_; }
    void setFrom(int v);
    int status() const { return status_; }
    void setStatus(int v) { status_ = v; }
    std::int64_t seq() const { return seq_; }
    void setSeq(std::int64_t v) { seq_ = v; }
    // A file in AppFiles made for this own message alone (an album video's
    // compressed copy): the session deletes it once the message is sent, fails
    // for good or leaves the buffer unsent. Never filled from what arrives.
    const std::string& temporaryFile() const { return temporaryFile_; }
    void setTemporaryFile(std::string path) { temporaryFile_ = std::move(path); }

private:
    bool bUpdate_ = false;
    std::uint64_t messageID_ = 0;
    std::uint64_t headID_ = 0;
    std::string headURL_;
    std::string timeString_;
    std::optional<platform::Date> time_;
    std::uint64_t userData_ = 0;
    std::uint64_t userID_ = 0;
    std::uint64_t CRType_ = 0;
    std::uint64_t targetID_ = 0;
    std::string toUserName_;
    std::string name_;
    int type_ = 0;
    std::string content_;
    mutable std::shared_ptr<const void> contentDisplayCache_;
    platform::Bytes data_;
    int from_ = 0;
    int status_ = kSent;
    std::int64_t seq_ = 0;
    std::string temporaryFile_;
};

}  // namespace chat
