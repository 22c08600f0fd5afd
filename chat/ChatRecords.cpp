#include "chat/ChatRecords.h"

#include <string_view>

#include "platform/foundation/Text.h"

namespace chat {

std::int32_t ChatBodyReader::i32() {
    auto b = take(4);
    if (b.empty()) return 0;
    return std::int32_t(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                        std::uint32_t(b[3]) << 24);
}

std::uint8_t ChatBodyReader::u8() {
    auto b = take(1);
    return b.empty() ? 0 : b[0];
}

std::span<const std::uint8_t> ChatBodyReader::take(std::size_t n) {
    if (!fits(n)) {
        failed_ = true;
        return {};
    }
    auto b = bytes_.subspan(offset_, n);
    offset_ += n;
    return b;
}

std::string ChatBodyReader::text(std::size_t n) {
    auto b = take(n);
    std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
    if (!platform::text::isValidUtf8(s)) return {};
    return std::string(s);
}

std::string ChatBodyReader::textWithLength32() {
    const std::int32_t n = i32();
    if (n < 0) {
        failed_ = true;
        return {};
    }
    return text(std::size_t(n));
}

void ChatBodyReader::seek(std::size_t offset) {
    if (failed_ || offset > bytes_.size())
        failed_ = true;
    else
        offset_ = offset;
}

ChatBodyReader ChatBodyReader::sub(std::size_t n) {
    ChatBodyReader r(take(n));
    if (failed_) r.fail();
    return r;
}

std::optional<ChatReplyResult> ChatReplyResult::read(ChatBodyReader& reader) {
    ChatReplyResult r;
    reader.seek(0);
    r.result = reader.i32();
    const std::int32_t alertLength = reader.i32();
    if (alertLength < 0) return std::nullopt;
    r.alert = reader.text(std::size_t(alertLength));
    if (!reader.ok()) return std::nullopt;
    r.fieldOffset = reader.offset();
    return r;
}

namespace {

// The record at the reader's offset: its i32 length (counted from the length
// field on) checked against the minimum and the bytes left. Answers a reader
// over the fields after the length and moves the outer reader to the next
// record, or fails the outer reader.
std::optional<ChatBodyReader> recordFields(ChatBodyReader& reader, std::size_t minSize) {
    const std::size_t left = reader.remaining();
    const std::int32_t length = reader.i32();
    if (!reader.ok() || length < 0 || std::size_t(length) < minSize || std::size_t(length) > left) {
        reader.fail();
        return std::nullopt;
    }
    return reader.sub(std::size_t(length) - 4);
}

template <class Record>
std::optional<std::vector<Record>> readRecords(ChatBodyReader& reader, std::int32_t count) {
    std::vector<Record> records;
    if (count <= 0) return records;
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
    const std::int32_t contentLength = f.i32();
    if (contentLength < 0) return std::nullopt;
    auto content = f.take(std::size_t(contentLength));
    r.content.assign(content.begin(), content.end());
    r.userData = f.i32();
    if (!f.ok()) return std::nullopt;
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
