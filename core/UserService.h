#pragma once
// Names and avatars for lists of user ids. Records come from the process-wide
// cache SharedManager::userInfoList when every id is there; otherwise the
// missing ids are fetched in one Api/GetUserInfoBaseList request, appended to
// the cache and reported. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/Value.h"

namespace app {

class SharedManager;
class UserService;

// Every message is optional; the service holds its delegate weakly.
class UserServiceDelegate {
public:
    virtual ~UserServiceDelegate() = default;
    // Once per request, before it goes out, with the ids it asks for.
    virtual void userServiceWillRequestUserInfoList(UserService& service, const platform::Value& userIDList) {}
    // Records from the cache (ids: the asked list) or from the server (ids: the
    // requested ones).
    virtual void userServiceDidGetUserInfoList(UserService& service, const platform::Value& userInfoList,
                                               const platform::Value& userIDList) {}
    // The request failed; the code is always 0.
    virtual void userServiceErrorCode(UserService& service, std::uint32_t errorCode, const std::string& errorMessage) {}
};

class UserService : public std::enable_shared_from_this<UserService> {
public:
    static constexpr double kRequestTimeout = 8;
    static constexpr const char* kRequestFailedText = "获取用户信息失败";

    // A service over the shared SharedManager (or the one given), without a
    // delegate. Replies hold the service until they have been handled.
    static std::shared_ptr<UserService> create(std::shared_ptr<SharedManager> sm = nullptr);

    std::shared_ptr<UserServiceDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UserServiceDelegate> d) { delegate_ = std::move(d); }
    const std::shared_ptr<SharedManager>& sm() const { return sm_; }

    // The records of these ids (a list of numbers): at once from the cache when
    // all are there, else after fetching the missing ones.
    void getUserInfoListWithUserIDList(const platform::Value& userIDList);
    // Fetches exactly these ids; nothing for an empty list.
    void requestUserInfoList(const platform::Value& userIDList);
    // "1,2,3".
    static std::string extractUserIDListString(const platform::Value& userIDList);
    // The cache otherwise only grows: the records of a user the chat server
    // says has changed leave it, so that the next lookup asks the server again.
    // A reply to a lookup sent before then neither caches nor reports them: the
    // user is asked for again.
    static void forgetUserInfo(SharedManager& sm, std::uint64_t userID);

    // The guarded senders of the delegate messages.
    void didGetUserInfoListNotification(const platform::Value& userInfoList, const platform::Value& userIDList);
    void willRequestUserInfoListNotification(const platform::Value& userIDList);
    void errorNotification(std::uint32_t errorCode, const std::string& errorMessage);

private:
    explicit UserService(std::shared_ptr<SharedManager> sm);
    void handleReply(const platform::Value& reply, const platform::Value& userIDList, std::uint64_t dropsWhenSent);

    std::weak_ptr<UserServiceDelegate> delegate_;
    std::shared_ptr<SharedManager> sm_;
};

}  // namespace app
