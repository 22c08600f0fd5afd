#pragma once
// A chat user as the table UserList keeps it, and a room member with the
// manager flag. Main thread only.

#include <cstdint>
#include <string>

namespace chat {

class User {
public:
    virtual ~User() = default;

    std::uint64_t userID() const { return userID_; }
    void setUserID(std::uint64_t v) { userID_ = v; }
    // Number of the head image.
    std::uint64_t headID() const { return headID_; }
    void setHeadID(std::uint64_t v) { headID_ = v; }
    const std::string& nickName() const { return nickName_; }
    void setNickName(std::string v) { nickName_ = std::move(v); }
    std::uint64_t userType() const { return userType_; }
    void setUserType(std::uint64_t v) { userType_ = v; }

    // Names of the bundle's head images: "H007L.png" for head 7; heads above 10
    // have no picture of their own and use "H000L.png". The chat form takes "R"
    // (own side) or "L".
    static std::string getUserHeadName(std::uint64_t headID);
    static std::string getUserHeadForChatName(bool right, std::uint64_t headID);
    std::string getUserHeadForChatName(bool right) const { return getUserHeadForChatName(right, headID_); }

private:
    std::uint64_t userID_ = 0;
    std::uint64_t headID_ = 0;
    std::string nickName_;
    std::uint64_t userType_ = 0;
};

class UserInChattingRoom : public User {
public:
    bool isManager() const { return isManager_; }
    void setIsManager(bool v) { isManager_ = v; }

private:
    bool isManager_ = false;
};

}  // namespace chat
