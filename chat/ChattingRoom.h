#pragma once
// The current chat room, as its row in the table ChattingRoomList holds it.
// Main thread only.

#include <cstdint>
#include <string>

namespace chat {

class ChattingRoom {
public:
    // The session's CRID: the partner's user id in a private chat, else the room
    // or broadcast id.
    std::uint64_t chattingRoomID() const { return chattingRoomID_; }
    void setChattingRoomID(std::uint64_t v) { chattingRoomID_ = v; }
    const std::string& chattingRoomName() const { return chattingRoomName_; }
    void setChattingRoomName(std::string v) { chattingRoomName_ = std::move(v); }
    std::uint64_t chattingRoomType() const { return chattingRoomType_; }
    void setChattingRoomType(std::uint64_t v) { chattingRoomType_ = v; }
    const std::string& chattingServerIP() const { return chattingServerIP_; }
    void setChattingServerIP(std::string v) { chattingServerIP_ = std::move(v); }
    std::uint64_t chattingServerPort() const { return chattingServerPort_; }
    void setChattingServerPort(std::uint64_t v) { chattingServerPort_ = v; }
    std::uint64_t isDisabled() const { return isDisabled_; }
    void setIsDisabled(std::uint64_t v) { isDisabled_ = v; }
    // Oldest message held; older messages are asked for from here.
    std::uint64_t firstMessageID() const { return firstMessageID_; }
    void setFirstMessageID(std::uint64_t v) { firstMessageID_ = v; }
    // Newest message held; sent in the join requests.
    std::uint64_t lastMessageID() const { return lastMessageID_; }
    void setLastMessageID(std::uint64_t v) { lastMessageID_ = v; }
    // Version of the member list held; sent in the join request.
    std::uint64_t userListVersion() const { return userListVersion_; }
    void setUserListVersion(std::uint64_t v) { userListVersion_ = v; }

private:
    std::uint64_t chattingRoomID_ = 0;
    std::string chattingRoomName_;
    std::uint64_t chattingRoomType_ = 0;
    std::string chattingServerIP_;
    std::uint64_t chattingServerPort_ = 0;
    std::uint64_t isDisabled_ = 0;
    std::uint64_t firstMessageID_ = 0;
    std::uint64_t lastMessageID_ = 0;
    std::uint64_t userListVersion_ = 0;
};

}  // namespace chat
