// Pictures from server records: address forms, placeholders, the memory and disk
// caches and failures, against the testbed's application server.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

#include "core/AppServer.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Settings.h"
#include "platform/http/Http.h"
#include "platform/media/Image.h"
#include "testbed/AppServer.h"
#include "testbed/Images.h"
#include "tests/support/TempSandbox.h"
#include "ui/HeadImage.h"
#include "ui/LumoWebCache.h"
#include "ui/WebImageCache.h"

using platform::Value;
using platform::media::Image;
using platform::ui::Button;
using platform::ui::ControlState;
using platform::ui::ImageView;

namespace {

// The placeholder the helpers show; images are compared by equality with this named image.
Image defaultHead() { return Image::named("DefaultHead.png"); }

// Fixture that runs the testbed AppServer over the sandbox's server folder and points the
// AppServer setting at it. It clears the shared cache's memory and failed list so that earlier
// tests serve nothing.
class WebImageTest : public testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<testbed::AppServer>(testbed::AppServer::Options{sandbox / "server", "", -1, true});
        // start(0) picks a free port and returns it; a value of 0 or less means failure, explained
        // by error().
        port = server->start(0);
        ASSERT_GT(port, 0) << server->error();
        platform::settings::set("AppServer", Value("127.0.0.1:" + std::to_string(port)));
        auto& cache = ui::WebImageCache::shared();
        cache.clearMemory();
        cache.clearFailed();
        // Capturing starts here so headLog sees the server's request lines. TearDown ends the
        // capture only if headLog has not already done so.
        testing::internal::CaptureStderr();
    }
    void TearDown() override {
        if (!logTaken) testing::internal::GetCapturedStderr();
        // The shared cache outlives each test and one test shrinks its limits, so they are
        // restored to 32 MiB and 64 MiB.
        ui::WebImageCache::shared().setMemoryLimit(std::size_t(32) << 20);
        ui::WebImageCache::shared().setDiskLimit(std::size_t(64) << 20);
        server->stop();
        // Drains the queue so completions queued by this test run before the next one.
        platform::dispatch::drainMain();
    }

    // The head requests the server served or refused, one line each.
    std::vector<std::string> headLog() {
        // Reading the capture ends it, which tells TearDown not to read it again.
        logTaken = true;
        std::istringstream in(testing::internal::GetCapturedStderr());
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            if (l.find("GET ") != std::string::npos) lines.push_back(l);
        return lines;
    }

    static bool waitFor(const std::function<bool()>& pred) { return platform::dispatch::runUntil(pred, 10); }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

    TempSandbox sandbox;
    std::unique_ptr<testbed::AppServer> server;
    int port = 0;
    bool logTaken = false;
};

TEST(ImageAddresses, ServerPathsGetOneSlashAndEscaping) {
    TempSandbox sandbox;
    // A fixed address gives AppServerBase a value; only the strings it forms are compared.
    platform::settings::set("AppServer", Value("127.0.0.1:9"));
    const std::string base = app::AppServerBase();
    struct Case {
        const char* path;
        std::string expected;
    };
    // Each form is joined to the base with exactly one slash; spaces and non-ASCII characters are
    // percent-encoded as UTF-8 bytes.
    const Case cases[] = {
        {"/Upload/Head/1.png", base + "/Upload/Head/1.png"},
        {"Upload/Head/1.png", base + "/Upload/Head/1.png"},
        {"//Upload/Head/1.png", base + "/Upload/Head/1.png"},
        {"/Upload/头像 1.png", base + "/Upload/%E5%A4%B4%E5%83%8F%201.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::serverImageURL(c.path), c.expected) << c.path;
    // A space becomes %20, and an existing %20 is left alone, so escaping twice does not encode
    // twice.
    EXPECT_EQ(ui::escapedImageURL("http://h/a b.png"), "http://h/a%20b.png");
    EXPECT_EQ(ui::escapedImageURL("http://h/a%20b.png"), "http://h/a%20b.png");
}

TEST(ImageAddresses, CacheFileNamesNeverHoldTheAddress) {
    TempSandbox sandbox;
    // The file name comes from a key rather than from the address text, and it lands under
    // Library/Caches.
    const std::string path = ui::WebImageCache::shared().diskPath("http://h/Upload/Head/secret.png?token=abc");
    EXPECT_EQ(path.find("secret"), std::string::npos);
    EXPECT_EQ(path.find("token"), std::string::npos);
    EXPECT_NE(path.find("Library/Caches"), std::string::npos);
    EXPECT_NE(ui::webImageCacheKey("http://h/a.png"), ui::webImageCacheKey("http://h/b.png"));
}

TEST_F(WebImageTest, EachAddressFormGivesWhatItShould) {
    // A local picture, written as a record might name it.
    const std::string local = sandbox / "local.png";
    // A 20-pixel PNG is written into the sandbox for the local-path case below.
    ASSERT_TRUE(Image::decode(testbed::images::avatarPng(20, 1, 2, 3)).writePNG(local));

    struct Case {
        const char* name;
        Value address;
        int expectedPixels;  // 0: the placeholder stays
        // Whether exactly one download is counted for this case.
        bool downloads;
    };
    // The three server forms each download the testbed's 64-pixel picture; empty, null and absent
    // values keep the placeholder and make no request.
    const Case cases[] = {
        {"full address", Value(base() + "/Upload/Head/1001.png"), 64, true},
        {"server path", Value("/Upload/Head/1002.png"), 64, true},
        {"server path without its slash", Value("Upload/Head/1003.png"), 64, true},
        {"empty text", Value(""), 0, false},
        {"null", Value::null(), 0, false},
        {"absent", Value(), 0, false},
    };
    auto& cache = ui::WebImageCache::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = ImageView::create({0, 0, 40, 40});
        const auto before = cache.downloadCount();
        ui::setHeadWithURL(*view, c.address);
        // The placeholder is shown during the call, before any download can finish.
        EXPECT_EQ(view->image(), defaultHead());
        if (c.expectedPixels) {
            ASSERT_TRUE(waitFor([&] { return view->image() != defaultHead(); }));
            EXPECT_EQ(view->image().pixelWidth(), c.expectedPixels);
        } else {
            // Draining makes sure no late completion replaces the placeholder.
            platform::dispatch::drainMain();
            EXPECT_EQ(view->image(), defaultHead());
        }
        EXPECT_EQ(cache.downloadCount() - before, c.downloads ? 1u : 0u);
    }

    // A local file path (image views' general form).
    auto view = ImageView::create({0, 0, 40, 40});
    // A local path loads during the call, so the width is 20 at once. A missing file leaves a null
    // image, not the placeholder.
    ui::getImageWithURL(*view, Value(local), "DefaultHead.png");
    EXPECT_EQ(view->image().pixelWidth(), 20);
    ui::getImageWithURL(*view, Value(sandbox / "missing.png"), "DefaultHead.png");
    EXPECT_TRUE(view->image().isNull());

    const auto log = headLog();
    // Exactly three GETs: the local file and the empty forms reached no server.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].find("GET /Upload/Head/1001.png -> 200"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("GET /Upload/Head/1002.png -> 200"), std::string::npos) << log[1];
    EXPECT_NE(log[2].find("GET /Upload/Head/1003.png -> 200"), std::string::npos) << log[2];
}

TEST_F(WebImageTest, SecondRequestComesFromMemoryAndWaitersShareOneDownload) {
    auto a = ImageView::create({0, 0, 40, 40});
    auto b = ImageView::create({0, 0, 40, 40});
    int completions = 0;
    auto count = [&](const Image& image, const platform::Error& error, ui::WebImageCacheType, const std::string&) {
        ++completions;
        EXPECT_FALSE(image.isNull());
        EXPECT_EQ(error.code, 0);
    };
    const Value url(base() + "/Upload/Head/1004.png");
    // Both views ask before the first download finishes, and a pendingCount of 1 shows that the
    // second joined the first.
    ui::getImageWithURL(*a, url, "DefaultHead.png", count);
    ui::getImageWithURL(*b, url, "DefaultHead.png", count);
    EXPECT_EQ(ui::WebImageCache::shared().pendingCount(), 1u) << "one download in flight for both";
    ASSERT_TRUE(waitFor([&] { return completions == 2; }));
    EXPECT_EQ(a->image(), b->image());
    EXPECT_EQ(ui::WebImageCache::shared().pendingCount(), 0u);

    // Already in memory: shown before the call returns.
    auto c = ImageView::create({0, 0, 40, 40});
    ui::WebImageCacheType type = ui::WebImageCacheType::None;
    // A memory hit runs the completion during the call, with type Memory.
    ui::getImageWithURL(
        *c, url, "DefaultHead.png",
        [&](const Image&, const platform::Error&, ui::WebImageCacheType t, const std::string&) { type = t; });
    EXPECT_EQ(type, ui::WebImageCacheType::Memory);
    EXPECT_EQ(c->image(), a->image());

    // After memory is gone the disk copy serves, still without a request.
    ui::WebImageCache::shared().clearMemory();
    auto d = ImageView::create({0, 0, 40, 40});
    ui::getImageWithURL(*d, url, "DefaultHead.png");
    // The disk copy is also read during the call, so the width is 64 at once.
    EXPECT_EQ(d->image().pixelWidth(), 64);

    // One GET in total across four views.
    EXPECT_EQ(headLog().size(), 1u);
}

TEST_F(WebImageTest, CachesStayWithinTheirLimits) {
    auto& cache = ui::WebImageCache::shared();
    // 64 × 64 pixels at 4 bytes each is 16384 bytes, room for one decoded picture.
    const std::size_t onePicture = 64 * 64 * 4;
    cache.setMemoryLimit(onePicture);
    cache.setDiskLimit(1);  // smaller than any file: nothing stays on disk
    const std::string first = base() + "/Upload/Head/1001.png", second = base() + "/Upload/Head/1002.png";
    for (const auto& url : {first, second}) {
        auto view = ImageView::create({0, 0, 40, 40});
        ui::getImageWithURL(*view, Value(url), "DefaultHead.png");
        ASSERT_TRUE(waitFor([&] { return view->image() != defaultHead(); }));
    }
    // Loading the second picture pushed the first out of memory. With a 1-byte disk limit, neither
    // file is kept on disk.
    EXPECT_TRUE(cache.cachedImage(first).isNull());
    EXPECT_FALSE(cache.cachedImage(second).isNull());
    EXPECT_LE(cache.memoryCost(), onePicture);
    EXPECT_FALSE(platform::sandbox::fileExists(cache.diskPath(first)));
    EXPECT_FALSE(platform::sandbox::fileExists(cache.diskPath(second)));
}

TEST_F(WebImageTest, FailuresLeaveThePlaceholder) {
    // A truncated picture on the server: served fine, unreadable.
    const std::string png = testbed::images::avatarPng(64, 9, 9, 9);
    // Only the first 60 bytes are written, so the server answers 200 but the data does not decode.
    ASSERT_TRUE(platform::sandbox::writeFileAtomically(sandbox / "server/Upload/Head/broken.png", png.substr(0, 60)));
    struct Case {
        const char* name;
        std::string url;
    };
    const Case cases[] = {
        {"missing file", base() + "/Upload/Head/nobody.png"},
        {"truncated picture", base() + "/Upload/Head/broken.png"},
        {"nobody listening", "http://127.0.0.1:1/Upload/Head/1001.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = ImageView::create({0, 0, 40, 40});
        bool done = false;
        platform::Error failure;
        ui::getImageWithURL(
            *view, Value(c.url), "DefaultHead.png",
            [&](const Image& image, const platform::Error& e, ui::WebImageCacheType, const std::string&) {
                done = true;
                failure = e;
                EXPECT_TRUE(image.isNull());
            });
        ASSERT_TRUE(waitFor([&] { return done; }));
        // Each kind of failure gives a nonzero code, a null image and the placeholder left in
        // place.
        EXPECT_NE(failure.code, 0);
        EXPECT_EQ(view->image(), defaultHead());

        auto button = Button::create({0, 0, 40, 40});
        // The button form, called with WebImageRetryFailed and no completion, is checked only
        // after downloads were counted, no request is in flight and the queue is drained, so any
        // late result would already have landed.
        ui::getImageWithURL(*button, Value(c.url), "DefaultHead.png", ui::WebImageRetryFailed, {});
        ASSERT_TRUE(waitFor(
            [&] { return ui::WebImageCache::shared().downloadCount() > 0 && platform::http::inFlight() == 0; }));
        platform::dispatch::drainMain();
        EXPECT_EQ(button->imageForState(ControlState::Normal), defaultHead());
    }
    // The undecodable picture was not written to the disk cache.
    EXPECT_FALSE(
        platform::sandbox::fileExists(ui::WebImageCache::shared().diskPath(base() + "/Upload/Head/broken.png")));
}

TEST_F(WebImageTest, ButtonForms) {
    auto& cache = ui::WebImageCache::shared();
    const auto before = cache.downloadCount();
    auto button = Button::create({0, 0, 40, 40});
    ui::setHeadWithURL(*button, Value("/"));  // too short to be a server path
    EXPECT_EQ(button->imageForState(ControlState::Normal), defaultHead());
    ui::setImageWithURLEx(*button, Value("/Upload/Head/1001.png"), "DefaultHead.png");  // only full addresses load
    // Neither call started a download.
    EXPECT_EQ(cache.downloadCount(), before);

    // On a button, the head helper shows the placeholder first and then the 64-pixel picture.
    ui::setHeadWithURL(*button, Value("/Upload/Head/1005.png"));
    EXPECT_EQ(button->imageForState(ControlState::Normal), defaultHead());
    ASSERT_TRUE(waitFor([&] { return button->imageForState(ControlState::Normal) != defaultHead(); }));
    EXPECT_EQ(button->imageForState(ControlState::Normal).pixelWidth(), 64);

    // A newer address wins over one still loading.
    auto head = Button::create({0, 0, 40, 40});
    ui::getHeadWithURL(*head, Value("/Upload/Head/1006.png"));
    // The empty address replaces the load still running for 1006.
    ui::getHeadWithURL(*head, Value(""));
    // The head helper rounds the button to half its width, 40 / 2 = 20.
    EXPECT_DOUBLE_EQ(head->cornerRadius(), 20);
    // Waits for requests to end and drains, so the replaced result would have landed by now if it
    // could.
    platform::dispatch::runUntil([] { return platform::http::inFlight() == 0; }, 10);
    platform::dispatch::drainMain();
    EXPECT_EQ(head->imageForState(ControlState::Normal), defaultHead());

    const auto log = headLog();
    // At least one line, because the replaced 1006 request may or may not have reached the server.
    ASSERT_GE(log.size(), 1u);
    EXPECT_NE(log[0].find("GET /Upload/Head/1005.png -> 200"), std::string::npos) << log[0];
}

TEST_F(WebImageTest, AViewWaitsOnlyForItsNewestLoadWhicheverHelperStartedIt) {
    auto view = ImageView::create({0, 0, 40, 40});
    const Image placeholder = defaultHead();
    // The photo browser's helper replaces a head load still running; an address it
    // may not load leaves the placeholder, and the older picture never lands.
    ui::getImageWithURL(*view, Value(base() + "/Upload/Head/1003.png"), "");
    // A file address is not loaded here: the placeholder is set, and the 1003 load started above
    // is replaced.
    ui::setImageURL(view, "file:///etc/hosts", placeholder);
    EXPECT_EQ(view->image(), placeholder);
    platform::dispatch::runUntil([] { return platform::http::inFlight() == 0; }, 10);
    platform::dispatch::drainMain();
    EXPECT_EQ(view->image(), placeholder);

    // A server address loads, and the 64-pixel picture replaces the placeholder.
    ui::setImageURL(view, base() + "/Upload/Head/1002.png", placeholder);
    ASSERT_TRUE(waitFor([&] { return view->image() != placeholder; }));
    EXPECT_EQ(view->image().pixelWidth(), 64);
}

}  // namespace
