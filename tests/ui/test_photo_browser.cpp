// The photo browser driven like a user: opening at a page, the index label,
// paging and page reuse, select mode, saving to the album and closing.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Settings.h"
#include "platform/media/Image.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/TempSandbox.h"
#include "ui/LumoPhoto.h"
#include "ui/LumoPhotoBrowser.h"
#include "ui/LumoPhotoLoadingView.h"
#include "ui/LumoPhotoView.h"

using platform::Rect;
using platform::media::Image;
using ui::LumoPhoto;
using ui::LumoPhotoBrowser;
using ui::LumoPhotoRef;
using ui::LumoPhotoView;

namespace {

// Fills the whole canvas with one colour, giving a picture of known size that needs no loading.
Image picture(int w, int h) {
    platform::ui::Canvas canvas({double(w), double(h)}, 1, true);
    canvas.fillRect({0, 0, double(w), double(h)}, platform::ui::Color::fromRGB(0x3a7bd5));
    return canvas.makeImage();
}

// Each photo gets its own 640 by 480 picture up front; that 4:3 shape is what the fitted 320 by
// 240 frame in the opening test is derived from.
std::vector<LumoPhotoRef> photosWithImages(int count) {
    std::vector<LumoPhotoRef> photos;
    for (int i = 0; i < count; ++i) {
        auto p = LumoPhoto::create();
        p->setImage(picture(640, 480));
        photos.push_back(p);
    }
    return photos;
}

// Counts close reports and keeps the latest photo list, so tests can check both how often a close
// was reported and each photo's state at that moment.
struct Recorder : ui::LumoPhotoBrowserDelegate {
    int calls = 0;
    std::vector<LumoPhotoRef> photos;
    void didHidePhotoBrowserCallback(const std::vector<LumoPhotoRef>& p) override {
        ++calls;
        photos = p;
    }
};

// Each test presents over a fresh root controller; TearDown releases the browser before that root,
// then runs the fixture's own teardown.
class PhotoBrowserTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        root = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(root);
        driver->settle();
    }
    void TearDown() override {
        browser.reset();
        root.reset();
        ScreenFixture::TearDown();
    }

    // The callers' order: delegate, type, index, photos, show.
    std::shared_ptr<LumoPhotoBrowser> open(std::vector<LumoPhotoRef> photos, std::size_t index, std::size_t type = 0) {
        // A new browser per call replaces the fixture's, so loop cases share only the recorder,
        // whose count therefore accumulates across cases.
        browser = LumoPhotoBrowser::create();
        browser->setDelegate(recorder);
        browser->setType(type);
        browser->setCurrentPhotoIndex(index);
        browser->setPhotos(std::move(photos));
        browser->show();
        driver->settle();
        return browser;
    }
    std::string indexText() const {
        auto label = browser->indexLabel();
        return label ? label->text() : "(no index label)";
    }
    // Looks up the page whose tag is the index plus kPageTagBase among the visible pages; null
    // means that page is not on screen.
    std::shared_ptr<LumoPhotoView> pageAt(std::size_t index) const {
        for (auto& p : browser->visiblePhotoViews())
            if (p->tag() == int(index) + LumoPhotoBrowser::kPageTagBase) return p;
        return nullptr;
    }
    void swipeToNext() {
        // A positive x offset moves to the following page; the wait lets the deceleration and the
        // page change finish.
        platform::ui::flick(*driver, *browser->photoScrollView(), {200, 0});
        wait(1);
    }
    void swipeToPrevious() {
        platform::ui::flick(*driver, *browser->photoScrollView(), {-200, 0});
        wait(1);
    }
    // A single tap is known once the double-tap window has passed; the close
    // then waits kSingleTapDelay and animates for kCloseDuration.
    void closeByTap() {
        // One second of simulated time is taken to cover the tap window, the delay and the close
        // animation together.
        driver->tap({160, 200});
        wait(1);
    }
    // In small steps, so that work scheduled by due work falls due too.
    void wait(double seconds) {
        for (double t = 0; t < seconds; t += 0.05) driver->advance(0.05);
    }

    std::shared_ptr<platform::ui::ViewController> root;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<LumoPhotoBrowser> browser;
};

// Labels are the one-based index over the count, e.g. index 2 of 3 shows 3 / 3; each case closes
// its browser, so three cases give three calls.
TEST_F(PhotoBrowserTest, OpensAtTheRequestedPageWithItsIndexLabel) {
    struct Case {
        std::size_t count, index;
        const char* label;
    };
    for (const Case& c : {Case{3, 2, "3 / 3"}, Case{3, 0, "1 / 3"}, Case{1, 0, "1 / 1"}}) {
        SCOPED_TRACE(c.label);
        auto photos = photosWithImages(int(c.count));
        open(photos, c.index);
        EXPECT_EQ(indexText(), c.label);
        EXPECT_EQ(browser->currentPhotoIndex(), c.index);
        ASSERT_EQ(browser->visiblePhotoViews().size(), 1u);
        auto page = pageAt(c.index);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->photo(), photos[c.index]);
        // Pages fill the screen width between their 10-point margins.
        EXPECT_EQ(driver->frameInWindow(*page), Rect(0, 0, 320, 568));
        // Pages sit 340 points apart, the 320-point screen plus a 10-point margin on each side, so
        // index 2 scrolls to x = 680.
        EXPECT_DOUBLE_EQ(browser->photoScrollView()->contentOffset().x, 340.0 * double(c.index));
        EXPECT_TRUE(browser->viewIfLoaded()->window());
        EXPECT_EQ(browser->parentViewController(), root);
        // After the opening animation the picture is fitted to the page width.
        wait(LumoPhotoView::kOpenDuration + 0.05);
        // The 640 by 480 picture scaled to the 320-point width becomes 320 by 240, and centring it
        // in 568 points of height gives y = (568 - 240) / 2 = 164.
        EXPECT_EQ(page->imageView()->frame(), Rect(0, 164, 320, 240));
        closeByTap();
    }
    EXPECT_EQ(recorder->calls, 3);
}

// An index past the end, given before show or set later, lands on the last page: 7 or 99 of three
// photos becomes 2.
TEST_F(PhotoBrowserTest, PageIndexPastTheEndIsClamped) {
    auto photos = photosWithImages(3);
    open(photos, 7);
    EXPECT_EQ(indexText(), "3 / 3");
    EXPECT_EQ(browser->currentPhotoIndex(), 2u);
    ASSERT_TRUE(pageAt(2));
    EXPECT_EQ(pageAt(2)->photo(), photos[2]);
    browser->setCurrentPhotoIndex(99);
    driver->settle();
    EXPECT_EQ(browser->currentPhotoIndex(), 2u);
    EXPECT_EQ(indexText(), "3 / 3");
}

TEST_F(PhotoBrowserTest, WithoutPicturesNothingIsShown) {
    // Passes if the view never loaded or loaded but never joined a window; no child controller may
    // be added either.
    open({}, 3);
    EXPECT_FALSE(browser->isViewLoaded() && browser->viewIfLoaded()->window());
    EXPECT_TRUE(root->childViewControllers().empty());
}

// Offsets set without settling must still map to real pages: -300 gives page 0, and 340 * 2 + 300
// = 980, past the last page's start at 340, gives page 1.
TEST_F(PhotoBrowserTest, BouncesPastEitherEndNeverNameAMissingPage) {
    open(photosWithImages(2), 0);
    auto scroll = browser->photoScrollView();
    scroll->setContentOffset({-300, 0});
    EXPECT_EQ(browser->currentPhotoIndex(), 0u);
    scroll->setContentOffset({340 * 2 + 300, 0});
    EXPECT_EQ(browser->currentPhotoIndex(), 1u);
    EXPECT_EQ(indexText(), "2 / 2");
}

TEST_F(PhotoBrowserTest, SinglePictureKeepsOnePageThroughBounces) {
    open(photosWithImages(1), 0);
    auto scroll = browser->photoScrollView();
    for (double x : {-40.0, 30.0, 0.0}) scroll->setContentOffset({x, 0});
    EXPECT_EQ(browser->visiblePhotoViews().size(), 1u);
    int pages = 0;
    // Counts photo views among the scroll view's own subviews, so a stray page left in the
    // hierarchy fails too, not just an extra visible one.
    for (auto& v : scroll->subviews()) pages += std::dynamic_pointer_cast<LumoPhotoView>(v) != nullptr;
    EXPECT_EQ(pages, 1);
}

// At each stop at most two pages are visible, the pool stays within kMaxReusablePages and the
// current page, reused or not, shows its own photo.
TEST_F(PhotoBrowserTest, SwipingPagesAndReusesAtMostTwoPages) {
    auto photos = photosWithImages(5);
    open(photos, 0);
    const char* labels[] = {"2 / 5", "3 / 5", "4 / 5", "5 / 5"};
    for (const char* expected : labels) {
        swipeToNext();
        EXPECT_EQ(indexText(), expected);
        EXPECT_LE(browser->visiblePhotoViews().size(), 2u);
        EXPECT_LE(browser->reusablePhotoViews().size(), LumoPhotoBrowser::kMaxReusablePages);
        auto page = pageAt(browser->currentPhotoIndex());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->photo(), photos[browser->currentPhotoIndex()]);
    }
    swipeToNext();  // past the last page: stays
    EXPECT_EQ(indexText(), "5 / 5");
    swipeToPrevious();
    EXPECT_EQ(indexText(), "4 / 5");
    EXPECT_EQ(pageAt(3)->photo(), photos[3]);
}

// Type 1 is select mode, where the save button mirrors the current photo's tick; the tick lives in
// the photo, so it follows swipes, and the close report lists all three photos, the unticked one
// included.
TEST_F(PhotoBrowserTest, SelectModeRemembersUntickedPicturesAndReportsAllOnClose) {
    auto photos = photosWithImages(3);
    for (auto& p : photos) p->setSelected(true);
    photos[1]->setCallbackParam(std::string("asset-2"));
    open(photos, 1, 1);
    auto button = browser->saveImageBtn();
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isSelected());
    EXPECT_EQ(button->imageEdgeInsets(), platform::EdgeInsets::all(10));
    EXPECT_FALSE(button->imageForState(platform::ui::ControlState::Selected).isNull());

    driver->tap(*button);
    EXPECT_FALSE(button->isSelected());
    EXPECT_FALSE(photos[1]->selected());

    swipeToNext();
    EXPECT_EQ(indexText(), "3 / 3");
    EXPECT_TRUE(button->isSelected());
    swipeToPrevious();
    EXPECT_EQ(indexText(), "2 / 3");
    EXPECT_FALSE(button->isSelected());

    closeByTap();
    ASSERT_EQ(recorder->calls, 1);
    ASSERT_EQ(recorder->photos.size(), 3u);
    EXPECT_TRUE(recorder->photos[0]->selected());
    EXPECT_FALSE(recorder->photos[1]->selected());
    EXPECT_TRUE(recorder->photos[2]->selected());
    EXPECT_EQ(std::any_cast<std::string>(recorder->photos[1]->callbackParam()), "asset-2");
    EXPECT_FALSE(browser->viewIfLoaded()->superview());
    EXPECT_FALSE(browser->parentViewController());
}

// Closing shrinks the picture into the thumbnail's frame, empties the thumbnail meanwhile and
// gives it the photo's placeholder at the end; a second tap mid-close still yields one delegate
// call.
TEST_F(PhotoBrowserTest, ClosingShrinksToTheThumbnailAndTellsTheDelegateOnce) {
    auto thumb = platform::ui::ImageView::create({20, 100, 80, 60});
    thumb->setImage(picture(80, 60));
    window->addSubview(thumb);
    auto photos = photosWithImages(2);
    photos[0]->setSrcImageView(thumb);
    open(photos, 0);
    wait(1);
    auto page = pageAt(0);
    ASSERT_TRUE(page);

    driver->tap({160, 300});
    // Steps 10 ms at a time, for at most one second, until the toolbar is gone, which marks the
    // start of the closing animation.
    for (int i = 0; i < 100 && browser->toolbar(); ++i) driver->advance(0.01);
    // The closing animation has started: the screen below shows, the bar is gone.
    EXPECT_EQ(browser->viewIfLoaded()->backgroundColor(), platform::ui::Color::clear());
    EXPECT_FALSE(browser->toolbar());
    EXPECT_TRUE(thumb->image().isNull());
    // The image view already holds the thumbnail's rect as it heads there.
    EXPECT_EQ(page->imageView()->frame(), Rect(20, 100, 80, 60));
    EXPECT_EQ(recorder->calls, 0);
    driver->tap({160, 300});  // a late tap during the animation
    wait(1);
    EXPECT_EQ(recorder->calls, 1);
    EXPECT_EQ(thumb->image(), photos[0]->placeholder());
    EXPECT_FALSE(browser->viewIfLoaded()->window());
}

// A 1280 by 960 picture fitted to the 320-point width gives a zoom scale of 320 / 1280 = 0.25; one
// double tap zooms to the maximum, a second returns to 0.25, and neither closes.
TEST_F(PhotoBrowserTest, DoubleTapZoomsWithoutClosing) {
    auto photos = photosWithImages(1);
    photos[0]->setImage(picture(1280, 960));
    open(photos, 0);
    wait(1);
    auto page = pageAt(0);
    ASSERT_TRUE(page);
    EXPECT_DOUBLE_EQ(page->zoomScale(), 0.25);
    platform::ui::doubleTap(*driver, {160, 284});
    wait(1);
    EXPECT_DOUBLE_EQ(page->zoomScale(), page->maximumZoomScale());
    platform::ui::doubleTap(*driver, {160, 284});
    wait(1);
    EXPECT_DOUBLE_EQ(page->zoomScale(), 0.25);
    EXPECT_EQ(recorder->calls, 0);
    EXPECT_TRUE(browser->viewIfLoaded()->window());
}

class PhotoBrowserSaveTest : public PhotoBrowserTest {
protected:
    TempSandbox sandbox;
};

// The second photo's save flag turns true within the poll limit, the saved text shows, the first
// photo is untouched and the album folder holds exactly one regular file.
TEST_F(PhotoBrowserSaveTest, SavingPutsThePictureInTheAlbum) {
    auto photos = photosWithImages(2);
    open(photos, 1);
    auto button = browser->saveImageBtn();
    EXPECT_FALSE(button->imageForState(platform::ui::ControlState::Normal).isNull());
    EXPECT_FALSE(button->isSelected());
    driver->tap(*button);
    ASSERT_TRUE(platform::dispatch::runUntil([&] { return photos[1]->save(); }, 10));
    driver->settle();
    EXPECT_TRUE(driver->findByText(LumoPhotoBrowser::kSavedText));
    EXPECT_FALSE(photos[0]->save());
    const auto album = std::filesystem::path(platform::media::PhotoLibrary::defaultRoot()) /
                       platform::media::PhotoLibrary::kSavedPhotosName;
    std::size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(album)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST_F(PhotoBrowserSaveTest, SaveTheAlbumRefusesShowsTheFailure) {
    // Denying library authorization in the settings makes the save fail: the failure text appears
    // and the save flag stays false.
    platform::settings::set("PhotoLibraryAuthorization", platform::Value("denied"));
    auto photos = photosWithImages(1);
    open(photos, 0);
    driver->tap(*browser->saveImageBtn());
    ASSERT_TRUE(platform::dispatch::runUntil(
        [&] { return driver->findByText(LumoPhotoBrowser::kSaveFailedText) != nullptr; }, 10));
    EXPECT_FALSE(photos[0]->save());
}

// Each page ends on the loading view's failure text, with scrolling off and no image set on the
// photo.
TEST_F(PhotoBrowserTest, PictureThatCannotLoadShowsTheFailureText) {
    // No picture and an address that is not http(s): never opened as a file.
    struct Case {
        const char* name;
        std::string url;
    };
    for (const Case& c :
         {Case{"no address", ""}, Case{"local path", "/etc/hostname"}, Case{"file URL", "file:///etc/hostname"}}) {
        SCOPED_TRACE(c.name);
        auto photo = LumoPhoto::create();
        photo->setUrl(c.url);
        open({photo}, 0);
        wait(1);
        auto page = pageAt(0);
        ASSERT_TRUE(page);
        EXPECT_TRUE(driver->findByText(ui::LumoPhotoLoadingView::kFailureText));
        EXPECT_FALSE(page->isScrollEnabled());
        EXPECT_TRUE(photo->image().isNull());
        closeByTap();
    }
    EXPECT_EQ(recorder->calls, 3);
}

}  // namespace
