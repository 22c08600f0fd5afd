// The user-info cache against a testbed server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "core/UserService.h"
#include "tests/core/ServerTestSupport.h"

namespace {

using app::SharedManager;
using app::UserService;
using platform::Value;
using servertest::NotificationLog;
using servertest::waitFor;

// Joins each element's description with commas, e.g. [1003, 1004] gives "1003,1004".
std::string ids(const Value& list) {
    std::string out;
    for (std::size_t i = 0; i < list.count(); ++i) out += (i ? "," : "") + list.at(i).description();
    return out;
}

// Joins the UserID of each record, so the order of records can be compared as text.
std::string recordIds(const Value& records) {
    std::string out;
    for (std::size_t i = 0; i < records.count(); ++i)
        out += (i ? "," : "") + std::to_string(app::integerForKey(records.at(i), "UserID"));
    return out;
}

// The delegate messages as lines, in the order they came.
class Recorder : public app::UserServiceDelegate {
public:
    // One line per delegate call, in arrival order: "will", "did" or "error".
    std::vector<std::string> events;
    // The records from the latest "did", kept so tests can compare identity and names.
    Value lastRecords;
    void userServiceWillRequestUserInfoList(UserService&, const Value& idList) override {
        events.push_back("will " + ids(idList));
    }
    void userServiceDidGetUserInfoList(UserService&, const Value& records, const Value& idList) override {
        lastRecords = records;
        events.push_back("did " + recordIds(records) + " for " + ids(idList));
    }
    // The code and message are joined with a space, so an empty message leaves a trailing space
    // ("error 0 ").
    void userServiceErrorCode(UserService&, std::uint32_t code, const std::string& message) override {
        events.push_back("error " + std::to_string(code) + " " + message);
    }
};

// A cache record with only an id and a name, for telling cached from fetched records.
Value cachedRecord(int id, const char* name) { return Value::dictionary({{"UserID", id}, {"DisplayName", name}}); }

// AppServerTest supplies server_, the testbed that records each request and can be scripted to
// fail or hold a reply.
class UserServiceTest : public servertest::AppServerTest {
protected:
    void SetUp() override {
        AppServerTest::SetUp();
        // Each request must carry these credentials, as checked at 292-293.
        sm_->setValues(Value::dictionary({{"ValidationUsername", "teacher"}, {"ValidationPassword", "123456"}}));
        service_->setDelegate(delegate_);
    }

    // Appends straight to the manager's list, bypassing the service.
    void cache(std::initializer_list<Value> records) {
        for (const auto& r : records) sm_->userInfoList().append(r);
    }

    // Waits until the delegate has heard n messages.
    void waitForEvents(std::size_t n) {
        EXPECT_TRUE(waitFor([&] { return delegate_->events.size() >= n; }));
        platform::dispatch::drainMain();
    }

    // The UserIDs field of each GetUserInfoBaseList request, in the order the server received
    // them.
    std::vector<std::string> requestedIds() const {
        std::vector<std::string> out;
        for (const auto& r : server_->requests("GetUserInfoBaseList")) out.push_back(r.field("UserIDs"));
        return out;
    }

    // Declared before service_, so the manager exists when the service is created from it.
    std::shared_ptr<SharedManager> sm_ = SharedManager::create();
    std::shared_ptr<UserService> service_ = UserService::create(sm_);
    // The test at 370 checks that the service does not keep this alive.
    std::shared_ptr<Recorder> delegate_ = std::make_shared<Recorder>();
};

// The service requests only the asked ids that are not cached, without repeats and in the order
// first asked. For example, with 1003 cached and [1004, 1003, 1004, 1005] asked, the request is
// "1004,1005". With nothing cached the asked list goes out unchanged, repeats included, while the
// reply holds one record per id.
TEST_F(UserServiceTest, AsksOnlyForTheMissingIds) {
    struct Case {
        std::vector<int> cached;
        Value asked;
        const char* requested;
        std::vector<std::string> events;
    } cases[] = {
        {{1003}, Value::array({1003, 1004}), "1004", {"will 1004", "did 1004 for 1004"}},
        {{1003, 1004}, Value::array({1003, 1004, 1005}), "1005", {"will 1005", "did 1005 for 1005"}},
        {{1003},
         Value::array({1004, 1003, 1004, 1005}),
         "1004,1005",
         {"will 1004,1005", "did 1004,1005 for 1004,1005"}},
        // Nothing cached: the asked list goes out as it is.
        {{},
         Value::array({1005, 1004, 1005}),
         "1005,1004,1005",
         {"will 1005,1004,1005", "did 1005,1004 for 1005,1004,1005"}},
    };
    // Each case starts from an empty cache, no recorded requests and no events.
    for (const auto& c : cases) {
        sm_->setUserInfoList(Value::array());
        server_->clearRequests();
        delegate_->events.clear();
        for (int id : c.cached) cache({cachedRecord(id, "缓存")});
        service_->getUserInfoListWithUserIDList(c.asked);
        // "will" arrives during the call. The reply is handled later.
        ASSERT_EQ(delegate_->events.size(), 1u) << "only the announcement before the reply";
        waitForEvents(2);
        EXPECT_EQ(delegate_->events, c.events) << c.requested;
        EXPECT_EQ(requestedIds(), std::vector<std::string>{c.requested});
        const auto sent = server_->requests("GetUserInfoBaseList");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "POST");
        EXPECT_EQ(sent[0].field("ValidationUsername"), "teacher");
        EXPECT_EQ(sent[0].field("ValidationPassword"), "123456");
        // The fetched records follow the cached ones, as the server sent them.
        const Value list = sm_->userInfoList();
        // Fetched records are appended, so the list grows by exactly the number delivered.
        ASSERT_EQ(list.count(), c.cached.size() + delegate_->lastRecords.count());
        for (std::size_t i = 0; i < delegate_->lastRecords.count(); ++i)
            EXPECT_TRUE(list.at(c.cached.size() + i).isIdentical(delegate_->lastRecords.at(i)));
        EXPECT_FALSE(app::stringForKey(list.at(list.count() - 1), "DisplayName").empty());
    }
}

// Here every id is cached, so "did" fires inside the call with no "will" and no request. 1004
// gives "b", and 1003 gives both "a" and "c" in cache order.
TEST_F(UserServiceTest, AllCachedAnswersAtOnceWithoutARequest) {
    cache({cachedRecord(1003, "a"), cachedRecord(1004, "b"), cachedRecord(1003, "c")});
    const Value asked = Value::array({1004, 1003});
    service_->getUserInfoListWithUserIDList(asked);
    // Within the call: every cached record of each id, in the asked order.
    ASSERT_EQ(delegate_->events, std::vector<std::string>{"did 1004,1003,1003 for 1004,1003"});
    EXPECT_EQ(app::stringForKey(delegate_->lastRecords.at(1), "DisplayName"), "a");
    EXPECT_EQ(app::stringForKey(delegate_->lastRecords.at(2), "DisplayName"), "c");

    // An empty array and a null Value each produce no event and no request.
    service_->getUserInfoListWithUserIDList(Value::array());
    service_->getUserInfoListWithUserIDList(Value());
    // The condition never holds, so this just waits 0.05 s for any late callback to show.
    waitFor([] { return false; }, 0.05);
    EXPECT_EQ(delegate_->events.size(), 1u);
    EXPECT_TRUE(server_->requests().empty());
}

// Every failure is reported with code 0. A 500 or 300 passes the server's Message on, which is
// empty when absent. A dropped connection or a non-JSON body gives a fixed message. 10000 gives no
// error event and posts the logout notification with object 1. In every case nothing is added to
// the cache.
TEST_F(UserServiceTest, FailuresReportCodeZeroAndCacheNothing) {
    struct Case {
        const char* what;
        std::function<void()> script;
        const char* event;  // nullptr: none after the announcement
    } cases[] = {
        {"500 without Message", [&] { server_->forceResultCode("GetUserInfoBaseList", 500); }, "error 0 "},
        {"300 with Message", [&] { server_->forceResultCode("GetUserInfoBaseList", 300, "参数错误"); },
         "error 0 参数错误"},
        {"dropped", [&] { server_->forceDrop("GetUserInfoBaseList"); }, "error 0 获取用户信息失败"},
        {"not JSON", [&] { server_->forceBody("GetUserInfoBaseList", "<html>"); }, "error 0 获取用户信息失败"},
        {"10000", [&] { server_->forceResultCode("GetUserInfoBaseList", 10000); }, nullptr},
    };
    // With 1003 cached, each request asks only for 1004.
    cache({cachedRecord(1003, "a")});
    for (const auto& c : cases) {
        delegate_->events.clear();
        server_->clearRequests();
        c.script();
        // Records objects posted under the logout notification during this iteration only.
        NotificationLog signOut(app::LoginViewControllerLogoutNotification);
        service_->getUserInfoListWithUserIDList(Value::array({1003, 1004}));
        if (c.event) {
            waitForEvents(2);
            EXPECT_EQ(delegate_->events, (std::vector<std::string>{"will 1004", c.event})) << c.what;
            EXPECT_TRUE(signOut.objects().empty()) << c.what;
        } else {
            ASSERT_TRUE(waitFor([&] { return !signOut.objects().empty(); })) << c.what;
            platform::dispatch::drainMain();
            EXPECT_EQ(delegate_->events, std::vector<std::string>{"will 1004"}) << c.what;
            EXPECT_EQ(signOut.objects()[0], Value(1));
        }
        // The failed request left the single cached record as it was.
        EXPECT_EQ(sm_->userInfoList().count(), 1u) << c.what;
    }
    // Nothing was cached: the next call asks the server again and succeeds.
    delegate_->events.clear();
    // Since 1004 was never cached, the server is asked again, now with its default reply.
    service_->getUserInfoListWithUserIDList(Value::array({1004}));
    waitForEvents(2);
    EXPECT_EQ(delegate_->events, (std::vector<std::string>{"will 1004", "did 1004 for 1004"}));
}

// Two calls made before either reply both miss the cache and both request 1004, so the record is
// appended twice. A third call is then answered from the cache, synchronously, with both copies.
TEST_F(UserServiceTest, OverlappingRequestsAppendTheRecordTwice) {
    service_->getUserInfoListWithUserIDList(Value::array({1004}));
    service_->getUserInfoListWithUserIDList(Value::array({1004}));
    waitForEvents(4);
    EXPECT_EQ(requestedIds(), (std::vector<std::string>{"1004", "1004"}));
    EXPECT_EQ(sm_->userInfoList().count(), 2u);

    delegate_->events.clear();
    service_->getUserInfoListWithUserIDList(Value::array({1004}));
    EXPECT_EQ(delegate_->events, std::vector<std::string>{"did 1004,1004 for 1004"});
}

TEST_F(UserServiceTest, AReplyAfterTheDelegateIsGoneStillFillsTheCache) {
    service_->getUserInfoListWithUserIDList(Value::array({1005}));
    std::weak_ptr<Recorder> gone = delegate_;
    delegate_.reset();
    std::weak_ptr<UserService> service = service_;
    // The in-flight request keeps the service alive, so the weak pointer has not expired yet.
    service_.reset();  // the request holds the service until its reply
    EXPECT_FALSE(service.expired());
    // Only the cache can show the reply here, because no delegate is left to hear it.
    ASSERT_TRUE(waitFor([&] { return sm_->userInfoList().count() == 1; }));
    platform::dispatch::drainMain();
    EXPECT_TRUE(gone.expired());
    // Once the reply is handled, the request lets go of the service.
    EXPECT_TRUE(service.expired());
    EXPECT_EQ(app::integerForKey(sm_->userInfoList().at(0), "UserID"), 1005);
}

TEST_F(UserServiceTest, AForgottenUserIsAskedForAgainAndTheOthersStay) {
    // Two records for 1003 are cached, so forgetting it must remove each of them.
    cache({cachedRecord(1003, "旧名"), cachedRecord(1004, "b"), cachedRecord(1003, "旧名")});
    const Value list = sm_->userInfoList();
    UserService::forgetUserInfo(*sm_, 1003);
    // forgetUserInfo edits the same list object rather than replacing it.
    EXPECT_TRUE(sm_->userInfoList().isIdentical(list));  // holders of the list see it too
    EXPECT_EQ(recordIds(list), "1004");
    service_->getUserInfoListWithUserIDList(Value::array({1003, 1004}));
    waitForEvents(2);
    EXPECT_EQ(delegate_->events, (std::vector<std::string>{"will 1003", "did 1003 for 1003"}));
    // The name comes from the testbed's own record for 1003, not from the forgotten cached name.
    EXPECT_EQ(app::stringForKey(delegate_->lastRecords.at(0), "DisplayName"), "小明妈妈");

    // A list that cannot be changed is replaced by one without the user.
    sm_->setUserInfoList(Value::array({cachedRecord(1003, "a"), cachedRecord(1005, "c")}).copy());
    // The stored list is not changeable, so a new changeable list without 1003 takes its place.
    UserService::forgetUserInfo(*sm_, 1003);
    EXPECT_EQ(recordIds(sm_->userInfoList()), "1005");
    EXPECT_TRUE(sm_->userInfoList().isChangeable());
}

// The server answered before the user renamed themselves, and the answer
// arrives after the chat said so: the old record must not come back.
TEST_F(UserServiceTest, ARecordAskedForBeforeItsUserWasDroppedIsAskedForAgain) {
    // The server holds this reply until releaseHeld. It still names 1003 as "旧名".
    testbed::Script before;
    before.hold = true;
    before.contentType = "application/json";
    before.body =
        R"({"ResultCode":200,"Users":[{"UserID":1003,"DisplayName":"旧名"},{"UserID":1004,"DisplayName":"b"}]})";
    server_->forceHold("GetUserInfoBaseList", before);
    service_->getUserInfoListWithUserIDList(Value::array({1003, 1004}));
    // Waits until the request is in flight before forgetting the user.
    ASSERT_TRUE(waitFor([&] { return server_->heldCount() == 1; }));
    // 1003 is forgotten while its request is outstanding.
    UserService::forgetUserInfo(*sm_, 1003);
    server_->releaseHeld();
    waitForEvents(4);
    // The held reply's 1003 record is discarded, "did" reports only 1004, and a fresh request for
    // 1003 follows. The final list is "1004,1003" with the testbed's current name.
    EXPECT_EQ(delegate_->events,
              (std::vector<std::string>{"will 1003,1004", "did 1004 for 1003,1004", "will 1003", "did 1003 for 1003"}));
    EXPECT_EQ(requestedIds(), (std::vector<std::string>{"1003,1004", "1003"}));
    EXPECT_EQ(recordIds(sm_->userInfoList()), "1004,1003");
    EXPECT_EQ(app::stringForKey(sm_->userInfoList().at(1), "DisplayName"), "小明妈妈");
}

TEST(UserServiceIds, JoinedAsDecimalTexts) {
    // Signed, unsigned, string and floating ids all become decimal text, so 4.0 gives "4". An
    // empty list gives an empty string.
    EXPECT_EQ(UserService::extractUserIDListString(Value::array({1, 22u, "333", 4.0})), "1,22,333,4");
    EXPECT_EQ(UserService::extractUserIDListString(Value::array()), "");
}

}  // namespace
