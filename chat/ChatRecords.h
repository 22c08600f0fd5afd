#pragma once
// The records inside chat-server replies, and the bounded cursor they are read
// with. Everything from the peer is little-endian.
//
// Nothing a peer sends is trusted: every count and length is checked against
// the bytes left and the smallest record it could announce, and each field of a
// record must lie inside that record's own length. Any violation makes the read
// answer nothing; the caller then treats the packet as it treats a bad header
// (the chat stops). Bytes a record carries beyond the fields known here are
// skipped by its length.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/ByteReader.h"
#include "platform/foundation/Value.h"

namespace chat {

// The platform's bounded reader (platform/foundation/ByteReader.h: a read that
// does not fit reads nothing, answers zero or empty and marks the reader failed;
// a failed reader stays failed and answers nothing more) with the chat's fields
// on top: little-endian i32 and UTF-8 text.
class ChatBodyReader : public platform::ByteReader {
public:
    explicit ChatBodyReader(std::span<const std::uint8_t> bytes) : ByteReader(bytes) {}

    std::int32_t i32() { return i32le(); }
    // n bytes as UTF-8 text; bytes that are not UTF-8 give "" (the platform's
    // decoder gives no text for them).
    std::string text(std::size_t n);
    // An i32 byte count (0 or more, within the bytes left), then that text.
    std::string textWithLength32();
    // A reader over the next n bytes; this one moves past them.
    ChatBodyReader sub(std::size_t n);

private:
    explicit ChatBodyReader(const ByteReader& r) : ByteReader(r) {}
};

// The head of every reply body (not of the pushes): i32 result, i32 alert
// length, the alert text.
struct ChatReplyResult {
    static constexpr std::int32_t kSuccess = 200;

    std::int32_t result = 0;
    std::string alert;
    // Where the reply's own fields begin: 8 + alert length.
    std::size_t fieldOffset = 8;

    bool succeeded() const { return result == kSuccess; }
    // Reads from offset 0 and leaves the reader at fieldOffset.
    static std::optional<ChatReplyResult> read(ChatBodyReader& reader);
};

// One member of a room.
struct ChatUserRecord {
    // Record length, userID, userType, headID, nick length, isManager.
    static constexpr std::size_t kMinSize = 21;

    std::int32_t userID = 0;
    std::int32_t userType = 0;
    std::int32_t headID = 0;
    std::string nick;
    bool isManager = false;  // the byte is not 0

    // Reads the record at the reader's offset and moves to the next one.
    static std::optional<ChatUserRecord> read(ChatBodyReader& reader);
};

enum ChatMessageType : int { kTextMessage = 0, kPictureMessage = 1, kVoiceMessage = 2, kVideoMessage = 3 };

// One chat message.
struct ChatMessageRecord {
    static constexpr std::size_t kTimeSize = 19;
    // The fields that follow the record length with an empty content.
    static constexpr std::size_t kMinFieldsSize = kTimeSize + 4 + 4 + 1 + 4 + 4;
    static constexpr std::size_t kMinSize = 4 + kMinFieldsSize;
    // A picture content of this size or less carries no picture.
    static constexpr std::size_t kMaxEmptyPictureSize = 100;
    // A voice content starts with an i32 duration in milliseconds.
    static constexpr std::size_t kVoiceDurationSize = 4;

    std::string time;  // "yyyy-MM-dd HH:mm:ss"
    std::int32_t userID = 0;
    std::int32_t messageID = 0;
    std::uint8_t type = kTextMessage;
    platform::Bytes content;
    std::int32_t userData = 0;

    // Text and video messages: the content as UTF-8 text ("" when it is not).
    std::string contentText() const;
    bool carriesPicture() const { return type == kPictureMessage && content.size() > kMaxEmptyPictureSize; }
    // Voice messages: the duration field, and the speex file after it.
    platform::Bytes voiceDurationData() const;
    std::int32_t voiceDuration() const;
    platform::Bytes voiceFile() const;

    // Reads the record at the reader's offset and moves to the next one. A voice
    // content shorter than its duration field is refused.
    static std::optional<ChatMessageRecord> read(ChatBodyReader& reader);
    // The fields without the record length, from the reader's offset to its end.
    static std::optional<ChatMessageRecord> readFields(ChatBodyReader& fields);
};

// One conversation of the latest-private-messages reply.
struct PrivateMsgItem {
    static constexpr std::size_t kMinSize = 12 + ChatMessageRecord::kMinFieldsSize;

    std::int32_t CRType = 0;
    std::int32_t targetID = 0;
    ChatMessageRecord message;

    static std::optional<PrivateMsgItem> read(ChatBodyReader& reader);
};

// count records from the reader's offset. A count of 0 or less is an empty
// list; a count that the bytes left cannot hold, or any bad record, gives nothing.
std::optional<std::vector<ChatUserRecord>> readChatUserRecords(ChatBodyReader& reader, std::int32_t count);
std::optional<std::vector<ChatMessageRecord>> readChatMessageRecords(ChatBodyReader& reader, std::int32_t count);
std::optional<std::vector<PrivateMsgItem>> readPrivateMsgItems(ChatBodyReader& reader, std::int32_t count);

}  // namespace chat
