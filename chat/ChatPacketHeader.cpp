/*
 * Encodes and decodes the header of each chat packet as three 32-bit words: magic, command and
 * body length. Incoming bytes are read little-endian by fromBytes, and check() sorts a header into
 * the cases the socket handles. takeArrivedChatPacket splits a received buffer one packet at a
 * time, moving the caller's span forward. chatPacket builds an outgoing packet from a command and
 * its body.
 */
#include "chat/ChatPacketHeader.h"

#include <algorithm>

#include "core/NSMutableDataSnapAdditions.h"

namespace chat {
namespace {

// Little-endian: bytes 01 00 00 00 give 1. The caller must supply at least four bytes from `at`;
// fromBytes checks the size first.
std::uint32_t u32At(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// The only commands a header with a body may carry; any other command with a body is
// unknownCommand.
bool isReplyOrPush(std::uint32_t command) {
    switch (command) {
        case ChatCommand::kLoginReply:
        case ChatCommand::kHeartbeatReply:
        case ChatCommand::kJoinReply:
        case ChatCommand::kPublicJoinReply:
        case ChatCommand::kSendReply:
        case ChatCommand::kOlderMessagesReply:
        case ChatCommand::kLatestPrivateMessagesReply:
        case ChatCommand::kRecordsByTimeReply:
        case ChatCommand::kMessagePush:
        case ChatCommand::kNoticePush:
        case ChatCommand::kHeadImageChanged:
        case ChatCommand::kNickNameChanged:
        case ChatCommand::kUserJoined:
        case ChatCommand::kUserRemoved:
        case ChatCommand::kRoomDisabled:
        case ChatCommand::kRoomDeleted:
        case ChatCommand::kRoomNameChanged:
        case ChatCommand::kRoomCreated:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<ChatPacketHeader> ChatPacketHeader::fromBytes(std::span<const std::uint8_t> bytes) {
    // The size must match exactly: takeArrivedChatPacket passes fewer bytes when fewer remain, and
    // that yields no header.
    if (bytes.size() != kSize) return std::nullopt;
    return ChatPacketHeader{u32At(bytes, 0), u32At(bytes, 4), u32At(bytes, 8)};
}

platform::Bytes ChatPacketHeader::bytes() const {
    platform::Bytes b;
    app::rw_appendInt32(b, std::int32_t(magic));
    app::rw_appendInt32(b, std::int32_t(command));
    app::rw_appendInt32(b, std::int32_t(bodyLength));
    return b;
}

// The order matters: a bad magic or an overlong length is reported before the command is looked
// at. A zero-length body is emptyBody even for an unknown command, except for a heartbeat reply,
// which has no body.
ChatHeaderCheck ChatPacketHeader::check() const {
    if (magic != kMagic) return ChatHeaderCheck::badMagic;
    if (bodyLength > kMaxBodyLength) return ChatHeaderCheck::bodyTooLong;
    if (bodyLength == 0)
        return command == ChatCommand::kHeartbeatReply ? ChatHeaderCheck::noBody : ChatHeaderCheck::emptyBody;
    if (!isReplyOrPush(command)) return ChatHeaderCheck::unknownCommand;
    return ChatHeaderCheck::readBody;
}

// Ignores the command and the empty-body rule; only the magic and the length limit count here.
bool ChatPacketHeader::isAcceptableForImageViewer() const { return magic == kMagic && bodyLength <= kMaxBodyLength; }

// Each reply or push that is read with a body gets a fixed read tag. The other accepted commands,
// such as the room and user change pushes, get none.
std::optional<long> chatBodyReadTag(std::uint32_t command) {
    switch (command) {
        case ChatCommand::kLoginReply:
            return 2001;
        case ChatCommand::kHeartbeatReply:
            return 2002;
        case ChatCommand::kJoinReply:
            return 2003;
        case ChatCommand::kSendReply:
            return 2004;
        case ChatCommand::kOlderMessagesReply:
            return 2005;
        case ChatCommand::kMessagePush:
            return 2007;
        case ChatCommand::kNoticePush:
            return 2008;
        case ChatCommand::kHeadImageChanged:
            return 2011;
        case ChatCommand::kNickNameChanged:
            return 2012;
        case ChatCommand::kPublicJoinReply:
            return 2013;
        case ChatCommand::kRecordsByTimeReply:
            return 2017;
        case ChatCommand::kLatestPrivateMessagesReply:
            return 2018;
        default:
            return std::nullopt;
    }
}

std::uint64_t chatAnnouncedBodyLength(std::span<const std::uint8_t> bytes) {
    const auto header = ChatPacketHeader::fromBytes(bytes);
    // Zero for short input and for every result other than readBody, a heartbeat reply included.
    return header && header->check() == ChatHeaderCheck::readBody ? header->bodyLength : 0;
}

ChatArrivedPacket takeArrivedChatPacket(std::span<const std::uint8_t>& rest) {
    ChatArrivedPacket p;
    const auto header = ChatPacketHeader::fromBytes(rest.first(std::min(rest.size(), ChatPacketHeader::kSize)));
    // With too few bytes for a header, `rest` is left as it was and the packet keeps its default
    // kind.
    if (!header) return p;
    p.header = *header;
    p.check = header->check();
    // A stopping header leaves `rest` unconsumed as well.
    if (chatHeaderStopsChat(p.check)) return p;
    // From here on the header is consumed, even when its body has not arrived yet.
    rest = rest.subspan(ChatPacketHeader::kSize);
    if (p.check == ChatHeaderCheck::noBody) {
        p.kind = ChatArrivedPacket::Kind::noBody;
    } else if (rest.empty()) {
        p.kind = ChatArrivedPacket::Kind::bodyUnread;
    } else if (rest.size() < header->bodyLength) {
        // With a body length of 100 and 40 bytes left, the result is cutShort and those 40 bytes
        // stay in `rest`.
        p.kind = ChatArrivedPacket::Kind::cutShort;
    } else {
        p.kind = ChatArrivedPacket::Kind::withBody;
        // A view into the caller's buffer: it is valid only as long as that buffer is.
        p.body = rest.first(header->bodyLength);
        rest = rest.subspan(header->bodyLength);
    }
    return p;
}

platform::Bytes chatPacket(std::uint32_t command, const platform::Bytes& body) {
    // The length is taken from the body's size here; a longer body would need a check against the
    // maximum before sending.
    platform::Bytes packet = ChatPacketHeader{ChatPacketHeader::kMagic, command, std::uint32_t(body.size())}.bytes();
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}

}  // namespace chat
