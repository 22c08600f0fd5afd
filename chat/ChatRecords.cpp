/*
 * Reads the records of chat reply bodies with ChatBodyReader, a bounded cursor that stays failed
 * once a read does not fit. Each record starts with an i32 length, which recordFields checks and
 * turns into a sub-reader over that record's fields, while the outer reader jumps past the whole
 * record. A record reader reads only from its sub-reader, so extra trailing fields are skipped,
 * and it fails the outer reader when its fields do not fit. readRecords chains these readers for a
 * counted list and gives up at the first bad record.
 */
#include "chat/ChatRecords.h"

#include <string_view>

#include "platform/foundation/Text.h"

namespace chat {

std::string ChatBodyReader::text(std::size_t n) {
    // take() answers empty and fails the reader when n bytes are not left. Bytes that are not
    // UTF-8 still move the reader past them with the reader ok, so a bad string gives "" but later
    // fields stay in step.
    auto b = take(n);
    std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
    if (!platform::text::isValidUtf8(s)) return {};
    return std::string(s);
}

std::string ChatBodyReader::textWithLength32() {
    // Negative or longer than the bytes left: the reader fails before any text.
    const std::size_t n = lengthI32le();
    // Checking ok() first keeps a failed length from reaching text(); a failed lengthI32le would
    // otherwise turn into a zero-byte read.
    return ok() ? text(n) : std::string();
}

ChatBodyReader ChatBodyReader::sub(std::size_t n) { return ChatBodyReader(ByteReader::sub(n)); }

std::optional<ChatReplyResult> ChatReplyResult::read(ChatBodyReader& reader) {
    ChatReplyResult r;
    // Seeking to 0 makes the head readable from a reader at any offset. If i32() fails, the reader
    // stays failed, so lengthI32le fails too and the single check below catches both.
    reader.seek(0);
    r.result = reader.i32();
    // Negative or longer than the bytes left: no reply.
    const std::size_t alertLength = reader.lengthI32le();
    if (!reader.ok()) return std::nullopt;
    r.alert = reader.text(alertLength);
    if (!reader.ok()) return std::nullopt;
    // With a 5-byte alert, this offset is 4 + 4 + 5 = 13, where the reply's own fields begin.
    r.fieldOffset = reader.offset();
    return r;
}

namespace {

// The record at the reader's offset: its i32 length (counted from the length
// field on) checked against the minimum and the bytes left. Answers a reader
// over the fields after the length and moves the outer reader to the next
// record, or fails the outer reader.
std::optional<ChatBodyReader> recordFields(ChatBodyReader& reader, std::size_t minSize) {
    // Taken before the length is read, because the length counts its own 4 bytes. Example: 30
    // bytes left and a length of 21 give a sub-reader over 17 bytes, and the outer reader ends up
    // 21 bytes further on.
    const std::size_t left = reader.remaining();
    const std::int32_t length = reader.i32();
    if (!reader.ok() || length < 0 || std::size_t(length) < minSize || std::size_t(length) > left) {
        reader.fail();
        return std::nullopt;
    }
    // Every minSize passed here is at least 4, so length - 4 cannot wrap.
    return reader.sub(std::size_t(length) - 4);
}

template <class Record>
std::optional<std::vector<Record>> readRecords(ChatBodyReader& reader, std::int32_t count) {
    std::vector<Record> records;
    if (count <= 0) return records;
    // Bounds the reserve below. With 100 bytes left and a kMinSize of 21, at most 4 records can
    // fit, so a count of 5 is refused before anything is allocated.
    if (std::size_t(count) > reader.remaining() / Record::kMinSize) return std::nullopt;
    records.reserve(std::size_t(count));
    for (std::int32_t i = 0; i < count; ++i) {
        auto r = Record::read(reader);
        if (!r) return std::nullopt;
        records.push_back(std::move(*r));
    }
    return records;
}

}  // namespace

std::optional<ChatUserRecord> ChatUserRecord::read(ChatBodyReader& reader) {
    auto f = recordFields(reader, kMinSize);
    if (!f) return std::nullopt;
    ChatUserRecord r;
    r.userID = f->i32();
    r.userType = f->i32();
    r.headID = f->i32();
    r.nick = f->textWithLength32();
    r.isManager = f->u8() != 0;
    // One check covers every field, because a failed sub-reader stays failed. The outer reader is
    // failed too, so the failure reaches callers that only look at its state.
    if (!f->ok()) {
        reader.fail();
        return std::nullopt;
    }
    return r;
}

std::string ChatMessageRecord::contentText() const {
    std::string_view s(reinterpret_cast<const char*>(content.data()), content.size());
    return platform::text::isValidUtf8(s) ? std::string(s) : std::string();
}

platform::Bytes ChatMessageRecord::voiceDurationData() const {
    if (content.size() < kVoiceDurationSize) return {};
    return platform::Bytes(content.begin(), content.begin() + kVoiceDurationSize);
}

std::int32_t ChatMessageRecord::voiceDuration() const {
    platform::Bytes d = voiceDurationData();
    ChatBodyReader r(d);
    // When the content is shorter than 4 bytes, d is empty and i32() answers 0.
    return r.i32();
}

platform::Bytes ChatMessageRecord::voiceFile() const {
    if (content.size() < kVoiceDurationSize) return {};
    return platform::Bytes(content.begin() + kVoiceDurationSize, content.end());
}

std::optional<ChatMessageRecord> ChatMessageRecord::readFields(ChatBodyReader& f) {
    ChatMessageRecord r;
    r.time = f.text(kTimeSize);
    r.userID = f.i32();
    r.messageID = f.i32();
    r.type = f.u8();
    // Negative or longer than the record's bytes left: no record.
    const std::size_t contentLength = f.lengthI32le();
    if (!f.ok()) return std::nullopt;
    auto content = f.take(contentLength);
    r.content.assign(content.begin(), content.end());
    r.userData = f.i32();
    if (!f.ok()) return std::nullopt;
    // A voice record must hold its duration, so voiceDuration and voiceFile always have one to
    // split on.
    if (r.type == kVoiceMessage && r.content.size() < kVoiceDurationSize) return std::nullopt;
    return r;
}

std::optional<ChatMessageRecord> ChatMessageRecord::read(ChatBodyReader& reader) {
    auto f = recordFields(reader, kMinSize);
    if (!f) return std::nullopt;
    auto r = readFields(*f);
    if (!r) reader.fail();
    return r;
}

std::optional<PrivateMsgItem> PrivateMsgItem::read(ChatBodyReader& reader) {
    auto f = recordFields(reader, kMinSize);
    if (!f) return std::nullopt;
    PrivateMsgItem item;
    // CRType and targetID come before the message fields; with the record length, that is the 12
    // in kMinSize.
    item.CRType = f->i32();
    item.targetID = f->i32();
    auto message = ChatMessageRecord::readFields(*f);
    if (!message) {
        reader.fail();
        return std::nullopt;
    }
    item.message = std::move(*message);
    return item;
}

std::optional<std::vector<ChatUserRecord>> readChatUserRecords(ChatBodyReader& reader, std::int32_t count) {
    return readRecords<ChatUserRecord>(reader, count);
}

std::optional<std::vector<ChatMessageRecord>> readChatMessageRecords(ChatBodyReader& reader, std::int32_t count) {
    return readRecords<ChatMessageRecord>(reader, count);
}

std::optional<std::vector<PrivateMsgItem>> readPrivateMsgItems(ChatBodyReader& reader, std::int32_t count) {
    return readRecords<PrivateMsgItem>(reader, count);
}

}  // namespace chat
