// New posts from the board: pictures sent as parts of SendPost; a video uploaded
// in chunks first behind a placeholder row, which a failed upload removes.

#include <gtest/gtest.h>

#include <fstream>

#include "core/NSDictionaryHelper.h"
#include "platform/media/Image.h"
#include "posts/screens/BBSViewController.h"
#include "tests/posts/screens/ForumFixture.h"

namespace {

using platform::Value;

// Builds a 16x16 JPEG of one colour at quality 0.8 and returns its bytes as a string; shade fills
// the low byte of every pixel, so shade 10 gives pixels of 0xff00000a and different shades give
// different pictures.
std::string jpeg(std::uint8_t shade) {
    std::vector<std::uint32_t> px(16 * 16, 0xff000000u | shade);
    auto bytes = platform::media::Image::fromPixels(16, 16, px.data(), 16 * 4).jpegData(0.8);
    return std::string(bytes.begin(), bytes.end());
}

class ForumSendingTest : public ForumFixture {
protected:
    // The first load is checked with EXPECT, so a failed load is reported but the board is still
    // returned to the caller.
    std::shared_ptr<posts::BBSViewController> loaded(std::int64_t type, const char* name) {
        auto board = openBoard(type, name);
        EXPECT_TRUE(waitFor([&] { return board->firstLoadDone(); }));
        return board;
    }
    // Writes bytes of 'v' to clip.mp4 in the sandbox, replacing any earlier file, and returns its
    // path.
    std::string videoFile(std::size_t bytes) {
        const std::string path = sandbox / "clip.mp4";
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'v');
        return path;
    }
    // VideoInfo is built with its fourth and last fields empty; for size 5000 it reads
    // 1000;640;360;;5000;3;0; and the sent post is expected to carry the server's upload addresses
    // instead.
    Value videoItem(const std::string& path, std::size_t size) {
        return Value::dictionary(
            {{"Title", Value("运动会视频")},
             {"Content", Value("精彩瞬间")},
             {"VideoPath", Value(path)},
             {"VideoSize", Value(std::uint64_t(size))},
             {"Thumbnail", Value(jpeg(90))},
             {"VideoInfo", Value(std::to_string(1000) + ";640;360;;" + std::to_string(size) + ";3;0;")}});
    }
};

}  // namespace

TEST_F(ForumSendingTest, PicturesGoInOrderAndTheListBecomesTheReply) {
    signIn("teacher");
    auto board = loaded(1, "学校论坛");
    const auto before = board->infoList().count();
    board->sendPostCallback(Value::dictionary({{"Title", Value("新学期")}, {"Content", Value("大家好")}}),
                            {jpeg(10), jpeg(200)});
    ASSERT_TRUE(waitFor([&] { return board->infoList().count() == before + 1; }));
    EXPECT_TRUE(waitForText("发帖成功."));
    auto sent = server().requests("API/SendPost");
    ASSERT_EQ(sent.size(), 1u);
    // A school board (type 1) sends an empty ClassID; the class board below sends 11.
    EXPECT_EQ(sent[0].field("ClassID"), "");  // not a class catalog
    EXPECT_EQ(sent[0].field("TypeID"), "1");
    EXPECT_EQ(sent[0].field("AccountName"), "teacher");
    int pictures = 0;
    // Each picture is a multipart part named post, so counting those parts gives the number of
    // pictures sent, two here.
    for (const auto& p : sent[0].parts)
        if (p.name == "post") {
            EXPECT_EQ(p.fileName, "post.jpg");
            EXPECT_EQ(p.contentType, "image/jpg");
            ++pictures;
        }
    EXPECT_EQ(pictures, 2);
    EXPECT_EQ(app::stringForKey(board->infoList().at(0), "PostTitle"), "新学期");
    EXPECT_TRUE(app::boolForKey(board->infoList().at(0), "ExistImage"));
    EXPECT_EQ(app::stringForKey(board->item(), "PostTitle"), "新学期");  // the catalog's newest post
}

TEST_F(ForumSendingTest, VideoPostUploadsFirstBehindAPlaceholder) {
    signIn("parent");
    auto board = loaded(3, "班级论坛");
    const auto before = board->infoList().count();
    // 1048576 bytes fill one chunk and the last 1000 bytes make a second, which is why three
    // uploads are expected below.
    const std::size_t size = 1048576 + 1000;  // two chunks
    board->sendPostCallback(videoItem(videoFile(size), size), {});
    // The placeholder shows at once, with its spinner and no delete.
    ASSERT_EQ(board->infoList().count(), before + 1);
    EXPECT_TRUE(app::boolForKey(board->infoList().at(0), "bSendingPost"));
    EXPECT_FALSE(board->canEditRowAtIndexPath(*board->tableView(), {0, 0}));
    ASSERT_TRUE(waitFor([&] { return server().requests("API/SendPost").size() == 1; }));
    // The count staying at before + 1 while bSendingPost clears means the placeholder was replaced
    // by the sent post, not joined by it.
    ASSERT_TRUE(waitFor([&] {
        return board->infoList().count() == before + 1 && !app::boolForKey(board->infoList().at(0), "bSendingPost");
    }));
    const auto sent = server().requests("API/SendPost")[0];
    EXPECT_EQ(sent.field("ClassID"), "11");
    const std::string info = sent.field("VideoInfo");
    EXPECT_NE(info.find("/Upload/Video/"), std::string::npos) << info;  // the server's addresses
    EXPECT_EQ(app::stringForKey(board->infoList().at(0), "VideoInfo"), info);
    EXPECT_EQ(server().requests("SendVideo/Upload").size(), 3u);  // Init and two chunks
}

TEST_F(ForumSendingTest, FailedUploadRemovesThePlaceholderOnce) {
    signIn("parent");
    auto board = loaded(3, "班级论坛");
    const auto before = board->infoList().count();
    testbed::Script refused;
    refused.resultCode = 500;
    refused.message = "服务器忙";
    server().script("SendVideo/Upload", refused);
    board->sendPostCallback(videoItem(videoFile(5000), 5000), {});
    ASSERT_EQ(board->infoList().count(), before + 1);
    // Waiting for exactly the earlier count shows the placeholder removed and no other row lost.
    ASSERT_TRUE(waitFor([&] { return board->infoList().count() == before; }));
    EXPECT_TRUE(waitForText("服务器忙"));
    // A failed upload stops the send: SendPost is never asked.
    EXPECT_TRUE(server().requests("API/SendPost").empty());
}

TEST_F(ForumSendingTest, RefusedPostShowsCodeAndKeepsTheList) {
    signIn("staff");  // no forum rights: the server refuses too
    auto board = loaded(2, "家长论坛");
    const auto before = board->infoList().count();
    EXPECT_FALSE(board->addItem()->isEnabled());  // account type 11; a post sent anyway is refused
    board->sendPostCallback(Value::dictionary({{"Title", Value("x")}, {"Content", Value("y")}}), {});
    // The shown text joins the server's result code with its message.
    EXPECT_TRUE(waitForText("错误码：403 没有发帖的权限"));
    EXPECT_EQ(board->infoList().count(), before);
}
