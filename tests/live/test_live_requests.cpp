/*
 * Runs the list client and the device live service against the testbed server fixture. A recording
 * view and a recording delegate stand in for the screens and only count or store what they are
 * told. LiveListClient sends page, details, complete and delete requests, feeds the replies into
 * its LiveLists, and reports progress, messages, reloads and opened records to the view. Page and
 * details calls refuse a second start while one is in flight, so tests start a call and check that
 * a second is refused. They then wait for the busy flag to clear. Scripted replies force delays,
 * drops, result codes and bodies to show that failures leave the lists as they were.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CommonHelper.h"
#include "core/NSDictionaryHelper.h"
#include "core/ServerReply.h"
#include "live/LiveListClient.h"
#include "live/LiveRecord.h"
#include "live/LiveService.h"
#include "platform/foundation/Clock.h"
#include "testbed/School.h"
#include "tests/live/LiveTestSupport.h"

namespace {

using platform::Value;
using servertest::waitFor;

// What a list screen would show.
class RecordingView : public live::LiveListView {
public:
    // Counters only; the tests compare how often each callback ran, such as one spinner for the
    // first load and none for later refreshes.
    void showIndeterminate(bool) override { ++spinners; }
    void hideProgress() override { ++hides; }
    void showMessage(const std::string& text, double) override { messages.push_back(text); }
    void endRefreshing() override { ++refreshEnds; }
    void reloadList() override { ++reloads; }
    void showLivePlay(const Value& record) override { opened.push_back(record); }

    int spinners = 0, hides = 0, refreshEnds = 0, reloads = 0;
    std::vector<std::string> messages;
    std::vector<Value> opened;
};

std::vector<std::uint64_t> ids(const Value& list) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < list.count(); ++i) out.push_back(live::liveID(list.at(i)));
    return out;
}

class LiveListRequests : public livetest::LiveServerTest {
protected:
    std::shared_ptr<RecordingView> view_ = std::make_shared<RecordingView>();
    // The client is built with the view in the member initializers after view_, since members
    // initialise in declaration order.
    std::shared_ptr<live::LiveListClient> client_ = live::LiveListClient::create(view_);

    void refresh(bool newer = true) {
        // getLiveList returns false when it starts no request. Waiting on isGetLiveList lets the
        // reply be merged before the test reads the lists.
        ASSERT_TRUE(client_->getLiveList(newer));
        ASSERT_TRUE(waitFor([&] { return !client_->isGetLiveList(); }));
    }
};

TEST_F(LiveListRequests, FirstPageIsSplitIntoRunningAndRecorded) {
    refresh();
    EXPECT_TRUE(client_->bInit());
    const auto& lists = client_->lists();
    // Newest first from the server, then split: earliest start first, latest end first.
    EXPECT_EQ(ids(lists.liveList()), (std::vector<std::uint64_t>{1005, 1004, 1003, 1002, 1001, 160, 150}));
    // 1004 and 1002 have ended and the other five are running. 1005 has not started yet, so its
    // latest start puts it last among the running ones.
    EXPECT_EQ(ids(lists.recordList()), (std::vector<std::uint64_t>{1004, 1002}));
    EXPECT_EQ(lists.realTimeList().count(), 5u);
    EXPECT_EQ(live::liveID(lists.realTimeList().at(4)), 1005u);  // starts later: last
    EXPECT_FALSE(app::boolForKey(lists.realTimeList().at(4), "bStart"));
    EXPECT_EQ(view_->spinners, 1);
    EXPECT_EQ(view_->refreshEnds, 1);
    EXPECT_GE(view_->reloads, 1);

    auto sent = server_->requests("LiveApi/Client/GetList");
    ASSERT_EQ(sent.size(), 1u);
    // An empty list sends MaxID 0 and asks for 20 records, with no IsShared field.
    EXPECT_EQ(sent[0].field("MaxID"), "0");
    EXPECT_EQ(sent[0].field("PullCount"), "20");
    EXPECT_FALSE(sent[0].hasField("IsShared"));

    // A second refresh overlaps the whole list: nothing doubles; a silent refresh.
    refresh();
    // The second newer page overlaps all seven held records, so nothing is added, and no spinner
    // shows once the list has loaded.
    EXPECT_EQ(lists.liveList().count(), 7u);
    EXPECT_EQ(view_->spinners, 1);
    // With records held, the newer cursor is the top ID and the older cursor, two lines down, is
    // the bottom ID.
    EXPECT_EQ(server_->requests("LiveApi/Client/GetList").back().field("MaxID"), "1005");
    refresh(false);
    EXPECT_EQ(server_->requests("LiveApi/Client/GetList").back().field("MinID"), "150");
    EXPECT_EQ(lists.liveList().count(), 7u);
}

TEST_F(LiveListRequests, OnePageRequestAtATime) {
    // The delay keeps the first page request in flight, so both following calls, newer and older,
    // meet the busy flag.
    server_->forceDelay("LiveApi/Client/GetList", 0.3);
    ASSERT_TRUE(client_->getLiveList(true));
    EXPECT_FALSE(client_->getLiveList(true));
    EXPECT_FALSE(client_->getLiveList(false));
    ASSERT_TRUE(waitFor([&] { return !client_->isGetLiveList(); }));
    EXPECT_EQ(server_->requests("LiveApi/Client/GetList").size(), 1u);
    EXPECT_EQ(client_->lists().liveList().count(), 7u);
}

TEST_F(LiveListRequests, BadRepliesShowTheirTextAndLeaveTheListsAsTheyWere) {
    refresh();
    // A 500 result shows the server's own text. A dropped connection or a top-level array shows
    // the generic failure text. A 200 reply whose Lives is missing or not an array shows nothing.
    struct Case {
        std::function<void(testbed::AppServer&)> script;
        std::string shown;
    } cases[] = {
        {[](testbed::AppServer& s) { s.forceResultCode("LiveApi/Client/GetList", 500, "服务器忙"); }, "服务器忙"},
        {[](testbed::AppServer& s) { s.forceDrop("LiveApi/Client/GetList"); }, "获取列表失败."},
        {[](testbed::AppServer& s) {
             s.forceBody("LiveApi/Client/GetList", R"({"ResultCode":200,"Lives":"none"})", "application/json");
         },
         ""},
        {[](testbed::AppServer& s) {
             s.forceBody("LiveApi/Client/GetList", R"({"ResultCode":200})", "application/json");
         },
         ""},
        {[](testbed::AppServer& s) { s.forceBody("LiveApi/Client/GetList", R"([1,2])", "application/json"); },
         "获取列表失败."},
    };
    for (auto& c : cases) {
        view_->messages.clear();
        // Each case scripts the next GetList reply and refreshes over the seven held records. It
        // expects the given text exactly once, or no message at all, and the scripts are cleared
        // before the next case.
        c.script(*server_);
        refresh();
        EXPECT_EQ(client_->lists().liveList().count(), 7u) << c.shown;
        EXPECT_EQ(client_->lists().count(), 7u) << c.shown;
        const std::vector<std::string> expected =
            c.shown.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.shown};
        EXPECT_EQ(view_->messages, expected);
        server_->clearScripts();
    }
    servertest::NotificationLog logout(app::LoginViewControllerLogoutNotification);
    // Result code 10000 posts the logout notification once and still leaves the list in place.
    server_->forceResultCode("LiveApi/Client/GetList", 10000);
    refresh();
    EXPECT_EQ(logout.objects().size(), 1u);
    EXPECT_EQ(client_->lists().liveList().count(), 7u);
}

TEST_F(LiveListRequests, DetailsReplaceTheRecordAndOpenItsPage) {
    refresh();
    Value old = client_->lists().liveList().at(2);
    ASSERT_EQ(live::liveID(old), 1003u);
    ASSERT_TRUE(client_->getLiveDetails(old));
    // A second details call is refused while the first is in flight.
    EXPECT_FALSE(client_->getLiveDetails(old));
    ASSERT_TRUE(waitFor([&] { return !client_->isGetLiveDetails(); }));
    ASSERT_EQ(view_->opened.size(), 1u);
    // On success, the held record is replaced by a new object, the same one the view was asked to
    // open, and not the old record.
    EXPECT_TRUE(client_->lists().liveList().at(2).isIdentical(view_->opened[0]));
    EXPECT_FALSE(view_->opened[0].isIdentical(old));
    EXPECT_EQ(app::integerForKey(view_->opened[0], "PlayCount"), 1);
    EXPECT_EQ(server_->requests("LiveApi/Client/GetDetails").size(), 1u);

    // No Live in a 200 reply, and a record the list lost: the page does not open.
    for (const char* body : {R"({"ResultCode":200})", R"({"ResultCode":200,"Live":{"LiveID":99}})"}) {
        // A 200 reply without Live, or with a Live whose ID the list does not hold, shows the
        // details failure text and opens nothing.
        server_->forceBody("LiveApi/Client/GetDetails", body, "application/json");
        ASSERT_TRUE(client_->getLiveDetails(old));
        ASSERT_TRUE(waitFor([&] { return !client_->isGetLiveDetails(); }));
        EXPECT_EQ(view_->opened.size(), 1u);
        EXPECT_EQ(view_->messages.back(), "获取直播详情失败");
        EXPECT_EQ(client_->lists().liveList().count(), 7u);
    }
}

TEST_F(LiveListRequests, OwnerEndsEarlyOnlyWhileRunningAndDeletes) {
    signIn("teacher", 1001);
    refresh();
    const auto& lists = client_->lists();
    Value running = lists.liveList().at(*lists.indexOfLiveID(160));
    Value ended = lists.liveList().at(*lists.indexOfLiveID(1002));
    // Only a running record can be ended early: 1002 has already ended, and a second call on 160
    // is refused too.
    EXPECT_FALSE(client_->completeLive(ended));
    ASSERT_TRUE(client_->completeLive(running));
    EXPECT_FALSE(client_->completeLive(running));
    // The first hide came from the refresh, so a count above one marks the complete request's own
    // progress ending.
    ASSERT_TRUE(waitFor([&] { return server_->requests("LiveApi/Device/Complete").size() == 1 && view_->hides > 1; }));
    // Draining the main queue first lets work queued from the reply finish before the record's
    // EndTime is read.
    platform::dispatch::drainMain();
    auto end = app::CommonHelper::dateFromString(app::stringForKey(running, "EndTime"));
    ASSERT_TRUE(end);
    // The record now ends before the current wall time.
    EXPECT_LT(end->seconds, platform::Clock::wallNow().seconds);
    EXPECT_EQ(server_->requests("LiveApi/Device/Complete")[0].method, "POST");
    // No re-split yet: still among the running ones.
    EXPECT_TRUE(live::isLive(running));

    // Deleting an ended record of the signed-in teacher removes it from the client's lists and
    // from the school's data.
    ASSERT_TRUE(client_->deleteLive(ended));
    ASSERT_TRUE(waitFor([&] { return !lists.indexOfLiveID(1002); }));
    EXPECT_EQ(view_->messages.back(), "删除成功.");
    EXPECT_FALSE(server_->school().broadcast(1002));

    // Somebody else's broadcast: refused with the server's text, the record stays.
    Value others = lists.liveList().at(*lists.indexOfLiveID(1003));
    ASSERT_TRUE(client_->deleteLive(others));
    // Any message other than the success text means the refusal has arrived; the record stays
    // listed.
    ASSERT_TRUE(waitFor([&] { return view_->messages.back() != "删除成功."; }));
    EXPECT_TRUE(lists.indexOfLiveID(1003));
}

TEST_F(LiveListRequests, CredentialsTravelEscapedAsComponents) {
    // The password mixes &, #, space, +, = and %. The server reading it back unchanged shows each
    // field value was escaped on its own.
    ASSERT_TRUE(server_->school().setPassword(1003, "p&w#d +1=%"));
    signIn("parent", 1003, "p&w#d +1=%");
    refresh();
    EXPECT_EQ(client_->lists().liveList().count(), 7u);
    EXPECT_EQ(server_->requests("LiveApi/Client/GetList")[0].field("ValidationPassword"), "p&w#d +1=%");
}

// The device live service's four states.
class RecordingServiceDelegate : public live::LiveServiceDelegate {
public:
    // Each callback is logged as one line, so a whole run compares as a single vector: state 0->1,
    // state 1->2, then finished.
    void liveServiceGetSSStateDidChange(live::LiveService&, std::uint64_t state, std::uint64_t from) override {
        events.push_back("state " + std::to_string(from) + "->" + std::to_string(state));
    }
    void liveServiceErrorCode(live::LiveService&, std::uint64_t, const std::string& message) override {
        events.push_back("error " + message);
    }
    void liveServiceFinished(live::LiveService&, const live::engine::LiveParams& p) override {
        events.push_back("finished " + std::to_string(p.liveID) + " " + std::to_string(p.schedulingServer.port));
    }
    std::vector<std::string> events;
};

class LiveServiceRequests : public livetest::LiveServerTest {
protected:
    void SetUp() override {
        LiveServerTest::SetUp();
        testbed::LiveServers servers;
        // Ports handed to the testbed's live servers; the finished event below reports one of
        // them.
        servers.scheduling = 7001;
        servers.media = 7002;
        servers.replay = 7003;
        server_->setLiveServers(servers);
        service_->setDelegate(delegate_);
    }
    // kRequesting is the in-flight state; any other state means the reply has been handled.
    bool settle() {
        return waitFor([&] { return service_->liveServiceGetSSState() != live::LiveService::kRequesting; });
    }
    std::shared_ptr<live::LiveService> service_ = live::LiveService::create();
    std::shared_ptr<RecordingServiceDelegate> delegate_ = std::make_shared<RecordingServiceDelegate>();
    Value record_ = Value::dictionary({{"LiveID", Value(160)}});
};

TEST_F(LiveServiceRequests, StatesAndResults) {
    ASSERT_TRUE(service_->getDeviceLiveAPI(record_));
    // A second call is refused while the first is requesting.
    EXPECT_FALSE(service_->getDeviceLiveAPI(record_));
    ASSERT_TRUE(settle());
    EXPECT_EQ(delegate_->events, (std::vector<std::string>{"state 0->1", "state 1->2", "finished 160 7002"}));
    EXPECT_EQ(server_->requests("LiveAPI/Device/GetSS").size(), 1u);
    // The device request goes out without ValidationPassword.
    EXPECT_FALSE(server_->requests("LiveAPI/Device/GetSS")[0].hasField("ValidationPassword"));

    // Setting the state the service already holds fires no change event, so the log still has
    // three lines.
    service_->setLiveServiceGetSSState(2);
    EXPECT_EQ(delegate_->events.size(), 3u);

    struct Case {
        const char* body;
        const char* error;
    } cases[] = {
        {R"({"ResultCode":200,"Server":null})", "直播计划正在准备，请稍后再试"},
        {R"({"ResultCode":200,"Server":{}})", "直播计划正在准备，请稍后再试"},
        {R"({"ResultCode":200,"Server":{"Host":"127.0.0.1","Port":70000}})", "直播计划正在准备，请稍后再试"},
        {R"({"ResultCode":200,"Server":"x"})", "直播计划正在准备，请稍后再试"},
        {R"({"ResultCode":1001})", "直播计划正在准备，请稍后再试"},
    };
    // Each of these ends in state 3 with the same preparing text: a null, empty or non-dictionary
    // Server, a port above 65535, or a non-200 result. A dropped connection, below, gives a
    // different text.
    for (const auto& c : cases) {
        delegate_->events.clear();
        server_->forceBody("LiveAPI/Device/GetSS", c.body, "application/json");
        ASSERT_TRUE(service_->getDeviceLiveAPI(record_));
        ASSERT_TRUE(settle());
        EXPECT_EQ(service_->liveServiceGetSSState(), 3u) << c.body;
        EXPECT_EQ(delegate_->events.back(), std::string("error ") + c.error) << c.body;
    }
    server_->forceDrop("LiveAPI/Device/GetSS");
    ASSERT_TRUE(service_->getDeviceLiveAPI(record_));
    ASSERT_TRUE(settle());
    EXPECT_EQ(delegate_->events.back(), "error 直播尚未开始或系统异常");
}

TEST_F(LiveServiceRequests, SignOutLeavesItUsableAndTheDelegateIsWeak) {
    servertest::NotificationLog logout(app::LoginViewControllerLogoutNotification);
    // Result code 10000 posts the logout notification and returns the service to state 0 instead
    // of the error state, so the next call still works.
    server_->forceResultCode("LiveAPI/Device/GetSS", 10000);
    ASSERT_TRUE(service_->getDeviceLiveAPI(record_));
    ASSERT_TRUE(settle());
    EXPECT_EQ(logout.objects().size(), 1u);
    EXPECT_EQ(service_->liveServiceGetSSState(), 0u);
    // Releasing the test's only reference empties the service's delegate, so the service holds it
    // weakly. A request with no delegate still reaches state 2.
    delegate_.reset();
    EXPECT_FALSE(service_->delegate());
    ASSERT_TRUE(service_->getDeviceLiveAPI(record_));
    ASSERT_TRUE(settle());
    EXPECT_EQ(service_->liveServiceGetSSState(), 2u);
}

}  // namespace
