// The post screens' use of the chunked upload: the address and the credential
// fields of each screen, and an edited post's video stored through the older
// address with the session's own sign-in.
#include <gtest/gtest.h>

#include "core/AppServer.h"
#include "messages/PostVideoUpload.h"
#include "platform/foundation/Sandbox.h"
#include "tests/core/ServerTestSupport.h"

namespace {

using messages::PostUploadUse;
using platform::Value;

TEST(PostVideoUpload, EachScreenHasItsAddressAndFields) {
    TempSandbox sandbox;
    const Value session =
        Value::dictionary({{"ValidationUsername", Value("teacher")}, {"ValidationPassword", Value("123456")}});
    struct Case {
        PostUploadUse use;
        const char* path;
        const char* userField;
    } cases[] = {{PostUploadUse::NewPost, "/Upload", "ValidationUsername"},
                 {PostUploadUse::EditedPost, "/SendVideo/Upload", "AccountName"},
                 {PostUploadUse::ForumNewPost, "/SendVideo/Upload", "AccountName"},
                 {PostUploadUse::ForumEditedPost, "/SendVideo/Upload", "AccountName"}};
    for (const auto& c : cases) {
        const auto o = messages::postUploadOptions(c.use, session);
        EXPECT_EQ(o.url, app::AppServerAPIBase() + c.path);
        EXPECT_EQ(o.usernameField, c.userField);
        // Without AccountName the session's own sign-in goes in those fields.
        EXPECT_EQ(o.username, "teacher");
        EXPECT_EQ(o.password, "123456");
    }
    const Value older = Value::dictionary(
        {{"ValidationUsername", Value("teacher")}, {"AccountName", Value("t2")}, {"AccountPassword", Value("pw")}});
    const auto o = messages::postUploadOptions(PostUploadUse::EditedPost, older);
    EXPECT_EQ(o.username, "t2");
    EXPECT_EQ(o.password, "pw");
    EXPECT_EQ(o.passwordField, "AccountPassword");
}

class PostVideoUploadServer : public servertest::AppServerTest {};

TEST_F(PostVideoUploadServer, AnEditedPostsVideoIsStoredInChunks) {
    const Value session =
        Value::dictionary({{"ValidationUsername", Value("teacher")}, {"ValidationPassword", Value("123456")}});
    auto o = messages::postUploadOptions(PostUploadUse::EditedPost, session);
    const std::string path = sandbox_ / "clip.mp4";
    EXPECT_TRUE(platform::sandbox::writeFileAtomically(path, std::string(2 * 1048576 + 1, 'v')));
    o.videoPath = path;
    o.thumbnail = "\xFF\xD8\xFF\xE0 cover \xFF\xD9";
    auto upload = chat::ChunkedVideoUpload::create(o);
    std::string image, video, failure;
    std::vector<std::uint64_t> stored;
    upload->onProgress = [&](std::uint64_t s, std::uint64_t) { stored.push_back(s); };
    upload->onComplete = [&](const std::string& i, const std::string& v) { image = i, video = v; };
    upload->onFailure = [&](chat::ChunkedVideoUpload::Failure, const std::string& t) { failure = t.empty() ? "?" : t; };
    upload->start();
    ASSERT_TRUE(servertest::waitFor([&] { return !video.empty() || !failure.empty(); }));
    EXPECT_EQ(failure, "");
    EXPECT_FALSE(image.empty());
    EXPECT_EQ(stored.size(), 3u);  // three chunks, the last of one byte
    EXPECT_EQ(stored.back(), 2u * 1048576 + 1);
}

}  // namespace
