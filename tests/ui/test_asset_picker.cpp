/*
 * Drives PebbleAssetPickerController against a photo library made on disk for each test: folders
 * under the sandbox's PhotoLibrary act as albums, photos are written as small JPEGs and videos are
 * made with ffmpeg. present() attaches the Recorder as delegate, lets each test configure the
 * picker and presents it over a plain host controller. openAlbum pushes the grid of one album, and
 * the grid helpers read thumbnails out of its table cells. Together the tests cover album listing
 * and filters, layout numbers, the selection limits, the rule against mixing photos and videos,
 * finishing and cancelling, the photo browser's callback and rotation.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Settings.h"
#include "platform/media/PhotoLibrary.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ControllerDriver.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Screen.h"
#include "tests/support/ScreenFixture.h"
#include "tests/support/TempSandbox.h"
#include "ui/PebbleAssetGroupViewController.h"
#include "ui/PebbleAssetPickerController.h"
#include "ui/PebbleAssetView.h"
#include "ui/PebbleAssetViewController.h"

namespace {

using namespace platform::ui;
using namespace ::ui;
namespace media = platform::media;
namespace fs = std::filesystem;

// Counts each delegate call and keeps the filenames of selected and deselected assets. events
// records only finish and minimum, in order, so a test can check that the minimum is told before
// the finish.
struct Recorder : PebbleAssetPickerControllerDelegate {
    std::vector<PebbleAssets> finished;
    int cancels = 0, maximums = 0, minimums = 0;
    std::vector<std::string> selected, deselected;
    std::vector<std::string> events;  // in order

    void didFinishPickingAssets(PebbleAssetPickerController&, const PebbleAssets& assets) override {
        finished.push_back(assets);
        events.push_back("finish");
    }
    void assetPickerControllerDidCancel(PebbleAssetPickerController&) override { ++cancels; }
    void didSelectAsset(PebbleAssetPickerController&, const media::PhotoAssetPtr& a) override {
        selected.push_back(a->filename());
    }
    void didDeselectAsset(PebbleAssetPickerController&, const media::PhotoAssetPtr& a) override {
        deselected.push_back(a->filename());
    }
    void assetPickerControllerDidMaximum(PebbleAssetPickerController&) override { ++maximums; }
    void assetPickerControllerDidMinimum(PebbleAssetPickerController&) override {
        ++minimums;
        events.push_back("minimum");
    }
};

class AssetPickerTest : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // Each subfolder of root becomes an album. The tests show the folder "Saved Photos" listed
        // as 相机胶卷.
        root = fs::path(sandbox.path()) / "PhotoLibrary";
        host = std::make_shared<ViewController>();
        window->setRootViewController(host);
        recorder = std::make_shared<Recorder>();
        driver->settle();
    }
    void TearDown() override {
        // An alert left open by a test, such as the one from mixing a photo with a video, is
        // dismissed so it cannot carry into the next test.
        if (auto alert = AlertView::visibleAlert()) alert->dismissWithClickedButtonIndex(0, false);
        ScreenFixture::TearDown();
    }

    fs::path album(const std::string& name) {
        // create_directories does nothing on a folder that already exists, so album can be called
        // again for the same name.
        fs::create_directories(root / name);
        return root / name;
    }
    void addPhotos(const fs::path& dir, int count, const std::string& prefix = "p") {
        // 32 × 24 pixels of one colour. Each pixel is one 32-bit value, which gives a row stride
        // of 32 × 4 bytes.
        std::vector<std::uint32_t> px(32 * 24, 0xFF44AA66);
        auto img = media::Image::fromPixels(32, 24, px.data(), 32 * 4);
        for (int i = 0; i < count; ++i) {
            char name[32];
            // The numbers are padded to two digits, "p01.jpg" to "p10.jpg", so the names also sort
            // in the order they were made.
            std::snprintf(name, sizeof name, "%s%02d.jpg", prefix.c_str(), i + 1);
            ASSERT_TRUE(img.writeJPEG((dir / name).string(), 0.8));
        }
    }
    void addVideo(const fs::path& dir, const std::string& name, double seconds = 0.2) {
        // ffmpeg's lavfi test source gives a 64 × 48 clip at 10 frames per second, encoded as
        // H.264, lasting the given number of seconds. The assertion needs ffmpeg to be present and
        // to exit with 0.
        std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10 -t " +
                          std::to_string(seconds) + " -pix_fmt yuv420p -c:v libx264 '" + (dir / name).string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    std::shared_ptr<PebbleAssetPickerController> present(
        const std::function<void(PebbleAssetPickerController&)>& configure = {}) {
        auto picker = PebbleAssetPickerController::create();
        picker->setDelegate(recorder);
        // The configuration runs before presentation, so options such as the filter or the limits
        // are already set when the picker builds its first screen.
        if (configure) configure(*picker);
        host->presentViewController(picker, false);
        driver->settle();
        driver->settle();
        return picker;
    }
    std::shared_ptr<PebbleAssetGroupViewController> albumList(PebbleAssetPickerController& p) {
        // The album list is the first controller in the picker's navigation stack. The cast yields
        // null if that controller is anything else.
        return std::dynamic_pointer_cast<PebbleAssetGroupViewController>(p.viewControllers().front());
    }
    std::shared_ptr<PebbleAssetViewController> openAlbum(PebbleAssetPickerController& p, const std::string& name) {
        // Tapping the album's name pushes its grid. The one-second advance lets the push finish,
        // so that the top controller is the grid.
        EXPECT_TRUE(driver->tapText(name)) << name;
        driver->advance(1);
        return std::dynamic_pointer_cast<PebbleAssetViewController>(p.topViewController());
    }
    // The thumbnail views of the grid, row by row.
    std::vector<std::vector<std::shared_ptr<PebbleAssetView>>> gridRows(PebbleAssetViewController& grid) {
        std::vector<std::vector<std::shared_ptr<PebbleAssetView>>> rows;
        // The table's last row is the footer with the counts, not a row of thumbnails, so it is
        // left out. Nine photos make four table rows, three of which hold thumbnails.
        int n = grid.tableView()->numberOfRowsInSection(0) - 1;
        for (int r = 0; r < n; ++r) {
            auto cell = std::dynamic_pointer_cast<PebbleAssetViewCell>(
                grid.tableView()->cellForRowAtIndexPath(IndexPath::forRow(r, 0)));
            // A row whose cell is not a thumbnail cell adds an empty row, so the indices still
            // match the table rows.
            rows.push_back(cell ? cell->assetViews() : std::vector<std::shared_ptr<PebbleAssetView>>{});
        }
        return rows;
    }
    std::shared_ptr<PebbleAssetView> thumbnail(PebbleAssetViewController& grid, const std::string& filename) {
        for (auto& row : gridRows(grid))
            for (auto& v : row)
                if (v->asset() && v->asset()->filename() == filename) return v;
        return nullptr;
    }
    bool tapThumbnail(PebbleAssetViewController& grid, const std::string& filename) {
        auto v = thumbnail(grid, filename);
        // Returns false only when no thumbnail has the filename. Whether the tap ticked anything
        // is left for the caller to check.
        if (!v) return false;
        driver->tap(*v);
        driver->settle();
        return true;
    }
    std::vector<std::string> tickedNames(PebbleAssetViewController& grid) {
        std::vector<std::string> out;
        // Follows the grid's own selection list, which keeps the assets in ticking order.
        for (auto& a : grid.indexPathsForSelectedItems()) out.push_back(a->filename());
        return out;
    }

    TempSandbox sandbox;
    fs::path root;
    std::shared_ptr<ViewController> host;
    std::shared_ptr<Recorder> recorder;
};

TEST_F(AssetPickerTest, AlbumListShowsAlbumsUnderTheFilter) {
    addPhotos(album("Saved Photos"), 2);
    addVideo(album("Movies"), "v1.mp4");
    album("Empty");

    auto picker = present([](PebbleAssetPickerController& p) { p.setAssetsFilter(media::AssetsFilter::AllPhotos); });
    auto list = albumList(*picker);
    ASSERT_TRUE(list);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), "照片");
    // Under AllPhotos the album holding only a video is dropped, and the empty album is dropped
    // unless empty albums are asked for.
    ASSERT_EQ(list->groups().size(), 1u) << "the video-only and the empty album are left out";
    EXPECT_EQ(list->groups()[0]->name(), "相机胶卷");

    // On the default 320-point screen, (320 − 6) / 4 = 78.5, the same formula the wider screen
    // below checks.
    EXPECT_DOUBLE_EQ(PebbleAssetPickerLayout::thumbnailLength, 78.5);
    EXPECT_EQ(PebbleAssetPickerLayout::columns, 4);
    auto cell = std::dynamic_pointer_cast<PebbleAssetGroupViewCell>(
        list->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
    ASSERT_TRUE(cell);
    // A group row is one thumbnail side plus 12: 78.5 + 12 = 90.5.
    EXPECT_DOUBLE_EQ(cell->frame().size.height, 78.5 + 12);
    EXPECT_EQ(cell->textLabel()->text(), "相机胶卷");
    EXPECT_EQ(cell->detailTextLabel()->text(), "2");
    // The spoken label joins the album name and the count without a space between them.
    EXPECT_EQ(cell->accessibilityLabel(), "相机胶卷2 张照片");
    EXPECT_EQ(cell->accessoryType(), TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_NEAR(cell->imageView()->image().size().height, 78.5, 0.01) << "the poster draws one thumbnail side high";
    ASSERT_TRUE(list->navigationItem().rightBarButtonItem());
    EXPECT_EQ(list->navigationItem().rightBarButtonItem()->title(), "取消");
}

TEST_F(AssetPickerTest, EmptyAlbumsShowWhenAskedAndLayoutFollowsTheScreen) {
    addPhotos(album("Saved Photos"), 1);
    album("Empty");
    auto picker = present([](PebbleAssetPickerController& p) {
        p.setShowEmptyGroups(true);
        p.setShowCancelButton(false);
    });
    auto list = albumList(*picker);
    ASSERT_TRUE(list);
    // With setShowEmptyGroups(true), the empty album is listed as well, as the second row.
    ASSERT_EQ(list->groups().size(), 2u);
    auto cell = std::dynamic_pointer_cast<PebbleAssetGroupViewCell>(
        list->tableView()->cellForRowAtIndexPath(IndexPath::forRow(1, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->detailTextLabel()->text(), "0");
    // setShowCancelButton(false) leaves the album list with no right bar button.
    EXPECT_FALSE(list->navigationItem().rightBarButtonItem());
    host->dismissViewControllerAnimated(false);
    driver->settle();

    // A second picker shares the library and recomputes the layout.
    Screen::main().setSize(Size{375, 667});
    auto second = present();
    EXPECT_DOUBLE_EQ(PebbleAssetPickerLayout::thumbnailLength, (375.0 - 6) / 4);
    auto secondList = albumList(*second), firstList = albumList(*picker);
    ASSERT_TRUE(secondList && firstList);
    // Both album lists hold the same library object, even though the first picker was already
    // dismissed.
    EXPECT_EQ(secondList->assetsLibrary(), firstList->assetsLibrary());
    // Screen::main and the layout statics are shared by later tests. The size is put back so that
    // 78.5 holds again.
    Screen::main().setSize(Size{320, 568});
}

TEST_F(AssetPickerTest, RefusedAccessShowsThePadlockScreen) {
    addPhotos(album("Saved Photos"), 3);
    // Access is refused through the settings value that the library reads.
    platform::settings::set("PhotoLibraryAuthorization", platform::Value("denied"));
    auto picker = present();
    auto list = albumList(*picker);
    ASSERT_TRUE(list);
    // With access refused, no album is listed, the title stays empty and the note about an empty
    // library does not show. Cancel is not sent either.
    EXPECT_TRUE(list->groups().empty());
    EXPECT_EQ(list->title(), "");
    EXPECT_TRUE(driver->findByText("此应用无法使用您的照片或视频。"));
    EXPECT_TRUE(driver->findByText("你可以在「隐私设置」中启用存取。"));
    EXPECT_FALSE(driver->findByText("没有照片或视频。"));
    EXPECT_EQ(recorder->cancels, 0);
    auto title = std::dynamic_pointer_cast<Label>(driver->findByText("此应用无法使用您的照片或视频。"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->font(), Font::boldSystemFont(17));
    EXPECT_EQ(title->textColor(), Color::rgb255(129, 136, 148));
    // Without the top edge, the padlock screen starts below the navigation bar.
    EXPECT_EQ(list->edgesForExtendedLayout(), unsigned(RectEdgeLeft | RectEdgeBottom | RectEdgeRight));
}

// The saved photos are enumerated first: when they bring nothing, the note that
// the library is empty goes again as soon as the albums bring something.
TEST_F(AssetPickerTest, TheEmptyLibraryNoteShowsOnlyWhileNoAlbumIsListed) {
    struct Case {
        const char* name;
        std::function<void()> fill;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"an album and no camera roll", [&] { addPhotos(album("Demo 4"), 4); }, {"Demo 4"}},
        {"an unreadable camera roll and an album",
         [&] {
             auto roll = album("Saved Photos");
             // A JPEG header that stops short and an mp4 of 512 "x" bytes. Neither can be read, so
             // the camera roll brings nothing and only the other album is listed.
             std::ofstream(roll / "broken.jpg", std::ios::binary) << "\xff\xd8\xff\xe0 cut short";
             std::ofstream(roll / "broken.mp4", std::ios::binary) << std::string(512, 'x');
             addPhotos(album("Trip"), 2);
         },
         {"Trip"}},
        {"empty albums only", [&] { album("Empty"); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole library is cleared between cases, so each case sees only the albums its own
        // fill made.
        fs::remove_all(root);
        c.fill();
        auto picker = present();
        auto list = albumList(*picker);
        ASSERT_TRUE(list);
        std::vector<std::string> listed;
        for (const auto& group : list->groups()) listed.push_back(group->name());
        EXPECT_EQ(listed, c.listed);
        const bool empty = c.listed.empty();
        // The background view carries the empty-library note, and it is set only while no album is
        // listed.
        EXPECT_EQ(bool(list->tableView()->backgroundView()), empty);
        EXPECT_EQ(bool(driver->findByText("没有照片或视频。")), empty);
        EXPECT_EQ(bool(driver->findByText("您可以使用 iTunes 将照片和视频\n同步到 iPhone。")), empty);
        // Only the empty note drops the top edge; a listed album lays out under every edge.
        EXPECT_EQ(list->edgesForExtendedLayout(),
                  empty ? unsigned(RectEdgeLeft | RectEdgeBottom | RectEdgeRight) : unsigned(RectEdgeAll));
        for (const auto& name : c.listed) EXPECT_TRUE(driver->findByText(name)) << name;
        // Dismissed so that the next case presents a fresh picker.
        host->dismissViewControllerAnimated(false);
        driver->settle();
    }
}

TEST_F(AssetPickerTest, CancelFromTheAlbumListAlwaysTellsAndDismisses) {
    addPhotos(album("Saved Photos"), 1);
    // Dismissing on finish is turned off here, yet the album list's cancel still tells the
    // delegate and dismisses.
    auto picker = present([](PebbleAssetPickerController& p) { p.setIsFinishDismissViewController(false); });
    ControllerDriver(*driver).tapBarButton("取消");
    driver->advance(1);
    EXPECT_EQ(recorder->cancels, 1);
    EXPECT_FALSE(host->presentedViewController());
}

TEST_F(AssetPickerTest, NinePhotosInFourColumnsMakeRowsOfFourFourOne) {
    addPhotos(album("Saved Photos"), 9);
    auto picker = present();
    auto grid = openAlbum(*picker, "相机胶卷");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->title(), "相机胶卷");
    // 9 photos in 4 columns make rows of 4, 4 and 1, plus the footer row: 4 rows.
    ASSERT_EQ(grid->tableView()->numberOfRowsInSection(0), 4);
    auto rows = gridRows(*grid);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].size(), 4u);
    EXPECT_EQ(rows[1].size(), 4u);
    EXPECT_EQ(rows[2].size(), 1u);
    for (std::size_t i = 0; i < rows[0].size(); ++i) {
        Rect f = rows[0][i]->frame();
        // Thumbnails step 78.5 + 2 = 80.5 across, at x = 0, 80.5, 161 and 241.5, and sit 1 point
        // below the top of their row.
        EXPECT_DOUBLE_EQ(f.origin.x, double(i) * (78.5 + 2));
        EXPECT_DOUBLE_EQ(f.origin.y, 1);
        EXPECT_DOUBLE_EQ(f.size.width, 78.5);
    }
    // The second row starts at the fifth photo.
    EXPECT_EQ(rows[1][0]->asset()->filename(), "p05.jpg");
    auto footer = grid->tableView()->cellForRowAtIndexPath(IndexPath::forRow(3, 0));
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->textLabel()->text(), "9 张照片");
    EXPECT_DOUBLE_EQ(footer->frame().size.height, 44);
    // 568 − 44 − 64 = 460 points of table.
    EXPECT_DOUBLE_EQ(grid->tableView()->frame().size.height, 568 - 44 - 64);
    EXPECT_FALSE(grid->btnFinish()->isEnabled());
    // With nothing ticked, the finish button is disabled and dimmed to 0.2.
    EXPECT_DOUBLE_EQ(grid->btnFinish()->alpha(), 0.2);
}

TEST_F(AssetPickerTest, FooterCountsPhotosAndVideos) {
    struct Case {
        std::int64_t photos, videos;
        const char* text;
    } cases[] = {{9, 0, "9 张照片"}, {5, 2, "5 张照片, 2 部视频"}, {0, 2, "2 部视频"}, {0, 0, "0 张照片"}};
    for (auto& c : cases) EXPECT_EQ(PebbleAssetViewController::footerText(c.photos, c.videos), c.text);
}

TEST_F(AssetPickerTest, TheTenthPhotoIsRefusedAndTheMaximumIsTold) {
    // No limit is configured, so this is the picker's own maximum of nine.
    addPhotos(album("Saved Photos"), 10);
    auto picker = present();
    auto grid = openAlbum(*picker, "相机胶卷");
    ASSERT_TRUE(grid);
    for (int i = 1; i <= 9; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%02d.jpg", i);
        ASSERT_TRUE(tapThumbnail(*grid, name));
    }
    EXPECT_EQ(grid->indexPathsForSelectedItems().size(), 9u);
    EXPECT_EQ(grid->btnFinish()->currentTitle(), "确定(9)");
    EXPECT_TRUE(grid->btnFinish()->isEnabled());
    EXPECT_DOUBLE_EQ(grid->btnPreview()->alpha(), 1.0);
    EXPECT_EQ(recorder->selected.size(), 9u);
    EXPECT_EQ(picker->indexPathsForSelectedItems().size(), 9u);
    EXPECT_EQ(recorder->maximums, 0);

    // The tenth tap is refused without an alert. The maximum is told once, and the title keeps its
    // count of 9.
    ASSERT_TRUE(tapThumbnail(*grid, "p10.jpg"));
    EXPECT_EQ(grid->indexPathsForSelectedItems().size(), 9u);
    EXPECT_FALSE(thumbnail(*grid, "p10.jpg")->tapAssetView()->selected());
    EXPECT_FALSE(AlertView::visibleAlert());
    EXPECT_EQ(recorder->maximums, 1) << "told at the maximum, when the tap is refused";
    EXPECT_EQ(grid->btnFinish()->currentTitle(), "确定(9)");

    // A ticked thumbnail can always be unticked.
    ASSERT_TRUE(tapThumbnail(*grid, "p03.jpg"));
    EXPECT_EQ(recorder->deselected, std::vector<std::string>{"p03.jpg"});
    EXPECT_EQ(grid->btnFinish()->currentTitle(), "确定(8)");
    EXPECT_EQ(picker->indexPathsForSelectedItems().size(), 8u);
    ASSERT_TRUE(tapThumbnail(*grid, "p10.jpg"));
    EXPECT_EQ(tickedNames(*grid).back(), "p10.jpg");
}

TEST_F(AssetPickerTest, PhotosAndVideosAreNeverTickedTogether) {
    auto dir = album("Saved Photos");
    addPhotos(dir, 2);
    addVideo(dir, "v1.mp4");
    addVideo(dir, "v2.mp4");
    auto picker = present();
    auto grid = openAlbum(*picker, "相机胶卷");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->tableView()->cellForRowAtIndexPath(IndexPath::forRow(1, 0))->textLabel()->text(),
              "2 张照片, 2 部视频");
    auto clip = thumbnail(*grid, "v1.mp4");
    ASSERT_TRUE(clip);
    EXPECT_FALSE(clip->videoTitle()->isHidden());
    // The 0.2-second clip shows its length as "0:00". Photos keep the video label hidden.
    EXPECT_EQ(clip->videoTitle()->text(), "0:00");
    EXPECT_TRUE(thumbnail(*grid, "p01.jpg")->videoTitle()->isHidden());

    // A photo ticked, then a video: the alert, no tick.
    ASSERT_TRUE(tapThumbnail(*grid, "p01.jpg"));
    ASSERT_TRUE(tapThumbnail(*grid, "v1.mp4"));
    auto alert = AlertView::visibleAlert();
    ASSERT_TRUE(alert);
    // The alert has a title, an empty message and a single confirming button. The photo stays the
    // only tick.
    EXPECT_EQ(alert->title(), "不能同时选择照片和视频");
    EXPECT_EQ(alert->message(), "");
    ASSERT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "确定");
    EXPECT_EQ(tickedNames(*grid), std::vector<std::string>{"p01.jpg"});
    EXPECT_FALSE(thumbnail(*grid, "v1.mp4")->tapAssetView()->selected());
    ControllerDriver(*driver).tapAlertButton("确定");
    EXPECT_FALSE(AlertView::visibleAlert());

    // One video ticked: a photo gives the alert, a second video is refused quietly.
    ASSERT_TRUE(tapThumbnail(*grid, "p01.jpg"));
    ASSERT_TRUE(tapThumbnail(*grid, "v1.mp4"));
    EXPECT_EQ(tickedNames(*grid), std::vector<std::string>{"v1.mp4"});
    ASSERT_TRUE(tapThumbnail(*grid, "v2.mp4"));
    EXPECT_FALSE(AlertView::visibleAlert());
    // Recorder is made fresh for each test, so this single count comes from the refused second
    // video: while one video is ticked, a second counts as reaching the maximum.
    EXPECT_EQ(recorder->maximums, 1);
    EXPECT_EQ(tickedNames(*grid), std::vector<std::string>{"v1.mp4"});
    ASSERT_TRUE(tapThumbnail(*grid, "p02.jpg"));
    // A photo tapped while a video is ticked raises the alert again. TearDown dismisses it.
    ASSERT_TRUE(AlertView::visibleAlert());
    EXPECT_EQ(tickedNames(*grid), std::vector<std::string>{"v1.mp4"});
}

TEST_F(AssetPickerTest, AssetsTheSelectionFilterRefusesAreVeiledAndIgnoreTaps) {
    auto dir = album("Saved Photos");
    addPhotos(dir, 1);
    addVideo(dir, "long.mp4", 1.5);
    auto picker = present([](PebbleAssetPickerController& p) {
        // The app admits videos below a length; here the clip is too long.
        p.setSelectionFilter([](const media::PhotoAsset& a) { return !a.isVideo() || a.duration() < 1.0; });
    });
    auto grid = openAlbum(*picker, "相机胶卷");
    auto clip = thumbnail(*grid, "long.mp4");
    ASSERT_TRUE(clip);
    EXPECT_TRUE(clip->tapAssetView()->disabled());
    EXPECT_EQ(clip->tapAssetView()->backgroundColor(), PebbleTapAssetView::disabledColor());
    // tapThumbnail still returns true, since it only finds the view. The empty selection below
    // shows the tap was ignored.
    ASSERT_TRUE(tapThumbnail(*grid, "long.mp4"));
    EXPECT_TRUE(grid->indexPathsForSelectedItems().empty());
    EXPECT_FALSE(thumbnail(*grid, "p01.jpg")->tapAssetView()->disabled());
}

TEST_F(AssetPickerTest, FinishingHandsOverTheSelectionInTickingOrder) {
    addPhotos(album("Saved Photos"), 3);
    // A minimum of 3, with only 2 photos ticked before finishing.
    auto picker = present([](PebbleAssetPickerController& p) { p.setMinimumNumberOfSelection(3); });
    auto grid = openAlbum(*picker, "相机胶卷");
    ASSERT_TRUE(tapThumbnail(*grid, "p03.jpg"));
    ASSERT_TRUE(tapThumbnail(*grid, "p01.jpg"));
    auto tick = thumbnail(*grid, "p03.jpg")->tapAssetView();
    EXPECT_TRUE(tick->selected());
    EXPECT_EQ(tick->backgroundColor(), PebbleTapAssetView::selectedColor());
    EXPECT_TRUE(tick->selectView()->image());

    driver->tap(*grid->btnFinish());
    driver->advance(1);
    // The minimum is told first, and the finish still goes out with the two assets that were
    // ticked.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"minimum", "finish"}));
    ASSERT_EQ(recorder->finished.size(), 1u);
    ASSERT_EQ(recorder->finished[0].size(), 2u);
    // Handed over in ticking order, p03 first even though p01 comes first in the album.
    EXPECT_EQ(recorder->finished[0][0]->filename(), "p03.jpg");
    EXPECT_EQ(recorder->finished[0][1]->filename(), "p01.jpg");
    EXPECT_FALSE(host->presentedViewController());
    EXPECT_EQ(recorder->cancels, 0);
}

TEST_F(AssetPickerTest, GridCancelDismissesOnlyWhenAsked) {
    addPhotos(album("Saved Photos"), 1);
    auto picker = present([](PebbleAssetPickerController& p) { p.setIsFinishDismissViewController(false); });
    auto grid = openAlbum(*picker, "相机胶卷");
    ASSERT_TRUE(grid);
    // With dismissing on finish turned off, the grid's own cancel leaves the picker presented.
    grid->actionCancel();
    driver->advance(1);
    EXPECT_TRUE(host->presentedViewController());
    picker->setIsFinishDismissViewController(true);
    ControllerDriver(*driver).tapBarButton("取消");
    driver->advance(1);
    EXPECT_FALSE(host->presentedViewController());
    // No cancel reached the delegate, whichever way the grid was left.
    EXPECT_EQ(recorder->cancels, 0) << "the grid's cancel sends nothing";
}

TEST_F(AssetPickerTest, PhotosUntickedInTheBrowserLeaveTheSelection) {
    addPhotos(album("Saved Photos"), 3);
    auto picker = present();
    auto grid = openAlbum(*picker, "相机胶卷");
    for (auto name : {"p01.jpg", "p02.jpg", "p03.jpg"}) ASSERT_TRUE(tapThumbnail(*grid, name));

    // Builds one browser photo per ticked asset, with the asset as its callback parameter and its
    // kept flag taken from keep by index. keep needs at least as many entries as there are ticks.
    auto photosFor = [&](std::vector<bool> keep) {
        std::vector<LumoPhotoRef> photos;
        auto& ticked = grid->indexPathsForSelectedItems();
        for (std::size_t i = 0; i < ticked.size(); ++i) {
            auto p = LumoPhoto::create();
            p->setCallbackParam(ticked[i]);
            p->setSelected(keep[i]);
            photos.push_back(p);
        }
        return photos;
    };
    // Drops p01 and keeps the others in their order.
    grid->didHidePhotoBrowserCallback(photosFor({false, true, true}));
    EXPECT_EQ(tickedNames(*grid), (std::vector<std::string>{"p02.jpg", "p03.jpg"}));
    EXPECT_EQ(grid->btnFinish()->currentTitle(), "确定(2)");
    EXPECT_FALSE(thumbnail(*grid, "p01.jpg")->tapAssetView()->selected()) << "the ticks follow";
    EXPECT_TRUE(recorder->deselected.empty());
    // Only the grid's selection changes; the picker still holds the three earlier items.
    EXPECT_EQ(picker->indexPathsForSelectedItems().size(), 3u) << "the picker's copy is not replaced here";

    // Two entries for the two ticks left, both dropped. The finish title loses its count, and both
    // buttons are disabled.
    grid->didHidePhotoBrowserCallback(photosFor({false, false}));
    EXPECT_TRUE(grid->indexPathsForSelectedItems().empty());
    EXPECT_EQ(grid->btnFinish()->currentTitle(), "确定");
    EXPECT_FALSE(grid->btnFinish()->isEnabled());
    EXPECT_FALSE(grid->btnPreview()->isEnabled());
}

TEST_F(AssetPickerTest, PreviewOpensTheBrowserAtTheLastTicked) {
    addPhotos(album("Saved Photos"), 3);
    auto picker = present();
    auto grid = openAlbum(*picker, "相机胶卷");
    for (auto name : {"p01.jpg", "p02.jpg", "p03.jpg"}) ASSERT_TRUE(tapThumbnail(*grid, name));
    driver->tap(*grid->btnPreview());
    driver->advance(1);
    // The browser opens at the third of three ticked photos.
    EXPECT_TRUE(driver->findByText("3 / 3"));
}

TEST_F(AssetPickerTest, RotationChangesColumnsAndSpacings) {
    addPhotos(album("Saved Photos"), 9);
    auto picker = present();
    auto grid = openAlbum(*picker, "相机胶卷");
    ASSERT_TRUE(grid);
    grid->willAnimateRotationToInterfaceOrientation(InterfaceOrientation::LandscapeLeft, 0.3);
    EXPECT_FLOAT_EQ(PebbleAssetPickerLayout::minimumInteritemSpacing, 3.0f);
    // int(320 / (78.5 + 3)) = int(3.93) = 3 columns, while the thumbnail side stays 78.5.
    EXPECT_EQ(PebbleAssetPickerLayout::columns, int(320 / (78.5 + 3)));
    EXPECT_DOUBLE_EQ(PebbleAssetPickerLayout::thumbnailLength, 78.5) << "not recomputed";
    driver->settle();
    auto rows = gridRows(*grid);
    ASSERT_EQ(rows.size(), 3u);
    // 9 photos in 3 columns fill 3 rows of 3, and the second thumbnail starts at 78.5 + 3 = 81.5.
    EXPECT_EQ(rows[2].size(), 3u);
    EXPECT_DOUBLE_EQ(rows[0][1]->frame().origin.x, 78.5 + 3);
    EXPECT_DOUBLE_EQ(grid->tableView()->contentInset().top, 9);
}

}  // namespace
