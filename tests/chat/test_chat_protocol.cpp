/*
 * Tests the chat wire protocol from both sides: request builders are compared hex digit for hex
 * digit with expected packets, and the reply and push readers are driven through decode, which
 * turns each parsed result into one line of text, or "stop" when a reader refuses the body.
 * decodePacket adds the 12-byte header check in front, mapping each ChatHeaderCheck outcome to its
 * own text and handing the body to decode only when the header asks for one and the whole body is
 * there. validFixtures holds one well-formed body per reply and push; the parse test reads them as
 * they are, and the fuzz test cuts, damages and surrounds them with noise. The malformed cases
 * check that bad magic, lengths, counts and record sizes are refused, while negative counts read
 * as empty lists.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "chat/ChatEntry.h"
#include "chat/ChatPacketHeader.h"
#include "chat/ChatReplies.h"
#include "chat/ChatRequests.h"
#include "chat/Message.h"
#include "core/HexUtils.h"
#include "tests/chat/ChatFixtures.h"

namespace {

using namespace chat;
using namespace chatfix;
using platform::Bytes;

// Expected packets are written as hex with spaces for readability; this output is compared with
// them only after squeeze removes the spaces.
std::string hex(const Bytes& b) { return app::HexUtils::hexStringfromData(b); }
// Removes every space, so "21436587 04000010 00000000" becomes one run of 24 hex digits, the same
// text hex produces for that 12-byte packet.
std::string squeeze(std::string s) {
    std::erase(s, ' ');
    return s;
}

// ---- Requests, byte for byte ---------------------------------------------------

Message textMessage(std::int64_t seq, int type, std::string content, Bytes data = {}) {
    // Sets only the four fields the send request can read; the cases below show which of them goes
    // out for each type.
    Message m;
    m.setSeq(seq);
    m.setType(type);
    m.setContent(std::move(content));
    m.setData(std::move(data));
    return m;
}

// Each expected string is the header followed by the body, with the body length in the header's
// third field. For login, 0c000000 is 12: a token length of 4, the four token bytes and the 4-byte
// value 42. For send text, 0f000000 is 15: seq 4, type 1, length 4, "hi" 2 and the trailing 4. For
// records by time, 0x23 is 35: the two time texts of 19 and 16 bytes, sent with no length in
// front.
TEST(ChatRequests, PackedByteForByte) {
    struct Case {
        const char* name;
        Bytes packet;
        std::string expected;
    };
    // Types 0 and 3 send the content text while types 1 and 2 send the data bytes, so a picture
    // with empty data goes out with length 0 and a voice message never sends its path. A join id
    // wider than 32 bits keeps only its low 32 bits, as 0x100000005 goes out as 5.
    const Case cases[] = {
        {"login", chatLoginRequest("7492", 42), "21436587 00e00010 0c000000  04000000 37343932 2a000000"},
        {"login, empty token", chatLoginRequest("", 0), "21436587 00e00010 08000000  00000000 00000000"},
        {"heartbeat", chatHeartbeatRequest(), "21436587 04000010 00000000"},
        {"join", chatJoinRoomRequest(1, 1001, 5, 0, -1),
         "21436587 01e00010 14000000  01000000 e9030000 05000000 00000000 ffffffff"},
        {"join keeps the low 32 bits of wide ids", chatJoinRoomRequest(1, 0x100000005LL, 0, 0, 7),
         "21436587 01e00010 14000000  01000000 05000000 00000000 00000000 07000000"},
        {"public join", chatJoinPublicRoomRequest(77, 0, 42, 3),
         "21436587 0a000010 10000000  4d000000 00000000 2a000000 03000000"},
        {"older messages", chatOlderMessagesRequest(120, -1), "21436587 02e00010 0c000000  78000000 0a000000 ffffffff"},
        {"send text", chatSendMessageRequest(textMessage(1, 0, "hi")),
         "21436587 05e00010 0f000000  01000000 00 02000000 6869 ffffffff"},
        {"send voice: data, not the path",
         chatSendMessageRequest(textMessage(2, 2, "/x/Chat-1.spx", {0xe8, 0x03, 0, 0, 0xaa, 0xbb})),
         "21436587 05e00010 13000000  02000000 02 06000000 e8030000aabb ffffffff"},
        {"send picture without data", chatSendMessageRequest(textMessage(4, 1, "/x/Chat-2")),
         "21436587 05e00010 0d000000  04000000 01 00000000 ffffffff"},
        {"send video: the VideoInfo text", chatSendMessageRequest(textMessage(3, 3, "a;b", {0xff})),
         "21436587 05e00010 10000000  03000000 03 03000000 613b62 ffffffff"},
        {"latest private messages", chatLatestPrivateMessagesRequest(),
         "21436587 17e00010 0e000000  03000000 01 ffffffff 01 ffffffff"},
        {"records by time", chatRecordsByTimeRequest("2016-03-10 08:00:00", "2016-03-10 09:00"),
         "21436587 16000010 23000000 " + txt("2016-03-10 08:00:00") + txt("2016-03-10 09:00")},
        {"full-size picture", chatFullSizePictureRequest("tok", 1, 99, 5000, 42),
         "21436587 03000010 17000000  03000000 746f6b 01000000 63000000 88130000 2a000000"},
    };
    // The case name is streamed into the failure message so a mismatch names its packet.
    for (const Case& c : cases) EXPECT_EQ(hex(c.packet), squeeze(c.expected)) << c.name;
}

// userDataField accepts a number or a numeric string; both a stored 0 and a missing key give -1.
TEST(ChatRequests, UserDataFieldAndTextLimit) {
    using platform::Value;
    EXPECT_EQ(ChatEntry::userDataField(Value::dictionary({{"UserData", 5}})), 5);
    EXPECT_EQ(ChatEntry::userDataField(Value::dictionary({{"UserData", "12"}})), 12);
    EXPECT_EQ(ChatEntry::userDataField(Value::dictionary({{"UserData", 0}})), -1);
    EXPECT_EQ(ChatEntry::userDataField(Value::dictionary()), -1);

    // Counted in UTF-16 units, for text messages only: a long VideoInfo text or
    // file path still goes out.
    std::string s300;
    // Each of the 300 characters is three bytes of UTF-8 but one UTF-16 unit, so this text sits
    // exactly at the limit and one more ASCII letter goes over it.
    for (int i = 0; i < 300; ++i) s300 += "字";
    EXPECT_TRUE(chatMessageFitsSendLimit(textMessage(1, 0, s300)));
    EXPECT_FALSE(chatMessageFitsSendLimit(textMessage(1, 0, s300 + "a")));
    // An empty text message is refused as well, not only an overlong one.
    EXPECT_FALSE(chatMessageFitsSendLimit(textMessage(1, 0, "")));
    // Types 3 and 2 are not counted, so 400 single-byte characters still fit.
    EXPECT_TRUE(chatMessageFitsSendLimit(textMessage(1, 3, std::string(400, 'v'))));
    EXPECT_TRUE(chatMessageFitsSendLimit(textMessage(1, 2, std::string(400, 'p'))));
}

// ---- Replies and pushes ----------------------------------------------------------

// The full-size-picture reply has no command of its own here: the viewer reads
// it on its own connection.
constexpr std::uint32_t kViewerReply = 0;

// Turns one record into bracketed text whose middle part depends on the type. A picture record
// shows its content size only when carriesPicture is true: in the fixtures, 101 content bytes show
// "picture 101" but 100 show "no picture". A voice record shows its duration and the size of the
// file that follows it, so a duration of 1500 followed by three bytes shows "voice 1500ms+3".
std::string describe(const ChatMessageRecord& m) {
    std::ostringstream o;
    o << "[" << m.messageID << " from " << m.userID << " at " << m.time << " ";
    switch (m.type) {
        case kTextMessage:
            o << "text '" << m.contentText() << "'";
            break;
        case kVideoMessage:
            o << "video '" << m.contentText() << "'";
            break;
        case kPictureMessage:
            if (m.carriesPicture())
                o << "picture " << m.content.size();
            else
                o << "no picture";
            break;
        case kVoiceMessage:
            o << "voice " << m.voiceDuration() << "ms+" << m.voiceFile().size();
            break;
        default:
            o << "type " << int(m.type);
    }
    o << " ud " << m.userData << "]";
    return o.str();
}

// The alert is printed only when non-empty, so a reply with an alert length of 0 shows the result
// code alone.
std::string describe(const ChatReplyResult& r) {
    std::ostringstream o;
    o << r.result;
    if (!r.alert.empty()) o << " '" << r.alert << "'";
    return o.str();
}

// What a reader makes of a body, as one line; "stop" when it refuses it.
std::string decode(std::uint32_t command, ChatBody body) {
    // Each case runs the one reader for its command; an empty optional means the reader refused
    // the body, and the case returns "stop" without printing anything else.
    std::ostringstream o;
    auto messages = [&](const std::vector<ChatMessageRecord>& list) {
        for (const auto& m : list) o << " " << describe(m);
    };
    switch (command) {
        case ChatCommand::kLoginReply: {
            auto r = parseLoginReply(body);
            if (!r) return "stop";
            // fieldOffset is where the reply head ends: 8 for a 4-byte result plus an alert length
            // of 0, and 12 when a 4-byte alert follows, as the "busy" fixture shows.
            o << describe(*r) << " fields@" << r->fieldOffset;
            break;
        }
        case ChatCommand::kJoinReply:
        case ChatCommand::kPublicJoinReply: {
            // Both joins share this printout; only the private join carries userListVersion, so
            // the public one prints no version.
            auto r = command == ChatCommand::kJoinReply ? parseJoinReply(body) : parsePublicJoinReply(body);
            if (!r) return "stop";
            o << describe(r->head);
            if (command == ChatCommand::kJoinReply) o << " v" << r->userListVersion;
            for (const auto& u : r->users)
                o << " {" << u.userID << " type " << u.userType << " head " << u.headID << " '" << u.nick << "'"
                  << (u.isManager ? " manager" : "") << "}";
            messages(r->messages);
            break;
        }
        case ChatCommand::kSendReply: {
            auto r = parseSendReply(body);
            if (!r) return "stop";
            o << describe(r->head) << " id " << r->messageID << " seq " << r->seq;
            break;
        }
        case ChatCommand::kOlderMessagesReply:
        case ChatCommand::kRecordsByTimeReply: {
            auto r = parseMessageListReply(body);
            if (!r) return "stop";
            o << describe(r->head);
            messages(r->messages);
            break;
        }
        // A push has no result head of its own: the line starts with the message count.
        case ChatCommand::kMessagePush: {
            auto r = parseMessagePush(body);
            if (!r) return "stop";
            o << r->size();
            messages(*r);
            break;
        }
        case ChatCommand::kLatestPrivateMessagesReply: {
            auto r = parsePrivateMsgReply(body);
            if (!r) return "stop";
            o << describe(r->head);
            // Each private item prints its CRType and targetID before the message it carries.
            for (const auto& i : r->items)
                o << " <" << i.CRType << "/" << i.targetID << " " << describe(i.message) << ">";
            break;
        }
        case ChatCommand::kNoticePush: {
            auto r = parseNoticePush(body);
            if (!r) return "stop";
            o << r->time << " " << int(r->flag) << " '" << r->text << "'";
            break;
        }
        case ChatCommand::kHeadImageChanged: {
            auto r = parseHeadImagePush(body);
            if (!r) return "stop";
            o << "v" << r->userListVersion << " user " << r->userID << " head " << r->headID;
            break;
        }
        case ChatCommand::kNickNameChanged: {
            auto r = parseNickNamePush(body);
            if (!r) return "stop";
            o << "v" << r->userListVersion << " user " << r->userID << " '" << r->nick << "'";
            break;
        }
        case ChatCommand::kRoomCreated: {
            auto r = parseRoomCreatedPush(body);
            if (!r) return "stop";
            o << "room " << r->roomID << " type " << r->roomType << " server " << r->serverID << " " << r->ip << ":"
              << r->port << (r->disabled ? " disabled" : "") << " '" << r->name << "'";
            break;
        }
        // kViewerReply is 0 and is not a chat command, so only the direct decode calls in the
        // tests reach this case.
        case kViewerReply: {
            auto r = parseFullSizePictureReply(body);
            if (!r) return "stop";
            o << describe(r->head) << " id " << r->messageID << " jpeg " << hex(r->picture);
            break;
        }
        default:
            // Commands without a reader here, such as the heartbeat reply and room events, keep
            // only the body size.
            o << "dropped " << body.size();  // heartbeat reply body, room events
    }
    return o.str();
}

// A whole packet as the chat client takes it: the header check first, then
// the body when the header allows it.
std::string decodePacket(const Bytes& packet) {
    // At most the first 12 bytes are handed over; with fewer, as in the 8-byte "short header"
    // case, fromBytes returns nothing.
    auto header = ChatPacketHeader::fromBytes(std::span(packet).first(std::min<std::size_t>(12, packet.size())));
    if (!header) return "stop: short header";
    // check() tests magic, then length, then an empty body, then the command, so one header shows
    // only the first failure it meets. noBody is the one case where an empty body is allowed, as
    // for the heartbeat reply.
    switch (header->check()) {
        case ChatHeaderCheck::badMagic:
            return "stop: magic";
        case ChatHeaderCheck::bodyTooLong:
            return "stop: length";
        case ChatHeaderCheck::emptyBody:
            return "stop: empty";
        case ChatHeaderCheck::unknownCommand:
            return "stop: command";
        case ChatHeaderCheck::noBody:
            return "next header";
        case ChatHeaderCheck::readBody:
            break;
    }
    // The body is everything after the header, however long the header says it is.
    const Bytes body(packet.begin() + 12, packet.end());
    // A length that disagrees with the bytes present becomes "read N", the number of bytes the
    // client would wait for; a header with length 0x100000 and no body gives "read 1048576".
    if (body.size() != header->bodyLength) return "read " + std::to_string(header->bodyLength);
    const std::string r = decode(header->command, body);
    // Body refusals are relabelled so they cannot be confused with the header refusals above.
    return r == "stop" ? "stop: body" : r;
}

// Both time texts are 19 characters and appear unchanged after "at" in each expected line, so any
// reader that altered a time would fail.
const std::string kT1 = "2016-03-10 08:05:00";
const std::string kT2 = "2016-03-09 23:59:59";

// body is hex text and expected is what decode or decodePacket must print for it.
struct Fixture {
    const char* name;
    std::uint32_t command;
    std::string body;
    std::string expected;
};

// One valid body of every reply and push, with what it must read as.
std::vector<Fixture> validFixtures() {
    // Each byte is two hex digits, so these are picture contents of 101 and 100 bytes, one on each
    // side of what carriesPicture accepts.
    const std::string jpeg101 = std::string(101 * 2, 'a');
    const std::string jpeg100 = std::string(100 * 2, 'b');
    // The join fixtures lay out result, alert, version, member count, members, message count and
    // messages in that order. A member or message record longer than the reader knows is skipped
    // by its own length, extra bytes after the last field are ignored, and a refused join reads
    // nothing after its result.
    return {
        {"login ok", ChatCommand::kLoginReply, le(200) + le(0), "200 fields@8"},
        {"login refused with alert", ChatCommand::kLoginReply, le(203) + str32("busy"), "203 'busy' fields@12"},
        {"login, extra bytes ignored", ChatCommand::kLoginReply, le(200) + le(0) + "ffff", "200 fields@8"},
        {"join: alert, members (one longer than known), a message", ChatCommand::kJoinReply,
         le(200) + str32("ok") + le(9) + le(2) + userRec(7, 1, 3, "妈妈", 1) + userRec(8, 2, 11, "", 0, "deadbeef") +
             le(1) + msgRec(kT1, 7, 101, 0, txt("hi"), 5),
         "200 'ok' v9 {7 type 1 head 3 '妈妈' manager} {8 type 2 head 11 ''} [101 from 7 at " + kT1 +
             " text 'hi' ud 5]"},
        {"join: no members goes straight to the messages", ChatCommand::kJoinReply,
         le(200) + le(0) + le(4) + le(0) + le(2) + msgRec(kT1, 7, 101, 0, txt("a"), -1) +
             msgRec(kT2, 8, 102, 3, txt("1;2;3"), -1),
         "200 v4 [101 from 7 at " + kT1 + " text 'a' ud -1] [102 from 8 at " + kT2 + " video '1;2;3' ud -1]"},
        {"join refused: nothing after the result is read", ChatCommand::kJoinReply, le(202) + le(0) + "01", "202 v0"},
        {"public join: no version, no members", ChatCommand::kPublicJoinReply,
         le(200) + str32("x") + le(1) + msgRec(kT1, 9, 55, 0, txt("yo"), 2),
         "200 'x' [55 from 9 at " + kT1 + " text 'yo' ud 2]"},
        {"send ok", ChatCommand::kSendReply, le(200) + le(0) + le(777) + le(4), "200 id 777 seq 4"},
        {"send failed, fields after the alert", ChatCommand::kSendReply, le(500) + str32("no") + le(0) + le(5),
         "500 'no' id 0 seq 5"},
        {"older messages: result not looked at", ChatCommand::kOlderMessagesReply,
         le(500) + str32("abc") + le(2) + msgRec(kT1, 7, 90, 0, txt("n"), 1) + msgRec(kT2, 7, 89, 0, txt("o"), 1),
         "500 'abc' [90 from 7 at " + kT1 + " text 'n' ud 1] [89 from 7 at " + kT2 + " text 'o' ud 1]"},
        {"records by time, a message longer than known", ChatCommand::kRecordsByTimeReply,
         le(200) + le(0) + le(1) + msgRec(kT1, 7, 90, 0, txt("n"), 1, "0102030405"),
         "200 [90 from 7 at " + kT1 + " text 'n' ud 1]"},
        {"message push of three", ChatCommand::kMessagePush,
         le(3) + msgRec(kT1, 7, 201, 1, jpeg101, 1) + msgRec(kT1, 7, 202, 1, jpeg100, 1) +
             msgRec(kT1, 8, 203, 2, le(1500) + "0a0b0c", 1),
         "3 [201 from 7 at " + kT1 + " picture 101 ud 1] [202 from 7 at " + kT1 + " no picture ud 1] [203 from 8 at " +
             kT1 + " voice 1500ms+3 ud 1]"},
        {"message push, voice of its duration alone", ChatCommand::kMessagePush,
         le(1) + msgRec(kT1, 8, 204, 2, le(800), 1), "1 [204 from 8 at " + kT1 + " voice 800ms+0 ud 1]"},
        {"latest private messages", ChatCommand::kLatestPrivateMessagesReply,
         le(200) + le(0) + le(2) + rec(le(1) + le(7) + msgFields(kT1, 7, 301, 0, txt("hey"), -1)) +
             rec(le(2) + le(500) + msgFields(kT2, 9, 302, 0, txt("all"), 3) + "cafe"),
         "200 <1/7 [301 from 7 at " + kT1 + " text 'hey' ud -1]> <2/500 [302 from 9 at " + kT2 + " text 'all' ud 3]>"},
        {"latest private messages refused", ChatCommand::kLatestPrivateMessagesReply, le(500) + str32("忙"),
         "500 '忙'"},
        {"notice", ChatCommand::kNoticePush, txt(kT1) + u8(1) + str32("通知"), kT1 + " 1 '通知'"},
        {"head image changed", ChatCommand::kHeadImageChanged, le(10) + le(7) + le(4), "v10 user 7 head 4"},
        {"nickname changed", ChatCommand::kNickNameChanged, le(11) + le(7) + str32("爸爸"), "v11 user 7 '爸爸'"},
        {"room created", ChatCommand::kRoomCreated,
         le(31) + le(2) + le(3) + str32("10.0.0.2") + le(9000) + u8(1) + u8(7) + str32("一年级"),
         "room 31 type 2 server 3 10.0.0.2:9000 disabled '一年级'"},
        {"heartbeat reply with a body", ChatCommand::kHeartbeatReply, "01020304", "dropped 4"},
        {"user joined", ChatCommand::kUserJoined, "0102", "dropped 2"},
        {"full-size picture after an alert", kViewerReply, le(200) + str32("abc") + le(88) + u8(9) + le(3) + "ffd8ff",
         "200 'abc' id 88 jpeg ffd8ff"},
        {"full-size picture refused", kViewerReply, le(404) + le(0), "404 id 0 jpeg "},
    };
}

// Builds a full packet from the magic, the command and the body's byte count, then the body
// itself, so every valid fixture arrives with a consistent header.
Bytes packet(std::uint32_t command, const std::string& bodyHex) {
    const Bytes body = bytes(bodyHex);
    return bytes(le(std::int64_t(ChatPacketHeader::kMagic)) + le(command) + le(std::int64_t(body.size())) + bodyHex);
}

// Viewer replies have no chat command, so they go straight to decode instead of through the chat
// client's header check.
TEST(ChatReplies, EveryReplyAndPushParsed) {
    for (const Fixture& f : validFixtures()) {
        // All other fixtures travel through decodePacket, which also checks that their headers
        // pass.
        if (f.command == kViewerReply)
            EXPECT_EQ(decode(f.command, bytes(f.body)), f.expected) << f.name;
        else
            EXPECT_EQ(decodePacket(packet(f.command, f.body)), f.expected) << f.name;
    }
}

// chatBodyReadTag maps each reply and push command to a numeric tag; a command without one, such
// as kRoomDeleted, gives a value that tests false.
TEST(ChatReplies, ReadTags) {
    const std::pair<std::uint32_t, long> tags[] = {
        {ChatCommand::kLoginReply, 2001},
        {ChatCommand::kHeartbeatReply, 2002},
        {ChatCommand::kJoinReply, 2003},
        {ChatCommand::kPublicJoinReply, 2013},
        {ChatCommand::kSendReply, 2004},
        {ChatCommand::kOlderMessagesReply, 2005},
        {ChatCommand::kLatestPrivateMessagesReply, 2018},
        {ChatCommand::kRecordsByTimeReply, 2017},
        {ChatCommand::kMessagePush, 2007},
        {ChatCommand::kNoticePush, 2008},
        {ChatCommand::kHeadImageChanged, 2011},
        {ChatCommand::kNickNameChanged, 2012},
    };
    // std::hex makes a failure print the command in hex, as commands are written in the packets.
    for (auto [command, tag] : tags) EXPECT_EQ(chatBodyReadTag(command), tag) << std::hex << command;
    EXPECT_FALSE(chatBodyReadTag(ChatCommand::kRoomDeleted));
}

// ---- Malformed input ---------------------------------------------------------------

struct BadCase {
    const char* name;
    std::string packetHex;
    std::string expected;
};

// The magic can be chosen, so cases can pair a wrong magic with any command and length.
std::string header(std::uint32_t command, std::int64_t length, std::uint32_t magic = ChatPacketHeader::kMagic) {
    return le(magic) + le(command) + le(length);
}
// The length field is the real byte count of the body, so only the body itself can make these
// cases fail.
std::string withBody(std::uint32_t command, const std::string& bodyHex) {
    return header(command, std::int64_t(hexBytes(bodyHex))) + bodyHex;
}

TEST(ChatReplies, MalformedInputStopsTheChat) {
    const auto login = ChatCommand::kLoginReply;
    const auto join = ChatCommand::kJoinReply;
    const auto push = ChatCommand::kMessagePush;
    // A minimal reply head: result 200 with an empty alert.
    const std::string ok = le(200) + le(0);
    // A well-formed text message record, used where a case needs something valid after the broken
    // part.
    const std::string goodMsg = msgRec(kT1, 7, 1, 0, txt("a"), 0);
    // A message record counts its own length field: 4 for the length, 19 for the time, 4 each for
    // user and message id, 1 for the type, 4 for the content length and 4 for the user data make
    // 40 with empty content. A length of 39 is therefore below the minimum and 41 runs past the
    // end; a private item adds 8 bytes, so 47 is short of its 48.
    const BadCase cases[] = {
        // Headers, checked in order: magic, length, empty body, command.
        {"wrong magic", header(login, 8, 0x87654320) + ok, "stop: magic"},
        {"magic written big-endian", "87654321 " + le(login) + le(8) + ok, "stop: magic"},
        {"wrong magic beats a bad length", header(login, 0x100001, 0x12345678), "stop: magic"},
        {"length 0x100000 is read", header(login, 0x100000), "read 1048576"},
        {"length 0x100001", header(login, 0x100001), "stop: length"},
        {"length with the top bit set", header(login, 0x80000008), "stop: length"},
        {"length 0xffffffff", header(login, 0xffffffff), "stop: length"},
        {"empty login reply", header(login, 0), "stop: empty"},
        {"empty message push", header(push, 0), "stop: empty"},
        {"empty room event", header(ChatCommand::kRoomDeleted, 0), "stop: empty"},
        {"empty heartbeat reply", header(ChatCommand::kHeartbeatReply, 0), "next header"},
        {"empty unknown command: the length is checked first", header(0x2000ffff, 0), "stop: empty"},
        {"unknown command", withBody(0x2000ffff, "00000000"), "stop: command"},
        {"a request command echoed back", withBody(ChatCommand::kLogin, ok), "stop: command"},
        {"short header", "21436587 00e00020", "stop: short header"},
        // Reply heads.
        {"result without alert length", withBody(login, le(200)), "stop: body"},
        {"negative alert length", withBody(login, le(200) + le(-1)), "stop: body"},
        {"alert past the end", withBody(login, le(200) + le(5) + "61626364"), "stop: body"},
        {"send reply without seq", withBody(ChatCommand::kSendReply, ok + le(9)), "stop: body"},
        // Counts.
        {"negative member count is an empty list", withBody(join, ok + le(1) + le(-3) + le(1) + goodMsg),
         "200 v1 [1 from 7 at " + kT1 + " text 'a' ud 0]"},
        {"negative message count is an empty list", withBody(join, ok + le(1) + le(0) + le(-1)), "200 v1"},
        {"member count past the bytes", withBody(join, ok + le(1) + le(0x7fffffff) + userRec(7, 1, 1, "a", 0)),
         "stop: body"},
        {"two members announced, one sent", withBody(join, ok + le(1) + le(2) + userRec(7, 1, 1, "a", 0) + le(0)),
         "stop: body"},
        {"join without message count", withBody(join, ok + le(1) + le(0)), "stop: body"},
        {"push count past the bytes", withBody(push, le(0x40000000) + goodMsg), "stop: body"},
        {"push count -1", withBody(push, le(-1)), "0"},
        // Record lengths.
        {"member record below its minimum",
         withBody(join, ok + le(1) + le(1) + le(20) + le(7) + le(1) + le(1) + le(0) + "00" + le(0)), "stop: body"},
        {"member record past the end",
         withBody(join, ok + le(1) + le(1) + le(200) + le(7) + le(1) + le(1) + le(0) + "00" + le(0)), "stop: body"},
        {"nick past its record",
         withBody(join, ok + le(1) + le(1) + le(21) + le(7) + le(1) + le(1) + le(4) + "61" + "626364" + le(0)),
         "stop: body"},
        {"negative nick length",
         withBody(join, ok + le(1) + le(1) + le(21) + le(7) + le(1) + le(1) + le(-1) + "00" + le(0)), "stop: body"},
        {"message record below its minimum", withBody(push, le(1) + le(39) + msgFields(kT1, 7, 1, 0, "", 0)),
         "stop: body"},
        {"message record of length 0", withBody(push, le(1) + le(0) + msgFields(kT1, 7, 1, 0, "", 0)), "stop: body"},
        {"negative message record length", withBody(push, le(1) + le(-40) + msgFields(kT1, 7, 1, 0, "", 0)),
         "stop: body"},
        {"message record past the end", withBody(push, le(1) + le(41) + msgFields(kT1, 7, 1, 0, "", 0)), "stop: body"},
        {"content past its record",
         withBody(push, le(1) + le(41) + txt(kT1) + le(7) + le(1) + u8(0) + le(5) + "61" + le(0) + goodMsg),
         "stop: body"},
        {"negative content length", withBody(push, le(1) + le(40) + txt(kT1) + le(7) + le(1) + u8(0) + le(-1) + le(0)),
         "stop: body"},
        {"voice shorter than its duration", withBody(push, le(1) + msgRec(kT1, 7, 1, 2, "e80300", 0)), "stop: body"},
        {"voice without content", withBody(push, le(1) + msgRec(kT1, 7, 1, 2, "", 0)), "stop: body"},
        {"private item below its minimum",
         withBody(ChatCommand::kLatestPrivateMessagesReply,
                  ok + le(1) + le(47) + le(1) + le(7) + msgFields(kT1, 7, 1, 0, "", 0)),
         "stop: body"},
        {"private item content past the item",
         withBody(ChatCommand::kLatestPrivateMessagesReply,
                  ok + le(1) + le(49) + le(1) + le(7) + txt(kT1) + le(7) + le(1) + u8(0) + le(2) + "61" + le(0) + "00"),
         "stop: body"},
        // Pushes.
        {"head push too short", withBody(ChatCommand::kHeadImageChanged, le(1) + le(2)), "stop: body"},
        {"nick past the end", withBody(ChatCommand::kNickNameChanged, le(1) + le(2) + le(3) + "6162"), "stop: body"},
        {"room created, negative IP length",
         withBody(ChatCommand::kRoomCreated, le(1) + le(2) + le(3) + le(-2) + le(80) + "0000" + le(0)), "stop: body"},
        {"notice text past the end", withBody(ChatCommand::kNoticePush, txt(kT1) + u8(0) + le(9) + "61"), "stop: body"},
        {"notice shorter than its time", withBody(ChatCommand::kNoticePush, txt("2016-03-10")), "stop: body"},
    };
    // Every case goes through decodePacket, so header refusals and body refusals are told apart by
    // their text.
    for (const BadCase& c : cases) EXPECT_EQ(decodePacket(bytes(c.packetHex)), c.expected) << c.name;

    // The viewer reply is refused when its picture length exceeds the bytes present, is negative,
    // or is missing entirely.
    EXPECT_EQ(decode(kViewerReply, bytes(le(200) + le(0) + le(1) + u8(0) + le(9) + "ffd8")), "stop") << "picture";
    EXPECT_EQ(decode(kViewerReply, bytes(le(200) + le(0) + le(1) + u8(0) + le(-9))), "stop") << "picture";
    EXPECT_EQ(decode(kViewerReply, bytes(le(200) + le(0) + le(1))), "stop") << "picture";
}

// The image viewer accepts any command, including an unknown one, when the magic matches and the
// length is at most 0x100000.
TEST(ChatReplies, ImageViewerChecksMagicAndLengthOnly) {
    EXPECT_TRUE((ChatPacketHeader{ChatPacketHeader::kMagic, 0x12345678, 0x100000}.isAcceptableForImageViewer()));
    EXPECT_FALSE((ChatPacketHeader{ChatPacketHeader::kMagic, 0, 0x100001}.isAcceptableForImageViewer()));
    // A magic other than kMagic is refused even with a small length.
    EXPECT_FALSE((ChatPacketHeader{0x21436587, 0, 8}.isAcceptableForImageViewer()));
}

// Random bytes and cut or damaged copies of the valid fixtures through every
// reader: nothing may crash or read outside its body. The sanitizers see a read
// past a body of its own size; in any build each body is also read at the
// front of two larger buffers with different bytes behind it, and a reader
// that looked past its end would read them differently.
TEST(ChatReplies, FuzzedBodiesNeverReadOutOfBounds) {
    // One command per reader in decode, so each fuzzed body passes through all of them, whichever
    // command it was made for.
    const std::uint32_t commands[] = {
        ChatCommand::kLoginReply,
        ChatCommand::kJoinReply,
        ChatCommand::kPublicJoinReply,
        ChatCommand::kSendReply,
        ChatCommand::kOlderMessagesReply,
        ChatCommand::kMessagePush,
        ChatCommand::kLatestPrivateMessagesReply,
        ChatCommand::kNoticePush,
        ChatCommand::kHeadImageChanged,
        ChatCommand::kNickNameChanged,
        ChatCommand::kRoomCreated,
        kViewerReply,
    };
    // A fixed seed makes every run feed the same bytes, so a failure can be repeated.
    std::mt19937 rng(20160310);
    // read and refused count outcomes per reader call; differing counts bodies whose result
    // changed with the bytes behind them.
    std::size_t read = 0, refused = 0, differing = 0;
    std::string firstDiffering;
    auto decodeAll = [&](const Bytes& body) {
        // Both copies extend the body by 64 bytes, one of zeros and one of 0xFF, and the readers
        // see only the first body.size() bytes of each.
        Bytes zeros = body, ones = body;
        zeros.resize(body.size() + 64, 0x00);
        ones.resize(body.size() + 64, 0xFF);
        for (std::uint32_t c : commands) {
            const std::string alone = decode(c, body);
            const std::string beforeZeros = decode(c, ChatBody(zeros).first(body.size()));
            const std::string beforeOnes = decode(c, ChatBody(ones).first(body.size()));
            // A reader that stays inside its span prints the same line in all three cases, since
            // only the bytes past the end differ.
            if (alone != beforeZeros || alone != beforeOnes) {
                // Only the first difference is kept, with its command and body, so the failure
                // message stays short.
                if (differing++ == 0) firstDiffering = std::to_string(c) + " " + hex(body);
            }
            // Both counters are checked at the end to show the fuzzing reaches both accepting and
            // refusing paths.
            ++(alone == "stop" ? refused : read);
        }
        // The body is also fed as a whole packet to exercise the header path; only the absence of
        // a crash matters here, so the result is dropped.
        decodePacket(body);
    };

    // Every proper prefix of each valid body is tried, cutting it at every byte from empty up to
    // one short of full.
    for (const Fixture& f : validFixtures()) {
        const Bytes body = bytes(f.body);
        for (std::size_t n = 0; n < body.size(); ++n) {
            const Bytes cut(body.begin(), body.begin() + std::ptrdiff_t(n));
            decodeAll(cut);
        }
        // 200 copies of each body with up to three bytes overwritten at random positions.
        for (int i = 0; i < 200; ++i) {
            Bytes damaged = body;
            // The emptiness check stops the modulo from dividing by zero on an empty body.
            for (int k = 0; k < 3 && !damaged.empty(); ++k) damaged[rng() % damaged.size()] = std::uint8_t(rng());
            decodeAll(damaged);
        }
    }
    // Pure noise bodies of 0 to 159 bytes, independent of the fixtures.
    for (int i = 0; i < 2000; ++i) {
        Bytes noise(rng() % 160);
        for (auto& b : noise) b = std::uint8_t(rng());
        // Small counts and lengths make deeper walks likelier than pure noise.
        if (noise.size() >= 16)
            for (std::size_t at : {4, 8, 12}) noise[at + 1] = noise[at + 2] = noise[at + 3] = 0;
        decodeAll(noise);
    }
    // No reader may give an answer that depends on bytes outside its body.
    EXPECT_EQ(differing, 0u) << "first: command " << firstDiffering;
    // The walk reaches both ends: many bodies read, many refused.
    EXPECT_GT(read, 1000u);
    // Both thresholds are lower bounds, so changes to the fixtures or the seed keep the test valid
    // as long as both outcomes stay common.
    EXPECT_GT(refused, 1000u);
}

}  // namespace
