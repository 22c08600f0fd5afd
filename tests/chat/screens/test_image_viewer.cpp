// The full-size picture viewer against the testbed's chat server and a few
// hand-made servers that answer what a real one never would.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "chat/ChatPacketHeader.h"
#include "chat/ChatRequests.h"
#include "chat/Message.h"
#include "chat/screens/ImageViewerViewController.h"
#include "core/FileManagerUtils.h"
#include "net/TidalSocket.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/Image.h"
#include "testbed/ChatServer.h"
#include "tests/support/TempSandbox.h"

namespace {

using chat::ImageViewerRequest;
using chat::ImageViewerViewController;
namespace fs = std::filesystem;

// Both are user ids: the testbed server resolves the token "tok-7" to kMe, and the pictures the
// tests add go from kPeer to kMe.
constexpr std::int64_t kMe = 7, kPeer = 8;

// Encodes a blank picture of w by h pixels as JPEG at quality 0.8 and returns the bytes in a
// string, the form in which both the server and the cache file hold them; tests check the decoded
// pixel width against w.
std::string jpegBytes(int w, int h) {
    const auto image = platform::media::Image::blank(w, h);
    const auto data = image.jpegData(0.8);
    return std::string(data.begin(), data.end());
}

// Builds a picture message (type 1) with only its id and content set; the content stays empty
// unless a local file path is given, as in the own-unsent-picture test.
std::shared_ptr<chat::Message> pictureMessage(std::uint64_t id, std::string content = {}) {
    auto m = std::make_shared<chat::Message>();
    m->setType(1);
    m->setMessageID(id);
    m->setContent(std::move(content));
    return m;
}

// A server that answers one connection with fixed bytes, then hangs up.
class OneShotServer {
public:
    // Binds to port 0 on loopback so the kernel picks a free port, then reads that port back with
    // getsockname; the reply is copied into the thread's closure, and the thread serves exactly
    // one connection.
    explicit OneShotServer(std::string reply) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, reply] {
            // accept returns a negative value when the destructor shuts the listening socket down
            // before any client came, and the thread then ends without writing.
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            // Never wait on the client for long: it answers on the main queue,
            // which the test thread may not be running.
            timeval limit{2, 0};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            // One read of up to 4096 bytes takes the request, whose content is ignored; the
            // receive timeout set above bounds the wait when the client sends nothing.
            char buf[4096];
            (void)::read(c, buf, sizeof buf);  // the request
            (void)::write(c, reply.data(), reply.size());
            ::shutdown(c, SHUT_WR);
            ::close(c);
        });
    }
    // Shutting the listening socket down before closing it wakes a thread still blocked in accept,
    // so join cannot hang when nobody connected, as with the server made only to free a port.
    ~OneShotServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// Encodes v in four little-endian bytes, low byte first: 1000 (0x3E8) gives E8 03 00 00.
std::string le32(std::uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// Builds a reply packet of a 12-byte header (magic, a fixed packet constant, body length) and a
// body of result, alert length, alert, message id, one zero byte, picture length and picture. With
// an empty alert the body is 17 bytes plus the picture, so the picture starts at byte 29.
std::string pictureReply(std::int32_t result, std::string alert, std::int32_t messageID, const std::string& picture) {
    std::string body = le32(std::uint32_t(result)) + le32(std::uint32_t(alert.size())) + alert +
                       le32(std::uint32_t(messageID)) + std::string(1, '\0') + le32(std::uint32_t(picture.size())) +
                       picture;
    return le32(chat::ChatPacketHeader::kMagic) + le32(0x20000003u) + le32(std::uint32_t(body.size())) + body;
}

class ImageViewerTest : public ::testing::Test {
protected:
    // Starts the testbed chat server on a kernel-chosen port and makes the viewer load its view
    // before any test calls showImage; every token other than "tok-7" maps to no user.
    void SetUp() override {
        testbed::ChatServer::Options options;
        options.tokenUser = [](std::string_view token) -> std::optional<std::int64_t> {
            if (token == "tok-7") return kMe;
            return std::nullopt;
        };
        server_ = std::make_unique<testbed::ChatServer>(options);
        ASSERT_GT(server_->start(0), 0);
        viewer_ = ImageViewerViewController::create();
        viewer_->view();
    }
    // The viewer is released first and the main queue drained, so the blocks it queued run before
    // the server they may talk to is stopped.
    void TearDown() override {
        viewer_.reset();
        platform::dispatch::drainMain();
        server_->stop();
    }

    // Builds a request the viewer accepts: a picture message with the id, the loopback host, the
    // given port, and a full-size-picture request signed with "tok-7" for kPeer's picture sent to
    // kMe. Tests spoil single fields of it.
    ImageViewerRequest requestFor(std::uint64_t id, std::uint16_t port) {
        ImageViewerRequest r;
        r.message = pictureMessage(id);
        r.hostname = "127.0.0.1";
        r.port = port;
        r.requestData = chat::chatFullSizePictureRequest("tok-7", 1, kPeer, std::int64_t(id), kMe);
        return r;
    }

    // Waits until the viewer shows a picture or a message.
    bool settle() {
        // Runs the main queue until the viewer has an image or the hud is in text mode, with 10 as
        // the runUntil limit; on timeout it returns false, so ASSERT_TRUE stops the test.
        return platform::dispatch::runUntil(
            [&] { return !viewer_->srcImage().isNull() || viewer_->hud()->mode() == ::ui::ProgressHudMode::Text; }, 10);
    }
    // Returns the hud's label only while the hud is visible, so an empty string means no text is
    // on screen.
    std::string hudText() const { return viewer_->hud()->isHidden() ? std::string() : viewer_->hud()->labelText(); }

    TempSandbox sandbox_;
    std::unique_ptr<testbed::ChatServer> server_;
    std::shared_ptr<ImageViewerViewController> viewer_;
};

TEST_F(ImageViewerTest, FetchesOnceThenServesTheCacheWithoutAConnection) {
    const auto jpeg = jpegBytes(64, 48);
    const auto id = server_->addPrivateMessage(kPeer, kMe, 1, jpeg);
    const auto port = std::uint16_t(server_->port());

    viewer_->showImage(requestFor(std::uint64_t(id), port));
    ASSERT_TRUE(settle());
    EXPECT_EQ(viewer_->srcImage().pixelWidth(), 64);
    EXPECT_EQ(viewer_->currentScale(), 1.0);
    EXPECT_EQ(hudText(), "");
    // The cache file is named Chat- plus the message id under the app files; it must hold exactly
    // the bytes served and must not be readable by other users.
    const auto cache = app::FileManagerUtils::pathAtAppFiles("Chat-" + std::to_string(id));
    std::string stored;
    ASSERT_TRUE(platform::sandbox::readFile(cache, stored));
    EXPECT_EQ(stored, jpeg);
    EXPECT_EQ(fs::status(cache).permissions() & fs::perms::others_read, fs::perms::none);

    // The second view of the same picture needs no server at all.
    server_->stop();
    server_->clearReceived();
    // No settle here: the cached picture must already be shown when showImage returns, and with
    // the server stopped no fetch could have supplied it.
    viewer_->showImage(requestFor(std::uint64_t(id), port));
    EXPECT_FALSE(viewer_->srcImage().isNull());
    EXPECT_EQ(hudText(), "");
}

TEST_F(ImageViewerTest, OwnUnsentPictureComesFromItsFile) {
    const auto path = sandbox_ / "Documents/mine.jpg";
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(platform::sandbox::writeFileAtomically(path, jpegBytes(20, 10)));
    // With id 0 and port 1 a fetch could not succeed, so the picture must come from the file path
    // in the message's content, and no socket may be made.
    auto request = requestFor(0, 1);
    request.message = pictureMessage(0, path);
    viewer_->showImage(request);
    EXPECT_EQ(viewer_->srcImage().pixelWidth(), 20);
    EXPECT_EQ(viewer_->socket(), nullptr);
}

TEST_F(ImageViewerTest, BadRequestsShowTheirTexts) {
    struct Case {
        const char* name;
        std::function<void(ImageViewerRequest&)> spoil;
        const char* text;
    };
    // Each case spoils one field of a valid request; the five missing or zero fields share one
    // text, and the two non-picture types (0 and 2) share another.
    const Case cases[] = {
        {"port 0", [](ImageViewerRequest& r) { r.port = 0; }, "浏览图片请求参数错误"},
        {"no port", [](ImageViewerRequest& r) { r.port.reset(); }, "浏览图片请求参数错误"},
        {"no host", [](ImageViewerRequest& r) { r.hostname.reset(); }, "浏览图片请求参数错误"},
        {"no data", [](ImageViewerRequest& r) { r.requestData.reset(); }, "浏览图片请求参数错误"},
        {"no message", [](ImageViewerRequest& r) { r.message.reset(); }, "浏览图片请求参数错误"},
        {"text message", [](ImageViewerRequest& r) { r.message->setType(0); }, "浏览图片消息类型错误"},
        {"voice message", [](ImageViewerRequest& r) { r.message->setType(2); }, "浏览图片消息类型错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = requestFor(5, std::uint16_t(server_->port()));
        c.spoil(r);
        viewer_->showImage(r);
        EXPECT_EQ(hudText(), c.text);
        EXPECT_TRUE(viewer_->srcImage().isNull());
    }
    // No case opens a connection, so every check fails before a socket exists.
    EXPECT_EQ(viewer_->socket(), nullptr);
}

TEST_F(ImageViewerTest, FailedFetchesEndWithTheFailureTextAndNoConnection) {
    // Unknown picture: the server answers 404.
    viewer_->showImage(requestFor(4242, std::uint16_t(server_->port())));
    ASSERT_TRUE(settle());
    EXPECT_EQ(hudText(), "获取数据失败.");
    // After the failure text appears, the socket must also reach the disconnected state.
    ASSERT_TRUE(platform::dispatch::runUntil([&] { return viewer_->socket()->isDisconnected(); }, 5));

    // Nobody listening: the refused connect is reported, not spun on forever.
    int port = 0;
    {
        // The server is destroyed without a client, leaving a port where nothing listens.
        OneShotServer gone("");
        port = gone.port();
    }
    viewer_->showImage(requestFor(4243, std::uint16_t(port)));
    ASSERT_TRUE(settle());
    EXPECT_EQ(hudText(), "获取数据失败.");
}

TEST_F(ImageViewerTest, RepliesForAnotherPictureOrDamagedOnesAreNotStored) {
    struct Case {
        const char* name;
        std::string reply;
    };
    const auto jpeg = jpegBytes(8, 8);
    // Every request asks for id 31. One reply names id 99, one carries bytes that are not a JPEG,
    // one is cut to 40 bytes (a 12-byte header, 17 bytes of body fields, then only 11 of the
    // picture's declared bytes), and one has its 4 magic bytes replaced.
    const Case cases[] = {
        {"another id", pictureReply(200, "", 99, jpeg)},
        {"not a picture", pictureReply(200, "", 31, "not a jpeg at all")},
        {"length past the body", pictureReply(200, "", 31, jpeg).substr(0, 40)},
        {"bad magic", std::string(4, '\x11') + pictureReply(200, "", 31, jpeg).substr(4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OneShotServer fake(c.reply);
        viewer_->showImage(requestFor(31, fake.port()));
        ASSERT_TRUE(settle());
        ASSERT_TRUE(platform::dispatch::runUntil([&] { return viewer_->socket()->isDisconnected(); }, 10))
            << viewer_->socket()->isConnected() << " " << hudText();
        EXPECT_EQ(hudText(), "获取数据失败.");
        // Neither the requested id nor the id named in the reply gets a cache file.
        EXPECT_FALSE(app::FileManagerUtils::fileExistsAtAppFiles("Chat-31"));
        EXPECT_FALSE(app::FileManagerUtils::fileExistsAtAppFiles("Chat-99"));
    }
}

TEST_F(ImageViewerTest, AlertTextShiftsThePictureFields) {
    const auto jpeg = jpegBytes(12, 6);
    // The alert takes 12 bytes in UTF-8, so the message id and picture fields start 12 bytes later
    // than with an empty alert; the picture must still decode and be cached.
    OneShotServer fake(pictureReply(200, "提示文字", 31, jpeg));
    viewer_->showImage(requestFor(31, fake.port()));
    ASSERT_TRUE(settle());
    EXPECT_EQ(viewer_->srcImage().pixelWidth(), 12);
    EXPECT_TRUE(app::FileManagerUtils::fileExistsAtAppFiles("Chat-31"));
}

TEST_F(ImageViewerTest, TapAsksTheDelegateToClose) {
    struct Delegate : chat::ImageViewerViewControllerDelegate {
        int hides = 0;
        void hideRawImageCallback() override { ++hides; }
    };
    auto d = std::make_shared<Delegate>();
    viewer_->delegate = d;
    // handleGesture stands in for a tap and must call the delegate exactly once.
    viewer_->handleGesture();
    EXPECT_EQ(d->hides, 1);
}

}  // namespace
