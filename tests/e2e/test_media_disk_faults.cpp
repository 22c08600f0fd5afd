// A full or failing disk under what the shared views write: the picture cache
// (every picture from the web, the avatars among them), a post's video saved
// to the album, and the compression of an album video before it is uploaded.
// The video's download is written through the C library's stream, which hands
// its last bytes to the disk only when it is flushed, out of the stand-ins'
// sight: it runs on a real small disk (a tmpfs of the program's own). Each
// write that meets the fault ends in the view's failure, never in a success;
// what was written before stays whole (judged by ffprobe where a tool can),
// nothing half written is left, and the next write goes through once the disk
// has room.

// The packaged library is built with these; the header must agree.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/media/Image.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "tests/platform/media/test_video_support.h"
#include "tests/support/DiskFaults.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/TempSandbox.h"
#include "tests/support/Tools.h"
#include "ui/ImageActionSheet.h"
#include "ui/PebbleAssetPickerController.h"
#include "ui/UIImageViewThurmb.h"
#include "ui/WebImageCache.h"

namespace {

namespace fs = std::filesystem;
using platform::media::Image;

// Before any thread starts: the small disks are mounted in a namespace of the
// program's own.
const bool kOwnMounts = diskfaults::SmallDisk::prepare();

// The folder's files, sorted (hidden ones too: a writer's temporary file),
// but for a small disk's filler.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().filename() != diskfaults::SmallDisk::kFillerName) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A loopback server whose answers the test sets.
class Server {
public:
    Server() {
        // One request a connection: a stop never waits for an idle one.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    void serve(const std::string& path, std::string body, const std::string& type) {
        std::lock_guard lock(m_);
        bodies_[path] = std::move(body);
        server_.Get(path, [this, path, type](const httplib::Request&, httplib::Response& res) {
            std::lock_guard held(m_);
            res.set_content(bodies_[path], type);
        });
    }
    // Later requests get this body.
    void change(const std::string& path, std::string body) {
        std::lock_guard lock(m_);
        bodies_[path] = std::move(body);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex m_;
    std::map<std::string, std::string> bodies_;
};

struct FaultCase {
    const char* name;
    diskfaults::Fault fault;
};

// ---- The picture cache ----------------------------------------------------------------------

// A picture of one colour (0xAARRGGBB).
std::string png(std::uint32_t colour) {
    const std::vector<std::uint32_t> pixels(40 * 40, colour);
    const auto bytes = Image::fromPixels(40, 40, pixels.data(), 40 * 4).pngData();
    return std::string(bytes.begin(), bytes.end());
}

class PictureCacheDiskFaults : public ::testing::Test {
protected:
    void SetUp() override {
        cache_.clearMemory();
        cache_.clearFailed();
    }
    void TearDown() override {
        diskfaults::disarm();
        cache_.clearMemory();
        platform::dispatch::drainMain();
    }
    struct Loaded {
        Image image;
        long error = -1;
        ui::WebImageCacheType from = ui::WebImageCacheType::None;
    };
    Loaded load(const std::string& url, unsigned options) {
        Loaded out;
        bool done = false;
        cache_.load(
            url, options,
            [&](const Image& image, const platform::Error& error, ui::WebImageCacheType from, const std::string&) {
                out = {image, long(error.code), from};
                done = true;
            });
        EXPECT_TRUE(platform::dispatch::runUntil([&] { return done; }, 20)) << url;
        return out;
    }

    TempSandbox sandbox_;
    Server server_;
    ui::WebImageCache& cache_ = ui::WebImageCache::shared();
};

// A picture the cache cannot keep on disk is still shown (it is only a
// cache); the copy kept before stays whole and is what the next start shows,
// no temporary file is left, and a refresh on a disk with room keeps the new one.
TEST_F(PictureCacheDiskFaults, APictureThatCannotBeKeptIsShownAndTheKeptOneStaysWhole) {
    const std::string before = png(0xFF0000FF), after = png(0xFF00FF00);
    server_.serve("/Upload/Head/1001.png", before, "image/png");
    const std::string url = server_.url("/Upload/Head/1001.png");
    ASSERT_TRUE(load(url, 0).image);
    const std::string file = cache_.diskPath(url);
    ASSERT_TRUE(diskfaults::holds(file, before));
    const std::string folder = fs::path(file).parent_path().string();
    const auto kept = filesIn(folder);
    server_.change("/Upload/Head/1001.png", after);
    const std::string key = ui::webImageCacheKey(url);
    const FaultCase cases[] = {
        {"full from the first byte", {.pathContains = key, .bytesAllowed = 0}},
        {"full part way", {.pathContains = key, .bytesAllowed = 100}},
        {"an I/O error", {.pathContains = key, .bytesAllowed = 0, .writeErrno = EIO}},
        {"the sync fails", {.pathContains = key, .syncErrno = EIO}},
        {"the rename into place fails", {.pathContains = key, .renameErrno = ENOSPC}},
    };
    for (const auto& c : cases) {
        Loaded refreshed;
        {
            diskfaults::Scoped fault(c.fault);
            refreshed = load(url, ui::WebImageRefreshCached);
            EXPECT_GT(diskfaults::refusals(), 0) << c.name << ": the fault was never met";
        }
        EXPECT_EQ(refreshed.error, 0) << c.name;
        EXPECT_EQ(refreshed.image.pixel(0, 0), 0xFF00FF00u) << c.name;
        EXPECT_TRUE(diskfaults::holds(file, before)) << c.name;
        EXPECT_EQ(filesIn(folder), kept) << c.name << ": left behind";
        // The next start finds the earlier copy.
        cache_.clearMemory();
        const auto fromDisk = load(url, 0);
        EXPECT_EQ(fromDisk.from, ui::WebImageCacheType::Disk) << c.name;
        EXPECT_EQ(fromDisk.image.pixel(0, 0), 0xFF0000FFu) << c.name;
    }
    // Room again.
    ASSERT_TRUE(load(url, ui::WebImageRefreshCached).image);
    EXPECT_TRUE(diskfaults::holds(file, after));
}

// ---- A post's video saved to the album ------------------------------------------------------

class VideoSaveDiskFaults : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        if (!diskfaults::SmallDisk::available()) {
            if (testsupport::runningUnderCI())
                GTEST_FAIL() << "no small disk: " << diskfaults::SmallDisk::unavailableReason()
                             << " (CI runs every check)";
            GTEST_SKIP() << "no small disk: " << diskfaults::SmallDisk::unavailableReason();
        }
        // Its index in front, as the app's uploads have it: a file cut short
        // still reads as a video.
        ASSERT_TRUE(videotest::makeClip(dir_ / "plain.mp4", {.seconds = 2}));
        ASSERT_EQ(videotest::run("ffmpeg -nostdin -v error -y -i '" + (dir_ / "plain.mp4") +
                                 "' -c copy -movflags +faststart '" + (dir_ / "clip.mp4") + "'"),
                  0);
        clip_ = videotest::readAll(dir_ / "clip.mp4");
        server_.serve("/v/clip.mp4", clip_, "video/mp4");
        // A disk for the downloads (the temporary folder) and one for the album.
        const std::uint64_t size = 4 * clip_.size() + (64 << 10);
        downloads_ = std::make_unique<diskfaults::SmallDisk>(platform::sandbox::tmp(), size);
        album_ = std::make_unique<diskfaults::SmallDisk>(platform::media::PhotoLibrary::defaultRoot(), size);
        ASSERT_TRUE(downloads_->mounted() && album_->mounted());
    }
    void TearDown() override {
        view_.reset();
        ScreenFixture::TearDown();
        downloads_.reset();
        album_.reset();
    }
    static std::string albumFolder() {
        return platform::sandbox::join(platform::media::PhotoLibrary::defaultRoot(),
                                       platform::media::PhotoLibrary::kSavedPhotosName);
    }
    // The video shown anew (a saved one's button is done) and its save button
    // tapped, and what that ends in.
    std::string save() {
        if (view_) view_->removeFromSuperview();
        view_ = add(ui::UIImageViewThurmb::create({0, 0, 300, 200}, 1));
        view_->setRawURL(server_.url("/v/clip.mp4"));
        driver->tap(*view_->videoSaveButton());
        driver->settle();
        platform::dispatch::runUntil(
            [&] {
                const auto title = view_->videoSaveButton()->currentTitle();
                return title == ui::UIImageViewThurmb::kSavedTitle || title == ui::UIImageViewThurmb::kFailedTitle;
            },
            20);
        return view_->videoSaveButton()->currentTitle();
    }

    testsupport::TempDir dir_;
    std::string clip_;
    Server server_;
    TempSandbox sandbox_;
    std::unique_ptr<diskfaults::SmallDisk> downloads_, album_;
    std::shared_ptr<ui::UIImageViewThurmb> view_;
};

TEST_F(VideoSaveDiskFaults, ASaveTheDiskCannotHoldFailsAndTheAlbumStaysWhole) {
    ASSERT_EQ(save(), ui::UIImageViewThurmb::kSavedTitle);
    const auto saved = filesIn(albumFolder());
    ASSERT_EQ(saved.size(), 1u);
    const std::string earlier = albumFolder() + "/" + saved[0];
    ASSERT_TRUE(diskfaults::holds(earlier, clip_));
    const auto downloaded = filesIn(platform::sandbox::tmp());

    constexpr std::uint64_t kPage = 4096, kAsIs = ~std::uint64_t(0);
    const std::uint64_t size = clip_.size();
    // The stream writes whole pages as they fill, the rest when it is flushed at the end.
    ASSERT_NE(size % kPage, 0u) << "the download must end in a part page";
    const struct {
        const char* name;
        std::uint64_t downloadRoom, albumRoom;
    } cases[] = {
        {"no room for the download", 0, kAsIs},
        {"room for all but the download's last bytes", size / kPage * kPage, kAsIs},
        {"room for the download, not for the album's copy", kAsIs, size / 2 / kPage * kPage},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.downloadRoom == kAsIs || downloads_->leaveRoom(c.downloadRoom)) << c.name;
        ASSERT_TRUE(c.albumRoom == kAsIs || album_->leaveRoom(c.albumRoom)) << c.name;
        EXPECT_EQ(save(), ui::UIImageViewThurmb::kFailedTitle) << c.name;
        EXPECT_TRUE(view_->videoSaveButton()->isEnabled()) << c.name << ": no retry offered";
        EXPECT_EQ(filesIn(albumFolder()), saved) << c.name << ": a broken video in the album";
        EXPECT_EQ(filesIn(platform::sandbox::tmp()), downloaded) << c.name << ": the download is left";
        EXPECT_TRUE(diskfaults::holds(earlier, clip_)) << c.name;
        downloads_->makeRoom();
        album_->makeRoom();
    }
    EXPECT_EQ(diskfaults::videoFramesRead(earlier), "60\n");

    // Room again.
    ASSERT_EQ(save(), ui::UIImageViewThurmb::kSavedTitle);
    EXPECT_EQ(filesIn(albumFolder()).size(), 2u);
}

// ---- An album video compressed before it is uploaded ----------------------------------------

class Receiver : public platform::ui::ViewController, public ui::ImageActionSheetDelegate {
public:
    void didSelectedImagesCallback(const std::vector<Image>&) override {}
    void didRecordVideoCallback(const ui::ImageActionSheetVideoInfo& info) override { videos.push_back(info); }
    std::vector<ui::ImageActionSheetVideoInfo> videos;
};

class CompressionDiskFaults : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        ASSERT_TRUE(videotest::makeClip(dir_ / "album.mp4", {.seconds = 1}));
        receiver_ = std::make_shared<Receiver>();
        window->setRootViewController(receiver_);
        driver->settle();
        sheet_ = ui::ImageActionSheet::initWithTitle(std::nullopt, receiver_, 3);
    }
    void TearDown() override {
        diskfaults::disarm();
        sheet_.reset();
        ScreenFixture::TearDown();
    }
    // The album video picked, and its compression waited for.
    void pick() {
        ui::PebbleAssetPickerController picker;
        sheet_->didFinishPickingAssets(picker, {std::make_shared<platform::media::PhotoAsset>(
                                                   dir_ / "album.mp4", platform::media::AssetType::Video, 1.0)});
        ASSERT_TRUE(platform::dispatch::runUntil(
            [&] { return sheet_->runningExports() == 0 && !sheet_->progressHud()->isShowing(); }, 60));
    }

    testsupport::TempDir dir_;
    TempSandbox sandbox_;
    std::shared_ptr<Receiver> receiver_;
    std::shared_ptr<ui::ImageActionSheet> sheet_;
};

// A compression the disk cannot hold ends in "视频压缩失败" with no video
// handed on and no file left; the fault covers the compression made before
// too (it may still wait for its upload), which stays whole.
TEST_F(CompressionDiskFaults, ACompressionTheDiskCannotHoldIsNoVideoAndTheEarlierStaysWhole) {
    ASSERT_NO_FATAL_FAILURE(pick());
    ASSERT_EQ(receiver_->videos.size(), 1u);
    const std::string earlier = receiver_->videos[0].videoPath;
    const std::string before = videotest::readAll(earlier);
    const std::string folder = fs::path(earlier).parent_path().string();
    const auto files = filesIn(folder);
    const auto whole = (long long)before.size();
    const std::string pattern = "compression-video-";
    const FaultCase cases[] = {
        {"full from the first byte", {.pathContains = pattern, .bytesAllowed = 0}},
        {"full part way", {.pathContains = pattern, .bytesAllowed = whole / 2}},
        {"an I/O error part way", {.pathContains = pattern, .bytesAllowed = whole / 2, .writeErrno = EIO}},
        // The index is moved to the front last, rewriting the file.
        {"full at the end", {.pathContains = pattern, .bytesAllowed = whole - 64}},
    };
    for (const auto& c : cases) {
        {
            diskfaults::Scoped fault(c.fault);
            ASSERT_NO_FATAL_FAILURE(pick()) << c.name;
            EXPECT_GT(diskfaults::refusals(), 0) << c.name << ": the fault was never met";
        }
        EXPECT_EQ(receiver_->videos.size(), 1u) << c.name << ": a broken video handed on";
        EXPECT_TRUE(driver->findByText(ui::ImageActionSheet::kCompressionFailedMessage)) << c.name;
        EXPECT_EQ(filesIn(folder), files) << c.name << ": left behind";
        EXPECT_TRUE(diskfaults::holds(earlier, before)) << c.name;
        driver->advance(5);  // the message goes
    }
    EXPECT_EQ(diskfaults::videoFramesRead(earlier), "30\n");

    // Room again.
    ASSERT_NO_FATAL_FAILURE(pick());
    ASSERT_EQ(receiver_->videos.size(), 2u);
    EXPECT_EQ(diskfaults::videoFramesRead(receiver_->videos[1].videoPath), "30\n");
}

}  // namespace
