// The request operations and the reply convention against a testbed server.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/AppServer.h"
#include "core/CommonHelper.h"
#include "core/HttpRequestManager.h"
#include "core/ServerReply.h"
#include "core/SharedManager.h"
#include "tests/core/ServerTestSupport.h"

namespace {

namespace http = platform::http;
using app::AppServerAPIBase;
using app::AppServerBase;
using app::CommonHelper;
using app::HttpRequestManager;
using app::ServerReply;
using platform::Value;
using servertest::NotificationLog;
using servertest::Outcome;
using servertest::OutcomeRef;
using servertest::waitFor;
using Kind = ServerReply::Kind;
using Op = ServerReply::Operation;

// One way of sending: which operation, to which endpoint.
struct Operation {
    // Matched by run(const char*) and printed on failures; a name starting with "manager" marks
    // the HttpRequestManager family.
    const char* name;
    // Testbed endpoint that the force and hold scripts target; three operations share ChangeHead.
    const char* endpoint;
    // Sends params and routes the reply into the shared Outcome through successInto and
    // failureInto.
    std::function<void(const Value& params, const OutcomeRef&)> send;
};

// The eight ways of sending, covering CommonHelper and HttpRequestManager with query, form and
// multipart bodies; each passes a time-out of 5, and the paths mix the plain base, the API base
// and Api segments under each.
std::vector<Operation> everyOperation() {
    auto ok = [](const OutcomeRef& o) { return servertest::successInto(o); };
    auto fail = [](const OutcomeRef& o) { return servertest::failureInto(o); };
    // Appends one four-byte file part named Head, which the form test expects as the last part.
    auto file = [](http::MultipartBody& form) { form.addData("Head", "head.png", "image/png", "\x89PNG"); };
    return {
        {"getJSON own query", "GetContacts",
         [=](const Value& p, const OutcomeRef& o) {
             http::Fields q;
             // Builds its own query from each parameter's text form instead of handing params to
             // getJSON.
             for (const auto& [k, v] : p.dictionaryRef()->items()) q.emplace_back(k, v.string());
             CommonHelper::getJSON(http::appendQuery(AppServerAPIBase() + "/GetContacts", q), 5, ok(o), fail(o));
         }},
        {"getJSON parameters", "StudentCheck",
         [=](const Value& p, const OutcomeRef& o) {
             CommonHelper::getJSON(AppServerAPIBase() + "/StudentCheck", 5, p, ok(o), fail(o));
         }},
        {"postData", "ChangeHead",
         [=](const Value& p, const OutcomeRef& o) {
             CommonHelper::postData(AppServerAPIBase() + "/ChangeHead", p, file, ok(o), fail(o));
         }},
        {"postData time-out", "ChangeHead",
         [=](const Value& p, const OutcomeRef& o) {
             CommonHelper::postData(AppServerAPIBase() + "/ChangeHead", p, 5, file, ok(o), fail(o));
         }},
        {"manager POST form", "Login",
         [=](const Value& p, const OutcomeRef& o) {
             HttpRequestManager().POST(AppServerBase() + "/Api/Login", p, 5, ok(o), fail(o));
         }},
        {"manager GET parameters", "ChangeDisplayName",
         [=](const Value& p, const OutcomeRef& o) {
             HttpRequestManager().GET(AppServerAPIBase() + "/ChangeDisplayName", p, 5, ok(o), fail(o));
         }},
        {"manager GET", "BuesnessPermissionList",
         [=](const Value&, const OutcomeRef& o) {
             // Takes no parameters, so the values test skips it.
             HttpRequestManager().GET(AppServerAPIBase() + "/Api/BuesnessPermissionList", 5, ok(o), fail(o));
         }},
        {"manager POST multipart", "ChangeHead",
         [=](const Value& p, const OutcomeRef& o) {
             HttpRequestManager().POST(AppServerAPIBase() + "/ChangeHead", p, 5, file, ok(o), fail(o));
         }},
    };
}

// Default sign-in fields for each run; the late-reply test also stores them as session values.
Value credentials() { return Value::dictionary({{"ValidationUsername", "teacher"}, {"ValidationPassword", "123456"}}); }

class ServerRequestsTest : public servertest::AppServerTest {
protected:
    // Checks the contract shared by every operation: the outcome finishes, with exactly one
    // completion, delivered on the main thread.
    OutcomeRef run(const Operation& op, const Value& params = credentials()) {
        auto o = std::make_shared<Outcome>();
        op.send(params, o);
        EXPECT_TRUE(waitFor([&] { return o->done(); })) << op.name;
        EXPECT_EQ(o->completions, 1) << op.name;
        EXPECT_TRUE(o->onMain) << op.name;
        return o;
    }
    // An unknown name records a failure and returns an empty Outcome so the caller can carry on.
    OutcomeRef run(const char* name) {
        for (const auto& op : everyOperation())
            if (std::string(op.name) == name) return run(op);
        ADD_FAILURE() << name;
        return std::make_shared<Outcome>();
    }
};

// ---- The reply convention ---------------------------------------------------------

TEST(ServerReplyTest, ReadsResultCodeAsAnInteger) {
    // handle reads ResultCode as an integer in any form, so text, unsigned and 200.9 all become
    // numbers; 200 is success and ignores Message, 10000 signs out and ignores it too, and any
    // other, null, missing or non-numeric code fails with Message, or with empty text when there
    // is none. A reply that is not a dictionary fails with code 0.
    struct Case {
        const char* what;
        Value reply;
        Kind kind;
        int code;
        const char* message;
    } cases[] = {
        {"200", Value::dictionary({{"ResultCode", 200}, {"Message", "ignored"}}), Kind::Success, 200, ""},
        {"200 as text", Value::dictionary({{"ResultCode", "200"}}), Kind::Success, 200, ""},
        {"10000", Value::dictionary({{"ResultCode", 10000u}, {"Message", "x"}}), Kind::SignedOut, 10000, ""},
        {"10000 as text", Value::dictionary({{"ResultCode", " 10000"}}), Kind::SignedOut, 10000, ""},
        {"500 with Message", Value::dictionary({{"ResultCode", 500}, {"Message", "密码错误"}}), Kind::Failure, 500,
         "密码错误"},
        {"500 without Message", Value::dictionary({{"ResultCode", 500}}), Kind::Failure, 500, ""},
        {"null code", Value::dictionary({{"ResultCode", Value::null()}, {"Message", "m"}}), Kind::Failure, 0, "m"},
        {"no code", Value::dictionary(), Kind::Failure, 0, ""},
        {"text not a number", Value::dictionary({{"ResultCode", "ok"}}), Kind::Failure, 0, ""},
        {"200.9 truncates", Value::dictionary({{"ResultCode", 200.9}}), Kind::Success, 200, ""},
        {"a list", Value::array({200}), Kind::Failure, 0, ""},
        {"absent", Value(), Kind::Failure, 0, ""},
    };
    for (const auto& c : cases) {
        // A new log per row counts only that row's sign-out, which must be one notification
        // carrying the integer 1.
        NotificationLog signOut(app::LoginViewControllerLogoutNotification);
        const auto out = ServerReply::handle(c.reply);
        EXPECT_EQ(out.kind, c.kind) << c.what;
        EXPECT_EQ(out.code, c.code) << c.what;
        EXPECT_EQ(out.message, c.message) << c.what;
        if (c.kind == Kind::SignedOut) {
            ASSERT_EQ(signOut.objects().size(), 1u) << c.what;
            EXPECT_TRUE(signOut.objects()[0].isInteger());
            EXPECT_EQ(signOut.objects()[0].int64Value(), 1);
        } else {
            EXPECT_TRUE(signOut.objects().empty()) << c.what;
        }
    }
}

TEST(ServerReplyTest, TransportTextsNameTheOperationAndTheCode) {
    // Builds an error in the platform's HTTP error domain, varying only the code.
    auto error = [](int code) {
        app::RequestError e;
        e.domain = std::string(http::kErrorDomain);
        e.code = code;
        e.description = "x";
        return e;
    };
    // -1001 gives the operation's time-out text; any other code gives its failure text, a newline
    // and the code, as -1004, 3840 and -1016 show.
    struct Case {
        Op op;
        int code;
        const char* text;
    } cases[] = {
        {Op::Login, -1001, "登录超时.请再试。"},
        {Op::Operate, -1001, "操作超时.请再试。"},
        {Op::RequestData, -1001, "请求数据超时.请再试。"},
        {Op::Login, -1004, "很抱歉，登录失败。\n错误码：-1004"},
        {Op::Operate, 3840, "很抱歉，操作失败。\n错误码：3840"},
        {Op::RequestData, -1016, "很抱歉，请求数据失败。\n错误码：-1016"},
    };
    for (const auto& c : cases) EXPECT_EQ(ServerReply::transportFailureText(c.op, error(c.code)), c.text) << c.code;
}

TEST(ServerAddressTest, BaseAddressesComeFromSettings) {
    // Unset, the base is loopback on port 9004; a host alone gets 9004, and an out-of-range port
    // 99999 is replaced by it; bare IPv6 is bracketed; a full URL keeps its scheme and port and
    // loses the trailing slash; the scheme setting ignores case, and a value other than https,
    // such as ftp, falls back to http.
    struct Case {
        const char* server;  // nullptr: unset
        const char* scheme;
        const char* base;
    } cases[] = {
        {nullptr, nullptr, "http://127.0.0.1:9004"},
        {"school.example", nullptr, "http://school.example:9004"},
        {"10.0.0.1:8080", nullptr, "http://10.0.0.1:8080"},
        {"school.example", "HTTPS", "https://school.example:9004"},
        {"school.example:99999", nullptr, "http://school.example:9004"},
        {"[::1]:81", nullptr, "http://[::1]:81"},
        {"::1", nullptr, "http://[::1]:9004"},
        {"https://school.example:443/", nullptr, "https://school.example:443"},
        {"school.example", "ftp", "http://school.example:9004"},
    };
    for (const auto& c : cases) {
        // A new sandbox per row discards the previous row's settings.
        TempSandbox sandbox;
        if (c.server) platform::settings::set("AppServer", c.server);
        if (c.scheme) platform::settings::set("AppServerScheme", c.scheme);
        EXPECT_EQ(AppServerBase(), c.base) << (c.server ? c.server : "(unset)");
        // In each row the API base is the base with "/API" appended.
        EXPECT_EQ(AppServerAPIBase(), std::string(c.base) + "/API");
    }
}

TEST(CheckResultCodeTest, RefusesAndAnnouncesOnlyACodeOtherThan200) {
    // checkResultCode refuses only a dictionary whose ResultCode reads as a number other than 200,
    // text "500" and 10000 included; a null or missing code, a list or an absent reply all pass.
    struct Case {
        Value reply;
        bool answer;
    } cases[] = {
        {Value::dictionary({{"ResultCode", 200}}), true},
        {Value::dictionary({{"ResultCode", Value::null()}}), true},
        {Value::dictionary({{"Message", "m"}}), true},
        {Value::array({Value::dictionary({{"ResultCode", 500}})}), true},
        {Value(), true},
        {Value::dictionary({{"ResultCode", 500}}), false},
        {Value::dictionary({{"ResultCode", 10000}}), false},
        {Value::dictionary({{"ResultCode", "500"}}), false},
    };
    for (const auto& c : cases) {
        NotificationLog log(app::JSONResultCodeErrorNotification);
        EXPECT_EQ(HttpRequestManager::checkResultCode(c.reply), c.answer) << c.reply.description();
        if (c.answer) {
            EXPECT_TRUE(log.objects().empty());
        } else {
            // Each refusal posts one notification whose object is the ResultCode value as stored
            // in the reply.
            ASSERT_EQ(log.objects().size(), 1u);
            EXPECT_EQ(log.objects()[0], c.reply.get("ResultCode"));
        }
    }
}

// ---- Over the wire ---------------------------------------------------------------------

TEST_F(ServerRequestsTest, SignInNoLongerValidFromAnyEndpointSignsOut) {
    // Every operation, whatever its family or body form, hands a 10000 reply to its success path;
    // handle then runs neither block and posts one sign-out carrying 1.
    for (const auto& op : everyOperation()) {
        server_->forceResultCode(op.endpoint, 10000, "登录信息已失效");
        NotificationLog signOut(app::LoginViewControllerLogoutNotification);
        auto o = run(op);
        ASSERT_TRUE(o->succeeded) << op.name << ": " << o->error.description;
        int handled = 0;
        const Kind kind = ServerReply::handle(
            o->reply, [&](const Value&) { ++handled; }, [&](const std::string&) { ++handled; });
        EXPECT_EQ(kind, Kind::SignedOut) << op.name;
        EXPECT_EQ(handled, 0) << op.name;
        ASSERT_EQ(signOut.objects().size(), 1u) << op.name;
        EXPECT_EQ(signOut.objects()[0], Value(1)) << op.name;
    }
    // Drops the forced replies set in the loop.
    server_->clearScripts();
}

TEST_F(ServerRequestsTest, RepliesThatArriveAfterTheirSessionSignedOutRunNothing) {
    // Each operation with its endpoint's reply, and one with a transport failure.
    std::vector<std::pair<Operation, testbed::Script>> rows;
    for (const auto& op : everyOperation()) rows.emplace_back(op, testbed::Script{});
    testbed::Script failing;
    failing.httpStatus = 500;
    // The extra row resends with the first operation under an HTTP 500 script, so a late transport
    // failure is checked too.
    rows.emplace_back(everyOperation().front(), failing);
    for (const auto& [op, reply] : rows) {
        SCOPED_TRACE(std::string(op.name) + (reply.httpStatus ? ", failing" : ""));
        // Each row starts signed in, with the credentials as the session's values.
        app::SharedManager::manager().setValues(credentials().mutableCopy());
        // Sent while signed in; its reply is held until the sign-out is done.
        server_->forceHold(op.endpoint, reply);
        auto late = std::make_shared<Outcome>();
        op.send(credentials(), late);
        // One held request proves the send reached the server before the session is cleared, so
        // the sign-out happens while it is in flight.
        ASSERT_TRUE(waitFor([&] { return server_->heldCount() == 1; }));
        app::SharedManager::manager().clearSession();
        // The next session's requests are answered as ever.
        auto next = std::make_shared<Outcome>();
        op.send(credentials(), next);
        ASSERT_TRUE(waitFor([&] { return next->done(); }));
        // Release happens only after the next session's reply arrived; inFlight reaching 0 shows
        // the held reply was processed, so a zero completion count means it was dropped rather
        // than still pending.
        server_->releaseHeld();
        ASSERT_TRUE(waitFor([] { return http::inFlight() == 0; }));
        EXPECT_EQ(late->completions, 0);
        EXPECT_EQ(next->completions, 1);
    }
}

TEST_F(ServerRequestsTest, FailureWithoutMessageShowsAnEmptyTextAndNothingElse) {
    // A 500 without Message still runs the failure block once with empty text, with no success
    // call and no sign-out.
    server_->forceResultCode("Login", 500);
    NotificationLog signOut(app::LoginViewControllerLogoutNotification);
    auto o = run("manager POST form");
    ASSERT_TRUE(o->succeeded);
    // The Message entry tests false, so the empty text shown below does not come from the server.
    EXPECT_FALSE(o->reply.get("Message"));
    std::vector<std::string> shown;
    int succeeded = 0;
    EXPECT_EQ(ServerReply::handle(
                  o->reply, [&](const Value&) { ++succeeded; }, [&](const std::string& m) { shown.push_back(m); }),
              Kind::Failure);
    EXPECT_EQ(shown, std::vector<std::string>{""});
    EXPECT_EQ(succeeded, 0);
    EXPECT_TRUE(signOut.objects().empty());
}

TEST_F(ServerRequestsTest, StalledEndpointTimesOutWithTheTimeOutText) {
    // The endpoint stalls for 10 while the request allows 0.3, so the time-out code arrives well
    // inside the 5 that waitFor allows.
    server_->forceDelay("Login", 10);
    auto o = std::make_shared<Outcome>();
    HttpRequestManager().POST(AppServerBase() + "/Api/Login", credentials(), 0.3, servertest::successInto(o),
                              servertest::failureInto(o));
    ASSERT_TRUE(waitFor([&] { return o->done(); }, 5));
    ASSERT_FALSE(o->succeeded);
    EXPECT_EQ(o->error.code, http::kTimedOut);
    EXPECT_EQ(ServerReply::transportFailureText(Op::Login, o->error), "登录超时.请再试。");
}

TEST_F(ServerRequestsTest, RefusedConnectionShowsTheFailureTextWithItsCode) {
    // Pointing the server setting at a closed port makes both families fail to connect, and
    // kCannotConnectToHost then shows as -1004 in the failure text.
    platform::settings::set("AppServer", "127.0.0.1:" + std::to_string(servertest::closedPort()));
    for (const char* name : {"manager POST form", "getJSON parameters"}) {
        auto o = run(name);
        ASSERT_FALSE(o->succeeded) << name;
        EXPECT_EQ(o->error.code, http::kCannotConnectToHost) << name;
        EXPECT_EQ(ServerReply::transportFailureText(Op::Login, o->error), "很抱歉，登录失败。\n错误码：-1004");
    }
}

TEST_F(ServerRequestsTest, EachFamilyAcceptsItsOwnReplyTypes) {
    const char* types[] = {"application/json", "text/json; charset=utf-8",
                           "text/javascript",  "application/x-javascript",
                           "text/html",        "text/plain"};
    for (const auto& op : everyOperation()) {
        // Any operation whose name does not start with "manager" goes through CommonHelper.
        const bool commonHelper = std::string(op.name).rfind("manager", 0) != 0;
        for (std::size_t i = 0; i < std::size(types); ++i) {
            server_->forceContentType(op.endpoint, types[i]);
            auto o = run(op);
            // The first three types suit both families, application/x-javascript suits only
            // CommonHelper, and text/html and text/plain suit neither, failing with
            // kUnacceptableContentType.
            const bool accepted = i < 3 || (i == 3 && commonHelper);
            EXPECT_EQ(o->succeeded, accepted) << op.name << " " << types[i];
            if (!accepted) {
                EXPECT_EQ(o->error.code, http::kUnacceptableContentType) << op.name << " " << types[i];
            }
        }
    }
}

TEST_F(ServerRequestsTest, ValuesArriveUnchanged) {
    // The values mix characters that query, form and multipart encodings treat specially,
    // non-ASCII text and spaces only, so any missed or doubled escaping changes the field the
    // server sees.
    const std::string values[] = {"a&b=c 中", "p#w+d%20?/=&", "  "};
    for (const auto& op : everyOperation()) {
        if (std::string(op.name) == "manager GET") continue;  // sends no values
        for (const auto& value : values) {
            // Cleared per value so the one recorded request belongs to this run.
            server_->clearRequests();
            auto params = Value::dictionary({{"ValidationUsername", "teacher"}, {"ValidationPassword", value}});
            run(op, params);
            const auto got = server_->requests(op.endpoint);
            ASSERT_EQ(got.size(), 1u) << op.name;
            EXPECT_EQ(got[0].field("ValidationPassword"), value) << op.name;
            EXPECT_EQ(got[0].field("ValidationUsername"), "teacher") << op.name;
        }
    }
}

TEST_F(ServerRequestsTest, RequestFormsMatchTheirOperation) {
    // Mixed kinds show how parameters are flattened: unsigned and double turn into text, true into
    // 1, null into an empty field and a list into repeated IDs[] entries, listed below in key
    // order.
    auto params = Value::dictionary({{"UserID", 42u},
                                     {"Rate", 1.5},
                                     {"On", true},
                                     {"Gone", Value::null()},
                                     {"IDs", Value::array({1, 2})},
                                     {"Name", "王"}});
    struct Case {
        const char* op;
        const char* method;
        const char* contentTypePrefix;
    } cases[] = {
        {"getJSON parameters", "GET", ""},
        {"manager GET parameters", "GET", ""},
        {"manager POST form", "POST", "application/x-www-form-urlencoded"},
        {"postData", "POST", "multipart/form-data; boundary="},
        {"manager POST multipart", "POST", "multipart/form-data; boundary="},
    };
    for (const auto& c : cases) {
        server_->clearRequests();
        // Only the operation named by the row is run, so exactly one request is recorded.
        for (const auto& op : everyOperation())
            if (std::string(op.name) == c.op) run(op, params);
        const auto got = server_->requests();
        ASSERT_EQ(got.size(), 1u) << c.op;
        const auto& r = got[0];
        EXPECT_EQ(r.method, c.method) << c.op;
        EXPECT_EQ(r.contentType.rfind(c.contentTypePrefix, 0), 0u) << c.op << ": " << r.contentType;
        testbed::FieldList fields;
        // Multipart requests carry fields as parts, and only parts without a file name count as
        // fields.
        if (!r.parts.empty()) {
            for (const auto& p : r.parts)
                if (p.fileName.empty()) fields.emplace_back(p.name, p.value);
            // The parameters first, then the file the block appended.
            EXPECT_EQ(r.parts.back().name, "Head") << c.op;
            EXPECT_EQ(r.parts.back().fileName, "head.png") << c.op;
            EXPECT_EQ(r.parts.back().contentType, "image/png") << c.op;
            EXPECT_EQ(r.parts.back().size, 4u) << c.op;
        } else {
            // GET carries its fields in the query, form POST in its body.
            fields = r.method == "GET" ? r.queryFields : r.formFields;
        }
        const testbed::FieldList expected = {{"Gone", ""}, {"IDs[]", "1"},  {"IDs[]", "2"},  {"Name", "王"},
                                             {"On", "1"},  {"Rate", "1.5"}, {"UserID", "42"}};
        EXPECT_EQ(fields, expected) << c.op;
    }
}

TEST_F(ServerRequestsTest, MalformedRepliesEndInTheirErrorTexts) {
    // Bodies that are not a JSON object or list, or are cut short, fail in transport with
    // kNotJson, whose failure text ends in 3840; a list, an empty body and {} reach the success
    // block, yet handle calls them failures.
    struct Case {
        const char* body;
        int transportCode;  // 0: the success block runs
        Kind kind;
        const char* message;
    } cases[] = {
        {"<html>oops</html>", http::kNotJson, Kind::Failure, ""},
        {"42", http::kNotJson, Kind::Failure, ""},
        {"\"text\"", http::kNotJson, Kind::Failure, ""},
        {"{\"ResultCode\":200", http::kNotJson, Kind::Failure, ""},
        {"[1,2]", 0, Kind::Failure, ""},
        {"", 0, Kind::Failure, ""},
        {"{}", 0, Kind::Failure, ""},
        {"{\"ResultCode\":\"200\",\"Users\":[]}", 0, Kind::Success, ""},
        {"{\"ResultCode\":\"10000\"}", 0, Kind::SignedOut, ""},
        {"{\"ResultCode\":null,\"Message\":\"m\"}", 0, Kind::Failure, "m"},
        {"{\"ResultCode\":[200],\"Message\":7}", 0, Kind::Failure, "7"},
    };
    // Text codes still classify, a code held in a list fails, and a numeric Message 7 is shown as
    // the text "7".
    for (const auto& c : cases) {
        for (const char* op : {"getJSON parameters", "manager POST form"}) {
            // The first letter picks the endpoint: g for the getJSON operation's StudentCheck,
            // otherwise Login.
            server_->forceBody(op[0] == 'g' ? "StudentCheck" : "Login", c.body, "application/json");
            NotificationLog signOut(app::LoginViewControllerLogoutNotification);
            auto o = run(op);
            if (c.transportCode) {
                ASSERT_FALSE(o->succeeded) << c.body;
                EXPECT_EQ(o->error.code, c.transportCode) << c.body;
                EXPECT_EQ(ServerReply::transportFailureText(Op::RequestData, o->error),
                          "很抱歉，请求数据失败。\n错误码：3840");
                continue;
            }
            ASSERT_TRUE(o->succeeded) << c.body << ": " << o->error.description;
            const auto out = ServerReply::handle(o->reply);
            EXPECT_EQ(out.kind, c.kind) << c.body;
            EXPECT_EQ(out.message, c.message) << c.body;
            EXPECT_EQ(signOut.objects().size(), c.kind == Kind::SignedOut ? 1u : 0u) << c.body;
        }
    }
}

TEST_F(ServerRequestsTest, RepliesParseIntoChangeableContainers) {
    // Parsed replies are changeable at every depth, so callers can edit the reply, its Users list
    // and each user in place.
    server_->forceBody("StudentCheck", R"({"ResultCode":200,"Users":[{"UserID":1}]})", "text/json");
    auto o = run("getJSON parameters");
    ASSERT_TRUE(o->succeeded);
    EXPECT_TRUE(o->reply.isChangeable());
    EXPECT_TRUE(o->reply.get("Users").isChangeable());
    EXPECT_TRUE(o->reply.get("Users").at(0).isChangeable());
}

TEST_F(ServerRequestsTest, BadHttpStatusAndDroppedConnectionFail) {
    // HTTP 500 is reported as kBadServerResponse; a dropped connection gives only some negative
    // platform code, which is all the test pins.
    server_->forceHttpStatus("Login", 500);
    auto o = run("manager POST form");
    EXPECT_EQ(o->error.code, http::kBadServerResponse);
    server_->forceDrop("Login");
    o = run("manager POST form");
    EXPECT_FALSE(o->succeeded);
    EXPECT_LT(o->error.code, 0);
}

// Blocks hold their screen: it must never be released off the main thread.
struct Screen {
    // Counter bumped by a Screen destroyed off the main thread.
    std::atomic<int>* diedOffMain;
    ~Screen() {
        if (!platform::dispatch::isMainThread()) ++*diedOffMain;
    }
};

TEST_F(ServerRequestsTest, ManyInFlightAllCompleteOnMainAndReleaseTheirBlocksThere) {
    constexpr int kRequests = 60;
    // Static so the pointer in every Screen stays valid however long a block lives; reset so
    // repeated runs start from zero.
    static std::atomic<int> diedOffMain{0};
    diedOffMain = 0;
    std::vector<OutcomeRef> outcomes;
    for (int i = 0; i < kRequests; ++i) {
        auto o = std::make_shared<Outcome>();
        outcomes.push_back(o);
        // Both lambdas capture the same Screen, so its destructor runs wherever the last lambda
        // copy is released.
        auto screen = std::make_shared<Screen>(Screen{&diedOffMain});
        auto ok = servertest::successInto(o);
        auto fail = servertest::failureInto(o);
        CommonHelper::getJSON(
            AppServerAPIBase() + "/Api/BuesnessPermissionList", 10,
            Value::dictionary({{"VerifyUsername", ""}, {"VerifyPassword", ""}}),
            [ok, screen](const Value& v) { ok(v); }, [fail, screen](const app::RequestError& e) { fail(e); });
    }
    ASSERT_TRUE(waitFor([&] {
        for (const auto& o : outcomes)
            if (!o->done()) return false;
        return true;
    }));
    // Drains the main queue so blocks released by queued tasks are destroyed before the counter is
    // read.
    platform::dispatch::drainMain();
    for (const auto& o : outcomes) {
        EXPECT_TRUE(o->succeeded) << o->error.description;
        EXPECT_EQ(o->completions, 1);
        EXPECT_TRUE(o->onMain);
        // Each of the sixty replies must classify as success.
        EXPECT_EQ(ServerReply::classify(o->reply).kind, Kind::Success);
    }
    EXPECT_EQ(diedOffMain.load(), 0);
}

}  // namespace
