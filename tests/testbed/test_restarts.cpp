// The testbed program as the app runs it, across restarts: what users write
// through its endpoints and protocols is there again with the same ids after a
// clean stop and after a crash, it serves on the ports it kept, and the chat
// tokens it handed out still log in until they expire.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/foundation/Sandbox.h"
#include "platform/http/Http.h"
#include "testbed/Images.h"
#include "tests/testbed/ChatWireClient.h"
#include "tests/testbed/LiveWireClient.h"
#include "tests/testbed/TestbedProcess.h"

namespace http = platform::http;
namespace fs = std::filesystem;
using platform::Value;
using namespace std::chrono_literals;

namespace {

// Pairs a raw HTTP response with its body parsed as JSON; code() reads the body's ResultCode
// field, which every endpoint check here compares against 200, 201 or 202.
struct Reply {
    http::Response resp;
    Value json;
    int code() const { return int(json.get("ResultCode").int64Value()); }
};

// Each request waits on its own promise, which the completion lambda keeps alive through a shared
// pointer even if this thread has already given up. The request's own timeout is set to 10 while
// this thread waits up to 20 seconds. When no completion arrives, the test failure is recorded and
// an empty Reply comes back, so its json is default-constructed.
Reply fetch(http::Request r) {
    auto done = std::make_shared<std::promise<http::Response>>();
    auto future = done->get_future();
    r.completion = [done](const http::Response& resp) { done->set_value(resp); };
    r.completionQueue = nullptr;  // this thread waits; the main loop does not run
    r.timeout = 10;
    http::send(std::move(r));
    if (future.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "no completion";
        return {};
    }
    Reply out{future.get(), {}};
    out.json = http::parseJsonBody(out.resp.body, nullptr);
    return out;
}

// Formats the local wall-clock time shifted by fromNow seconds as "YYYY-MM-DD HH:MM:SS", 19
// characters plus the terminator, well inside the 32-byte buffer. For example, -60 gives a minute
// ago and 3600 an hour ahead. localtime_r is the reentrant form, so no shared static struct is
// involved.
std::string localTime(long fromNow) {
    const std::time_t t = std::time(nullptr) + fromNow;
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// sqlite3 on the data folder's database: the output of one statement.
std::string sqlite(const std::string& dataDir, const std::string& sql) {
    // Runs the sqlite3 command-line tool through the shell, with the database path in single
    // quotes and the statement in double quotes. stderr is merged into the output, so an SQL error
    // comes back as the returned text rather than being lost.
    const std::string command = "sqlite3 '" + dataDir + "/school.sqlite' \"" + sql + "\" 2>&1";
    FILE* p = popen(command.c_str(), "r");
    // Returned only when popen itself fails; if the shell starts but sqlite3 is absent, the
    // shell's error text arrives through the pipe instead.
    if (!p) return "(no sqlite3)";
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // Trailing newlines are stripped next so a single-value query compares directly with a string
    // such as "1".
    pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The program on a data folder, reached as the app reaches it.
class School {
public:
    // Defaults to "--keep-ports", the mode the port test runs in; the data tests pass "--port 0"
    // instead. The process starts as this object is built, so port() can be asked at once.
    School(const std::string& dataDir, std::vector<std::string> args = {"--keep-ports"})
        : program_(std::make_unique<TestbedProcess>(dataDir, std::move(args))), dataDir_(dataDir) {}

    TestbedProcess& program() { return *program_; }
    int port(const char* name) const { return program_->port(name); }
    // Every HTTP call goes to the "app" server on loopback.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port("app")); }
    const std::string& dataDir() const { return dataDir_; }

    // Kept-alive connections go first: the next program is another process.
    int stop() {
        http::shutdown();
        // Passes on the process's exit status; tests expect 0 here, and 128 + SIGKILL from kill().
        return program_->stop();
    }
    int kill() {
        http::shutdown();
        return program_->kill();
    }

    // Query fields go into the URL, so credentials built by as() travel as query parameters on
    // GET.
    Reply get(std::string_view path, const http::Fields& query = {}) {
        http::Request r;
        r.url = http::makeUrl(base(), path, query);
        return fetch(std::move(r));
    }
    // Sends the fields as a form body.
    Reply post(std::string_view path, const http::Fields& form) {
        http::Request r;
        r.url = http::makeUrl(base(), path);
        http::setFormBody(r, form);
        return fetch(std::move(r));
    }
    struct File {
        std::string part, name, bytes;
    };
    // Fields are added before files. A file is labelled image/png only when its name ends in
    // ".png", so "cover.jpg" and "video.mp4" go as application/octet-stream.
    Reply multipart(std::string_view path, const http::Fields& fields, const std::vector<File>& files) {
        http::MultipartBody body;
        for (const auto& [n, v] : fields) body.addField(n, v);
        for (const auto& f : files)
            body.addData(f.part, f.name, f.name.ends_with(".png") ? "image/png" : "application/octet-stream", f.bytes);
        http::Request r;
        r.url = http::makeUrl(base(), path);
        http::setMultipartBody(r, body);
        return fetch(std::move(r));
    }
    // The credential fields most endpoints here take; every demo account is assumed to have
    // "123456" unless a password is passed, as after the password change.
    static http::Fields as(const std::string& name, const std::string& password = "123456") {
        return {{"ValidationUsername", name}, {"ValidationPassword", password}};
    }
    // Takes a by value and appends b, so the credentials stay first and callers' field lists are
    // left untouched.
    static http::Fields with(http::Fields a, const http::Fields& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // A chat token handed out at sign-in.
    std::string chatToken(const std::string& name) {
        // Signing in must succeed with ResultCode 200; the token is read from the ChatServer
        // object of the reply.
        auto r = post("Api/Login", as(name));
        EXPECT_EQ(r.code(), 200) << r.resp.body;
        return r.json.get("ChatServer").get("Token").string();
    }

private:
    std::unique_ptr<TestbedProcess> program_;
    std::string dataDir_;
};

class DataFolder {
public:
    // mkdtemp replaces the trailing XXXXXX in place, which needs the writable buffer
    // std::string::data() gives. On failure the path is cleared, and tests assert it is not empty
    // before using it.
    DataFolder() {
        path_ = (fs::temp_directory_path() / "testbed-restart-XXXXXX").string();
        if (!mkdtemp(path_.data())) path_.clear();
    }
    ~DataFolder() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing if removal fails.
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// ---- The chat as the app speaks it.
using chattest::Bytes;

// One chat connection and the result code of its login, left 0 until login() has answered.
struct ChatLine {
    std::unique_ptr<chattest::Client> client;
    int login = 0;
};

// Connects to whatever port the "chat" server has now and logs in with the token and user id. The
// unique_ptr lets the line be returned and moved.
ChatLine chatLogin(School& school, const std::string& token, std::int32_t userId) {
    ChatLine line{std::make_unique<chattest::Client>(school.port("chat")), 0};
    line.login = line.client->login(token, userId);
    return line;
}

// The messages a private join hands back, oldest first.
std::vector<chattest::Record> joinRecords(const chattest::Packet& join) {
    // Skips the reply's fields and then four more bytes, and reads the user count. Each user entry
    // starts with its own 32-bit length, counted in that length, so adding it jumps straight to
    // the next entry; the records follow the last one.
    std::size_t p = join.fields() + 4;
    const int users = chattest::at32(join.body, p);
    p += 4;
    for (int i = 0; i < users; ++i) p += std::size_t(chattest::at32(join.body, p));
    return chattest::readRecords(join.body, p);
}

// "id:sender:type:content" of each of them.
std::string history(const chattest::Packet& join) {
    // Builds "id:sender:type:content " per record. Non-text messages (type other than 0) show
    // their size, so a picture sent as bytes reads "…:1:N bytes" rather than raw data.
    std::string out;
    for (const auto& r : joinRecords(join))
        out += std::to_string(r.messageId) + ":" + std::to_string(r.userId) + ":" + std::to_string(r.type) + ":" +
               (r.type == 0 ? r.content : std::to_string(r.content.size()) + " bytes") + " ";
    return out;
}

std::int32_t send(chattest::Client& c, std::int32_t seq, int type, const std::string& content) {
    // Sends a message with the given sequence number, type and content, followed by a trailing -1.
    // One reply is read for it.
    c.send(chattest::kSend, Bytes().i32(seq).u8(type).str32(content).i32(-1));
    auto reply = c.read();
    // Any failure, whether no reply, another command or a result other than 200, yields 0, so a
    // caller checking that ids rise sees a failed send as not rising.
    if (!reply || reply->command != chattest::kSendReply || reply->result() != 200) return 0;
    // The new message's id is the first 32-bit value after the reply's fields.
    return chattest::at32(reply->body, reply->fields());
}

// "partner:messageId" of each conversation in the private list.
std::string privateList(chattest::Client& c) {
    // Reads one reply to the list request, giving "(no list)" on any failure so the comparison
    // shows it.
    c.send(chattest::kPrivateList, Bytes().i32(3).u8(1).i32(-1).u8(1).i32(-1));
    auto reply = c.read();
    if (!reply || reply->command != chattest::kPrivateListReply || reply->result() != 200) return "(no list)";
    std::string out;
    std::size_t p = reply->fields();
    // After the count, each conversation entry starts with its length. The partner id sits 8 bytes
    // in and the last message record 12 bytes in; the entry's length then moves p to the next one.
    const int count = chattest::at32(reply->body, p);
    p += 4;
    for (int i = 0; i < count; ++i) {
        out += std::to_string(chattest::at32(reply->body, p + 8)) + ":" +
               std::to_string(chattest::readRecord(reply->body, p + 12).messageId) + " ";
        p += std::size_t(chattest::at32(reply->body, p));
    }
    return out;
}

// ---- The kinds of data a person writes. `write` does it and says what a
// restarted testbed must answer; `read` asks the restarted one, in the same
// words, and writes once more where ids must go on rising.
struct Kind {
    const char* name;
    // The string write returns is what read, asked of the restarted program, must return exactly;
    // the test compares them with EXPECT_EQ.
    std::function<std::string(School&)> write;
    std::function<std::string(School&)> read;
};

std::string fileText(const std::string& path) {
    std::string bytes;
    // A missing or unreadable file turns into a marker naming its path, so a comparison against
    // expected bytes fails with a readable message.
    return platform::sandbox::readFile(path, bytes) ? bytes : "(missing " + path + ")";
}

// Two PNGs from the same generator called with different arguments, so bytes served back can be
// matched to whichever one was uploaded.
const std::string picture = testbed::images::avatarPng(64, 200, 40, 40);
const std::string otherPicture = testbed::images::avatarPng(64, 40, 200, 40);
// Two pictures as a pusher sends them, one after the other in the kept file.
template <std::size_t N>
std::string bytes(const char (&text)[N]) {
    // N counts the literal's terminator, so N - 1 keeps embedded NULs that a const char*
    // constructor would stop at. bytes("\0\0\0\1") is four bytes.
    return std::string(text, N - 1);
}
// Each piece begins with the four-byte start code 00 00 00 01. The first is 13 bytes and the
// second 10, 23 bytes in all.
const std::string pushedPictures = bytes("\0\0\0\1\x65 key one") + bytes("\0\0\0\1\x41 next");

// A pusher's login and its pictures (each led by a start code) on the media server.
void push(School& s, const std::string& liveId, const std::string& pictures) {
    // The teacher's GetSS lookup supplies the token the media server accepts for this broadcast.
    // The broadcast id is also passed to the push login as a 32-bit value.
    auto lookup =
        s.get("LiveAPI/Device/GetSS", School::with(School::as("teacher"), {{"DeviceType", "1"}, {"LiveID", liveId}}));
    livetest::Wire pusher(s.port("media"));
    EXPECT_TRUE(pusher.send(
        livetest::pushLogin(std::uint32_t(std::stoll(liveId)), lookup.json.get("Server").get("Token").string())));
    auto reply = livetest::readLoginReply(pusher);
    // The login must be answered with 200 before any frames are sent.
    EXPECT_TRUE(reply && reply->result == 200);
    std::string frames;
    std::uint64_t pts = 1000;
    // Splits the pictures at each start code, searching from at + 4 so the code at the current
    // position is not found again. For pushedPictures the search from 4 finds 13, giving a 13-byte
    // piece; from 17 it finds nothing, so the last 10 bytes form the second piece. The first frame
    // is tagged 10 and later ones 9, with timestamps 1000, 41000, and so on.
    for (std::size_t at = 0; at < pictures.size();) {
        const auto next = pictures.find(bytes("\0\0\0\1"), at + 4);
        const std::string one = pictures.substr(at, next == std::string::npos ? std::string::npos : next - at);
        frames += livetest::frame(frames.empty() ? 10 : 9, pts, one);
        pts += 40000;
        at += one.size();
    }
    // All frames go out in a single send.
    EXPECT_TRUE(pusher.send(frames));
}

// What the parent sees of a broadcast: the form's fields, the marks, the cover,
// and what its pusher sent first.
std::string seenBroadcast(School& s, const std::string& liveId) {
    // Everything is read as the parent. The group ids are joined with a trailing comma each, e.g.
    // "11,12,".
    auto details = s.get("LiveApi/Client/GetDetails", School::with(School::as("parent"), {{"LiveID", liveId}}));
    const Value live = details.json.get("Live");
    std::string groups;
    for (std::size_t i = 0; i < live.get("UserGroups").count(); ++i)
        groups += std::to_string(live.get("UserGroups").at(i).get("UserGroupID").int64Value()) + ",";
    auto points =
        s.get("LiveApi/Client/GetFavoritePointList", School::with(School::as("parent"), {{"LiveID", liveId}}));
    // The first recording of a broadcast is kept as "<LiveID>-1.h264" under media/pushed in the
    // data folder.
    const std::string pushed = fileText(s.dataDir() + "/media/pushed/" + liveId + "-1.h264");
    return liveId + " " + live.get("Title").string() + " type " +
           std::to_string(live.get("LiveType").get("LiveTypeID").int64Value()) + " groups " + groups +
           (live.get("IsShared").boolValue() ? " shared" : " not shared") +
           (live.get("IsPublicShareEnable").boolValue() ? " public" : " not public") +
           (live.get("IsFavorite").boolValue() ? " favourite" : "") +
           (live.get("IsPraise").boolValue() ? " liked" : "") + " mark at " +
           std::to_string(points.json.get("FavoritePoints").at(0).get("Time").int64Value()) +
           (s.get(live.get("CoverURL").string()).resp.body == picture ? " cover kept" : " cover lost") +
           (pushed == pushedPictures ? " pushed pictures kept" : " pushed " + std::to_string(pushed.size()) + " bytes");
}

std::vector<Kind> kinds() {
    // What the parent sees of the teacher's post (views left out: reading counts).
    auto seenPost = [](School& s, const std::string& id) {
        // The summary starts with the details' result code, then the title, content, counts with
        // "+" or "-" for the parent's own like and favourite, the first liker's name, the first
        // image's URL with whether it serves picture, and each review as "id content; ".
        auto d = s.get("Api/PostDetails", School::with(School::as("parent"), {{"PostID", id}}));
        const Value p = d.json.get("Post");
        const std::string url = p.get("Images").at(0).get("URL").string();
        std::string reviews;
        auto list = s.get("Api/PostReviewList", School::with(School::as("parent"), {{"ParentID", id}}));
        for (std::size_t i = 0; i < list.json.get("Posts").count(); ++i) {
            const Value r = list.json.get("Posts").at(i);
            reviews += std::to_string(r.get("PostID").int64Value()) + " " + r.get("Content").string() + "; ";
        }
        // The likers list is the one request here sent as a form POST.
        auto likers = s.post("Api/PostGetFavoritePraiseUserList", School::with(School::as("parent"), {{"PostID", id}}));
        return std::to_string(d.code()) + " " + p.get("Title").string() + " / " + p.get("Content").string() +
               " likes " + std::to_string(p.get("PraiseCount").int64Value()) +
               (p.get("IsPraise").boolValue() ? "+" : "-") + " favourites " +
               std::to_string(p.get("FavoriteCount").int64Value()) + (p.get("IsFavorite").boolValue() ? "+" : "-") +
               " liked by " + likers.json.get("PraiseUsers").at(0).get("DisplayName").string() + " picture " + url +
               (s.get(url).resp.body == picture ? " (its bytes)" : " (other bytes)") + " reviews " + reviews;
    };
    auto chatHistory = [](School& s, const std::string& name, std::int32_t me, std::int32_t partner) {
        // Signs in with a fresh token, reads the private list on that connection, then opens a
        // second connection with another token to join the partner and read the history. A failed
        // first login shortens the result to "login N".
        ChatLine line = chatLogin(s, s.chatToken(name), me);
        if (line.login != 200) return "login " + std::to_string(line.login);
        const std::string list = privateList(*line.client);
        ChatLine joined = chatLogin(s, s.chatToken(name), me);
        return "history " + history(joined.client->join(1, partner)) + "list " + list;
    };

    // The kinds share one data folder and one program. Writes run in this order and reads run in
    // the same order, index for index.
    return {
        {"a class post with a picture, a review, a like and a favourite",
         [=](School& s) {
             // The teacher posts to group 11 with picture attached under the part name "post".
             auto added = s.multipart(
                 "Api/PostAdd",
                 School::with(School::as("teacher"),
                              {{"Title", "明天交作业"}, {"Content", "请带好练习册"}, {"UserGroupIDs", "11"}}),
                 {{"post", "a.png", picture}});
             EXPECT_EQ(added.code(), 200) << added.resp.body;
             // The new post's id leads the expected string, so the restarted program must keep the
             // same id.
             const std::string id = std::to_string(added.json.get("Post").get("PostID").int64Value());
             // The parent reviews the post, likes it and favourites it, each of which must answer
             // 200.
             EXPECT_EQ(
                 s.multipart(
                      "Api/PostReviewAdd",
                      School::with(School::as("parent"), {{"ParentID", id}, {"Title", "Re"}, {"Content", "收到"}}), {})
                     .code(),
                 200);
             EXPECT_EQ(s.get("Api/PostAddPraise", School::with(School::as("parent"), {{"PostID", id}})).code(), 200);
             EXPECT_EQ(s.get("Api/PostAddFavorite", School::with(School::as("parent"), {{"PostID", id}})).code(), 200);
             return id + ": " + seenPost(s, id);
         },
         [=](School& s) {
             // The newest post of the class is the one written before the restart.
             auto list = s.get("Api/PostList", School::with(School::as("parent"), {{"UserGroupID", "11"}}));
             // The first post of the parent's list for group 11 is taken as the one written before
             // the restart.
             const std::int64_t id = list.json.get("Posts").at(0).get("PostID").int64Value();
             std::string out = std::to_string(id) + ": " + seenPost(s, std::to_string(id));
             // A new post and picture after it: numbers never given before.
             auto added = s.multipart(
                 "Api/PostAdd",
                 School::with(School::as("teacher"), {{"Title", "又一条"}, {"Content", ""}, {"UserGroupIDs", "11"}}),
                 {{"post", "b.png", otherPicture}});
             const Value next = added.json.get("Post");
             // A new id not above the kept one adds a note to out, making it differ from the
             // written string.
             if (next.get("PostID").int64Value() <= id)
                 out += " (a new post took id " + std::to_string(next.get("PostID").int64Value()) + ")";
             // The new post's picture must serve otherPicture while the kept post's URL still
             // serves picture. Otherwise a note is added.
             if (s.get(next.get("Images").at(0).get("URL").string()).resp.body != otherPicture ||
                 s.get(list.json.get("Posts").at(0).get("Images").at(0).get("URL").string()).resp.body != picture)
                 out += " (a new picture replaced an old one)";
             return out;
         }},
        {"a private chat, its room and its message ids",
         [=](School& s) {
             // The parent (1003) opens the room with the teacher (1001). The room id goes into the
             // expected string.
             auto room = s.post("Api/CreateChattingRoom/PrivateChat",
                                {{"UserID", "1003"}, {"PartenerUserID", "1001"}, {"AccountPassword", "123456"}});
             ChatLine parent = chatLogin(s, s.chatToken("parent"), 1003);
             EXPECT_EQ(parent.login, 200);
             // The parent joins the conversation with 1001. Its text is sent as sequence 1 and the
             // picture bytes as sequence 2, and the second id must be higher than the first.
             EXPECT_EQ(parent.client->join(1, 1001).result(), 200);
             const auto first = send(*parent.client, 1, 0, "王老师您好");
             const auto second = send(*parent.client, 2, 1, otherPicture);
             EXPECT_GT(second, first);
             return "room " + std::to_string(room.json.get("ChattingRoomID").int64Value()) + " " +
                    chatHistory(s, "teacher", 1001, 1003);
         },
         [=](School& s) {
             // The room is asked for again from the teacher's side. Since the expected string
             // carries the id from the write, the same room must come back, not a new one.
             auto room = s.post("Api/CreateChattingRoom/PrivateChat",
                                {{"UserID", "1001"}, {"PartenerUserID", "1003"}, {"AccountPassword", "123456"}});
             std::string out = "room " + std::to_string(room.json.get("ChattingRoomID").int64Value()) + " " +
                               chatHistory(s, "teacher", 1001, 1003);
             // The next message's id follows the kept ones.
             ChatLine teacher = chatLogin(s, s.chatToken("teacher"), 1001);
             // The last kept message id is the newest record of the join, or 0 when nothing was
             // kept.
             const auto held = joinRecords(teacher.client->join(1, 1003));
             const auto last = held.empty() ? 0 : held.back().messageId;
             const auto next = send(*teacher.client, 1, 0, "收到");
             // A new message id not above the last kept one adds a note, so the comparison fails.
             if (next <= last) out += " (the next message took id " + std::to_string(next) + ")";
             return out;
         }},
        {"a broadcast with its form, marks and what its pusher sent",
         [=](School& s) {
             // The broadcast began a minute ago and ends in an hour. It is shared with groups 11
             // and 12, with type 3, public sharing off and picture as its cover.
             auto added = s.multipart("LiveApi/Device/Add",
                                      School::with(School::as("teacher"), {{"Title", "读书会"},
                                                                           {"BeginTime", localTime(-60)},
                                                                           {"EndTime", localTime(3600)},
                                                                           {"IsShared", "true"},
                                                                           {"UserGroupIDs", "11,12"},
                                                                           {"LiveTypeID", "3"},
                                                                           {"IsPublicShareEnable", "false"}}),
                                      {{"live", "cover.png", picture}});
             EXPECT_EQ(added.code(), 200) << added.resp.body;
             const std::string liveId = std::to_string(added.json.get("Live").get("LiveID").int64Value());
             // The parent's credentials plus the LiveID are reused for the favourite, the like and
             // the mark.
             const auto parent = School::with(School::as("parent"), {{"LiveID", liveId}});
             EXPECT_EQ(s.get("LiveApi/Client/AddFavorite", parent).code(), 200);
             EXPECT_EQ(s.get("LiveApi/Client/AddPraise", parent).code(), 200);
             // The mark at 42000 is what seenBroadcast reports as "mark at 42000".
             EXPECT_EQ(s.get("LiveApi/Client/AddFavoritePoint", School::with(parent, {{"Time", "42000"}})).code(), 200);
             // The teacher pushes a few pictures; what came is on disk before the testbed stops.
             push(s, liveId, pushedPictures);
             // Polls every 10 ms for up to 10 seconds until the recording holds exactly what was
             // pushed. This way the summary, and the stop or kill that follows, see the finished
             // file.
             const std::string file = s.dataDir() + "/media/pushed/" + liveId + "-1.h264";
             const auto until = std::chrono::steady_clock::now() + 10s;
             while (fileText(file) != pushedPictures && std::chrono::steady_clock::now() < until)
                 std::this_thread::sleep_for(10ms);
             return seenBroadcast(s, liveId);
         },
         [=](School& s) {
             // The teacher's first listed broadcast is taken as the one written before the
             // restart.
             auto mine = s.get("LiveApi/Client/GetMyList", School::as("teacher"));
             const std::string liveId = std::to_string(mine.json.get("Lives").at(0).get("LiveID").int64Value());
             // Pushed again after the restart: a recording of its own; the first one stays.
             push(s, liveId, bytes("\0\0\0\1\x65 again"));
             const auto until = std::chrono::steady_clock::now() + 10s;
             // Waits up to 10 seconds for four files starting with "<LiveID>-", two for each of
             // the two pushes.
             for (int files = 0; files < 4 && std::chrono::steady_clock::now() < until;) {
                 files = 0;  // video and sound of each push
                 for (const auto& e : fs::directory_iterator(s.dataDir() + "/media/pushed"))
                     files += e.path().filename().string().starts_with(liveId + "-");
                 if (files < 4) std::this_thread::sleep_for(10ms);
             }
             // The summary still reads "-1.h264", so the new push must leave the first recording
             // as it was.
             return seenBroadcast(s, liveId);
         }},
        {"a video upload cut short by the restart, then finished",
         [=](School& s) {
             // Init opens a session for a 10-byte video with picture as its cover. The first five
             // bytes are then sent at Start 0, and ResultCode 201 marks it as not yet whole.
             const auto as = School::as("parent");
             auto init = s.multipart("Api/Upload", School::with(as, {{"Command", "Init"}, {"VideoLength", "10"}}),
                                     {{"file", "cover.jpg", picture}});
             const std::string session = init.json.get("SessionID").string();
             auto chunk = s.multipart(
                 "Api/Upload",
                 School::with(as,
                              {{"Command", "Upload"}, {"SessionID", session}, {"Start", "0"}, {"VideoLength", "10"}}),
                 {{"file", "video.mp4", "01234"}});
             EXPECT_EQ(chunk.code(), 201) << chunk.resp.body;
             // The expected result after the restart: the same session, its half video not served
             // (404), and the finishing chunk answered with 202 and the ten bytes served.
             return session + " half 404, whole 202 0123456789";
         },
         [=](School& s) {
             const auto as = School::as("parent");
             // The session is read from the database's unfinished uploads. With exactly one such
             // row, the output is just its id.
             auto kept = sqlite(s.dataDir(), "SELECT SessionID FROM video_uploads WHERE Complete = 0");
             // Asking for the half-written video's URL gives its HTTP status.
             const std::string half = std::to_string(s.get("/Upload/Video/" + kept + ".mp4").resp.status);
             // Bytes 5 to 9 complete the video. Its VideoUrl must then serve all ten bytes,
             // "0123456789".
             auto chunk = s.multipart(
                 "Api/Upload",
                 School::with(as, {{"Command", "Upload"}, {"SessionID", kept}, {"Start", "5"}, {"VideoLength", "10"}}),
                 {{"file", "video.mp4", "56789"}});
             return kept + " half " + half + ", whole " + std::to_string(chunk.code()) + " " +
                    s.get(chunk.json.get("VideoUrl").string()).resp.body;
         }},
        {"a nickname, an avatar and a password changed",
         [=](School& s) {
             // parent2 changes name, head picture and password. Only parent2 is touched, so the
             // other kinds keep signing in with "123456".
             const auto as = School::as("parent2");
             EXPECT_EQ(s.post("Api/ChangeDisplayName", School::with(as, {{"NewDisplayName", "小红的爸爸"}})).code(),
                       200);
             auto head = s.multipart("Api/ChangeHead", as, {{"head", "me.png", otherPicture}});
             EXPECT_EQ(s.post("Api/ChangePassword",
                              School::with(as, {{"NewPassword", "654321"}, {"NewPasswordConfirm", "654321"}}))
                           .code(),
                       200);
             // The expected string uses the HeadURL from ChangeHead's reply, so the restarted
             // program must keep the same URL.
             return "小红的爸爸 " + head.json.get("HeadURL").string() + " (its bytes)";
         },
         [=](School& s) {
             // Signing in with the new password must work after the restart. The profile's head
             // URL must still serve otherPicture.
             auto login = s.post("Api/Login", School::as("parent2", "654321"));
             const Value profile = login.json.get("Profile");
             const std::string url = profile.get("HeadURL").string();
             return profile.get("DisplayName").string() + " " + url +
                    (s.get(url).resp.body == otherPicture ? " (its bytes)" : " (other bytes)");
         }},
        {"attendance notices",
         [=](School& s) {
             // All roster ids of class 11 are joined with commas, e.g. "5,6" for two rosters, and
             // checked with type 2 in one request.
             auto rosters =
                 s.get("Api/GetStudentRosterList", School::with(School::as("teacher"), {{"UserGroupID", "11"}}));
             const Value list = rosters.json.get("Rosters");
             std::string ids;
             for (std::size_t i = 0; i < list.count(); ++i)
                 ids += (ids.empty() ? "" : ",") + std::to_string(list.at(i).get("RosterID").int64Value());
             EXPECT_EQ(s.post("Api/StudentCheck",
                              School::with(School::as("teacher"), {{"UserCheckTypeID", "2"}, {"RosterIDs", ids}}))
                           .code(),
                       200);
             auto mine = s.get("Api/GetStudentCheckingList", School::as("parent"));
             // The parent's whole checking list is compared as serialized JSON, so every field and
             // its order must come back the same.
             return platform::json::serialize(mine.json.get("StudentCheckings"));
         },
         [=](School& s) {
             return platform::json::serialize(
                 s.get("Api/GetStudentCheckingList", School::as("parent")).json.get("StudentCheckings"));
         }},
        {"a forum post with a picture and a comment",
         [=](School& s) {
             // The forum endpoints take AccountName and AccountPassword rather than the Validation
             // fields.
             const http::Fields as{{"AccountName", "parent"}, {"AccountPassword", "123456"}};
             auto sent = s.multipart(
                 "API/SendPost",
                 School::with(
                     as, {{"TypeID", "3"}, {"ClassID", "11"}, {"PostTitle", "周末去哪儿"}, {"PostContent", "求推荐"}}),
                 {{"post", "p.png", picture}});
             // The id comes from the first entry of Items in the send reply. The comment must then
             // be added with 200.
             const std::string id = std::to_string(sent.json.get("Items").at(0).get("PostID").int64Value());
             EXPECT_EQ(
                 s.post("API/SendComment", School::with(as, {{"PostID", id}, {"CommentContent", "去公园"}})).code(),
                 200);
             // The post's whole content reply, serialized, is the expected string.
             return platform::json::serialize(s.get("API/GetPostContent", School::with(as, {{"PostID", id}})).json);
         },
         [=](School& s) {
             const http::Fields as{{"AccountName", "parent"}, {"AccountPassword", "123456"}};
             // The first entry of the type 3, class 11 list is taken as the post written before
             // the restart.
             auto page = s.get("API/GetInfoList", School::with(as, {{"TypeID", "3"}, {"ClassID", "11"}}));
             const std::string id = std::to_string(page.json.get("Items").at(0).get("PostID").int64Value());
             return platform::json::serialize(s.get("API/GetPostContent", School::with(as, {{"PostID", id}})).json);
         }},
    };
}

TEST(TestbedRestart, WhatUsersWroteIsThereAgainAfterAStopAndAfterACrash) {
    // Runs the whole round twice, first with a clean stop and then with a kill. Each round has its
    // own empty data folder.
    for (const bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "killed" : "stopped");
        DataFolder dir;
        ASSERT_FALSE(dir.path().empty());
        const auto all = kinds();
        std::vector<std::string> written;
        // Fresh ports each time: what is kept does not hang on them.
        const std::vector<std::string> freePorts{"--port", "0"};
        {
            // The inner block destroys this program before the second one starts on the same
            // folder.
            School school(dir.path(), freePorts);
            // On failure the program's line is printed to show what it reported.
            ASSERT_GT(school.port("app"), 0) << school.program().line();
            for (const auto& kind : all) {
                SCOPED_TRACE(kind.name);
                written.push_back(kind.write(school));
            }
            // A killed program is expected to report the shell convention for death by signal, 128
            // plus the signal number.
            if (crash)
                EXPECT_EQ(school.kill(), 128 + SIGKILL);
            else
                EXPECT_EQ(school.stop(), 0);
        }
        School again(dir.path(), freePorts);
        ASSERT_GT(again.port("app"), 0) << again.program().line();
        // Each read is compared with what its write said.
        for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].read(again), written[i]) << all[i].name;
        // The demo school was made once: its posts are not made again over what was written.
        EXPECT_EQ(sqlite(dir.path(), "SELECT COUNT(*) FROM posts WHERE Title = '[通知]春游安排'"), "1");
        // The restarted program must also stop cleanly.
        EXPECT_EQ(again.stop(), 0);
    }
}

// A listening socket on a port, as another program holding it would have.
class PortHolder {
public:
    // Binds the port on loopback and listens with a backlog of 4. held() is true only when both
    // bind and listen succeed.
    explicit PortHolder(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        // As a server that lets others share its port would set it.
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(std::uint16_t(port));
        held_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0;
    }
    // Closing the socket frees the port when the holder goes out of scope.
    ~PortHolder() { ::close(fd_); }
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// The nine server names whose ports the program reports in its line.
const char* const kServers[] = {"app", "control", "chat", "device", "record", "alarm", "scheduling", "media", "replay"};

// The servers whose ports differ between two runs' lines.
std::string movedPorts(const Value& a, const std::string& line) {
    // Each line is parsed as a JSON object of ports by server name. A server is listed when its
    // port differs from a or is not positive in b, so "" means every port was kept. For example, a
    // moved app port gives "app ".
    const Value b = platform::json::parse(line);
    std::string out;
    for (const char* name : kServers)
        if (a.get(name).int64Value() != b.get(name).int64Value() || b.get(name).int64Value() <= 0)
            out += std::string(name) + " ";
    return out;
}

TEST(TestbedRestart, TakesItsKeptPortsAgainAndAFreeOneWhereOneIsTaken) {
    DataFolder dir;
    Value first;
    {
        School school(dir.path());
        // The first run with kept ports records the ports every server was given, and each must be
        // positive.
        first = platform::json::parse(school.program().line());
        for (const char* name : kServers) EXPECT_GT(first.get(name).int64Value(), 0) << name;
        EXPECT_EQ(school.stop(), 0);
    }
    {
        School school(dir.path());
        // The second run must take the same nine ports. It is then killed, so the next start
        // follows a crash.
        EXPECT_EQ(movedPorts(first, school.program().line()), "") << "the same ports after a restart";
        EXPECT_EQ(school.kill(), 128 + SIGKILL);
    }
    // Something else holds the application and chat ports now.
    Value moved;
    {
        // The old app and chat ports are held while the next program starts, and the test stops if
        // either could not be taken.
        PortHolder appHolder(int(first.get("app").int64Value())), chatHolder(int(first.get("chat").int64Value()));
        ASSERT_TRUE(appHolder.held() && chatHolder.held());
        School school(dir.path());
        moved = platform::json::parse(school.program().line());
        ASSERT_GT(moved.get("app").int64Value(), 0) << school.program().line();
        // Those two move; another kept port moves only if a program beside this
        // one (ctest runs tests side by side) took it meanwhile.
        const std::string movedNow = " " + movedPorts(first, school.program().line());
        EXPECT_NE(movedNow.find(" app "), std::string::npos) << movedNow;
        EXPECT_NE(movedNow.find(" chat "), std::string::npos) << movedNow;
        // Sign-in sends the app to the chat server where it is now.
        auto login = school.post("Api/Login", School::as("parent"));
        // The port given at sign-in must be the chat server's new port, and the token handed out
        // must log in there.
        EXPECT_EQ(login.json.get("ChatServer").get("Port").int64Value(), moved.get("chat").int64Value());
        EXPECT_EQ(chatLogin(school, login.json.get("ChatServer").get("Token").string(), 1003).login, 200);
        EXPECT_EQ(school.stop(), 0);
    }
    // The new ones are kept in their turn.
    School school(dir.path());
    // The next start must keep the ports the previous run moved to.
    EXPECT_EQ(movedPorts(moved, school.program().line()), "");
    EXPECT_EQ(school.stop(), 0);

    // Tests still start it fresh on free ports, keeping nothing.
    TestbedProcess fresh;
    // Must still come up on a positive app port and stop with 0.
    EXPECT_GT(fresh.port("app"), 0);
    EXPECT_EQ(fresh.stop(), 0);
}

TEST(TestbedRestart, AChatTokenHandedOutBeforeARestartLogsInUntilItExpires) {
    DataFolder dir;
    const std::vector<std::string> freePorts{"--port", "0"};
    // The parent's and the teacher's tokens are both taken from one program.
    std::string token, other;
    {
        School school(dir.path(), freePorts);
        token = school.chatToken("parent");
        other = school.chatToken("teacher");
        ASSERT_EQ(chatLogin(school, token, 1003).login, 200);
        // Honoured for days, as a real school's are.
        const std::string left =
            sqlite(dir.path(), "SELECT Expires - strftime('%s','now') FROM chat_tokens WHERE UserID = 1003");
        // The token must have between 6 × 86400 = 518400 and 8 × 86400 = 691200 seconds left, so
        // seven days (604800) passes. std::stoll throws if sqlite3 printed an error instead of a
        // number.
        EXPECT_GT(std::stoll(left), 6 * 86400) << left;
        EXPECT_LE(std::stoll(left), 8 * 86400) << left;
        // Killed rather than stopped, so the token must survive a crash.
        EXPECT_EQ(school.kill(), 128 + SIGKILL);
    }
    {
        School school(dir.path(), freePorts);
        ChatLine line = chatLogin(school, token, 1003);
        EXPECT_EQ(line.login, 200);
        // After the restart the kept token logs in and can join the teacher's conversation.
        EXPECT_EQ(line.client->join(1, 1001).result(), 200);
        // Refused as the protocol has it (201: the authentication failed): an
        // unknown token, and a token of someone else's.
        EXPECT_EQ(chatLogin(school, "0123456789abcdef0123456789abcdef", 1003).login, 201);
        EXPECT_EQ(chatLogin(school, other, 1003).login, 201);
        EXPECT_EQ(school.stop(), 0);
    }
    // Once it has expired.
    EXPECT_EQ(sqlite(dir.path(),
                     "UPDATE chat_tokens SET Expires = strftime('%s','now') - 1 WHERE UserID = 1003; "
                     "SELECT changes()"),
              "1");
    School school(dir.path(), freePorts);
    chattest::Client client(school.port("chat"));
    // Logs in by hand rather than through chatLogin, so the whole reply, including its alert text,
    // can be checked.
    client.send(chattest::kLogin, Bytes().str32(token).i32(1003));
    auto reply = client.read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result(), 201);
    EXPECT_FALSE(reply->alert().empty());
    // Expiring one user's token must leave the teacher's token logging in as 1001.
    EXPECT_EQ(chatLogin(school, other, 1001).login, 200) << "another user's token is still good";
    EXPECT_EQ(school.stop(), 0);
}

}  // namespace
