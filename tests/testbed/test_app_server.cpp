// The testbed's application server, driven over loopback through the platform's
// HTTP client.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/http/Http.h"
#include "testbed/AppServer.h"
#include "testbed/ChatServer.h"
#include "testbed/ControlServer.h"
#include "testbed/EndpointGroup.h"
#include "testbed/Images.h"
#include "testbed/School.h"
#include "tests/testbed/TestbedProcess.h"

namespace http = platform::http;
using platform::Value;
using namespace std::chrono_literals;

namespace {

// Keeps the raw response next to its body parsed as JSON; code() and message() read the ResultCode
// and Message fields that every endpoint answers with.
struct Reply {
    http::Response resp;
    Value json;
    int code() const { return int(json.get("ResultCode").int64Value()); }
    std::string message() const { return json.get("Message").string(); }
};

// Turns the callback-based http::send into a blocking call. The completion fulfils a promise held
// through a shared_ptr, and the lambda's copy keeps that promise alive even after fetch has given
// up waiting.
Reply fetch(http::Request r) {
    auto done = std::make_shared<std::promise<http::Response>>();
    auto future = done->get_future();
    r.completion = [done](const http::Response& resp) { done->set_value(resp); };
    r.completionQueue = nullptr;  // this thread waits; the main loop does not run
    // A request still at 60 seconds drops to 5, so a stalled server fails well inside the
    // 10-second wait below; a timeout the caller set stays as it is.
    if (r.timeout == 60) r.timeout = 5;
    http::send(std::move(r));
    if (future.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "no completion";
        return {};
    }
    Reply out{future.get(), {}};
    // Parse errors are not reported here; a test that needs them parses the body again with an
    // http::Error.
    out.json = http::parseJsonBody(out.resp.body, nullptr);
    return out;
}

std::string makeTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "testbed-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place; an empty string tells SetUp that it failed.
    return mkdtemp(tmpl.data()) ? tmpl : std::string();
}

class AppServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = makeTempDir();
        ASSERT_FALSE(dir_.empty());
        startServer();
    }

    void TearDown() override {
        // remove_all also deletes the school database the server wrote into dir_.
        http::shutdown();  // drop kept-alive connections before the server goes
        app_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Port 0 lets the system pick a free port. base_ is refreshed because a restart binds a new
    // port. The chat host and port are arbitrary values that the login reply must echo back.
    void startServer() {
        testbed::AppServer::Options o;
        o.dataDir = dir_;
        o.log = false;
        o.chatHost = "127.0.0.9";
        o.chatPort = 7777;
        app_ = std::make_unique<testbed::AppServer>(o);
        ASSERT_GT(app_->start(0), 0) << app_->error();
        base_ = app_->baseUrl();
    }

    Reply get(std::string_view path, const http::Fields& query, double timeout = 5) {
        http::Request r;
        r.url = http::makeUrl(base_, path, query);
        r.timeout = timeout;
        return fetch(std::move(r));
    }

    Reply post(std::string_view path, const http::Fields& form, double timeout = 5) {
        http::Request r;
        r.url = http::makeUrl(base_, path);
        r.timeout = timeout;
        http::setFormBody(r, form);
        return fetch(std::move(r));
    }

    Reply login(const std::string& name, const std::string& password) {
        // Client and UUID are fixed device fields sent along with the credentials.
        return post("Api/Login", {{"ValidationUsername", name},
                                  {"ValidationPassword", password},
                                  {"Client", "iOS;app;1.0;(null);1;2"},
                                  {"UUID", "uuid"}});
    }

    static http::Fields creds(const std::string& name, const std::string& password) {
        return {{"ValidationUsername", name}, {"ValidationPassword", password}};
    }

    std::string dir_;
    std::unique_ptr<testbed::AppServer> app_;
    std::string base_;
};

TEST_F(AppServerTest, SignInHandsOutTheSessionOrAChineseRefusal) {
    auto ok = login("teacher", "123456");
    ASSERT_EQ(ok.code(), 200) << ok.resp.body;
    EXPECT_EQ(ok.resp.mimeType(), "application/json");
    EXPECT_EQ(ok.json.get("Profile").get("UserID").int64Value(), 1001);
    EXPECT_EQ(ok.json.get("Profile").get("HeadURL").string(), "/Upload/Head/1001.png");
    const Value chat = ok.json.get("ChatServer");
    EXPECT_EQ(chat.get("Host").string(), "127.0.0.9");
    EXPECT_EQ(chat.get("Port").int64Value(), 7777);
    // The chat token in the reply has to map back to user 1001 on the server side.
    EXPECT_EQ(app_->chatTokenUser(chat.get("Token").string()), 1001);
    // Groups 11 (role 2) and 90 (role 1), with their roster ids.
    const Value groups = ok.json.get("UserGroups");
    ASSERT_EQ(groups.count(), 2u);
    EXPECT_EQ(groups.at(0).get("UserGroupID").int64Value(), 11);
    EXPECT_EQ(groups.at(0).get("UserGroupRoleID").int64Value(), 2);
    EXPECT_EQ(ok.json.get("RosterIDs").count(), 2u);
    EXPECT_TRUE(ok.json.get("Permissions").isArray());

    EXPECT_EQ(login("13800000001", "123456").code(), 200) << "mobile number as the name";
    // Each case differs from the valid login by one detail: a short password, a trailing space, a
    // capitalised name, an unknown or empty name, or an empty password.
    struct Case {
        std::string name, password;
    } refused[] = {{"teacher", "12345"}, {"teacher", "123456 "}, {"Teacher", "123456"},
                   {"nobody", "123456"}, {"", "123456"},         {"teacher", ""}};
    for (const auto& c : refused) {
        auto r = login(c.name, c.password);
        EXPECT_NE(r.code(), 200) << c.name << "/" << c.password;
        // 10000 is the code the other tests treat as signed out, so a wrong password must not look
        // like that state.
        EXPECT_NE(r.code(), 10000);
        EXPECT_TRUE(r.message().find("密码") != std::string::npos) << r.message();
    }
}

TEST_F(AppServerTest, AChangedPasswordMakesTheOldOneAnswer10000) {
    // The new password holds &, #, +, a space and non-ASCII text, so query encoding and decoding
    // are exercised on the way to the server.
    const std::string fresh = "n&#+w 中";
    auto mismatch = get("API/ChangePassword", {{"ValidationUsername", "parent"},
                                               {"ValidationPassword", "123456"},
                                               {"NewPassword", fresh},
                                               {"NewPasswordConfirm", fresh + "x"}});
    EXPECT_EQ(mismatch.code(), 300);
    EXPECT_EQ(mismatch.message(), "两次输入的密码不一致");

    auto changed = get("API/ChangePassword", {{"ValidationUsername", "parent"},
                                              {"ValidationPassword", "123456"},
                                              {"NewPassword", fresh},
                                              {"NewPasswordConfirm", fresh}});
    ASSERT_EQ(changed.code(), 200) << changed.resp.body;

    // After the change, the old password gets 10000 from both a GET and a POST endpoint, and login
    // refuses it.
    EXPECT_EQ(get("API/GetContacts", creds("parent", "123456")).code(), 10000);
    EXPECT_EQ(post("Api/GetUserInfoBaseList",
                   {{"ValidationUsername", "parent"}, {"ValidationPassword", "123456"}, {"UserIDs", "1001"}})
                  .code(),
              10000);
    EXPECT_NE(login("parent", "123456").code(), 200);
    EXPECT_EQ(get("API/GetContacts", creds("parent", fresh)).code(), 200);

    // Kept across a restart, and never stored in clear.
    app_->stop();
    startServer();
    EXPECT_EQ(login("parent", fresh).code(), 200);
    app_->stop();
    // Needs sqlite3 on PATH. The dump is searched as plain text, and the server is stopped first
    // so the file has no writer while it is read.
    FILE* p = popen(("sqlite3 '" + dir_ + "/school.sqlite' .dump").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string dump;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) dump.append(buf, n);
    ASSERT_EQ(pclose(p), 0);
    // Confirms the dump really holds account rows, so the absence checks below cannot pass on an
    // empty dump.
    EXPECT_NE(dump.find("INSERT INTO accounts"), std::string::npos);
    EXPECT_EQ(dump.find("admin888"), std::string::npos);
    EXPECT_EQ(dump.find(fresh), std::string::npos);
}

TEST_F(AppServerTest, ChangeHeadStoresTheUploadAndServesIt) {
    const std::string png = testbed::images::avatarPng(20, 1, 2, 3);
    auto upload = [&](const std::string& bytes) {
        http::MultipartBody body;
        body.addField("ValidationUsername", "teacher");
        body.addField("ValidationPassword", "123456");
        // The part's file name climbs with ../../, yet the stored name comes from the user: the
        // URL checked below is 1001_1.png.
        body.addData("head", "../../etc/head.png", "image/png", bytes);
        http::Request r;
        r.url = http::makeUrl(base_, "API/ChangeHead");
        http::setMultipartBody(r, body);
        return fetch(std::move(r));
    };
    auto ok = upload(png);
    ASSERT_EQ(ok.code(), 200) << ok.resp.body;
    const std::string url = ok.json.get("HeadURL").string();
    EXPECT_EQ(url, "/Upload/Head/1001_1.png");

    // The app prefixes the base with "/" as well: "//Upload/..." must serve too.
    http::Request r;
    r.url = base_ + "/" + url;
    auto file = fetch(std::move(r));
    ASSERT_TRUE(file.resp.ok()) << file.resp.error.description;
    EXPECT_EQ(file.resp.body, png);
    EXPECT_EQ(file.resp.mimeType(), "image/png");
    EXPECT_EQ(login("teacher", "123456").json.get("Profile").get("HeadURL").string(), url);

    // requests() keeps the multipart parts in their sent order, with each part's size and content
    // type.
    const auto seen = app_->requests("ChangeHead");
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].parts.size(), 3u);
    EXPECT_EQ(seen[0].parts[0].name, "ValidationUsername");
    EXPECT_EQ(seen[0].parts[2].name, "head");
    EXPECT_EQ(seen[0].parts[2].size, png.size());
    EXPECT_EQ(seen[0].parts[2].contentType, "image/png");

    // Bytes that are not a PNG are refused with 300.
    EXPECT_EQ(upload("not a picture").code(), 300);
    // Only stored heads are served: a path climbing out of the folder, the database's own name,
    // and a never-uploaded file each answer 404.
    for (const char* bad : {"/Upload/Head/../school.sqlite", "/Upload/Head/school.sqlite", "/Upload/Head/x.png"}) {
        http::Request b;
        b.url = base_ + bad;
        EXPECT_EQ(fetch(std::move(b)).resp.status, 404) << bad;
    }
}

TEST_F(AppServerTest, ScriptedFailuresReachTheClientAsDesigned) {
    // The JSON types the client accepts; the forced type below is not among them, so the client
    // rejects the reply before parsing it.
    const std::vector<std::string> three{"application/json", "text/json", "text/javascript"};

    // A forced code covers one reply only and sends no Message field.
    app_->forceResultCode("login", 10000);
    auto signedOut = login("teacher", "123456");
    EXPECT_EQ(signedOut.code(), 10000);
    EXPECT_TRUE(signedOut.json.get("Message").isAbsent());
    EXPECT_EQ(login("teacher", "123456").code(), 200) << "only the next reply";

    app_->forceResultCode("*", 500);
    EXPECT_EQ(get("API/GetContacts", creds("teacher", "123456")).code(), 500);

    // The 3-second delay outlasts the 0.3-second client timeout, so the client reports kTimedOut.
    app_->forceDelay("GetContacts", 3);
    auto slow = get("API/GetContacts", creds("teacher", "123456"), 0.3);
    EXPECT_EQ(slow.resp.error.code, http::kTimedOut);

    app_->forceContentType("Login", "application/x-javascript");
    http::Request typed;
    typed.url = http::makeUrl(base_, "Api/Login");
    http::setFormBody(typed, creds("teacher", "123456"));
    typed.acceptableContentTypes = three;
    EXPECT_EQ(fetch(typed).resp.error.code, http::kUnacceptableContentType);

    // The body is HTML labelled as JSON, so only parsing it with an Error reveals kNotJson.
    app_->forceBody("Login", "<html>维护中</html>", "application/json");
    auto html = login("teacher", "123456");
    http::Error err;
    http::parseJsonBody(html.resp.body, &err);
    EXPECT_EQ(err.code, http::kNotJson);

    app_->forceDrop("Login");
    EXPECT_EQ(login("teacher", "123456").resp.error.code, http::kNetworkConnectionLost);

    app_->forceHttpStatus("Login", 500);
    EXPECT_EQ(login("teacher", "123456").resp.error.code, http::kBadServerResponse);

    // A scripted code replaces the endpoint's work: the password stays.
    testbed::Script twice;
    twice.resultCode = 300;
    twice.message = "系统维护";
    twice.times = 2;
    app_->script("ChangePassword", twice);
    const http::Fields change{{"ValidationUsername", "teacher"},
                              {"ValidationPassword", "123456"},
                              {"NewPassword", "abcdef"},
                              {"NewPasswordConfirm", "abcdef"}};
    EXPECT_EQ(get("API/ChangePassword", change).message(), "系统维护");
    EXPECT_EQ(get("API/ChangePassword", change).message(), "系统维护");
    EXPECT_EQ(login("teacher", "123456").code(), 200);
}

TEST_F(AppServerTest, TheRequestLogKeepsValuesAndMasksPasswordsWhenShown) {
    const std::string tricky = "a&b=c 中";
    // Capture starts before the logging server is made, so its whole log is seen; the fixture's
    // quiet server is dropped and replaced.
    testing::internal::CaptureStderr();
    app_.reset();
    testbed::AppServer::Options o;
    o.dataDir = dir_;
    o.log = true;
    app_ = std::make_unique<testbed::AppServer>(o);
    ASSERT_GT(app_->start(0), 0);
    base_ = app_->baseUrl();
    auto r =
        get("API/GetContacts", {{"ValidationUsername", "teacher"}, {"ValidationPassword", "123456"}, {"Note", tricky}});
    EXPECT_EQ(r.code(), 200);
    EXPECT_EQ(login("admin", "admin888").code(), 200);
    // Connections are closed and the server stopped before the capture is read, so the log is
    // complete when it is searched.
    http::shutdown();
    app_->stop();
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("GetContacts"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("123456"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("admin888"), std::string::npos) << logged;

    // The in-memory record keeps real values, the password included. Only masked() replaces the
    // password with six asterisks; the Note containing &, = and non-ASCII survives unchanged in
    // both views.
    const auto seen = app_->requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].field("Note"), tricky);
    EXPECT_EQ(seen[0].field("ValidationPassword"), "123456");
    EXPECT_EQ(seen[0].resultCode, 200);
    const auto masked = seen[0].masked();
    EXPECT_EQ(masked.field("ValidationPassword"), "******");
    EXPECT_EQ(masked.field("Note"), tricky);
    // The masked raw query must not carry the password either.
    EXPECT_EQ(masked.query.find("123456"), std::string::npos);
    EXPECT_EQ(seen[1].masked().field("ValidationPassword"), "******");
}

TEST_F(AppServerTest, TheControlPortDrivesAnAttachedChatServer) {
    testbed::ControlServer control(*app_);
    const int port = control.start(0);
    ASSERT_GT(port, 0);
    auto controlCall = [&](std::string path, std::string body) {
        http::Request r;
        r.url = "http://127.0.0.1:" + std::to_string(port) + path;
        if (!body.empty()) {
            r.method = http::Method::Post;
            r.body = std::move(body);
            r.contentType = "application/json";
        }
        return fetch(std::move(r));
    };
    // Without a chat server the chat controls say so.
    EXPECT_EQ(controlCall("/control/chat/received", "").resp.status, 404);

    testbed::ChatServer chat(testbed::ChatServer::Options{});
    ASSERT_GT(chat.start(0), 0);
    control.attachChat(&chat);

    // Content with &, < and non-ASCII must be stored exactly as sent, and the id in the reply is
    // the stored message's id.
    auto added = controlCall("/control/chat/message", R"({"from":8,"to":7,"type":0,"content":"家长好 & <b>"})");
    ASSERT_EQ(added.resp.status, 200);
    const auto stored = chat.privateMessages(7, 8);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, added.json.get("id").int64Value());
    EXPECT_EQ(stored[0].content, "家长好 & <b>");

    struct Case {
        const char* path;
        const char* body;
        int status;
    };
    // Each accepted body sits next to a rejected twin: result without command, a non-bool answer,
    // an unknown malformed kind, hex with an odd length or non-hex digits, and an unsupported
    // message type; each rejected one answers 400.
    const Case cases[] = {
        {"/control/chat/result", R"({"command":268492800,"result":401,"alert":"x"})", 200},
        {"/control/chat/result", R"({"result":401})", 400},
        {"/control/chat/heartbeats", R"({"answer":false})", 200},
        {"/control/chat/heartbeats", R"({"answer":"no"})", 400},
        {"/control/chat/drop", R"({"user":7})", 200},
        {"/control/chat/malformed", R"({"user":7,"kind":"BadMagic"})", 200},
        {"/control/chat/malformed", R"({"user":7,"kind":"Nonsense"})", 400},
        {"/control/chat/raw", R"({"user":7,"hex":"21436587"})", 200},
        {"/control/chat/raw", R"({"user":7,"hex":"2143658"})", 400},
        {"/control/chat/raw", R"({"user":7,"hex":"zz"})", 400},
        {"/control/chat/message", R"({"from":8,"to":7,"type":9,"content":"x"})", 400},
    };
    for (const auto& c : cases) EXPECT_EQ(controlCall(c.path, c.body).resp.status, c.status) << c.path << " " << c.body;

    auto received = controlCall("/control/chat/received", "");
    EXPECT_EQ(received.resp.status, 200);
    EXPECT_TRUE(received.json.get("commands").isArray());
    // No client connected to the chat server in this test, so connections reads 0.
    EXPECT_EQ(received.json.get("connections").int64Value(), 0);
    EXPECT_EQ(controlCall("/control/reset", "{}").resp.status, 200);
    chat.stop();
    http::shutdown();
}

TEST_F(AppServerTest, TheControlPortScriptsAndShowsMaskedRequests) {
    testbed::ControlServer control(*app_);
    const int port = control.start(0);
    ASSERT_GT(port, 0);
    const std::string cbase = "http://127.0.0.1:" + std::to_string(port);
    auto controlCall = [&](std::string path, std::string body) {
        http::Request r;
        r.url = cbase + path;
        if (!body.empty()) {
            r.method = http::Method::Post;
            r.body = std::move(body);
            r.contentType = "application/json";
        }
        return fetch(std::move(r));
    };

    EXPECT_EQ(controlCall("/control/status", "").json.get("app").int64Value(), app_->port());
    EXPECT_EQ(
        controlCall("/control/script", R"({"endpoint":"Login","resultCode":10000,"message":"改过了"})").resp.status,
        200);
    // A negative delay is refused, and the Login script set just before stays in force, as the
    // login that follows shows.
    EXPECT_EQ(controlCall("/control/script", R"({"endpoint":"Login","delay":-1})").resp.status, 400);
    auto r = login("teacher", "123456");
    EXPECT_EQ(r.code(), 10000);
    EXPECT_EQ(r.message(), "改过了");

    EXPECT_EQ(post("Api/GetMobileValidationCode", {{"Mobile", "13900000009"}, {"TypeID", "1"}}).code(), 200);
    // The control port reports the same SMS code that the server keeps for that number.
    EXPECT_EQ(controlCall("/control/sms?mobile=13900000009", "").json.get("code").string(),
              app_->lastValidationCode("13900000009"));

    // Only the one Login call is listed, and its password appears masked in the JSON the control
    // port returns.
    auto shown = controlCall("/control/requests?endpoint=Login", "");
    EXPECT_EQ(shown.json.get("requests").count(), 1u);
    EXPECT_EQ(shown.resp.body.find("123456"), std::string::npos) << shown.resp.body;
    EXPECT_NE(shown.resp.body.find("******"), std::string::npos);
    // Reset empties the request log, so the full list that follows has no entries.
    controlCall("/control/reset", "{}");
    EXPECT_EQ(controlCall("/control/requests", "").json.get("requests").count(), 0u);
    http::shutdown();
}

TEST_F(AppServerTest, RegistrationAndResetRunOnSmsCodes) {
    const std::string mobile = "13912345678";
    // TypeID 1 asks for a registration code and fails for a number already registered; TypeID 2
    // asks for a reset code and fails for an unknown number.
    EXPECT_EQ(post("Api/GetMobileValidationCode", {{"Mobile", "13800000001"}, {"TypeID", "1"}}).message(),
              "该手机号码已注册");
    EXPECT_EQ(post("Api/GetMobileValidationCode", {{"Mobile", mobile}, {"TypeID", "2"}}).message(), "该手机号码未注册");
    EXPECT_EQ(post("Api/GetMobileValidationCode", {{"Mobile", "2391234567"}, {"TypeID", "1"}}).code(), 300);
    ASSERT_EQ(post("Api/GetMobileValidationCode", {{"Mobile", mobile}, {"TypeID", "1"}}).code(), 200);
    const std::string code = app_->lastValidationCode(mobile);
    // The code is six characters long.
    ASSERT_EQ(code.size(), 6u);

    auto registerWith = [&](const std::string& c, const std::string& pw, const std::string& confirm) {
        return post("Api/Register",
                    {{"Mobile", mobile}, {"ValidationCode", c}, {"Password", pw}, {"PasswordConfirm", confirm}});
    };
    // Guarantees a wrong code: 111111 is used only when the real code happens to be 000000.
    EXPECT_EQ(registerWith(code == "000000" ? "111111" : "000000", "pass1", "pass1").code(), 300);
    EXPECT_EQ(registerWith(code, "abc", "abc").code(), 300);
    EXPECT_EQ(registerWith(code, "pass1", "pass2").code(), 300);
    ASSERT_EQ(registerWith(code, "pass1", "pass1").code(), 200);
    EXPECT_EQ(login(mobile, "pass1").code(), 200);

    ASSERT_EQ(post("Api/GetMobileValidationCode", {{"Mobile", mobile}, {"TypeID", "2"}}).code(), 200);
    const std::string reset = app_->lastValidationCode(mobile);
    const http::Fields fields{{"ValidationUsername", mobile},
                              {"ValidationCode", reset},
                              {"NewPassword", "pass2"},
                              {"NewPasswordConfirm", "pass2"}};
    ASSERT_EQ(post("Api/ResetPasswordByMobile", fields).code(), 200);
    // Sending the same reset fields again fails because the code has already been spent.
    EXPECT_EQ(post("Api/ResetPasswordByMobile", fields).code(), 300) << "a code works once";
    EXPECT_NE(login(mobile, "pass1").code(), 200);
    EXPECT_EQ(login(mobile, "pass2").code(), 200);
}

TEST_F(AppServerTest, ContactsUserInfoClassMovesAndPermissions) {
    auto contacts = get("API/GetContacts", creds("teacher", "123456"));
    ASSERT_EQ(contacts.code(), 200);
    const Value groups = contacts.json.get("Contacts");
    ASSERT_EQ(groups.count(), 2u);
    EXPECT_EQ(groups.at(0).get("Name").string(), "一年级一班");
    const Value users = groups.at(0).get("Users");
    ASSERT_EQ(users.count(), 4u);
    EXPECT_EQ(users.at(0).get("UserID").int64Value(), 1001);
    EXPECT_EQ(users.at(2).get("RosterName").string(), "张小明");

    // The duplicate and the unknown id 9999 are dropped, and order of first mention is kept: 1003,
    // then 1001.
    auto info =
        post("Api/GetUserInfoBaseList",
             {{"ValidationUsername", "teacher"}, {"ValidationPassword", "123456"}, {"UserIDs", "1003,1001,9999,1003"}});
    ASSERT_EQ(info.code(), 200);
    ASSERT_EQ(info.json.get("Users").count(), 2u);
    EXPECT_EQ(info.json.get("Users").at(0).get("UserID").int64Value(), 1003);
    EXPECT_EQ(info.json.get("Users").at(1).get("DisplayName").string(), "王老师");
    // One non-numeric id turns the whole request into a 400.
    EXPECT_EQ(post("Api/GetUserInfoBaseList",
                   {{"ValidationUsername", "teacher"}, {"ValidationPassword", "123456"}, {"UserIDs", "1,x"}})
                  .code(),
              400);

    auto move = [&](const std::string& by, const std::string& pupil, int cls) {
        auto q = creds(by, "123456");
        q.emplace_back("UpdatingAccountName", pupil);
        q.emplace_back("NewClassID", std::to_string(cls));
        return get("API/StudentCheck", q);
    };
    // Three refusals, each with its own message: the mover lacks the right to move, the class does
    // not exist, and the target is not a student.
    EXPECT_EQ(move("teacher2", "parent", 12).message(), "您没有调班的权限");
    EXPECT_EQ(move("teacher", "parent", 99).message(), "班级不存在");
    EXPECT_EQ(move("teacher", "teacher2", 12).message(), "学生不存在");
    ASSERT_EQ(move("teacher", "parent", 12).code(), 200);
    auto after = get("API/GetContacts", creds("teacher", "123456"));
    // The moved pupil leaves the first contact group, which goes from 4 users to 3.
    EXPECT_EQ(after.json.get("Contacts").at(0).get("Users").count(), 3u);

    // The chat hears of a name once it is kept, and only then.
    std::vector<std::pair<std::int64_t, std::string>> renamed;
    std::mutex renamedMutex;
    app_->setRenameListener([&](std::int64_t id, const std::string& name) {
        std::lock_guard lock(renamedMutex);
        renamed.emplace_back(id, name);
    });
    EXPECT_EQ(get("API/ChangeDisplayName", {{"ValidationUsername", "teacher"},
                                            {"ValidationPassword", "123456"},
                                            {"NewDisplayName", "一二三四五六七八九十"}})
                  .code(),
              200);
    // An 11-character name is refused with 300, so the listener hears only the 10-character one.
    EXPECT_EQ(get("API/ChangeDisplayName", {{"ValidationUsername", "teacher"},
                                            {"ValidationPassword", "123456"},
                                            {"NewDisplayName", "一二三四五六七八九十一"}})
                  .code(),
              300);
    // Cleared while renamed and its mutex are still in scope, since the lambda captures both by
    // reference.
    app_->setRenameListener(nullptr);
    EXPECT_EQ(renamed, (std::vector<std::pair<std::int64_t, std::string>>{{1001, "一二三四五六七八九十"}}));

    // The app sends empty credentials here; wrong ones are refused.
    auto perms = get("API/Api/BuesnessPermissionList", {{"VerifyUsername", ""}, {"VerifyPassword", ""}});
    ASSERT_EQ(perms.code(), 200);
    // The empty credentials are accepted and return five permissions.
    EXPECT_EQ(perms.json.get("BuesnessPermissions").count(), 5u);
    EXPECT_EQ(get("API/Api/BuesnessPermissionList", {{"VerifyUsername", "teacher"}, {"VerifyPassword", "x"}}).code(),
              10000);
}

TEST_F(AppServerTest, DeviceListsHandOutTheDemoCamerasAndTheirServers) {
    // Every device must echo this host with the three ports as its Server, RS and AS address
    // pairs.
    app_->setDeviceServers("127.0.0.8", 7001, 7002, 7003);
    auto idsOf = [](const Value& devices, const char* key) {
        std::vector<std::int64_t> ids;
        for (std::size_t i = 0; i < devices.count(); ++i) ids.push_back(devices.at(i).get(key).int64Value());
        return ids;
    };
    // A parent sees the cameras of the child's class and of the whole school.
    auto parent = get("API/VuskDeviceList", creds("parent", "123456"));
    ASSERT_EQ(parent.code(), 200) << parent.resp.body;
    const Value devices = parent.json.get("Devices");
    // A parent sees four of the six cameras, in id order.
    EXPECT_EQ(idsOf(devices, "ID"), (std::vector<std::int64_t>{301, 302, 304, 306}));
    EXPECT_EQ(parent.json.get("CanRecevieAlarm").boolValue(), false);
    EXPECT_EQ(parent.json.get("ExpirationTime").string(), "2099-12-31 23:59:59");
    const Value d = devices.at(0);
    EXPECT_EQ(d.get("ServerIP").string(), "127.0.0.8");
    EXPECT_EQ(d.get("ServerPort").int64Value(), 7001);
    EXPECT_EQ(d.get("RSIP").string(), "127.0.0.8");
    EXPECT_EQ(d.get("RSPort").int64Value(), 7002);
    EXPECT_EQ(d.get("ASIP").string(), "127.0.0.8");
    EXPECT_EQ(d.get("ASPort").int64Value(), 7003);
    EXPECT_EQ(d.get("Code").string().size(), 32u);
    EXPECT_FALSE(d.get("ACode").string().empty());
    EXPECT_TRUE(d.get("HasCloudStore").boolValue());
    EXPECT_TRUE(d.get("HasAlarm").boolValue());
    EXPECT_TRUE(d.get("CanTalk").isBool());
    EXPECT_TRUE(d.get("Store").isNumber());
    EXPECT_EQ(d.get("ExpirationTime").string(), "2099-12-31 23:59:59");
    EXPECT_EQ(idsOf(d.get("Channels"), "ID"), (std::vector<std::int64_t>{3011, 3012}));
    EXPECT_EQ(idsOf(d.get("Channels"), "ChannelPort"), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(d.get("Channels").at(0).get("Name").string(), "教室前方");
    EXPECT_TRUE(d.get("Channels").at(0).get("HasPTZ").boolValue());
    // The second device has an empty ACode, and the fourth carries its own earlier expiration time
    // rather than the account's.
    EXPECT_EQ(devices.at(1).get("ACode").string(), "");
    EXPECT_EQ(devices.at(3).get("ExpirationTime").string(), "2020-06-30 18:00:00");

    // An administrator sees every camera, the one without channels too.
    auto admin = get("API/VuskDeviceList", creds("admin", "admin888"));
    EXPECT_EQ(idsOf(admin.json.get("Devices"), "ID"), (std::vector<std::int64_t>{301, 302, 303, 304, 305, 306}));
    // Device 305 at index 4 has no channels, yet Channels is still an empty array, not an absent
    // field.
    EXPECT_EQ(admin.json.get("Devices").at(4).get("Channels").count(), 0u);
    EXPECT_TRUE(admin.json.get("Devices").at(4).get("Channels").isArray());
    EXPECT_EQ(admin.json.get("CanRecevieAlarm").boolValue(), true);
    EXPECT_EQ(get("API/VuskDeviceList", creds("parent", "654321")).code(), 10000);

    auto branch =
        get("API/ManagerApi/DeviceList", {{"VerifyUsername", ""}, {"VerifyPassword", ""}, {"MemberGroupID", "12"}});
    ASSERT_EQ(branch.code(), 200) << branch.resp.body;
    // Branch 12 lists only its own two cameras; an unknown branch gets its own message, and a
    // wrong password gets 10000.
    EXPECT_EQ(idsOf(branch.json.get("Devices"), "DeviceID"), (std::vector<std::int64_t>{303, 305}));
    EXPECT_EQ(
        get("API/ManagerApi/DeviceList", {{"VerifyUsername", ""}, {"VerifyPassword", ""}, {"MemberGroupID", "77"}})
            .message(),
        "分店不存在");
    EXPECT_EQ(get("API/ManagerApi/DeviceList",
                  {{"VerifyUsername", "admin"}, {"VerifyPassword", "x"}, {"MemberGroupID", "12"}})
                  .code(),
              10000);
}

TEST(EndpointPaths, ToleratePrefixSpellings) {
    // Api is accepted in any letter case, with doubled slashes, and with a second Api or a
    // ManagerApi folder after it. A missing prefix, a tripled prefix, an unknown name or the
    // LiveApi folder gives "" (no endpoint).
    struct Case {
        const char* path;
        const char* endpoint;
    } cases[] = {
        {"/Api/Login", "Login"},
        {"/API/login", "Login"},
        {"//API//GetContacts", "GetContacts"},
        {"/API/Api/BuesnessPermissionList", "BuesnessPermissionList"},
        {"/api/ChangeHead", "ChangeHead"},
        {"/API/VuskDeviceList", "VuskDeviceList"},
        {"/API/ManagerApi/DeviceList", "ManagerApi/DeviceList"},
        {"/ManagerApi/DeviceList", ""},
        {"/Login", ""},
        {"/API/Api/Api/Login", ""},
        {"/API/Nope", ""},
        {"/LiveApi/Login", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(testbed::endpointForPath(c.path), c.endpoint) << c.path;
}

// Paths reach the endpoint groups kept in their own files by one key.
TEST(EndpointPaths, GroupKeysIgnoreCaseSlashesAndApiFolders) {
    // Keys are lower case with the slashes and any API folders dropped; other folders such as
    // LiveApi and SendVideo stay in the key.
    struct Case {
        const char* path;
        const char* key;
    } cases[] = {
        {"/Api/PostList", "postlist"},
        {"//API/Api//PostList", "postlist"},
        {"PostList", "postlist"},
        {"/LiveApi/Client/GetLiveList", "liveapi/client/getlivelist"},
        {"/API/SendVideo/Upload", "sendvideo/upload"},
        {"/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(testbed::endpointKey(c.path), c.key) << c.path;
}

// The program itself: --help, free ports on one JSON line, a clean stop.
TEST(TestbedProgram, PrintsItsPortsAndStopsOnSigterm) {
    // TESTBED_PROGRAM is a string literal, so it joins " --help" at compile time.
    FILE* help = popen(TESTBED_PROGRAM " --help", "r");
    ASSERT_NE(help, nullptr);
    std::string text;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, help)) text.append(buf, n);
    EXPECT_EQ(pclose(help), 0);
    EXPECT_NE(text.find("--port"), std::string::npos);

    // Started on free ports in its own temporary folder; port() reads each port from the JSON line
    // it printed.
    TestbedProcess program;
    const auto app = program.port("app"), controlPort = program.port("control");
    EXPECT_GT(app, 0) << program.line();
    EXPECT_GT(controlPort, 0) << program.line();

    http::Request r;
    r.url = http::makeUrl("http://127.0.0.1:" + std::to_string(app), "Api/Login");
    http::setFormBody(r, {{"ValidationUsername", "admin"}, {"ValidationPassword", "admin888"}});
    EXPECT_EQ(fetch(std::move(r)).json.get("ResultCode").int64Value(), 200);
    // Kept-alive client connections are closed before the stop, which must exit with status 0.
    http::shutdown();
    EXPECT_EQ(program.stop(), 0);
}

}  // namespace
