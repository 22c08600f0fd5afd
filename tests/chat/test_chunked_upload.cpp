// The chunked video upload against a testbed application server.
#include <filesystem>
#include <fstream>

#include "chat/ChunkedVideoUpload.h"
#include "core/CommonHelper.h"
#include "core/ServerReply.h"
#include "platform/foundation/Sandbox.h"
#include "testbed/VideoUpload.h"
#include "tests/core/ServerTestSupport.h"

namespace {

using chat::ChunkedVideoUpload;
using Failure = ChunkedVideoUpload::Failure;

// Each upload's callbacks hold the Result that was current when the upload started. A late
// callback from an earlier case therefore lands in that case's Result, not in the one a later case
// made.
struct Result {
    int completions = 0, failures = 0;
    std::string imageUrl, videoUrl, text;
    Failure failure{};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    // True once either callback has fired; runToEnd then demands exactly one.
    bool done() const { return completions + failures > 0; }
};

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    // The bytes are deterministic and vary with position; the stored file is compared whole
    // against them.
    for (std::size_t i = 0; i < n; ++i) s[i] = char((i * 131 + i / 4099) & 0xFF);
    return s;
}

// The testbed answers with result code `code`, for `times` requests.
testbed::Script failing(int code, int times) {
    testbed::Script s;
    s.resultCode = code;
    s.times = times;
    return s;
}

// The testbed gives no reply, for `times` requests.
testbed::Script dropping(int times) {
    testbed::Script s;
    s.drop = true;
    s.times = times;
    return s;
}

class ChunkedUploadTest : public servertest::AppServerTest {
protected:
    std::string makeVideo(std::size_t size) {
        bytes_ = pattern(size);
        const std::string path = sandbox_ / "video.mp4";
        EXPECT_TRUE(platform::sandbox::writeFileAtomically(path, bytes_));
        return path;
    }

    std::shared_ptr<ChunkedVideoUpload> upload(const std::string& path, ChunkedVideoUpload::Options o = {}) {
        // The comma operator sets both default credentials, but only when the caller gave no user
        // name.
        if (o.username.empty()) o.username = "teacher", o.password = "123456";
        o.videoPath = path;
        // A fixed in-memory thumbnail that is sent as the cover with the Init request.
        o.thumbnail = "\xFF\xD8\xFF\xE0 cover \xFF\xD9";
        auto u = ChunkedVideoUpload::create(o);
        auto r = result_;
        u->onProgress = [r](std::uint64_t stored, std::uint64_t total) { r->progress.emplace_back(stored, total); };
        u->onComplete = [r](const std::string& image, const std::string& video) {
            ++r->completions;
            r->imageUrl = image;
            r->videoUrl = video;
        };
        u->onFailure = [r](Failure f, const std::string& text) {
            ++r->failures;
            r->failure = f;
            r->text = text;
        };
        u->start();
        return u;
    }

    // Waits for the first completion or failure, then drains the main queue so any further queued
    // callback runs and is counted. Exactly one ending must remain.
    void runToEnd() {
        ASSERT_TRUE(servertest::waitFor([r = result_] { return r->done(); }));
        platform::dispatch::drainMain();  // nothing more may follow
        EXPECT_EQ(result_->completions + result_->failures, 1);
    }

    // The endpoint also receives the Init request, so the Command field picks out only the chunk
    // uploads.
    std::vector<testbed::ReceivedRequest> chunkRequests(std::string_view endpoint = "Upload") const {
        std::vector<testbed::ReceivedRequest> out;
        for (auto& r : server_->requests(endpoint))
            if (r.field("Command") == "Upload") out.push_back(r);
        return out;
    }

    // Maps the video URL's file name to where the testbed keeps finished uploads inside the
    // sandbox.
    std::string storedVideo(const std::string& videoUrl) const {
        std::string bytes;
        const auto name = std::filesystem::path(videoUrl).filename().string();
        platform::sandbox::readFile(sandbox_ / ("testbed/Upload/Video/" + name), bytes);
        return bytes;
    }

    std::string bytes_;
    std::shared_ptr<Result> result_ = std::make_shared<Result>();
};

TEST_F(ChunkedUploadTest, SendsOneMebibyteChunksAndReportsTheVideoUrl) {
    // 2621440 bytes makes three chunks: 1048576 at 0, 1048576 at 1048576 and 524288 at 2097152.
    const std::size_t size = 2621440;  // 2.5 MiB
    upload(makeVideo(size));
    runToEnd();
    ASSERT_EQ(result_->completions, 1) << result_->text;

    auto init = server_->requests("Upload");
    ASSERT_FALSE(init.empty());
    // The first request on the endpoint is Init, which carries the full length and the JPEG cover
    // as its last part.
    EXPECT_EQ(init[0].field("Command"), "Init");
    EXPECT_EQ(init[0].field("VideoLength"), std::to_string(size));
    ASSERT_EQ(init[0].parts.back().fileName, "file.jpg");
    EXPECT_EQ(init[0].parts.back().contentType, "image/jpg");

    auto chunks = chunkRequests();
    ASSERT_EQ(chunks.size(), 3u);
    // Chunks travel concurrently and may reach the server in any order, so they are sorted by
    // Start before checking.
    std::sort(chunks.begin(), chunks.end(),
              [](auto& a, auto& b) { return std::stoull(a.field("Start")) < std::stoull(b.field("Start")); });
    const std::uint64_t starts[] = {0, 1048576, 2097152}, sizes[] = {1048576, 1048576, 524288};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(chunks[i].field("Start"), std::to_string(starts[i]));
        EXPECT_EQ(chunks[i].field("VideoLength"), std::to_string(size));
        EXPECT_EQ(chunks[i].field("ValidationUsername"), "teacher");
        EXPECT_FALSE(chunks[i].field("SessionID").empty());
        std::vector<std::string> names;
        for (const auto& p : chunks[i].parts) names.push_back(p.name);
        // The multipart fields come in a fixed order with the file always last.
        EXPECT_EQ(names, (std::vector<std::string>{"ValidationUsername", "ValidationPassword", "Command", "VideoLength",
                                                   "SessionID", "Start", "file"}));
        const auto& file = chunks[i].parts.back();
        EXPECT_EQ(file.name, "file");
        EXPECT_EQ(file.fileName, "file.mp4");
        EXPECT_EQ(file.contentType, "video/mp4");
        EXPECT_EQ(file.size, sizes[i]);
    }

    EXPECT_EQ(result_->imageUrl.find("/Upload/Video/"), 0u);
    ASSERT_FALSE(result_->videoUrl.empty());
    EXPECT_TRUE(storedVideo(result_->videoUrl) == bytes_);
    // One progress report per chunk; the last reports the whole length as stored.
    ASSERT_EQ(result_->progress.size(), 3u);
    EXPECT_EQ(result_->progress.back(), std::make_pair(std::uint64_t(size), std::uint64_t(size)));

    // The server serves the finished video back.
    platform::http::Request get;
    get.url = server_->baseUrl() + result_->videoUrl;
    auto got = std::make_shared<platform::http::Response>();
    // The flag is atomic because waitFor polls it while the HTTP completion sets it.
    auto arrived = std::make_shared<std::atomic<bool>>(false);
    get.completion = [got, arrived](const platform::http::Response& r) {
        *got = r;
        *arrived = true;
    };
    // A plain GET of base URL plus the reported video path must return the same bytes that were
    // uploaded.
    platform::http::send(std::move(get));
    ASSERT_TRUE(servertest::waitFor([arrived] { return arrived->load(); }));
    EXPECT_EQ(got->status, 200);
    EXPECT_TRUE(got->body == bytes_);
}

TEST_F(ChunkedUploadTest, OlderAddressSignsWithAccountFields) {
    ChunkedVideoUpload::Options o;
    // The older address takes its credentials under AccountName and AccountPassword instead of the
    // Validation fields.
    o.url = ChunkedVideoUpload::sendVideoUploadUrl();
    o.usernameField = "AccountName";
    o.passwordField = "AccountPassword";
    upload(makeVideo(1000), o);
    runToEnd();
    ASSERT_EQ(result_->completions, 1) << result_->text;
    const auto chunks = chunkRequests("SendVideo/Upload");
    // 1000 bytes fit in one chunk, sent at offset 0.
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].field("Start"), "0");
    EXPECT_EQ(chunks[0].field("AccountName"), "teacher");
    EXPECT_TRUE(storedVideo(result_->videoUrl) == bytes_);
}

// One chunk, its replies scripted in turn.
TEST_F(ChunkedUploadTest, ChunkRetries) {
    // Scripts apply in turn to chunk replies. `completes` says whether the upload ends in success,
    // and `sends` gives the chunk requests expected. Each chunk gets at most three attempts: two
    // 500s and then a store make three sends, while three 500s end the upload. A 10000 on a chunk
    // costs one attempt and signs no one out. A single 201 ends the upload at once.
    struct Case {
        const char* name;
        std::vector<testbed::Script> scripts;
        bool completes;
        std::size_t sends;
    } cases[] = {
        {"500 twice, then stored", {failing(500, 2)}, true, 3},
        {"dropped twice, then stored", {dropping(2)}, true, 3},
        {"10000 is only a failed attempt", {failing(10000, 1)}, true, 2},
        {"500 three times", {failing(500, 3)}, false, 3},
        {"stored without any 202", {failing(201, 1)}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no recorded requests and a new Result, so counts from earlier
        // cases do not leak in.
        server_->clearRequests();
        result_ = std::make_shared<Result>();
        for (const auto& s : c.scripts) server_->script("UploadChunk", s);
        // Records logout notifications raised during this case; no chunk reply may sign the user
        // out.
        servertest::NotificationLog signOut(app::LoginViewControllerLogoutNotification);
        upload(makeVideo(1000));
        runToEnd();
        EXPECT_EQ(result_->completions, c.completes ? 1 : 0);
        EXPECT_EQ(chunkRequests().size(), c.sends);
        for (const auto& r : chunkRequests()) EXPECT_EQ(r.field("Start"), "0");
        EXPECT_TRUE(signOut.objects().empty());
        if (c.completes) {
            EXPECT_TRUE(storedVideo(result_->videoUrl) == bytes_);
        } else {
            EXPECT_EQ(result_->failure, Failure::Upload);
            EXPECT_EQ(result_->text, ChunkedVideoUpload::kUploadFailedText);
        }
        // Leftover scripts would otherwise answer the next case's chunks.
        server_->clearScripts();
    }
}

TEST_F(ChunkedUploadTest, EveryChunkFailingEndsOnceWithoutFurtherSends) {
    server_->script("UploadChunk", failing(500, 0));  // until cleared
    // Six chunks, the last holding 3 bytes.
    upload(makeVideo(5 * 1048576 + 3));
    runToEnd();
    EXPECT_EQ(result_->failures, 1);
    EXPECT_EQ(result_->failure, Failure::Upload);
    // Three chunks in flight at most, each sent three times at most; the rest never leave.
    const auto chunks = chunkRequests();
    EXPECT_LE(chunks.size(), 9u);
    // Only the first three chunks, all starting below 3 MiB, are ever sent, because the failure
    // ends the upload before the others go out.
    for (const auto& r : chunks) EXPECT_LT(std::stoull(r.field("Start")), 3u * 1048576);
}

TEST_F(ChunkedUploadTest, InitFailures) {
    testbed::Script refused = failing(300, 1);
    refused.message = "空间不足";
    struct Case {
        const char* name;
        testbed::Script script;
        Failure failure;
        std::string text;
        std::size_t signOuts;
    } cases[] = {
        {"sign-in invalid", failing(10000, 1), Failure::SignedOut, "", 1},
        {"refused", refused, Failure::InitRefused, "空间不足", 0},
        {"no reply", dropping(1), Failure::InitTransport, ChunkedVideoUpload::kCoverFailedText, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_->clearRequests();
        result_ = std::make_shared<Result>();
        server_->script("Upload", c.script);
        servertest::NotificationLog signOut(app::LoginViewControllerLogoutNotification);
        upload(makeVideo(3000));
        runToEnd();
        EXPECT_EQ(result_->failures, 1);
        EXPECT_EQ(result_->failure, c.failure);
        EXPECT_EQ(result_->text, c.text);
        // Whatever ends Init, no chunk is sent.
        EXPECT_TRUE(chunkRequests().empty());
        ASSERT_EQ(signOut.objects().size(), c.signOuts);
        if (c.signOuts) {
            EXPECT_EQ(signOut.objects()[0].int64Value(), 1);
        }
    }
}

TEST_F(ChunkedUploadTest, FileThatChangesLengthIsNotSent) {
    const std::string path = makeVideo(3 * 1048576);
    auto u = upload(path);
    // The hook runs after Init and shrinks the file, so its length no longer matches the length
    // Init declared and no chunk goes out.
    u->onInit = [path](const std::string&) { std::filesystem::resize_file(path, 1048576); };
    runToEnd();
    EXPECT_EQ(result_->failure, Failure::File);
    EXPECT_TRUE(chunkRequests().empty());

    result_ = std::make_shared<Result>();
    server_->clearRequests();
    upload(sandbox_ / "missing.mp4");
    runToEnd();
    EXPECT_EQ(result_->failure, Failure::File);
    // A missing file is caught before any request, Init included.
    EXPECT_TRUE(server_->requests().empty());

    // Not the size its message describes.
    result_ = std::make_shared<Result>();
    ChunkedVideoUpload::Options o;
    // The caller's expected length, 1001, disagrees with the 1000 bytes on disk, which also stops
    // the upload before any request.
    o.expectedLength = 1001;
    upload(makeVideo(1000), o);
    runToEnd();
    EXPECT_EQ(result_->failure, Failure::File);
    EXPECT_TRUE(server_->requests().empty());
}

TEST_F(ChunkedUploadTest, RepliesOutOfOrderStillComplete) {
    testbed::Script late;
    // The first chunk's reply comes after the others, so completion cannot depend on replies
    // arriving in sending order.
    late.delaySeconds = 0.3;  // the first chunk is stored and answered last
    server_->script("UploadChunk", late);
    upload(makeVideo(2621440));
    runToEnd();
    ASSERT_EQ(result_->completions, 1) << result_->text;
    EXPECT_TRUE(storedVideo(result_->videoUrl) == bytes_);
}

TEST_F(ChunkedUploadTest, AtMostThreeChunksTravelAtOnce) {
    testbed::Script slow;
    // Every chunk's reply waits, so the chunks the client keeps in flight meet
    // at the server, which counts them: three together, never a fourth.
    slow.delaySeconds = 2.0;
    slow.times = 0;
    server_->script("UploadChunk", slow);
    upload(makeVideo(5 * 1048576 + 3));
    runToEnd();
    ASSERT_EQ(result_->completions, 1) << result_->text;
    // The testbed's peak count of concurrent chunk requests is exactly three.
    EXPECT_EQ(server_->mostInFlight("UploadChunk"), 3u);
    // Six chunks and six requests: the delay alone causes no retries.
    EXPECT_EQ(chunkRequests().size(), 6u);
    for (const auto& r : chunkRequests())
        if (r.field("Start") == "5242880") {
            // The chunk at 5242880 is the last one and carries the 3 remaining bytes.
            EXPECT_EQ(r.parts.back().size, 3u);
        }
    EXPECT_TRUE(storedVideo(result_->videoUrl) == bytes_);
}

// The server's own bounds, met by requests the client would never send.
TEST_F(ChunkedUploadTest, ServerRefusesChunksOutsideTheVideo) {
    // Adds the validation credentials to the fields, so each case differs only in what it tests.
    const auto creds = [](platform::Value v) {
        v.set("ValidationUsername", platform::Value("teacher"));
        v.set("ValidationPassword", platform::Value("123456"));
        return v;
    };
    // Posts one multipart request straight to the upload address and blocks until its reply or
    // failure arrives.
    auto post = [&](platform::Value fields, std::string bytes, std::string fileName) {
        auto o = std::make_shared<servertest::Outcome>();
        app::CommonHelper::postData(
            ChunkedVideoUpload::uploadUrl(), creds(fields),
            [bytes, fileName](platform::http::MultipartBody& f) { f.addData("file", fileName, "video/mp4", bytes); },
            servertest::successInto(o), servertest::failureInto(o));
        EXPECT_TRUE(servertest::waitFor([o] { return o->done(); }));
        return o->reply;
    };
    const auto init =
        post(platform::Value::dictionary({{"Command", "Init"}, {"VideoLength", "3000000"}}), "jpg", "../../escape.jpg");
    ASSERT_EQ(app::ServerReply::resultCode(init), 200);
    const std::string session = init.get("SessionID").string();
    struct Case {
        const char* name;
        std::string start, length, session;
        std::size_t bytes;
        int code;
    } cases[] = {
        {"over 2 MiB", "0", "3000000", session, (2u << 20) + 1, 300},
        {"past the end", "2999999", "3000000", session, 2, 400},
        {"offset past the size", "3000000", "3000000", session, 1, 400},
        {"other length", "0", "3000001", session, 10, 400},
        {"unknown session", "0", "3000000", "0123abcd", 10, 300},
        {"session as a path", "0", "3000000", "../" + session, 10, 300},
        {"stored", "2999990", "3000000", session, 10, 201},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = post(platform::Value::dictionary({{"Command", "Upload"},
                                                         {"Start", platform::Value(c.start)},
                                                         {"VideoLength", platform::Value(c.length)},
                                                         {"SessionID", platform::Value(c.session)}}),
                            std::string(c.bytes, 'v'), "../../escape.mp4");
        EXPECT_EQ(app::ServerReply::resultCode(r), c.code);
    }
    EXPECT_FALSE(std::filesystem::exists(sandbox_ / "escape.jpg"));
    EXPECT_FALSE(std::filesystem::exists(sandbox_ / "escape.mp4"));
    EXPECT_FALSE(std::filesystem::exists(sandbox_ / "testbed/escape.mp4"));
}

TEST(ChunkedUploadGeometry, ChunkCountsAndVideoInfo) {
    // The chunk count is the length divided by 1048576, rounded up, with at least one. An empty
    // video still gives 1, exactly 1 MiB gives 1, one byte past 2 MiB gives 3, and 5242883 gives
    // 6.
    const std::pair<std::uint64_t, std::uint64_t> counts[] = {{0, 1},       {1000, 1},    {1048576, 1},
                                                              {2097152, 2}, {2097153, 3}, {5242883, 6}};
    for (auto [length, n] : counts) {
        EXPECT_EQ(ChunkedVideoUpload::chunkCount(length), n) << length;
    }
    // The fourth and eighth semicolon-separated fields are replaced by the image and video
    // addresses. An empty address keeps the field as it was, and a string with fewer fields comes
    // back unchanged.
    EXPECT_EQ(ChunkedVideoUpload::videoInfoWithAddresses("a;b;c;/tmp/t.jpg;e;f;g;/tmp/v.mp4", "/img", "/vid"),
              "a;b;c;/img;e;f;g;/vid");
    EXPECT_EQ(ChunkedVideoUpload::videoInfoWithAddresses("a;b;c;;e;f;g;/tmp/v.mp4", "/img", ""),
              "a;b;c;/img;e;f;g;/tmp/v.mp4");
    EXPECT_EQ(ChunkedVideoUpload::videoInfoWithAddresses("a;b", "/img", "/vid"), "a;b");
}

}  // namespace
