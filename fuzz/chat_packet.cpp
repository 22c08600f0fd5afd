// The chat client's reading of what the chat server sends: the input is what
// one header read delivered (a header, its body, and the whole packets that
// had arrived behind them), cut into packets by the session's own split, each
// body handed to the reader of its command. The image viewer's reader of the
// full-size picture gets every body its own lighter header check lets through.
//
// What must hold besides "no crash": the split takes a header only when its
// check lets the chat go on, and then exactly the header and the body it
// announces (a body not there at all is read on its own, one cut short stops
// the chat), so the packets taken are the input's first bytes, back to back;
// a header read back writes the same 12 bytes; every accepted reply stays
// inside its body and its texts are UTF-8; a reply written out again from what
// was read (without the bytes a reader skips) reads back to the same values
// and writes the same bytes again.

#include <algorithm>
#include <optional>

#include "chat/ChatPacketHeader.h"
#include "chat/ChatReplies.h"
#include "core/NSMutableDataSnapAdditions.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/Text.h"

using namespace chat;
using fuzz::Span;
using platform::Bytes;

namespace {

bool isText(const std::string& s) { return platform::text::isValidUtf8(s); }

// ---- Writing what was read, as a server would write it.

void putText(Bytes& b, const std::string& s) {
    // A text is written as its i32 byte count followed by its bytes, with no terminator.
    app::rw_appendInt32(b, std::int32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

void putResult(Bytes& b, const ChatReplyResult& r) {
    // A result is its i32 code followed by the alert text, so the fields after it begin at 8 plus
    // the alert's length.
    app::rw_appendInt32(b, r.result);
    putText(b, r.alert);
}

void putMessageFields(Bytes& b, const ChatMessageRecord& m) {
    if (m.time.size() == ChatMessageRecord::kTimeSize)
        b.insert(b.end(), m.time.begin(), m.time.end());
    else
        b.insert(b.end(), ChatMessageRecord::kTimeSize, 0xFF);  // not UTF-8: reads back as ""
    // These fields follow the time in the order the reader reads them back; any other order would
    // make checkRewrite fail on every accepted message.
    app::rw_appendInt32(b, m.userID);
    app::rw_appendInt32(b, m.messageID);
    app::rw_appendInt8(b, std::int8_t(m.type));
    app::rw_appendInt32(b, std::int32_t(m.content.size()));
    b.insert(b.end(), m.content.begin(), m.content.end());
    app::rw_appendInt32(b, m.userData);
}

// A record: its i32 length, counting itself, then its fields.
template <class Fill>
void putRecord(Bytes& b, Fill fill) {
    Bytes fields;
    fill(fields);
    // The length counts its own four bytes, so fields of 30 bytes are preceded by 34.
    app::rw_appendInt32(b, std::int32_t(4 + fields.size()));
    b.insert(b.end(), fields.begin(), fields.end());
}

void putMessages(Bytes& b, const std::vector<ChatMessageRecord>& list) {
    // A list is its i32 count followed by that many length-prefixed records.
    app::rw_appendInt32(b, std::int32_t(list.size()));
    for (const auto& m : list) putRecord(b, [&](Bytes& f) { putMessageFields(f, m); });
}

void putUsers(Bytes& b, const std::vector<ChatUserRecord>& list) {
    app::rw_appendInt32(b, std::int32_t(list.size()));
    for (const auto& u : list)
        putRecord(b, [&](Bytes& f) {
            app::rw_appendInt32(f, u.userID);
            app::rw_appendInt32(f, u.userType);
            app::rw_appendInt32(f, u.headID);
            putText(f, u.nick);
            app::rw_appendInt8(f, u.isManager ? 1 : 0);
        });
}

// ---- Checks of what a reader accepted.

void checkResult(const ChatReplyResult& r, Span body) {
    // The first 8 bytes are the result and the alert's length, so a 5-byte alert puts the fields
    // at 13, and the offset can never pass the body's end.
    FUZZ_CHECK(r.fieldOffset >= 8 && r.fieldOffset <= body.size());
    FUZZ_CHECK(std::int32_t(fuzz::le32(body, 0)) == r.result);
    FUZZ_CHECK(r.fieldOffset == 8 + fuzz::le32(body, 4));
    // The alert is the bytes before the fields, or "" when they are not UTF-8.
    const std::string_view raw = fuzz::text(body.subspan(8, r.fieldOffset - 8));
    // An alert that is not UTF-8 is read as "", so a non-empty alert must equal the raw bytes
    // exactly.
    FUZZ_CHECK(r.alert.empty() || r.alert == raw);
    FUZZ_CHECK(isText(r.alert));
}

void checkMessage(const ChatMessageRecord& m, Span body) {
    FUZZ_CHECK(m.time.empty() || m.time.size() == ChatMessageRecord::kTimeSize);
    FUZZ_CHECK(isText(m.time));
    // Each message's content plus its fixed fields must fit in the body, so a read never runs past
    // the body.
    FUZZ_CHECK(m.content.size() + ChatMessageRecord::kMinFieldsSize <= body.size());
    FUZZ_CHECK(m.type != kVoiceMessage || m.content.size() >= ChatMessageRecord::kVoiceDurationSize);
    // A message that claims a picture must carry more content than kMaxEmptyPictureSize.
    FUZZ_CHECK(!m.carriesPicture() || m.content.size() > ChatMessageRecord::kMaxEmptyPictureSize);
    FUZZ_CHECK(isText(m.contentText()));
    if (m.type == kVoiceMessage) {
        FUZZ_CHECK(m.voiceDurationData().size() == ChatMessageRecord::kVoiceDurationSize);
        // A voice message's content is its duration bytes followed by the voice file, with nothing
        // lost between the two.
        FUZZ_CHECK(m.voiceFile().size() + ChatMessageRecord::kVoiceDurationSize == m.content.size());
        (void)m.voiceDuration();
    }
}

void checkMessages(const std::vector<ChatMessageRecord>& list, Span body) {
    // Every record takes at least kMinSize bytes, so an accepted count cannot promise more records
    // than the body could hold.
    FUZZ_CHECK(list.size() * ChatMessageRecord::kMinSize <= body.size());
    for (const auto& m : list) checkMessage(m, body);
}

void checkUsers(const std::vector<ChatUserRecord>& list, Span body) {
    FUZZ_CHECK(list.size() * ChatUserRecord::kMinSize <= body.size());
    for (const auto& u : list) FUZZ_CHECK(isText(u.nick));
}

// This compares the six fields putMessageFields writes, and nothing else.
bool sameMessages(const std::vector<ChatMessageRecord>& a, const std::vector<ChatMessageRecord>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].time != b[i].time || a[i].userID != b[i].userID || a[i].messageID != b[i].messageID ||
            a[i].type != b[i].type || a[i].content != b[i].content || a[i].userData != b[i].userData)
            return false;
    return true;
}

bool sameUsers(const std::vector<ChatUserRecord>& a, const std::vector<ChatUserRecord>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].userID != b[i].userID || a[i].userType != b[i].userType || a[i].headID != b[i].headID ||
            a[i].nick != b[i].nick || a[i].isManager != b[i].isManager)
            return false;
    return true;
}

bool sameResult(const ChatReplyResult& a, const ChatReplyResult& b) {
    // fieldOffset is not compared: an alert read as "" from non-UTF-8 bytes is written back
    // shorter, which moves the offset.
    return a.result == b.result && a.alert == b.alert;
}

// What a reader accepted, written again, reads back to the same values; and
// written a second time gives the same bytes.
template <class Reply, class Parse, class Write, class Same>
void checkRewrite(const Reply& first, Parse parse, Write write, Same same) {
    Bytes once;
    write(once, first);
    // The rewritten bytes must be read by the same parser, and it must accept them.
    const std::optional<Reply> again = parse(Span(once));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(same(first, *again));
    Bytes twice;
    write(twice, *again);
    // Writing the reparsed value must give the very bytes of the first writing, so reading and
    // writing have reached a fixed point.
    FUZZ_CHECK(once == twice);
}

void readJoin(Span body, bool publicForm) {
    // A single parse serves both the first reading and the reread, so each form is checked against
    // its own layout.
    const auto parse = [publicForm](Span b) { return publicForm ? parsePublicJoinReply(b) : parseJoinReply(b); };
    const auto reply = parse(body);
    if (!reply) return;
    checkResult(reply->head, body);
    checkUsers(reply->users, body);
    checkMessages(reply->messages, body);
    // A failed result carries no users and no messages.
    FUZZ_CHECK(reply->head.succeeded() || (reply->users.empty() && reply->messages.empty()));
    FUZZ_CHECK(!publicForm || reply->users.empty());
    checkRewrite(
        *reply, parse,
        [publicForm](Bytes& b, const ChatJoinReply& r) {
            putResult(b, r.head);
            // For a failed result only the head is written, matching the empty lists checked
            // above.
            if (!r.head.succeeded()) return;
            // The public form has no user list version and no users, only messages.
            if (!publicForm) {
                app::rw_appendInt32(b, r.userListVersion);
                putUsers(b, r.users);
            }
            putMessages(b, r.messages);
        },
        [publicForm](const ChatJoinReply& a, const ChatJoinReply& b) {
            // The version is compared only in the private form, since the public form never writes
            // it.
            return sameResult(a.head, b.head) && (publicForm || a.userListVersion == b.userListVersion) &&
                   sameUsers(a.users, b.users) && sameMessages(a.messages, b.messages);
        });
}

void readBody(std::uint32_t command, Span body) {
    // Commands not listed here are not read.
    switch (command) {
        case ChatCommand::kLoginReply:
            if (auto r = parseLoginReply(body)) {
                checkResult(*r, body);
                checkRewrite(*r, parseLoginReply, putResult, sameResult);
            }
            break;
        case ChatCommand::kJoinReply:
            readJoin(body, false);
            break;
        case ChatCommand::kPublicJoinReply:
            readJoin(body, true);
            break;
        case ChatCommand::kSendReply:
            if (auto r = parseSendReply(body)) {
                checkResult(r->head, body);
                // Two i32 fields, the message ID and the sequence number, follow the result, so
                // the body needs 8 bytes past the fields.
                FUZZ_CHECK(r->head.fieldOffset + 8 <= body.size());
                checkRewrite(
                    *r, parseSendReply,
                    [](Bytes& b, const ChatSendReply& s) {
                        putResult(b, s.head);
                        app::rw_appendInt32(b, s.messageID);
                        app::rw_appendInt32(b, s.seq);
                    },
                    [](const ChatSendReply& a, const ChatSendReply& b) {
                        return sameResult(a.head, b.head) && a.messageID == b.messageID && a.seq == b.seq;
                    });
            }
            break;
        // Both commands share the message-list layout and the same reader.
        case ChatCommand::kOlderMessagesReply:
        case ChatCommand::kRecordsByTimeReply:
            if (auto r = parseMessageListReply(body)) {
                checkResult(r->head, body);
                checkMessages(r->messages, body);
                checkRewrite(
                    *r, parseMessageListReply,
                    [](Bytes& b, const ChatMessageListReply& l) {
                        putResult(b, l.head);
                        putMessages(b, l.messages);
                    },
                    [](const ChatMessageListReply& a, const ChatMessageListReply& b) {
                        return sameResult(a.head, b.head) && sameMessages(a.messages, b.messages);
                    });
            }
            break;
        case ChatCommand::kMessagePush:
            if (auto r = parseMessagePush(body)) {
                checkMessages(*r, body);
                checkRewrite(*r, parseMessagePush, putMessages, sameMessages);
            }
            break;
        case ChatCommand::kLatestPrivateMessagesReply:
            if (auto r = parsePrivateMsgReply(body)) {
                checkResult(r->head, body);
                // Each item takes at least PrivateMsgItem::kMinSize bytes, so the item count is
                // bounded by the body's size.
                FUZZ_CHECK(r->items.size() * PrivateMsgItem::kMinSize <= body.size());
                for (const auto& item : r->items) checkMessage(item.message, body);
                checkRewrite(
                    *r, parsePrivateMsgReply,
                    [](Bytes& b, const ChatPrivateMsgReply& p) {
                        putResult(b, p.head);
                        // A failed head writes no item count, so the reread sees no items.
                        if (!p.head.succeeded()) return;
                        app::rw_appendInt32(b, std::int32_t(p.items.size()));
                        for (const auto& item : p.items)
                            putRecord(b, [&](Bytes& f) {
                                app::rw_appendInt32(f, item.CRType);
                                app::rw_appendInt32(f, item.targetID);
                                putMessageFields(f, item.message);
                            });
                    },
                    [](const ChatPrivateMsgReply& a, const ChatPrivateMsgReply& b) {
                        if (!sameResult(a.head, b.head) || a.items.size() != b.items.size()) return false;
                        for (std::size_t i = 0; i < a.items.size(); ++i)
                            if (a.items[i].CRType != b.items[i].CRType || a.items[i].targetID != b.items[i].targetID ||
                                !sameMessages({a.items[i].message}, {b.items[i].message}))
                                return false;
                        return true;
                    });
            }
            break;
        case ChatCommand::kNoticePush:
            if (auto r = parseNoticePush(body)) {
                FUZZ_CHECK(isText(r->time) && isText(r->text));
                // The text and a time of kTimeSize bytes must fit inside the body together with 5
                // more bytes.
                FUZZ_CHECK(r->text.size() + ChatMessageRecord::kTimeSize + 5 <= body.size());
            }
            break;
        case ChatCommand::kHeadImageChanged:
            if (auto r = parseHeadImagePush(body)) {
                // The head ID is read from bytes 8 to 11, so an accepted body has at least 12
                // bytes.
                FUZZ_CHECK(body.size() >= 12);
                FUZZ_CHECK(r->headID == std::int32_t(fuzz::le32(body, 8)));
            }
            break;
        case ChatCommand::kNickNameChanged:
            if (auto r = parseNickNamePush(body)) {
                FUZZ_CHECK(isText(r->nick));
                FUZZ_CHECK(r->nick.size() + 12 <= body.size());
            }
            break;
        case ChatCommand::kRoomCreated:
            if (auto r = parseRoomCreatedPush(body)) {
                FUZZ_CHECK(isText(r->ip) && isText(r->name));
                // The ip and the name must fit inside the body together with 26 more bytes.
                FUZZ_CHECK(r->ip.size() + r->name.size() + 26 <= body.size());
            }
            break;
        default:
            break;
    }
}

void readPicture(Span body) {
    const auto r = parseFullSizePictureReply(body);
    if (!r) return;
    checkResult(r->head, body);
    FUZZ_CHECK(r->head.succeeded() || r->picture.empty());
    if (r->head.succeeded()) {
        // The picture starts 9 bytes past the fields and must be a copy of the body's bytes there.
        const std::size_t at = r->head.fieldOffset + 9;
        FUZZ_CHECK(at + r->picture.size() <= body.size());
        FUZZ_CHECK(std::equal(r->picture.begin(), r->picture.end(), body.begin() + std::ptrdiff_t(at)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Kind = ChatArrivedPacket::Kind;
    Span rest(data, size);
    // Packets are cut one after another until the input is used up or a packet stops the chat or
    // leaves its body to be read on its own.
    while (!rest.empty()) {
        const Span before = rest;
        const ChatArrivedPacket packet = takeArrivedChatPacket(rest);
        const std::size_t taken = before.size() - rest.size();
        // What is left must be the tail of what came before, so each packet is taken from the
        // front with nothing skipped.
        FUZZ_CHECK(rest.data() == before.data() + taken);

        // A header is parsed from at most kSize bytes; a shorter input must yield none, as the
        // check on kSize - 1 bytes confirms.
        const auto header = ChatPacketHeader::fromBytes(before.first(std::min(before.size(), ChatPacketHeader::kSize)));
        if (!header) {
            // Without a header nothing is taken and the chat stops.
            FUZZ_CHECK(packet.kind == Kind::stop && taken == 0);
            break;
        }
        const Span headerBytes = before.first(ChatPacketHeader::kSize);
        FUZZ_CHECK(fuzz::same(header->bytes(), headerBytes));
        FUZZ_CHECK(!ChatPacketHeader::fromBytes(headerBytes.first(ChatPacketHeader::kSize - 1)));
        const ChatHeaderCheck check = header->check();
        // The split must report the same check and header fields that a fresh parse of those bytes
        // gives.
        FUZZ_CHECK(packet.check == check && packet.header.magic == header->magic &&
                   packet.header.command == header->command && packet.header.bodyLength == header->bodyLength);
        // A length is announced only when the body is to be read; otherwise it is 0.
        FUZZ_CHECK(chatAnnouncedBodyLength(headerBytes) ==
                   (check == ChatHeaderCheck::readBody ? header->bodyLength : 0));
        if (check == ChatHeaderCheck::readBody) FUZZ_CHECK(header->bodyLength > 0);

        // A parsed header means at least kSize bytes were there, so this subspan is in range.
        const Span after = before.subspan(ChatPacketHeader::kSize);
        switch (packet.kind) {
            case Kind::stop:
                FUZZ_CHECK(chatHeaderStopsChat(check) && taken == 0);
                break;
            case Kind::noBody:
                FUZZ_CHECK(check == ChatHeaderCheck::noBody && taken == ChatPacketHeader::kSize);
                break;
            case Kind::bodyUnread:
                // Nothing arrived behind the header, so the body will come in its own read and the
                // split has taken everything.
                FUZZ_CHECK(check == ChatHeaderCheck::readBody && after.empty() && rest.empty());
                break;
            case Kind::cutShort:
                // Some of the body arrived but less than announced, which stops the chat.
                FUZZ_CHECK(check == ChatHeaderCheck::readBody && !after.empty() && after.size() < header->bodyLength);
                break;
            case Kind::withBody: {
                // Exactly the header and its announced body are taken, and chatPacket must rebuild
                // those same bytes.
                FUZZ_CHECK(check == ChatHeaderCheck::readBody && taken == ChatPacketHeader::kSize + header->bodyLength);
                FUZZ_CHECK(packet.body.data() == after.data() && packet.body.size() == header->bodyLength);
                const Bytes whole(before.begin(), before.begin() + std::ptrdiff_t(taken));
                FUZZ_CHECK(chatPacket(header->command, Bytes(packet.body.begin(), packet.body.end())) == whole);
                break;
            }
        }

        // Whatever the client reads, the viewer's lighter check lets through.
        const bool viewerReads = header->isAcceptableForImageViewer();
        // Every header the chat client goes on with must also pass the viewer's check.
        FUZZ_CHECK(chatHeaderStopsChat(check) || viewerReads);
        if (viewerReads) FUZZ_CHECK(header->bodyLength <= ChatPacketHeader::kMaxBodyLength);
        // The viewer reads a picture only when its whole announced body is present.
        if (viewerReads && header->bodyLength > 0 && after.size() >= header->bodyLength)
            readPicture(after.first(header->bodyLength));

        // Only a whole packet is read; a header without a body moves on to the next packet, and
        // any other kind ends the loop.
        if (packet.kind == Kind::withBody)
            readBody(header->command, packet.body);
        else if (packet.kind != Kind::noBody)
            break;  // the chat stops, or reads the body on its own
    }
    return 0;
}
