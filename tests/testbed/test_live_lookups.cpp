// The broadcast lookups: GetSS and GetRS on the application server, GetMS on the
// scheduling server, their failures and scripts, and the testbed program's
// broadcast ports and controls.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "platform/foundation/Json.h"
#include "platform/foundation/Text.h"
#include "testbed/SchedulingServer.h"
#include "tests/testbed/LiveBed.h"
#include "tests/testbed/TestbedProcess.h"

using namespace livetest;
using platform::Value;

namespace {

// Issues a GET on the local port and parses the body as JSON; when status is passed, the HTTP
// status is written there for callers that check transport rather than ResultCode.
Value getJson(int port, const std::string& target, int* status = nullptr) {
    return platform::json::parse(devicetest::httpGet(port, target, status));
}

// Percent-encodes one query component so that tokens, usernames and passwords with reserved or
// non-ASCII bytes arrive intact; the 1001 token depends on this.
std::string enc(std::string_view s) { return platform::text::percentEncodeComponent(s); }

// Fixture on LiveBed, whose app_, scheduling_, media_ and replay_ servers and broadcast() records
// supply the ports and tokens that replies are compared with.
class LiveLookups : public LiveBed {
protected:
    // The device flag picks the Device folder with DeviceType=1, otherwise the Client folder with
    // ClientType=1. liveId is appended unencoded, so malformed ids such as "15x" or an empty
    // string reach the server as written.
    Value getSS(bool device, const std::string& liveId) {
        return getJson(app_->port(), std::string(device ? "/LiveAPI/Device/GetSS?DeviceType=1"
                                                        : "/LiveAPI/Client/GetSS?ClientType=1") +
                                         "&LiveID=" + liveId);
    }
    // The scheduling server's folder is spelled "LiveApi". The query is appended exactly as given,
    // so a case can omit LiveID or send a negative one to provoke a 400.
    Value getMS(bool device, const std::string& query, int* status = nullptr) {
        return getJson(scheduling_->port(),
                       std::string(device ? "/LiveApi/Device/GetMS?" : "/LiveApi/Client/GetMS?") + query, status);
    }
    // Only the credentials are encoded; videoId goes in raw, which lets "x" reach the server and
    // come back as 400.
    Value getRS(const std::string& user, const std::string& password, const std::string& videoId) {
        return getJson(app_->port(), "/ReplayApi/Client/GetRS?ValidationUsername=" + enc(user) +
                                         "&ValidationPassword=" + enc(password) + "&VideoID=" + videoId +
                                         "&ClientType=1");
    }
    // Builds a well-formed GetMS query; for example, id 1003 with token "ab" gives
    // "LiveID=1003&Token=ab&NetType=1".
    std::string msQuery(std::int64_t id, std::string_view token) {
        return "LiveID=" + std::to_string(id) + "&Token=" + enc(token) + "&NetType=1";
    }
};

// The cases are: 150 and 160 name the media server, 1001 and 1003 the scheduling server, 1002 and
// 1004 give 300 with no server, 999 is unknown (404), and "15x" and the empty id are malformed
// (400).
TEST_F(LiveLookups, GetSSNamesTheMediaServerForIds101To200AndTheSchedulingServerOtherwise) {
    enum Where { Media, Scheduling, None };
    struct Case {
        bool device;
        std::string liveId;
        int code;
        Where where;
    } cases[] = {
        {false, "150", 200, Media},      {true, "160", 200, Media},  {false, "1001", 200, Scheduling},
        {true, "1003", 200, Scheduling}, {false, "1002", 300, None}, {true, "1004", 300, None},
        {false, "999", 404, None},       {false, "15x", 400, None},  {true, "", 400, None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.liveId + (c.device ? " device" : " client"));
        const Value v = getSS(c.device, c.liveId);
        ASSERT_EQ(v.get("ResultCode").int64Value(), c.code) << platform::json::serialize(v);
        // Every failing case must still carry a message, and it must not carry a Server object.
        if (c.where == None) {
            EXPECT_FALSE(v.get("Message").string().empty());
            EXPECT_TRUE(v.get("Server").isNil());
            continue;
        }
        const Value s = v.get("Server");
        EXPECT_EQ(s.get("Host").string(), "127.0.0.1");
        EXPECT_EQ(s.get("Port").int64Value(), c.where == Media ? media_->port() : scheduling_->port());
        // Whichever server is named, the token handed out is the broadcast's own.
        EXPECT_EQ(s.get("Token").string(), broadcast(std::stoll(c.liveId)).token);
        EXPECT_EQ(v.get("NetType").int64Value(), 1);
    }
    // The app spells the folder "LiveAPI"; other spellings reach the same lookup.
    EXPECT_EQ(getJson(app_->port(), "/liveapi/client/getss?ClientType=1&LiveID=150").get("ResultCode").int64Value(),
              200);
    // Five of the nine cases above are client requests (150, 1001, 1002, 999, 15x), and the
    // lowercase request adds the sixth, so other spellings are logged under the canonical
    // "LiveAPI/Client/GetSS" endpoint; device requests are counted separately.
    EXPECT_EQ(app_->requests("LiveAPI/Client/GetSS").size(), 6u);
}

TEST_F(LiveLookups, GetMSHandsOutTheMediaServerOnlyForARunningBroadcastAndItsToken) {
    // 1001's token is not ASCII: it arrives only when percent-encoded as UTF-8.
    const std::string token = broadcast(1001).token;
    // This check guards the premise of the test; without it, a 200 for 1001 would not prove that
    // the UTF-8 encoding works.
    ASSERT_NE(token.find("直播"), std::string::npos);
    struct Case {
        bool device;
        std::string query;
        int code;
    } cases[] = {
        {false, msQuery(1001, token), 200},
        {true, msQuery(1003, broadcast(1003).token), 200},
        {false, msQuery(1001, broadcast(1003).token), 403},
        {false, msQuery(1001, ""), 403},
        {false, msQuery(1002, broadcast(1002).token), 404},
        {true, msQuery(4242, "x"), 404},
        {false, "Token=x&NetType=1", 400},
        {false, "LiveID=-5&Token=x", 400},
    };
    // The cases are: a token from another broadcast or an empty one gives 403, a broadcast that is
    // not running (1002) or unknown (4242) gives 404, and a missing or negative LiveID gives 400.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const Value v = getMS(c.device, c.query);
        ASSERT_EQ(v.get("ResultCode").int64Value(), c.code) << platform::json::serialize(v);
        if (c.code != 200) {
            EXPECT_FALSE(v.get("Message").string().empty());
            continue;
        }
        const Value s = v.get("Server");
        EXPECT_EQ(s.get("Host").string(), "127.0.0.1");
        EXPECT_EQ(s.get("Port").int64Value(), media_->port());
        // The media server's own token, which no login accepts.
        EXPECT_FALSE(s.get("Token").string().empty());
        // The media token must differ from both broadcast tokens, so a client that echoes its own
        // token would fail here.
        EXPECT_NE(s.get("Token").string(), broadcast(1001).token);
        EXPECT_NE(s.get("Token").string(), broadcast(1003).token);
    }
    int status = 0;
    // Even an empty query is answered with HTTP 200, so the failure codes in the cases above
    // travel in the body's ResultCode, not in the status line.
    getMS(false, "", &status);
    EXPECT_EQ(status, 200);
    // GetSS belongs to the application server, so the scheduling server answers this request with
    // HTTP 404.
    devicetest::httpGet(scheduling_->port(), "/LiveApi/Client/GetSS?LiveID=1001", &status);
    EXPECT_EQ(status, 404);

    // What arrived, decoded, for the client's tests.
    const auto log = scheduling_->requests();
    // The log keeps arrival order: entry 0 is the first case (client, 1001) and entry 1 the device
    // request for 1003. field() returns the decoded value, so the logged Token equals the raw
    // UTF-8 token.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].endpoint, "LiveApi/Client/GetMS");
    EXPECT_EQ(log[0].field("Token"), token);
    EXPECT_EQ(log[0].field("NetType"), "1");
    EXPECT_EQ(log[0].resultCode, 200);
    EXPECT_EQ(log[1].endpoint, "LiveApi/Device/GetMS");
}

// Both users are valid logins for 1002. Videos 1004, 150 and 77 give 1007 with a fixed message,
// bad or empty credentials give 10000, and a non-numeric id gives 400.
TEST_F(LiveLookups, GetRSNeedsTheSessionAndARecording) {
    struct Case {
        std::string user, password, videoId;
        int code;
    } cases[] = {
        {"teacher", "123456", "1002", 200},
        {"13800000003", "123456", "1002", 200},
        {"teacher", "123456", "1004", 1007},
        {"teacher", "123456", "150", 1007},
        {"teacher", "123456", "77", 1007},
        {"teacher", "wrong", "1002", 10000},
        {"", "", "1002", 10000},
        {"teacher", "123456", "x", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user + " " + c.videoId);
        const Value v = getRS(c.user, c.password, c.videoId);
        ASSERT_EQ(v.get("ResultCode").int64Value(), c.code) << platform::json::serialize(v);
        if (c.code == 1007) {
            EXPECT_EQ(v.get("Message").string(), "该直播未生成录像");
        }
        if (c.code != 200) continue;
        const Value s = v.get("Server");
        EXPECT_EQ(s.get("Host").string(), "127.0.0.1");
        EXPECT_EQ(s.get("Port").int64Value(), replay_->port());
        // A replay answer carries the broadcast's replayToken, not its live token.
        EXPECT_EQ(s.get("Token").string(), broadcast(1002).replayToken);
    }
}

// A script covers one endpoint for one request. Forcing the client GetSS leaves the device GetSS
// untouched, and the next client call is back to 200.
TEST_F(LiveLookups, EachLookupIsScriptedOnItsOwn) {
    const std::string ms = msQuery(1001, broadcast(1001).token);
    app_->forceResultCode("LiveAPI/Client/GetSS", 500, "维护中");
    testbed::Script sign;
    sign.resultCode = 10000;
    scheduling_->script("LiveApi/Client/GetMS", sign);
    app_->forceResultCode("ReplayApi/Client/GetRS", 1007);

    const Value ss = getSS(false, "150");
    EXPECT_EQ(ss.get("ResultCode").int64Value(), 500);
    EXPECT_EQ(ss.get("Message").string(), "维护中");
    EXPECT_EQ(getSS(true, "150").get("ResultCode").int64Value(), 200);   // the other endpoint
    EXPECT_EQ(getSS(false, "150").get("ResultCode").int64Value(), 200);  // once only
    EXPECT_EQ(getMS(true, msQuery(1003, broadcast(1003).token)).get("ResultCode").int64Value(), 200);
    // The one-shot 10000 script is consumed by this call, so the identical request that follows
    // succeeds.
    EXPECT_EQ(getMS(false, ms).get("ResultCode").int64Value(), 10000);
    EXPECT_EQ(getMS(false, ms).get("ResultCode").int64Value(), 200);
    EXPECT_EQ(getRS("teacher", "123456", "1002").get("ResultCode").int64Value(), 1007);
    EXPECT_EQ(getRS("teacher", "123456", "1002").get("ResultCode").int64Value(), 200);

    // Transport failures of GetMS: a dropped reply, an HTTP error, a slow answer.
    testbed::Script drop;
    drop.drop = true;
    scheduling_->script("LiveApi/Client/GetMS", drop);
    int status = 0;
    // A dropped reply leaves an empty body, so httpGet is called directly here instead of parsing
    // the result as JSON.
    EXPECT_EQ(devicetest::httpGet(scheduling_->port(), "/LiveApi/Client/GetMS?" + ms, &status), "");
    testbed::Script http500;
    http500.httpStatus = 500;
    scheduling_->script("LiveApi/Client/GetMS", http500);
    getMS(false, ms, &status);
    EXPECT_EQ(status, 500);
    testbed::Script slow;
    slow.delaySeconds = 0.4;
    // The "*" script applies to any endpoint, including the device GetMS used next, which must
    // still succeed but take at least the scripted 0.4 s.
    scheduling_->script("*", slow);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(getMS(true, msQuery(1003, broadcast(1003).token)).get("ResultCode").int64Value(), 200);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(400));
}

TEST(TestbedProgramLive, PrintsTheBroadcastPortsAndScriptsThemThroughTheControls) {
    // Starts the testbed program with the media cache and reads each server's port from its
    // output; program.line() shows that output when a port is missing.
    TestbedProcess program({"--media", TESTBED_MEDIA_CACHE});
    const int app = program.port("app"), control = program.port("control");
    const int scheduling = program.port("scheduling"), media = program.port("media"), replay = program.port("replay");
    for (int p : {scheduling, media, replay}) EXPECT_GT(p, 0) << program.line();

    const Value status = getJson(control, "/control/status");
    EXPECT_EQ(status.get("scheduling").int64Value(), scheduling);
    EXPECT_EQ(status.get("media").int64Value(), media);
    EXPECT_EQ(status.get("replay").int64Value(), replay);

    const Value ss = getJson(app, "/LiveAPI/Client/GetSS?ClientType=1&LiveID=1001");
    EXPECT_EQ(ss.get("Server").get("Port").int64Value(), scheduling);
    EXPECT_EQ(getJson(app, "/LiveAPI/Client/GetSS?ClientType=1&LiveID=150").get("Server").get("Port").int64Value(),
              media);

    // The lookup of 150 started its feed, whose clock the controls tell.
    Value list;
    // Searches the latest list for a broadcast id and returns a default Value when the id is
    // absent.
    auto entry = [&](std::int64_t id) {
        for (std::size_t i = 0; i < list.count(); ++i)
            if (list.at(i).get("liveId").int64Value() == id) return list.at(i);
        return Value();
    };
    // Polls up to 3000 times at 10 ms intervals, about 30 s, since the first feed start encodes
    // the clip. The loop stops once the 150 entry reports a numeric feedStartMicros.
    for (int i = 0; i < 3000; ++i) {  // its first start encodes the clip
        list = getJson(control, "/control/live/broadcasts").get("broadcasts");
        if (entry(150).get("feedStartMicros").isNumber()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The six demo broadcasts, the one that starts later, and the program's archive of 30 ended ones (501 to 530).
    std::size_t archived = 0;
    for (std::size_t i = 0; i < list.count(); ++i) {
        const std::int64_t id = list.at(i).get("liveId").int64Value();
        // Ids from 501 to 1000 count as archive. With 30 archived entries, the remaining seven are
        // the demo broadcasts and the late one.
        archived += id >= 501 && id < 1001;
    }
    EXPECT_EQ(archived, 30u);
    ASSERT_EQ(list.count() - archived, 7u);
    EXPECT_TRUE(entry(150).get("feedStartMicros").isNumber());
    // Broadcast 160 was never looked up in this program, so its feed has no start time.
    EXPECT_TRUE(entry(160).get("feedStartMicros").isNil());
    EXPECT_EQ(entry(150).get("loopPictures").int64Value(), 256);
    EXPECT_EQ(entry(1002).get("durationSeconds").int64Value(), 60);
    const std::string token = entry(1001).get("token").string();
    EXPECT_EQ(token, ss.get("Server").get("Token").string());

    // A GetMS script goes to the scheduling server; its request shows in the log.
    int code = 0;
    // The scripted 503 is consumed once: the second query returns 200, and the request log holds
    // both queries with 503 first.
    httpPost(control, "/control/script", R"({"endpoint": "LiveApi/Client/GetMS", "resultCode": 503})", &code);
    EXPECT_EQ(code, 200);
    const std::string q = "/LiveApi/Client/GetMS?LiveID=1001&Token=" + enc(token) + "&NetType=1";
    EXPECT_EQ(getJson(scheduling, q).get("ResultCode").int64Value(), 503);
    EXPECT_EQ(getJson(scheduling, q).get("ResultCode").int64Value(), 200);
    const Value log = getJson(control, "/control/requests?endpoint=LiveApi/Client/GetMS").get("requests");
    ASSERT_EQ(log.count(), 2u);
    EXPECT_EQ(log.at(0).get("resultCode").int64Value(), 503);

    // A media script refused for a field out of range; a good one reaches the login.
    httpPost(control, "/control/live/script", R"({"server": "media", "role": "sideways"})", &code);
    // The role "sideways" is out of range, so the script is refused with HTTP 400 and never
    // installed.
    EXPECT_EQ(code, 400);
    httpPost(control, "/control/live/script", R"({"server": "media", "liveId": 1001, "resultCode": 451})", &code);
    EXPECT_EQ(code, 200);
    // A view login on the media port with the 1001 token receives the scripted 451, and the login
    // log records its role and token.
    Wire w(media);
    ASSERT_TRUE(w.send(viewLogin(1001, token)));
    auto reply = readLoginReply(w);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result, 451);
    const Value logins = getJson(control, "/control/live/logins").get("logins");
    ASSERT_EQ(logins.count(), 1u);
    EXPECT_EQ(logins.at(0).get("role").string(), "view");
    EXPECT_EQ(logins.at(0).get("token").string(), token);

    // The replay server's scripts and packets, and a lead out of range refused.
    httpPost(control, "/control/live/script",
             R"({"server": "replay", "videoId": 1002, "kind": "login", "resultCode": 452})", &code);
    EXPECT_EQ(code, 200);
    // A negative lead is refused with 400.
    httpPost(control, "/control/live/replay", R"({"lead": -1})", &code);
    EXPECT_EQ(code, 400);
    Wire rw(replay);
    // A replay login for video 1002 with token "t" hits the scripted 452; the packet log records
    // its name, token and result.
    ASSERT_TRUE(rw.send(replayLogin(1002, 0, 0, "t")));
    reply = readLoginReply(rw);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result, 452);
    const Value packets = getJson(control, "/control/live/packets").get("packets");
    ASSERT_EQ(packets.count(), 1u);
    EXPECT_EQ(packets.at(0).get("name").string(), "login");
    EXPECT_EQ(packets.at(0).get("token").string(), "t");
    EXPECT_EQ(packets.at(0).get("result").int64Value(), 452);
    // Exit code 0 shows that stopping the program shut it down without error.
    EXPECT_EQ(program.stop(), 0);
}

// Refused with the program's usage and its own exit code, before it touches the
// data folder: a crash or a signal is no refusal.
TEST(TestbedProgramLive, RefusesABroadcastPortOutOfRange) {
    // The three ports are above 65535, negative, and a number with a trailing non-digit. The data
    // folder does not exist, so the refusal must come before the program touches it.
    for (const char* ports : {"--media-port 70000", "--scheduling-port -1", "--replay-port 65536x"}) {
        int status = 0;
        // The redirections send stderr into the captured output and stdout to /dev/null, so err
        // holds only the usage text.
        const std::string err =
            devicetest::run(std::string(TESTBED_PROGRAM " ") + ports + " --data /nonexistent 2>&1 >/dev/null", &status);
        // WIFEXITED rules out death by a signal, and the exit code must be exactly 2.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << ports << ": status " << status;
        EXPECT_TRUE(err.starts_with("usage: testbed")) << ports << ": " << err;
    }
}

}  // namespace
