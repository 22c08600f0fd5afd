/*
 * Serves one path, CreateChattingRoom/PrivateChat, which signs in by user id and account password
 * instead of call.signedIn. It then asks the School for the private room of the two users and
 * answers 201 with its id. ownPaths marks that the group's name is its own path.
 */
#include "testbed/ChatRoomGroup.h"

#include "testbed/AppServer.h"
#include "testbed/HttpRequests.h"

namespace testbed {

using platform::Value;

namespace {

constexpr int kFailed = 300;
constexpr int kBadParameter = 400;
constexpr int kSignInInvalid = 10000;

class ChatRoomGroup : public EndpointGroup {
public:
    explicit ChatRoomGroup(School& school) : school_(school) {}

    std::string_view id() const override { return "chatrooms"; }
    bool ownPaths() const override { return true; }
    std::vector<std::string> names() const override { return {"CreateChattingRoom/PrivateChat"}; }

    // Signed in by user id and account password; the room of a pair is made once
    // and answered 201 every time.
    Value answer(std::string_view, const EndpointCall& call) override {
        const auto& r = call.request;
        const auto user = spacedId(r.field("UserID"));
        const auto partner = spacedId(r.field("PartenerUserID"));
        if (!user || !partner) return resultReply(kBadParameter, "参数错误");
        auto account = school_.account(*user);
        Account checked;
        // An unknown user and a wrong password both give the same sign-in-invalid reply.
        if (!account ||
            school_.authenticate(account->accountName, r.field("AccountPassword"), &checked) != School::Auth::Ok)
            return resultReply(kSignInInvalid, "登录信息已失效，请重新登录");
        // Talking to oneself or to an unknown partner is refused before any room is made.
        if (*partner == *user || !school_.account(*partner)) return resultReply(kFailed, "该用户不存在");
        const auto room = school_.privateRoom(*user, *partner);
        if (!room) return resultReply(kFailed, "创建聊天室失败，请稍后再试");
        Value v = resultReply(201);
        v.set("ChattingRoomID", Value(*room));
        return v;
    }

private:
    School& school_;
};

}  // namespace

std::unique_ptr<EndpointGroup> makeChatRoomGroup(School& school) { return std::make_unique<ChatRoomGroup>(school); }

}  // namespace testbed
