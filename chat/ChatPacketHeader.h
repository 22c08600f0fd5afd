#pragma once
// The 12-byte frame in front of every chat-server packet, in both directions:
// u32 magic, u32 command, u32 body length, all little-endian. The length counts
// the body only.
//
// A reader validates a header before it reads anything more; every outcome but
// readBody / noBody stops the chat.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/foundation/Value.h"

namespace chat {

struct ChatCommand {
    // Requests.
    static constexpr std::uint32_t kLogin = 0x1000E000;
    static constexpr std::uint32_t kHeartbeat = 0x10000004;
    static constexpr std::uint32_t kJoinRoom = 0x1000E001;
    static constexpr std::uint32_t kJoinPublicRoom = 0x1000000A;
    static constexpr std::uint32_t kOlderMessages = 0x1000E002;
    static constexpr std::uint32_t kSendMessage = 0x1000E005;
    static constexpr std::uint32_t kLatestPrivateMessages = 0x1000E017;
    static constexpr std::uint32_t kRecordsByTime = 0x10000016;
    static constexpr std::uint32_t kFullSizePicture = 0x10000003;

    // Replies and pushes.
    static constexpr std::uint32_t kLoginReply = 0x2000E000;
    static constexpr std::uint32_t kHeartbeatReply = 0x20000004;
    static constexpr std::uint32_t kJoinReply = 0x2000E001;
    static constexpr std::uint32_t kPublicJoinReply = 0x2000000A;
    static constexpr std::uint32_t kSendReply = 0x2000E005;
    static constexpr std::uint32_t kOlderMessagesReply = 0x2000E002;
    static constexpr std::uint32_t kLatestPrivateMessagesReply = 0x2000E017;
    static constexpr std::uint32_t kRecordsByTimeReply = 0x20000016;
    static constexpr std::uint32_t kMessagePush = 0x2000E006;
    static constexpr std::uint32_t kNoticePush = 0x20000007;
    static constexpr std::uint32_t kHeadImageChanged = 0x20000010;
    static constexpr std::uint32_t kNickNameChanged = 0x20000011;
    static constexpr std::uint32_t kUserJoined = 0x20000008;
    static constexpr std::uint32_t kUserRemoved = 0x20000009;
    static constexpr std::uint32_t kRoomDisabled = 0x20000013;
    static constexpr std::uint32_t kRoomDeleted = 0x20000014;
    static constexpr std::uint32_t kRoomNameChanged = 0x20000015;
    static constexpr std::uint32_t kRoomCreated = 0x20000012;
};

// Socket tags and time-outs of the chat connection.
struct ChatTag {
    static constexpr long kLoginWrite = 1001;
    static constexpr long kHeartbeatWrite = 1002;
    static constexpr long kJoinWrite = 1003;
    static constexpr long kSendWrite = 1004;
    static constexpr long kOlderMessagesWrite = 1005;
    static constexpr long kLatestPrivateMessagesWrite = 1005;
    static constexpr long kFullSizePictureWrite = 1006;
    static constexpr long kRecordsByTimeWrite = 1007;
    static constexpr long kJoinPublicWrite = 1013;

    static constexpr long kHeaderRead = 2000;
    static constexpr long kFullSizePictureRead = 2006;
};
inline constexpr double kChatWriteTimeout = 10;
inline constexpr double kChatReadTimeout = 8;

enum class ChatHeaderCheck {
    readBody,  // read exactly bodyLength bytes next
    noBody,    // heartbeat reply without body: read the next header
    badMagic,
    bodyTooLong,  // above kMaxBodyLength, taken as unsigned
    emptyBody,    // length 0 for a command that needs a body
    unknownCommand,
};

struct ChatPacketHeader {
    static constexpr std::uint32_t kMagic = 0x87654321;
    static constexpr std::size_t kSize = 12;
    static constexpr std::uint32_t kMaxBodyLength = 0x100000;

    std::uint32_t magic = kMagic;
    std::uint32_t command = 0;
    std::uint32_t bodyLength = 0;

    // Nothing unless exactly kSize bytes are given.
    static std::optional<ChatPacketHeader> fromBytes(std::span<const std::uint8_t> bytes);
    platform::Bytes bytes() const;

    // The chat client's checks, in this order: magic, body length, empty body
    // (heartbeat reply only), known reply or push command.
    ChatHeaderCheck check() const;
    // The image viewer's lighter check on its own connection: magic and body
    // length only; the command is not looked at.
    bool isAcceptableForImageViewer() const;
};

inline bool chatHeaderStopsChat(ChatHeaderCheck c) {
    return c != ChatHeaderCheck::readBody && c != ChatHeaderCheck::noBody;
}

// The tag of the body read for a reply or push command; nothing for the room
// events, whose bodies are read and ignored under a tag of the client's choice.
std::optional<long> chatBodyReadTag(std::uint32_t command);

// The body a header read goes on for: only one the header check lets through,
// so a header that stops the chat or has no body comes alone.
std::uint64_t chatAnnouncedBodyLength(std::span<const std::uint8_t> header);

// One packet cut off the front of what a header read delivered (a header, its
// body when it came with it, and the whole packets that had arrived after
// them). `rest` is left after what was taken: nothing for a header that stops
// the chat, the header alone when its body did not come or came cut short.
struct ChatArrivedPacket {
    enum class Kind {
        stop,        // no header, or one that stops the chat (check)
        noBody,      // a header alone, as its check says
        withBody,    // a header and the body it announces
        bodyUnread,  // the header came alone: its body is to be read on its own
        cutShort,    // a body shorter than announced: the stream is out of step
    };
    Kind kind = Kind::stop;
    ChatPacketHeader header;
    ChatHeaderCheck check = ChatHeaderCheck::badMagic;
    std::span<const std::uint8_t> body;
};
ChatArrivedPacket takeArrivedChatPacket(std::span<const std::uint8_t>& rest);

// Wraps a body into a whole packet: header with the body's length, then the body.
platform::Bytes chatPacket(std::uint32_t command, const platform::Bytes& body);

}  // namespace chat
